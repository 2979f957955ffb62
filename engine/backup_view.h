/* A backup file's view: what it holds, read into plain records for the
 * commands that show or compare files, and the launcher's current data in
 * the same records.
 *
 * A legacy file is read through its conversion into a scratch file
 * (ConvertToNewFile); the user's file is never written. The conversion
 * records the launcher's data version, so the caller readies the launcher
 * first. Values stay as the file spells them. */
#pragma once
#include <stdint.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

enum { VIEW_CURRENT = 0, VIEW_LEGACY_BINARY = 1, VIEW_LEGACY_KEYED = 2 };

/* (group, item), both the low 16 bits; item 0xFFFF is the group itself.
 * Ordered by group, then the group before its items, then by item. */
struct EntryKey {
  int group;
  int item;
  bool operator<(const EntryKey &o) const {
    if (group != o.group) return group < o.group;
    int a = item == 0xFFFF ? -1 : item, b = o.item == 0xFFFF ? -1 : o.item;
    return a < b;
  }
  bool IsGroup() const { return item == 0xFFFF; }
};

typedef std::map<int, std::string> EntryFields; /* ItemField code -> value text */

struct BackupView {
  int format = VIEW_CURRENT;
  bool hasTitle = false;
  std::string title; /* code page 932 */
  bool hasButtonVersion = false;
  uint32_t buttonVersion = 0;
  bool hasOptionVersion = false;
  uint32_t optionVersion = 0;
  /* The "Option" section's keys in file order (the first of a name). */
  std::vector<std::pair<std::string, std::string>> options;
  /* The "BtnInfo" section: a later key of the same field replaces an
   * earlier one, as it does in the restore. */
  std::map<EntryKey, EntryFields> entries;
  std::vector<std::string> ignoredKeys; /* BtnInfo keys outside the layout */
};

enum {
  BACKUP_VIEW_READ = 0,
  BACKUP_VIEW_NO_FILE = 1,      /* the file cannot be opened (missing, no access) */
  BACKUP_VIEW_UNREADABLE = 2,   /* it cannot be read whole (or no memory for it) */
  BACKUP_VIEW_NOT_BACKUP = 3,   /* readable, but no backup file */
  BACKUP_VIEW_NOT_CONVERTED = 4 /* a legacy file whose conversion failed */
};
/* Reads the view of the file at path; a file too new is read all the same
 * (only the restore refuses it). bytes (may be null) receives the
 * current-layout file the view was read from: the file itself, or a legacy
 * file's conversion. `kind`: the file's BACKUP_FILE_ kind when the caller
 * has just classified it (so that a current-layout file is opened once), or
 * -1. A BACKUP_VIEW_ outcome. */
int ReadBackupView(const char *path, BackupView *view, std::string *bytes = nullptr, int kind = -1);

/* The launcher's data now, read from its item store (every field of every
 * entry) and its options, as a backup of both parts would hold them.
 * BACKUP_VIEW_READ, or BACKUP_VIEW_UNREADABLE when the launcher gives no
 * item set. (engine/launcher_data.cpp: the launcher's item walk.) */
int ReadLauncherView(BackupView *view);
