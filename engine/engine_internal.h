// Between the engine's files; not for the front ends.
#pragma once
#include "engine/engine.h"
#include "regfile/regfile.h"

#include <stddef.h>

#include <vector>

// The whole file at path in one read, for the probe and the restore job:
// PROBE_CURRENT with *data (OsAlloc'd, the caller frees it) and *size, or
// PROBE_NO_OPEN, PROBE_NO_MEMORY, PROBE_SHORT_READ or PROBE_TOO_LARGE with
// *data null.
int ReadBackupBytes(const char *path, unsigned char **data, size_t *size);
// ClassifyBackupFile of a file that holds these bytes.
int ClassifyBackupBytes(const char *path, const unsigned char *data, size_t size, BackupFileInfo *info);
// The listed groups that have no key line in `buttons` (a "BtnInfo"
// section), in the order listed.
void MissingGroups(const RegFile *buttons, const int *groups, int count, std::vector<int> *missing);
// A key of a backup's header section beyond those every backup has (an
// undo backup's history), written after them.
struct BackupHeaderKey {
  const char *key;
  const char *value;
};
// CreateDatedBackupFile with these keys in the header.
int CreateDatedBackupFileWith(const char *folder, const char *prefix, unsigned flags, const char *title,
                              const BackupHeaderKey *extra, int extraCount, const JobProgress *progress,
                              char *writtenPath, int cap);
// Screen-size options that an exact restore clears (the plain restore never
// clears one): each that `option` leaves at 0.
void ClearUnsetScreenSizes(RegFile *option);
// One advance of a job's progress (none without a JobProgress).
inline void Advance(const JobProgress *progress, int steps) {
  if (progress != nullptr && progress->advance != nullptr) progress->advance(progress->context, steps);
}
// A caller's capacity as the seam takes it (none when not positive).
inline size_t Capacity(int cap) { return cap > 0 ? (size_t)cap : 0; }

// The local time as "YYYYMMDDHHMMSS" and as the title "YYYY/MM/DD HH:MM:SS"
// (engine/dated.cpp): a dated name's stamp and an undo backup's title.
void LocalNow(char stamp[15], char title[20]);
