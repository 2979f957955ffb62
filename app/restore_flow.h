/* What the dialog asks and shows around the engine's restore job, kept apart
 * from the windows (it reaches them through the os/ seam) so that it is
 * tested on every platform: the load check before the job (the question
 * before a conversion, the refusals), and one table from the job's outcome
 * to the messages after it. */
#pragma once
#include "engine/engine.h"
#include "os/os.h"

/* The dialog's load check, over the engine's preparation (PrepareRestore,
 * ConvertForRestore): a file that seems cut off is loaded only on Yes to
 * text 53 (No is the default; CHECK_NOT_LOADED); a legacy file is offered
 * for conversion in place (text 6) and converted on Yes (the original kept
 * as FILE.bak, or the first free FILE.bak.N, and named after the job's texts,
 * text 52; a failed conversion is told, text 23); a file too new, also once
 * converted, is refused with text 7, one that cannot be read with text 4.
 * Texts 4 and 23 name the file and the cause beneath (failure_text.h).
 * The launcher's levels are not looked at here. Messages are owned by
 * `owner`, whose caption shows "converting" while a binary file is converted
 * (and is put back when the file is then refused). *info (may be null)
 * receives the file's classification as it now is.
 * CHECK_LOADABLE: go on with the restore job. Anything else: every message
 * has been shown; besides the codes below, a file that cannot be read gives
 * its kind (BACKUP_FILE_NO_OPEN, _NO_MEMORY, _NOT_WHOLE or _UNKNOWN: 1, 2,
 * 3, 5), so CHECK_NOT_LOADED shares its value with BACKUP_FILE_NO_OPEN. */
enum {
  CHECK_LOADABLE = 0,     /* the file is (now) in the current layout within the accepted versions */
  CHECK_NOT_LOADED = 1,   /* the keyed conversion was declined or failed, or the file (converted) is too new */
  CHECK_NOT_CONVERTED = 4 /* the binary conversion was declined or failed, or could not be put in place */
};
int CheckBackupFile(OsWindow owner, const char *path, BackupFileInfo *info = nullptr);

/* The dialog's preparation of a restore, in Execute before the launcher is
 * asked to exit: the load check as above, and a file none of whose parts is
 * at the launcher's levels refused too (texts 17, 18 or 20, with 19), every
 * message owned by `owner`. 1: something will be loaded, *info (may be null)
 * the file as it now is, for the job's RestoreRequest; 0: refused, every
 * message shown. */
int PrepareDialogRestore(OsWindow owner, const char *path, BackupFileInfo *info);

/* The restore job's outcome as the dialog tells it, every message over the
 * job dialog `job`: a part of the file skipped for its level (texts 17, 18),
 * then the completion (text 9); nothing loaded (17, 18 or 20, with 19); no
 * undo backup (12, with the undo folder and why); no new item set or log
 * list (21, with 22 or 19); a file (`path`) that cannot be read or changed
 * since it was checked (4, with the file and why). The job's result: 0
 * success, 1 failure. */
int ShowRestoreOutcome(OsWindow job, int outcome, const RestoreReport *report, const char *path = nullptr);

/* The restore job's part in the engine, as the dialog's job procedure runs
 * it on the job thread: RunRestoreJob on the file `path` that Execute
 * prepared (`prepared`, PrepareDialogRestore's info; `exact` for an undo
 * backup, RestoreRequest's), then its outcome shown
 * over the job dialog `job` (ShowRestoreOutcome). The job's result: 0
 * success, 1 failure. */
int RunDialogRestoreJob(OsWindow job, const char *path, const BackupFileInfo *prepared, int exact,
                        const JobProgress *progress, const struct UndoStep *undoStep = nullptr);
