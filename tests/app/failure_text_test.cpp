// The backup job's failures as the dialog tells them over the job dialog:
// the file's name and the cause beneath text 3, and a launcher without a
// stored button set told in a text of its own, byte for byte.
#include "KStdStub.h"
#include "app/failure_text.h"
#include "jtext.h"
#include "res/resource.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>

using namespace kbktest;

namespace {

OsWindow const kJob = (OsWindow)0x4321;
const std::string kStop = "\x81\x42";  // the full stop after the cause, code page 932
const char kFile[] = "C:\\backups\\b.kbk";

TEST(BackupFailure, TheJobDialogSaysWhichFileAndWhy) {
  const std::string notSaved = ProgramString(IDS_NOT_SAVED) + "\n" + kFile;
  struct Row {
    const char *name;
    int result;
    OsFailure failure;
    int code;
    std::string shown;  // "" for none
    int failed;
  } rows[] = {
      {"written", BACKUP_OK, OS_FAILURE_NONE, 0, "", 0},
      {"written, not pushed to disk", BACKUP_NOT_DURABLE, OS_FAILURE_NONE, 0, "", 0},
      {"no folder", BACKUP_NOT_SAVED, OS_FAILURE_NO_FOLDER, 3, notSaved + "\n" + ProgramString(56) + kStop, 1},
      {"disk full", BACKUP_NOT_SAVED, OS_FAILURE_DISK_FULL, 112, notSaved + "\n" + ProgramString(61) + kStop, 1},
      {"read-only", BACKUP_NOT_SAVED, OS_FAILURE_ACCESS, 5, notSaved + "\n" + ProgramString(58) + kStop, 1},
      {"in use", BACKUP_NOT_SAVED, OS_FAILURE_IN_USE, 32, notSaved + "\n" + ProgramString(59) + kStop, 1},
      // The system's number fills the general cause.
      {"other", BACKUP_NOT_SAVED, OS_FAILURE_OTHER, 1117,
       notSaved + "\n\x83\x56\x83\x58\x83\x65\x83\x80\x82\xaa\x83\x47\x83\x89\x81\x5b 1117 \x82\xf0\x95\xd4\x82\xb5\x82"
                  "\xdc\x82\xb5\x82\xbd" + kStop,
       1},
      // A refusal without a number (no memory, the seam's own) tells no cause.
      {"no reason", BACKUP_NOT_SAVED, OS_FAILURE_OTHER, 0, notSaved, 1},
      {"no memory", BACKUP_NOT_SAVED, OS_FAILURE_NONE, 0, notSaved, 1},
      {"no stored button set", BACKUP_NO_BUTTON_SET, OS_FAILURE_NONE, 0, ProgramString(IDS_NO_BUTTON_SET), 1},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    OsRecorder rec;
    EXPECT_EQ(ShowBackupFailure(kJob, row.result, kFile, row.failure, row.code), row.failed);
    if (row.shown.empty()) {
      EXPECT_TRUE(rec.messages.empty());
      continue;
    }
    ASSERT_EQ(rec.messages.size(), 1u);
    EXPECT_EQ(rec.messages[0].text, row.shown);
    EXPECT_EQ(rec.messages[0].owner, kJob);
    EXPECT_EQ(rec.messages[0].caption, JT_CAPTION);
    EXPECT_EQ(rec.messages[0].type, (unsigned)(OS_MB_OK | OS_MB_ICONEXCLAMATION));
  }
}

TEST(BackupFailure, ANameLongerThanTheJobReadsIsToldSo) {
  OsRecorder rec;
  ShowBackupNameTooLong(kJob, kFile);
  ASSERT_EQ(rec.messages.size(), 1u);
  EXPECT_EQ(rec.messages[0].text, ProgramString(IDS_NOT_SAVED) + "\n" + kFile + "\n" + ProgramString(68) + kStop);
}

}  // namespace
