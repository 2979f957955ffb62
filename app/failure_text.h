/* The dialog's failures told with the file and the cause: the failure's own
 * text first, as it has always read, then the file's name and the cause in
 * the words kbk uses too (kbk's Japanese table takes them from the dialog's
 * string table). Through the seam, so that it is tested on every platform. */
#pragma once
#include "engine/engine.h"
#include "os/os.h"

#include <string>

/* A string of the dialog's table. */
std::string DialogText(unsigned id);

/* Why a file operation failed (OsLastFailure's reason and number); "" when
 * the seam knows no reason (no memory, or a refusal without a number). */
std::string FailureCause(OsFailure failure, int systemCode);

/* Why the file at `path` cannot be read as a backup file of kind `kind` (a
 * BACKUP_FILE_ kind): a folder, a missing file, one that does not open (for
 * the reason the seam gave its open: read at once after it), cannot be read
 * whole, is no backup file or is far too large. */
std::string ReadCause(int kind, const char *path);

/* Text `sentence`, then the file's name and `cause` on lines of their own
 * (the name alone when the cause is ""), then `advice` when it is not "". */
std::string TextWithCause(unsigned sentence, const char *path, const std::string &cause,
                          const std::string &advice = "");

/* The text a failed conversion in place shows (text 23, the file, the cause
 * and what the user can do), from the preparation's plan: `outcome` is
 * PREPARE_NOT_CONVERTED, _CONVERT_RACED or _PREVIEW_FAILED. */
std::string NotConvertedText(const char *path, int outcome, const RestorePlan &plan);

/* The backup job's outcome as the dialog tells it over the job dialog `job`,
 * for a CreateBackupFile result other than success: the launcher gave no
 * stored button set, or the file (`path`) could not be written, for the
 * reason the seam gave (`failure`, `systemCode`). 1: the job failed; 0 for
 * BACKUP_OK and BACKUP_NOT_DURABLE, which show nothing here. */
int ShowBackupFailure(OsWindow job, int result, const char *path, OsFailure failure, int systemCode);

/* The backup job's name refused before anything is written: longer than
 * the job reads. */
void ShowBackupNameTooLong(OsWindow job, const char *path);
