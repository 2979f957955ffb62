/* Dated backup names, shared by undo backups and scheduled backups.
 *
 * Dated names: "<prefix>-YYYYMMDD-HHMMSS.kbk" in local time, with "-2",
 * "-3" ... before ".kbk" when that second already has one. They order by
 * time, then by that number; a new name always orders after the names already
 * in the folder, even when the clock went back. Only files of this naming
 * are ever found or removed; nothing else in the folder is touched.
 *
 * Paths are byte strings of at most OS_MAX_PATH bytes with the terminator. */
#pragma once
#include "os/os.h"

/* A new dated name in folder (folder joined with it into out). 0, or -1
 * when it does not fit or no number is left for this second. A name is only
 * proposed: CreateDatedBackupFile takes it in one step. */
int MakeDatedBackupPath(const char *folder, const char *prefix, char *out, int cap);
/* The local time as the 14 digits of a dated name (15 bytes). */
void DatedBackupStamp(char *stamp);
/* MakeDatedBackupPath for the time `stamp` (DatedBackupStamp's). */
int MakeDatedBackupPathAt(const char *folder, const char *prefix, const char *stamp, char *out, int cap);
/* The newest dated backup of that prefix in folder: a file that only has
 * such a name (ProbeBackupFile finds no backup in it) is passed over; one
 * that cannot be read counts. 0 found; 1 none. MakeDatedBackupPath's names
 * order after the same file. */
int FindNewestDatedBackup(const char *folder, const char *prefix, char *out, int cap);
/* Removes all but the newest `keep` (at least 0) dated backup files of that
 * prefix. Only backup files are counted and removed (ProbeBackupFile finds
 * the current layout): a file that only has such a name is left alone, and
 * `lookalike` (may be null) is told its name. `upTo` (may be null: no
 * limit) is FindNewestDatedBackup's answer from before the caller wrote its
 * own ("" when there was none): only backups ordering no later than it are
 * removed, the newer ones -- the caller's and those of runs beside it -- are
 * counted and left. The number removed, or -1 when the folder cannot be read
 * or a file could not be removed (the others are still removed; one already
 * gone is not a failure). */
int PruneDatedBackups(const char *folder, const char *prefix, int keep);
int PruneDatedBackupFiles(const char *folder, const char *prefix, int keep, const char *upTo, OsFolderEntry lookalike,
                          void *context);
/* 1 when name (no folder part) is a dated name of that prefix; then
 * stamp (15 bytes) gets its 14 digits and *number its number (1 when none). */
int ParseDatedBackupName(const char *name, const char *prefix, char *stamp, unsigned *number);
