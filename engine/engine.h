/* The backup engine: the current backup file layout, the writer, the restore,
 * the load check and the title reader. Each operation owns the store records
 * it opens and the item sets and log lists it takes, and releases them on
 * every path; an operation that shows a message shows it once, itself. */
#pragma once
#include "os/os.h"

#include <stdint.h>

/* Field codes of a launcher button item, shared with the item store. Group
 * fields are addressed with item number 0xFFFF. */
typedef enum ItemField {
  FIELD_TITLE = 1, FIELD_ICON = 2, FIELD_FILE1 = 3, FIELD_PATH1 = 4, FIELD_PARAM1 = 5,
  FIELD_FILE2 = 6, FIELD_PATH2 = 7, FIELD_PARAM2 = 8, FIELD_ICON_INDEX = 9,
  FIELD_HOT_KEY = 10, FIELD_FLAG = 11, FIELD_LOG_ID = 12,
  FIELD_GROUP_FLAG = 20, FIELD_GROUP_HOT_KEY = 21, FIELD_GROUP_TITLE = 22
} ItemField;

enum { GROUP_ITEM = 0xFFFF };

/* Content flags of a backup. */
enum { BACKUP_BUTTONS = 1, BACKUP_SETTINGS = 2 };

/* The key suffix of a field ("Title" ... "GroupTitle"), null for LogID and
 * unknown codes. */
const char *ItemFieldSuffix(int field);
/* Formats the "BtnInfo" key of (group, item, field) into out (at least 32
 * bytes): "%02d<suffix>" for item 0xFFFF, else "%02d_%03d<suffix>", the
 * numbers' low 16 bits as unsigned decimals. */
void FormatItemKey(char *out, int group, int item, int field);

/* 1: key recognised, field/group/item set (item 0xFFFF for a group key);
 * 0: not a key of the layout. */
int ParseItemKey(const char *key, int *field, int *group, int *item);

enum {
  BACKUP_OK = 0,
  BACKUP_EMPTY_PATH = 1,
  BACKUP_NOT_SAVED = 2 /* the file could not be written; the old one is kept */
};
/* Writes a backup file of the launcher's data. */
int CreateBackupFile(const char *path, unsigned flags, const char *title, ProgressSink progress);

enum {
  RESTORE_EMPTY_PATH = 0,
  RESTORE_DONE = 1,
  RESTORE_NO_SET = -1,
  RESTORE_UNREADABLE = -2 /* the file cannot be read whole; nothing changed */
};
/* Loads a current-layout backup file into the launcher. */
int RestoreBackupFile(const char *path, ProgressSink progress);

enum {
  PROBE_CURRENT = 0, PROBE_NO_OPEN = 1, PROBE_NO_MEMORY = 2, PROBE_SHORT_READ = 3,
  PROBE_LEGACY_BINARY = 4, PROBE_UNKNOWN = 5
};
int ProbeBackupFile(const char *path);
/* 0: go on with the restore; otherwise every message has been shown. */
int CheckBackupFile(OsWindow owner, const char *path);
/* out: at least 63 bytes; always a terminated title of at most 62 bytes.
 * 0 read; 1 no such file; 2 the store refused the read. */
int ReadBackupTitle(const char *path, char *out);
