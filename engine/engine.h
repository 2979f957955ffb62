/* The backup engine: the current backup file layout, the writer, the restore
 * and the restore job, the classification of a file, the conversion in place,
 * the title reader and the launcher's user data folder. Each operation owns
 * the store records it opens and the item sets and log lists it takes, and
 * releases them on every path. The engine decides and shows nothing: every
 * result is a named outcome, and the front ends show what it means to their
 * user. */
#pragma once
#include "engine/launcher_data.h"
#include "layout/layout.h"
#include "os/os.h"

#include <stdint.h>

#include <vector>

/* A job's progress. The front end knows the total beforehand (a restore's
 * RESTORE_PROGRESS_TOTAL, a backup's BACKUP_PROGRESS_FIXED + its item count) and draws each advance
 * of `steps` (at least 1). A null JobProgress is none. */
typedef struct JobProgress {
  void (*advance)(void *context, int steps);
  void *context;
} JobProgress;

/* Content flags of a backup. */
enum { BACKUP_BUTTONS = 1, BACKUP_SETTINGS = 2 };

/* The layout's fields and the names of its keys (ItemField, GROUP_ITEM,
 * ItemFieldSuffix, FormatItemKey ...) are in layout/layout.h; reading a key
 * name back is the engine's:
 * 1: key recognised, field/group/item set (item 0xFFFF for a group key);
 * 0: not a key of the layout. */
int ParseItemKey(const char *key, int *field, int *group, int *item);

enum {
  BACKUP_OK = 0,
  BACKUP_EMPTY_PATH = 1,
  BACKUP_NOT_SAVED = 2,  /* the file could not be written; the old one is kept */
  BACKUP_NOT_DURABLE = 3, /* the file is written and in place, but its folder could not be pushed to
                            disk (POSIX; a Windows replace writes through): a power cut could still
                            bring the old one back */
  BACKUP_NO_BUTTON_SET = 4 /* buttons asked for, but the launcher gives no stored button set: nothing
                              written (a backup without them could replace one that has them) */
};
/* A backup's progress: BACKUP_PROGRESS_START after the header,
 * BACKUP_PROGRESS_SETTINGS after the settings, then one step for each item
 * of the button item set (CountButtonItems, engine/launcher_data.h); a front
 * end's bar runs from 0 to BACKUP_PROGRESS_FIXED + that count. */
enum {
  BACKUP_PROGRESS_START = 1,
  BACKUP_PROGRESS_SETTINGS = 9,
  BACKUP_PROGRESS_FIXED = BACKUP_PROGRESS_START + BACKUP_PROGRESS_SETTINGS
};
/* Writes a backup file of the launcher's data. */
int CreateBackupFile(const char *path, unsigned flags, const char *title, const JobProgress *progress);
/* The same into a new dated file in `folder` (MakeDatedBackupPath's names,
 * engine/dated.h): the name is taken in one step when the backup is complete,
 * never over another file, so two backups of one second get a file each.
 * writtenPath (may be null) receives the name written, for BACKUP_OK and
 * BACKUP_NOT_DURABLE. */
int CreateDatedBackupFile(const char *folder, const char *prefix, unsigned flags, const char *title,
                          const JobProgress *progress, char *writtenPath, int cap);

/* The restore's outcomes, and the restore job's (RunRestoreJob): the
 * restore's own values are those the launcher's restore has always had (1
 * done, 0 an empty path, -1 no new set); the others name why nothing (or, for
 * RESTORE_NO_SET, not all) was loaded. */
