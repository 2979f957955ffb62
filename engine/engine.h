/* The backup engine: the current backup file layout, the writer, the restore,
 * the load check, the title reader and the launcher's user data folder. Each operation owns the store records
 * it opens and the item sets and log lists it takes, and releases them on
 * every path; an operation that shows a message shows it once, itself. */
#pragma once
#include "layout/layout.h"
#include "os/os.h"

#include <stdint.h>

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
  BACKUP_NOT_DURABLE = 3 /* the file is written and in place, but its folder could not be pushed to
                            disk (POSIX; a Windows replace writes through): a power cut could still
                            bring the old one back */
};
/* Writes a backup file of the launcher's data. */
int CreateBackupFile(const char *path, unsigned flags, const char *title, ProgressSink progress);
/* The same into a new dated file in `folder` (MakeDatedBackupPath's names,
 * engine/undo.h): the name is taken in one step when the backup is complete,
 * never over another file, so two backups of one second get a file each.
 * writtenPath (may be null) receives the name written, for BACKUP_OK and
 * BACKUP_NOT_DURABLE. */
int CreateDatedBackupFile(const char *folder, const char *prefix, unsigned flags, const char *title,
                          ProgressSink progress, char *writtenPath, int cap);

enum {
  RESTORE_EMPTY_PATH = 0,
  RESTORE_DONE = 1,
  RESTORE_NO_SET = -1,
  RESTORE_UNREADABLE = -2 /* the file cannot be read whole; nothing changed */
};
/* Loads a current-layout backup file into the launcher. */
int RestoreBackupFile(const char *path, ProgressSink progress);
/* A restore's progress: one step (OS_PBM_STEPIT, a bar stepping by 1) before
 * the settings, RESTORE_PROGRESS_SETTINGS after them, RESTORE_PROGRESS_BUTTONS
 * after the buttons; a front end's bar runs from 0 to RESTORE_PROGRESS_TOTAL. */
enum {
  RESTORE_PROGRESS_SETTINGS = 9,
  RESTORE_PROGRESS_BUTTONS = 30,
  RESTORE_PROGRESS_TOTAL = 1 + RESTORE_PROGRESS_SETTINGS + RESTORE_PROGRESS_BUTTONS
};

enum {
  RESTORE_NOT_LOADABLE = -3, /* not a loadable current-layout file (ClassifyBackupFile), or its button
                                (or, asked for, option) level is not the launcher's */
  RESTORE_NO_GROUP = -4      /* a listed group has no key in the file */
};
/* Replaces the listed groups of the launcher's button registration (each
 * group's entry and all of its items) with the file's, as the restore loads
 * them: fresh log ids, the file's keys in file order. Every other entry keeps
 * every field the item store gives (its log id too), in the set's order; a
 * listed group takes the place where its number falls. The settings are
 * loaded as RestoreBackupFile loads them only when `settings` is non-zero.
 * The file is classified, read whole and its levels checked before anything
 * changes: RESTORE_UNREADABLE, RESTORE_NOT_LOADABLE, RESTORE_NO_GROUP and
 * RESTORE_NO_SET (no item set to read or to create) leave the launcher as it
 * was. RESTORE_DONE otherwise; progress as RestoreBackupFile. */
int RestoreBackupGroups(const char *path, const int *groups, int count, int settings, ProgressSink progress);

enum {
  PROBE_CURRENT = 0, PROBE_NO_OPEN = 1, PROBE_NO_MEMORY = 2, PROBE_SHORT_READ = 3,
  PROBE_LEGACY_BINARY = 4, PROBE_UNKNOWN = 5
};
int ProbeBackupFile(const char *path);

/* What a backup file is, decided without asking, showing or changing
 * anything: the load check's decision, for every front end. Kinds 1 to 5 are
 * the probe's results; a file that probes as current is then read through the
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
  BACKUP_FILE_TOO_NEW = 7        /* a data version above the levels this program reads */
};
/* The highest data version levels (version / 10) that a loadable file has. */
enum { BACKUP_MAX_BUTTON_LEVEL = 3, BACKUP_MAX_OPTION_LEVEL = 2 };

typedef struct BackupFileInfo {
  int kind;             /* a BACKUP_FILE_ kind */
  int hasButtonVersion; /* 1 when the header has "BtnInfoVer" */
  int hasOptionVersion; /* 1 when the header has "OpDataVer" */
  uint32_t buttonVersion; /* the values as unsigned 32-bit numbers (a written -1 is */
  uint32_t optionVersion; /* 0xFFFFFFFF), 0 when absent; set for kinds 0, 6 and 7 only */
} BackupFileInfo;

/* Classifies the file at path; fills *info when info is not null and
 * returns the kind. The file is only read. */
int ClassifyBackupFile(const char *path, BackupFileInfo *info);

/* ClassifyBackupFile, then what the kind asks for: a legacy file is offered
 * for conversion in place (text 6) and converted on Yes; a file too new is
 * refused with text 7; one that cannot be read with text 4. CHECK_LOADABLE:
 * go on with the restore; anything else: do not, every message has been
 * shown. Besides the codes below, a file that cannot be read gives its kind
 * (BACKUP_FILE_NO_OPEN, _NO_MEMORY, _NOT_WHOLE or _UNKNOWN: 1, 2, 3, 5), so
 * CHECK_NOT_LOADED shares its value with BACKUP_FILE_NO_OPEN. */
enum {
  CHECK_LOADABLE = 0,     /* the file is (now) in the current layout within the accepted versions */
  CHECK_NOT_LOADED = 1,   /* the keyed conversion was declined or failed, or the file is too new */
  CHECK_NOT_CONVERTED = 4 /* the binary conversion was declined or failed, or could not be put in place */
};
int CheckBackupFile(OsWindow owner, const char *path);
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

/* The launcher's user data folder (GetOpStr "UserDataPath", which takes
 * USER_DATA_CAPACITY bytes) into out, of USER_DATA_SIZE bytes: terminated,
 * "" when the launcher names none. */
enum { USER_DATA_CAPACITY = 261, USER_DATA_SIZE = USER_DATA_CAPACITY + 1 };
void ReadUserDataFolder(char *out);
