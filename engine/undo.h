/* Undo backups, and the dated backup names they share with scheduled
 * backups.
 *
 * Before a restore changes the launcher's data, WriteUndoBackup writes a
 * complete backup of the current buttons and settings (CreateBackupFile with
 * both content flags; the settings alone when the launcher has no stored
 * item set, as a new launcher has none) into the folder "Undo" under the
 * launcher's user data folder (GetOpStr "UserDataPath"), titled with the
 * local date and time. After the restore, PruneUndoBackups keeps the newest
 * UNDO_KEEP of them: not before, as the file being restored may be the
 * oldest undo backup itself. A caller that gets no undo backup must
 * not restore: the data from before would be gone for good. The restore job
 * (RunRestoreJob, engine/engine.h) keeps this order.
 *
 * An undo backup is an ordinary backup file, so the dialog can load it like
 * any other. The restore job loads one exactly when asked (`exact`): the
 * plain restore never clears a screen-size option (a 0 there means "leave
 * it"), so it also clears those that were unset when the undo backup was
 * written.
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

enum { UNDO_KEEP = 5 };

enum {
  UNDO_OK = 0,
  UNDO_NO_FOLDER = 1,  /* no user data folder, the path is too long, or "Undo" cannot be made */
  UNDO_NOT_WRITTEN = 2, /* the backup could not be written; nothing is left behind */
  UNDO_NOT_DURABLE = 3  /* written (writtenPath names it), but its folder could not be pushed to
                           disk: a power cut could take it, so do not restore either */
};

/* "<UserDataPath>/Undo" into out. UNDO_OK or UNDO_NO_FOLDER. */
int UndoFolderPath(char *out, int cap);

/* Writes the undo backup (the folder is made when missing). writtenPath
 * (may be null) receives its name. Shows nothing. UNDO_OK, UNDO_NO_FOLDER or
 * UNDO_NOT_WRITTEN or UNDO_NOT_DURABLE. */
int WriteUndoBackup(char *writtenPath, int cap);

/* Removes all but the newest UNDO_KEEP undo backups; call it once the
 * restore has read its file. PruneDatedBackups' result; -1 also when there
 * is no undo folder. */
int PruneUndoBackups(void);

/* The newest undo backup's path. 0 found; 1 none (or no undo folder). */
int FindNewestUndoBackup(char *out, int cap);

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