enum {
  RESTORE_DONE = 1,
  RESTORE_EMPTY_PATH = 0,
  RESTORE_NO_SET = -1,       /* the launcher gave no new item set or log list: the buttons were not
                                loaded (the settings may have been: RestoreReport says) */
  RESTORE_UNREADABLE = -2,   /* the file cannot be read whole; nothing changed */
  RESTORE_NOT_LOADABLE = -3, /* not a loadable current-layout file (ClassifyBackupFile), or its button
                                (or, asked for, option) level is not the launcher's */
  RESTORE_NO_GROUP = -4,     /* a listed group has no key in the file */
  RESTORE_FILE_CHANGED = -5, /* the file is no longer what the front end classified */
  RESTORE_NOTHING_LOADABLE = -6, /* no part of the file is at the launcher's level; nothing changed */
  RESTORE_NO_UNDO = -7,      /* no undo backup could be written; nothing changed */
  RESTORE_UNDO_NOT_DURABLE = -8, /* the undo backup was written, but might not outlast a power cut */
  RESTORE_REWRITE_REFUSED = -9   /* the front end's rewrite of the file refused it; nothing changed */
};
/* Loads a current-layout backup file into the launcher: each part only when
 * its level is the launcher's; RESTORE_DONE even when neither was. */
int RestoreBackupFile(const char *path, const JobProgress *progress);
/* A restore's progress: RESTORE_PROGRESS_START before the settings,
 * RESTORE_PROGRESS_SETTINGS after them, RESTORE_PROGRESS_BUTTONS after the
 * buttons; a front end's bar runs from 0 to RESTORE_PROGRESS_TOTAL. */
enum {
  RESTORE_PROGRESS_START = 1,
  RESTORE_PROGRESS_SETTINGS = 9,
  RESTORE_PROGRESS_BUTTONS = 30,
  RESTORE_PROGRESS_TOTAL = RESTORE_PROGRESS_START + RESTORE_PROGRESS_SETTINGS + RESTORE_PROGRESS_BUTTONS
};

/* Replaces the listed groups of the launcher's button registration (each
 * group's entry and all of its items) with the file's, as the restore loads
 * them: fresh log ids, the file's keys in file order. Every other entry keeps
 * every field the item store gives (its log id too), in the set's order; a
 * listed group takes the place where its number falls. The settings are
 * loaded as RestoreBackupFile loads them only when `settings` is non-zero.
 * The file is classified, read whole and its levels checked before anything
 * changes: RESTORE_UNREADABLE, RESTORE_NOT_LOADABLE, RESTORE_NO_GROUP and
 * RESTORE_NO_SET (no item set or log list to create) leave the launcher as
 * it was. A launcher without a stored set has no entries to keep. */
int RestoreBackupGroups(const char *path, const int *groups, int count, int settings, const JobProgress *progress);

enum {
  PROBE_CURRENT = 0, PROBE_NO_OPEN = 1, PROBE_NO_MEMORY = 2, PROBE_SHORT_READ = 3,
  PROBE_LEGACY_BINARY = 4, PROBE_UNKNOWN = 5, PROBE_TOO_LARGE = 8
};
/* The largest backup file read: far beyond what the largest launcher's data
 * can make (50 groups of 255 buttons, 11 lines each and 3 a group, every line
 * at the store's limit of 1024 bytes with CR LF: about 145 MB, and some 35 MB
 * with every text at its capacity). A larger file is refused unread. */
#define BACKUP_FILE_SIZE_MAX ((int64_t)256 * 1024 * 1024)
int ProbeBackupFile(const char *path);

/* What a backup file is, decided without asking, showing or changing
 * anything: the load check's decision, for every front end. Kinds 1 to 5 and
 * 8 are the probe's results; a file that probes as current is then read through the
 * store, as the restore will read it. */
enum {
  BACKUP_FILE_LOADABLE = 0,      /* current layout within the accepted versions: the restore may run */
  BACKUP_FILE_NO_OPEN = 1,       /* cannot be opened (missing, no access, open elsewhere) */
  BACKUP_FILE_NO_MEMORY = 2,     /* no memory for its contents */
  BACKUP_FILE_NOT_WHOLE = 3,     /* cannot be read whole: a failed or short read, or a line the
                                    store refuses anywhere in the file (a section header without "]") */
  BACKUP_FILE_LEGACY_BINARY = 4, /* the legacy binary format: ConvertBinaryBackup, then loadable */
  BACKUP_FILE_UNKNOWN = 5,       /* readable, but no backup file */
  BACKUP_FILE_LEGACY_KEYED = 6,  /* "BtnInfoVer" 0 and "ApDataVer" above 0: ConvertKeyedBackup first */
  BACKUP_FILE_TOO_NEW = 7,       /* a data version above the levels this program reads */
  BACKUP_FILE_TOO_LARGE = 8      /* far larger than any backup file (BACKUP_FILE_SIZE_MAX); not read */
};
/* The highest data version levels (version / 10) that a loadable file has. */
enum { BACKUP_MAX_BUTTON_LEVEL = 3, BACKUP_MAX_OPTION_LEVEL = 2 };

