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
 * The history. Each undo backup's header records how it came to be, so
 * that an undo interrupted part way (the launcher then holds a mix) is
 * finished by the next one, and the way back is never pruned:
 * - "UndoOf" (only in one taken by an undo): the name of the undo backup
 *   that undo loads;
 * - "UndoRedo" (with "UndoOf", when not the backup itself): the name of the
 *   undo backup holding the data to go forward to; empty when there is none
 *   (the data it holds is what an interrupted job left);
 * - "UndoDone=1": set once the job that took it has loaded its file.
 * The next undo (FindUndoStep) looks at the newest undo backup N:
 * - taken by a restore: N is loaded (the data from before that restore);
 * - taken by an undo that was not done: its "UndoOf" is loaded again (the
 *   interrupted undo is finished), and the data from before it stays the way
 *   forward;
 * - taken by an undo that was done: the way forward is loaded (N itself, or
 *   its "UndoRedo"), so a second undo brings back what the first replaced;
 *   without a way forward, its "UndoOf" again.
 * Pruning keeps the newest UNDO_KEEP and every undo backup the newest one
 * names, so the next undo's file is always there.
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

/* What an undo loads, and what its own undo backup records. */
enum { UNDO_REDO_SELF = 0, UNDO_REDO_NONE = 1, UNDO_REDO_NAMED = 2 };
typedef struct UndoStep {
  char target[OS_MAX_PATH]; /* the undo backup to load */
  char of[OS_MAX_PATH];     /* its name: the new undo backup's "UndoOf" */
  int redo;                 /* UNDO_REDO_: the new one's way forward is itself, none, or `redoName` */
  char redoName[OS_MAX_PATH];
} UndoStep;

/* The next undo, as the history above decides it. 0 found; 1 no undo
 * backup (or no undo folder). */
int FindUndoStep(UndoStep *step);

/* Writes the undo backup (the folder is made when missing). writtenPath
 * (may be null) receives its name. Shows nothing. UNDO_OK, UNDO_NO_FOLDER or
 * UNDO_NOT_WRITTEN or UNDO_NOT_DURABLE. */
int WriteUndoBackup(char *writtenPath, int cap);
/* WriteUndoBackup for an undo (`step` may be null: a restore's), its
 * history in its header. */
int WriteUndoSnapshot(const UndoStep *step, char *writtenPath, int cap);
/* Marks the undo backup at path as taken by a job that has loaded its file.
 * 0, or -1 when it could not be marked (the next undo then takes that job
 * for interrupted, which is the safe side). */
int MarkUndoBackupDone(const char *path);

/* Removes all but the newest UNDO_KEEP undo backups, and those the newest
 * one names; call it once the restore has read its file.
 * PruneDatedBackups' result; -1 also when there is no undo folder. */
int PruneUndoBackups(void);

/* The newest undo backup's path. 0 found; 1 none (or no undo folder). */
int FindNewestUndoBackup(char *out, int cap);
