// What show, diff and check share: a backup file read for a command, and
// the small pieces of their text.
#pragma once
#include "cli/commands/commands.h"
#include "cli/model.h"

#include <stdint.h>

#include <string>

std::string Num(long long value);
// `text` padded with blanks to `width` bytes, and one blank after a longer one.
std::string Pad(const std::string &text, size_t width);
// The entry's value of `field`; null when it has none.
const std::string *FieldOf(const EntryFields &fields, int field);
// " \"title\"" of the entry, or "" when it has no title.
std::string TitleOf(const EntryKey &key, const EntryFields &fields);
// A part's data version and level, or that the file has none.
std::string VersionText(bool present, uint32_t version);
// Reads FILE for a command; on failure tells why and gives the exit code.
int ReadForCommand(KbkIo *io, const std::string &path, BackupView *view, std::string *bytes = nullptr);
// Whether the view holds settings (a version key or any option).
bool HoldsSettings(const BackupView &view);
