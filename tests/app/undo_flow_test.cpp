// The window menu's undo command: it names the newest undo backup by its
// date and time, and only a Yes hands it on to the restore.
#include "KStdStub.h"
#include "app/undo_flow.h"
#include "engine/undo.h"
#include "jtext.h"
#include "res/resource.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>

using namespace kbktest;

namespace {

OsWindow const kDialog = (OsWindow)0x5678;
const unsigned kInfo = OS_MB_OK | OS_MB_ICONINFORMATION, kAsk = OS_MB_YESNO | OS_MB_ICONQUESTION;

#ifdef _WIN32
const char kSeparator[] = "\\";
#else
const char kSeparator[] = "/";
#endif

class UndoFlow : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(KStubReset(data.path().c_str(), KSTUB_SEED_DEMO), 0); }
  void TearDown() override { KStubReset(nullptr, KSTUB_SEED_EMPTY); }
  ScratchDir data;
};

TEST_F(UndoFlow, UndoAsksForTheNewestUndoBackupOrSaysThereIsNone) {
  char path[OS_MAX_PATH];
  {
    OsRecorder rec;
    EXPECT_EQ(AskUndoRestore(kDialog, path, sizeof path), 0);
    ASSERT_EQ(rec.messages.size(), 1u);
    EXPECT_EQ(rec.messages[0].text, ProgramString(IDS_UNDO_NONE));
    EXPECT_EQ(rec.messages[0].type, kInfo);
  }
  char folder[OS_MAX_PATH];
  ASSERT_EQ(UndoFolderPath(folder, sizeof folder), UNDO_OK);
  ASSERT_EQ(OsMakeFolder(folder), 0);
  std::string backup = CrLf({"[KBKFileHeader]", "BtnInfoVer=30", "OpDataVer=20", "[Option]", "ActStyle=1"});
  std::string older = std::string(folder) + kSeparator + "Undo-20270101-101010.kbk";
  std::string newest = std::string(folder) + kSeparator + "Undo-20270102-090807.kbk";
  WriteFileBytes(older, backup);
  WriteFileBytes(newest, backup);
  char found[OS_MAX_PATH];
  ASSERT_EQ(FindNewestUndoBackup(found, sizeof found), 0);
  std::string question = ProgramString(IDS_UNDO_ASK, {"2027/01/02 09:08:07", found});
  for (int answer : {OS_IDNO, OS_IDYES}) {
    OsRecorder rec;
    rec.answers = {answer};
    path[0] = '\0';
    EXPECT_EQ(AskUndoRestore(kDialog, path, sizeof path), answer == OS_IDYES ? 1 : 0);
    ASSERT_EQ(rec.messages.size(), 1u);
    EXPECT_EQ(rec.messages[0].text, question);
    EXPECT_EQ(rec.messages[0].type, kAsk);
    EXPECT_EQ(rec.messages[0].owner, kDialog);
    EXPECT_EQ(std::string(path), answer == OS_IDYES ? std::string(found) : "");
  }
  // A name the restore job could not hold is no undo to offer.
  OsRecorder rec;
  EXPECT_EQ(AskUndoRestore(kDialog, path, 8), 0);
  ASSERT_EQ(rec.messages.size(), 1u);
  EXPECT_EQ(rec.messages[0].text, ProgramString(IDS_UNDO_NONE));
}

}  // namespace
