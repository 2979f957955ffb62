// Dated backup names: made, found, parsed and pruned.
#include "engine/dated.h"

#include "engine/engine.h"
#include "engine/engine_internal.h"
#include "text/text.h"

#include <stdio.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

bool CopyOut(const std::string &text, char *out, int cap) {
  if (out == nullptr || cap <= 0) return out == nullptr;
  if (text.size() + 1 > (size_t)cap) {
    out[0] = '\0';
    return false;
  }
  memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

bool AllDigits(const char *p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] < '0' || p[i] > '9') return false;
  return true;
}

struct Dated {
  std::string stamp;
  unsigned number;
  std::string name;
  bool operator<(const Dated &o) const { return stamp != o.stamp ? stamp < o.stamp : number < o.number; }
};

struct Listing {
  const char *prefix;
  std::vector<Dated> found;
};

void CollectDated(const char *name, void *context) {
  Listing *listing = (Listing *)context;
  char stamp[15];
  unsigned number = 0;
  if (ParseDatedBackupName(name, listing->prefix, stamp, &number)) listing->found.push_back({stamp, number, name});
}

// The dated files of prefix in folder, oldest first; false when unreadable.
bool ListDated(const char *folder, const char *prefix, std::vector<Dated> *out) {
  Listing listing{prefix, {}};
  if (OsListFolder(folder, CollectDated, &listing) != 0) return false;
  std::sort(listing.found.begin(), listing.found.end());
  *out = std::move(listing.found);
  return true;
}

std::string DatedName(const char *prefix, const std::string &stamp, unsigned number) {
  std::string name = std::string(prefix) + "-" + stamp.substr(0, 8) + "-" + stamp.substr(8);
  if (number > 1) name += "-" + std::to_string(number);
  return name + ".kbk";
}

// Whether a dated file is certainly no backup of ours (empty, garbage, not
// the current layout, far too large): such a look-alike never steers a name
// nor is taken for the newest. One that cannot be read may be a backup, so it
// counts as one.
bool IsLookalike(const char *folder, const std::string &name) {
  char path[OS_MAX_PATH];
  if (OsJoinPath(folder, name.c_str(), path, sizeof path) != 0) return false;
  int probe = ProbeBackupFile(path);
  return probe != PROBE_CURRENT && probe != PROBE_NO_OPEN && probe != PROBE_NO_MEMORY && probe != PROBE_SHORT_READ;
}

// The newest of `existing` (oldest first) that may be a backup, or null.
// Looked at from the newest down: usually only the newest is read.
const Dated *NewestBackup(const char *folder, const std::vector<Dated> &existing) {
  for (size_t i = existing.size(); i-- > 0;)
    if (!IsLookalike(folder, existing[i].name)) return &existing[i];
  return nullptr;
}

}  // namespace

// The local time as "YYYYMMDDHHMMSS" and as the title "YYYY/MM/DD HH:MM:SS".
void LocalNow(char stamp[15], char title[20]) {
  time_t now = time(nullptr);
  struct tm local;
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  unsigned year = (unsigned)(local.tm_year + 1900) % 10000, month = (unsigned)(local.tm_mon + 1) % 100;
  unsigned day = (unsigned)local.tm_mday % 100, hour = (unsigned)local.tm_hour % 100;
  unsigned minute = (unsigned)local.tm_min % 100, second = (unsigned)local.tm_sec % 100;
  char text[64];
  snprintf(text, sizeof text, "%04u%02u%02u%02u%02u%02u", year, month, day, hour, minute, second);
  memcpy(stamp, text, 15);
  stamp[14] = '\0';
  snprintf(text, sizeof text, "%04u/%02u/%02u %02u:%02u:%02u", year, month, day, hour, minute, second);
  memcpy(title, text, 20);
  title[19] = '\0';
}

int ParseDatedBackupName(const char *name, const char *prefix, char *stamp, unsigned *number) {
  size_t n = strlen(name), p = strlen(prefix);
  // prefix "-" 8 digits "-" 6 digits [ "-" digits ] ".kbk"
  if (n < p + 20 || !EqualFolded(name, prefix, p)) return 0;
  const char *s = name + p;
  if (s[0] != '-' || !AllDigits(s + 1, 8) || s[9] != '-' || !AllDigits(s + 10, 6)) return 0;
  const char *rest = s + 16;
  size_t restLength = n - p - 16;
  if (restLength < 4 || !EqualFolded(rest + restLength - 4, ".kbk", 4)) return 0;
  unsigned value = 1;
  if (restLength > 4) {
    size_t digits = restLength - 5;
    if (rest[0] != '-' || digits == 0 || digits > 6 || !AllDigits(rest + 1, digits) || rest[1] == '0') return 0;
    value = 0;
    for (size_t i = 0; i < digits; ++i) value = value * 10 + (unsigned)(rest[1 + i] - '0');
    if (value < 2) return 0;
  }
  memcpy(stamp, s + 1, 8);
  memcpy(stamp + 8, s + 10, 6);
  stamp[14] = '\0';
  *number = value;
  return 1;
}

