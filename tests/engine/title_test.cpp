// The title reader: the header's comment, cut, from any file that has one.
#include "engine/engine.h"
#include "legacy_builder.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

using namespace kbktest;

namespace {

// Reads the title of files that are missing, long, without a header, binary or malformed. A file
// that opens gives 0 even when it has no title, a missing one 1, a null argument 2. The reader is
// laxer than the restore: a broken section line after the comment does not cost the title.
TEST(ReadBackupTitle, GivesTheHeadersCommentCut) {
  ScratchDir dir;
  std::string path = dir.File("t.kbk");
  const std::string longTitle = "\x83\x5c" + std::string(98, 'a');  // 100 bytes
  const struct {
    const char *name;
    bool present;
    std::string bytes;
    int result;
    // 62 bytes and the terminator fill the 63-byte buffer.
    std::string title;
  } rows[] = {
    {"missing", false, "", 1, ""},
    {"long", true, CrLf({"[KBKFileHeader]", "Comment=" + longTitle}), 0, longTitle.substr(0, 62)},
    {"short", true, CrLf({"[Option]", "Comment=no", "[kbkfileheader]", "comment=\x83\x5d title"}), 0,
     "\x83\x5d title"},
    {"no header", true, CrLf({"[Option]", "Comment=no"}), 0, ""},
    {"legacy binary", true, SmallLegacyBinaryFile(), 0, ""},
    {"unreadable by the store", true, CrLf({"[KBKFileHeader]", "Comment=kept", "[Broken"}), 0, "kept"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    std::remove(path.c_str());
    if (row.present) WriteFileBytes(path, row.bytes);
    char out[63];
    // Leaves no terminator in the buffer, so the empty title expected for a missing file must have
    // been written by the call.
    std::memset(out, 'z', sizeof out);
    EXPECT_EQ(ReadBackupTitle(path.c_str(), out), row.result);
    EXPECT_EQ(std::string(out), row.title);
  }
  char out[63];
  EXPECT_EQ(ReadBackupTitle(nullptr, out), 2);
  EXPECT_EQ(ReadBackupTitle(path.c_str(), nullptr), 2);
}

}  // namespace
