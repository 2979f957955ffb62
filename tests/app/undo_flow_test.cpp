// The window menu's undo command: it names the undo backup the undo history
// gives (the newest one, or the one an interrupted undo was loading) by its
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

// An undo that was interrupted (its undo backup has "UndoOf" but was never
// marked done) is finished: the command offers what that undo was loading,
// not the mix its own undo backup holds, exactly as kbk undo does.
TEST_F(UndoFlow, AnInterruptedUndoIsFinished) {
  char folder[OS_MAX_PATH];
  ASSERT_EQ(UndoFolderPath(folder, sizeof folder), UNDO_OK);
  ASSERT_EQ(OsMakeFolder(folder), 0);
  std::string before = std::string(folder) + kSeparator + "Undo-20270101-101010.kbk";
  std::string mix = std::string(folder) + kSeparator + "Undo-20270102-090807.kbk";
  WriteFileBytes(before, CrLf({"[KBKFileHeader]", "BtnInfoVer=30", "OpDataVer=20", "UndoDone=1", "[Option]", "ActStyle=1"}));
  WriteFileBytes(mix, CrLf({"[KBKFileHeader]", "BtnInfoVer=30", "OpDataVer=20", "UndoOf=Undo-20270101-101010.kbk",
                            "[Option]", "ActStyle=2"}));
  UndoStep expected;
  ASSERT_EQ(FindUndoStep(&expected), 0);
  ASSERT_EQ(std::string(expected.target), before);
  OsRecorder rec;
  rec.answers = {OS_IDYES};
  char path[OS_MAX_PATH] = "";
  UndoStep step;
  EXPECT_EQ(AskUndoRestore(kDialog, path, sizeof path, &step), 1);
  EXPECT_EQ(std::string(path), before);
  EXPECT_EQ(std::string(step.target), before);
  EXPECT_EQ(std::string(step.of), std::string(expected.of));
  EXPECT_EQ(step.redo, expected.redo);
  ASSERT_EQ(rec.messages.size(), 1u);
  EXPECT_EQ(rec.messages[0].text, ProgramString(IDS_UNDO_ASK, {"2027/01/01 10:10:10", before.c_str()}));
}

}  // namespace
