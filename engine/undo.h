/* Undo backups: dated backups (engine/dated.h) in the launcher's user data
 * folder.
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
 * Paths are byte strings of at most OS_MAX_PATH bytes with the terminator. */
#pragma once
#include "engine/dated.h"
#include "os/os.h"

enum { UNDO_KEEP = 5 };

/* The dated names' prefix of the undo backups ("Undo-YYYYMMDD-HHMMSS.kbk"). */
extern const char kUndoPrefix[];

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