typedef struct BackupFileInfo {
  int kind;             /* a BACKUP_FILE_ kind */
  int hasButtonVersion; /* 1 when the header has "BtnInfoVer" */
  int hasOptionVersion; /* 1 when the header has "OpDataVer" */
  uint32_t buttonVersion; /* the values as unsigned 32-bit numbers (a written -1 is */
  uint32_t optionVersion; /* 0xFFFFFFFF), 0 when absent; set for kinds 0, 6 and 7 only */
  /* Kinds 0, 6 and 7: a BACKUP_CUT_ mark of a file cut off (the store ends
   * every line with CR LF), 0 when it ends as a whole file does. The kind
   * stays: the front ends refuse such a file unless their user goes ahead. */
  int cutOff;
} BackupFileInfo;
enum {
  BACKUP_CUT_LINE = 1,     /* the last line has no line end (CR LF, or LF) */
  BACKUP_CUT_CHARACTER = 2 /* it ends inside a double-byte character (a lead byte without its trail) */
};

/* Classifies the file at path; fills *info when info is not null and
 * returns the kind. The file is only read. */
int ClassifyBackupFile(const char *path, BackupFileInfo *info);

/* The levels of a classified file's two parts against the launcher's
 * (DllVersion): a part is held when the header has its version key, and
 * loadable when its level is the launcher's (an absent key is level 0). */
typedef struct RestoreParts {
  int holdsButtons, holdsSettings;
  int loadsButtons, loadsSettings;
  uint32_t fileButtonVersion, fileOptionVersion;         /* as BackupFileInfo has them */
  uint32_t launcherButtonVersion, launcherOptionVersion; /* the low 16 bits */
} RestoreParts;
void PlanRestoreParts(const BackupFileInfo *info, RestoreParts *parts);

/* Converting a legacy file (kind BACKUP_FILE_LEGACY_BINARY or _KEYED) in
 * place: the file is read once, the result is built whole from those bytes
 * and put over the file in one step, only when the file still holds them.
 * The original is always kept beside it before the file is replaced, under
 * the first free name of "<path>.bak", "<path>.bak.2" ... "<path>.bak.99"
 * (made new, never over another file); one of those names that already
 * holds exactly the original (a copy a killed conversion left) is taken as
 * the copy. CONVERT_MUST_KEEP_ORIGINAL is so the default too. With
 * CONVERT_LEAVE_READ_ONLY a read-only file is refused, not converted. */
enum { CONVERT_KEEP_ORIGINAL = 0, CONVERT_MUST_KEEP_ORIGINAL = 1, CONVERT_LEAVE_READ_ONLY = 2 };
enum {
  CONVERT_DONE = 0,
  CONVERT_NOT_DURABLE = 1,      /* in place, but its folder could not be pushed to disk */
  CONVERT_NOT_LEGACY = 2,       /* the file is not (or no longer) a legacy file; unchanged */
  CONVERT_FAILED = 3,           /* the conversion failed; the file is unchanged */
  CONVERT_ORIGINAL_TAKEN = 4,   /* every name for the original is taken by another file; unchanged */
  CONVERT_ORIGINAL_NOT_KEPT = 5,/* the original's copy could not be written (or not to disk); unchanged */
  CONVERT_CHANGED = 6,          /* another program changed the file meanwhile; left as it now is */
  CONVERT_NOT_REPLACED = 7,     /* the file could not be replaced; unchanged */
  CONVERT_READ_ONLY = 8,        /* CONVERT_LEAVE_READ_ONLY and the file is read-only; unchanged */
  CONVERT_NOT_COPIED = 9        /* ConvertToNewFile: a keyed file could not be copied to the new file */
};
/* keptPath (may be null; OS_MAX_PATH + 4 bytes) receives the original's
 * copy when the file was converted (CONVERT_DONE, _NOT_DURABLE), else "". */