void DatedBackupStamp(char *stamp) {
  char title[20];
  LocalNow(stamp, title);
}

int MakeDatedBackupPath(const char *folder, const char *prefix, char *out, int cap) {
  char stamp[15];
  DatedBackupStamp(stamp);
  return MakeDatedBackupPathAt(folder, prefix, stamp, out, cap);
}

int MakeDatedBackupPathAt(const char *folder, const char *prefix, const char *stamp, char *out, int cap) {
  std::string chosen = stamp;
  unsigned number = 1;
  std::vector<Dated> existing;
  const Dated *newest = ListDated(folder, prefix, &existing) ? NewestBackup(folder, existing) : nullptr;
  // Never order before a backup that is there: a clock set back keeps the
  // newest backup's time and takes the next number. A look-alike steers
  // nothing; its name alone is never taken.
  if (newest != nullptr && newest->stamp >= chosen) {
    chosen = newest->stamp;
    number = newest->number + 1;
  }
  for (; number < 1000000; ++number) {
    char path[OS_MAX_PATH];
    if (OsJoinPath(folder, DatedName(prefix, chosen, number).c_str(), path, sizeof path) != 0) break;
    if (!OsFileExists(path)) return CopyOut(path, out, cap) ? 0 : -1;
  }
  if (out != nullptr && cap > 0) out[0] = '\0';
  return -1;
}

int FindNewestDatedBackup(const char *folder, const char *prefix, char *out, int cap) {
  std::vector<Dated> existing;
  const Dated *newest = ListDated(folder, prefix, &existing) ? NewestBackup(folder, existing) : nullptr;
  if (newest == nullptr) {
    if (out != nullptr && cap > 0) out[0] = '\0';
    return 1;
  }
  return OsJoinPath(folder, newest->name.c_str(), out, Capacity(cap)) == 0 ? 0 : 1;
}

int PruneDatedBackupFiles(const char *folder, const char *prefix, int keep, const char *upTo, OsFolderEntry lookalike,
                          void *context) {
  std::vector<Dated> existing;
  if (!ListDated(folder, prefix, &existing)) return -1;
  if (keep < 0) keep = 0;
  // The newest backup there when the caller began: what came after it is
  // another run's (or the caller's own) and is only counted, never removed,
  // so no run removes a backup that another has just written and named.
  // Dated names are ASCII, so their last separator is a real one.
  bool limited = upTo != nullptr, removable = true;
  Dated limit{"", 0, ""};
  if (limited) {
    const char *name = upTo;
    for (const char *p = upTo; *p != '\0'; ++p)
      if (*p == '/' || *p == '\\') name = p + 1;
    char stamp[15];
    removable = ParseDatedBackupName(name, prefix, stamp, &limit.number) != 0;
    limit.stamp = removable ? stamp : "";
  }
  // Newest first: the newest `keep` backups stay; only a backup file is
  // ever counted or removed, never a file that merely has such a name.
  int kept = 0, removed = 0;
  bool failed = false;
  for (size_t i = existing.size(); i-- > 0;) {
    char path[OS_MAX_PATH];
    if (OsJoinPath(folder, existing[i].name.c_str(), path, sizeof path) != 0) {
      failed = true;
      continue;
    }
    int probe = ProbeBackupFile(path);
    if (probe == PROBE_NO_OPEN || probe == PROBE_NO_MEMORY || probe == PROBE_SHORT_READ) {
      failed = kept >= keep || failed;  // cannot tell what it is: left as it is
      continue;
    }
    if (probe != PROBE_CURRENT) {
      if (lookalike != nullptr) lookalike(existing[i].name.c_str(), context);
      continue;
    }
    if (kept < keep) {
      ++kept;
    } else if (!removable || (limited && limit < existing[i])) {
      continue;  // written since the caller began: left for a later prune
    } else if (OsDeleteFile(path) == 0) {
      ++removed;
    } else if (OsLastFailure(nullptr) != OS_FAILURE_NO_FILE) {
      failed = true;  // one that another prune removed meanwhile is gone as asked
    }
  }
  return failed ? -1 : removed;
}

int PruneDatedBackups(const char *folder, const char *prefix, int keep) {
  return PruneDatedBackupFiles(folder, prefix, keep, nullptr, nullptr, nullptr);
}