int ConvertInPlace(const char *path, int kind, unsigned flags, char *keptPath, int cap);
/* A legacy file (kind BACKUP_FILE_LEGACY_BINARY or _KEYED) converted into
 * the new file `out`, the file itself only read, whichever converter's shape
 * the kind has. The new file is scratch: CONVERT_DONE once it is there (also
 * when its folder was not pushed to disk), CONVERT_NOT_LEGACY for another
 * kind, CONVERT_NOT_COPIED or CONVERT_FAILED (nothing usable at `out`). */
int ConvertToNewFile(const char *path, int kind, const char *out);
/* A backup's title: at most BACKUP_TITLE_MAX bytes reach a file from the
 * front ends and are read back; BACKUP_TITLE_SIZE with the terminator. */
enum { BACKUP_TITLE_MAX = 62, BACKUP_TITLE_SIZE = BACKUP_TITLE_MAX + 1 };
/* out: at least BACKUP_TITLE_SIZE bytes; always a terminated title of at most
 * BACKUP_TITLE_MAX bytes. */
enum {
  TITLE_READ = 0,    /* read (the title may be empty) */
  TITLE_NO_FILE = 1, /* no such file */
  TITLE_REFUSED = 2  /* the store refused the read (an argument) */
};
int ReadBackupTitle(const char *path, char *out);

/* The restore job, the same for every front end: the file read once, its
 * parts planned against the launcher's levels, then, before anything
 * changes, an undo backup (engine/undo.h); the restore; the undo backups
 * pruned; and, once something was loaded, the launcher's button-image cache
 * deleted (the launcher rebuilds it). The front end classifies the file,
 * asks its user and converts a legacy file (ConvertInPlace) before. */
typedef struct RestoreRequest {
  const char *path;                /* a current-layout backup file */
  const BackupFileInfo *classified; /* the front end's classification of it (kind LOADABLE) */
  const int *groups;               /* groupCount > 0: only these groups (RestoreBackupGroups) */
  int groupCount;
  int settings;                    /* with groups: the settings as well */
  int exact;                       /* an undo backup: the screen sizes it leaves at 0 are cleared */
  /* May be null. Rewrites the file's bytes before they are loaded (the file
   * itself is not changed): 0 with *out (OsAlloc'd, the job frees it) and
   * *outSize set, or non-zero to refuse (RESTORE_REWRITE_REFUSED). */
  int (*rewrite)(void *context, const char *data, size_t size, char **out, size_t *outSize);
  void *rewriteContext;
  const JobProgress *progress;     /* RESTORE_PROGRESS_TOTAL steps in all */
  /* May be null. An undo (FindUndoStep, engine/undo.h): its undo backup
   * records the step; null for a restore. Either undo backup is marked done
   * once the file is loaded. */
  const struct UndoStep *undoStep;
  /* PrepareRestore: 0 refuses a file that seems cut off (PREPARE_CUT_OFF);
   * 1 once the user has said to load it all the same. */
  int acceptCutOff;
} RestoreRequest;

typedef struct RestoreReport {
  RestoreParts parts;           /* what the file holds and what the launcher's levels allow */
  int settingsLoaded;           /* 1 when the settings were loaded (also with RESTORE_NO_SET) */
  int buttonsLoaded;            /* 1 when the buttons (or the listed groups) were loaded */
  int undo;                     /* the undo backup's outcome (UNDO_ of engine/undo.h) */
  OsFailure undoFailure;        /* why it could not be written, as the seam tells (OsLastFailure) */
  int undoSystemCode;
  char undoPath[OS_MAX_PATH];   /* the undo backup written, or "" */
} RestoreReport;

/* A RESTORE_ outcome. RESTORE_NOT_LOADABLE, _NO_GROUP, _FILE_CHANGED,
 * _UNREADABLE, _NOTHING_LOADABLE, _REWRITE_REFUSED, _NO_UNDO and
 * _UNDO_NOT_DURABLE leave the launcher as it was; so does RESTORE_NO_SET
 * but for the settings the report names. */
int RunRestoreJob(const RestoreRequest *request, RestoreReport *report);

/* The preparation of a restore, the same for every front end, before the
 * launcher is asked to exit: the file is classified and its parts planned
 * against the launcher's levels, and what a partial restore asks of it (its
 * groups, the rewrite) is checked, so that a file the job would refuse is
 * refused while the launcher still runs. A legacy file needs a conversion
 * first: the front end asks its user, then calls ConvertForRestore, which
 * converts in place and prepares again. The job (RunRestoreJob, with
 * `classified` the plan's info) reads the file again, and its word is final.
 * Nothing is shown, and the file is only read (but by ConvertForRestore). */
enum {
  PREPARE_READY = 0,            /* the job may run: something will be loaded */
  PREPARE_NEEDS_CONVERSION = 1, /* a legacy file: ask, then ConvertForRestore */
  PREPARE_NO_FILE = 2,          /* cannot be opened (missing, no access, open elsewhere) */
  PREPARE_UNREADABLE = 3,       /* cannot be read whole (or no memory for it) */
  PREPARE_NOT_BACKUP = 4,       /* readable, but no backup file */
  PREPARE_TOO_NEW = 5,          /* a data version above the levels this program reads */
  PREPARE_CONVERTED_TOO_NEW = 6, /* converted, but the result is too new (it records the launcher's
                                    version, which may be above them) */
  PREPARE_NOT_CONVERTED = 7,    /* the conversion failed; the file is unchanged */
  PREPARE_CONVERT_RACED = 8,    /* another program changed the file while it was converted */
  PREPARE_NOTHING_LOADABLE = 9, /* no part of the file is at the launcher's levels */
  PREPARE_NOT_IN_FILE = 10,     /* with groups: a part's level or a listed group (the plan names
                                   which) is not the file's to load */
  PREPARE_REWRITE_REFUSED = 11, /* the request's rewrite refused the file */
  PREPARE_PREVIEW_FAILED = 12,  /* with groups or a rewrite: a legacy file's conversion into a new
                                   file, to check them, failed; the file is unchanged */
  PREPARE_DECLINED = 13,        /* not the engine's: the front end's user declined the conversion
                                   (or a cut-off file's load), so that one table maps every way a
                                   preparation ends */
  PREPARE_CUT_OFF = 14          /* the file seems cut off (plan's info.cutOff): what was after the cut
                                   would be gone from the launcher; prepared again with the
                                   request's acceptCutOff only once the user says so */
};
typedef struct RestorePlan {
  BackupFileInfo info;     /* the file as classified (after a conversion: as it now is) */
  int legacy;              /* the legacy kind the file had (BACKUP_FILE_LEGACY_), else 0 */
  RestoreParts parts;      /* for a legacy file with groups or a rewrite: its conversion's */
  int buttonsRefused;      /* with groups: the buttons' level is not the launcher's */
  int settingsRefused;     /* with groups and settings: the settings' level is not */
  std::vector<int> missingGroups; /* with groups: those the file has no key of, as listed */
  int convert;             /* ConvertForRestore: ConvertInPlace's outcome (CONVERT_) */
  char keptPath[OS_MAX_PATH + 4]; /* ConvertForRestore: the original's copy, or "" */
  OsFailure convertFailure; /* ConvertForRestore: why a failed conversion failed, as the seam tells */
  int convertSystemCode;    /* (OsLastFailure); OS_FAILURE_NONE when it did not fail for a file */
} RestorePlan;
/* A PREPARE_ outcome, *plan filled. The request's progress is not used. */
int PrepareRestore(const RestoreRequest *request, RestorePlan *plan);
/* After PREPARE_NEEDS_CONVERSION and the user's yes: ConvertInPlace with
 * `flags` (CONVERT_), then the preparation again on the file as it now is. A
 * file another program converted meanwhile is taken as it is. A PREPARE_
 * outcome; never PREPARE_NEEDS_CONVERSION, and PREPARE_CONVERTED_TOO_NEW in
 * place of PREPARE_TOO_NEW. */
int ConvertForRestore(const RestoreRequest *request, unsigned flags, RestorePlan *plan);
