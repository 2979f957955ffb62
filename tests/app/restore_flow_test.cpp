// The dialog's table of restore outcomes: which texts it shows over the job
// dialog, in which order, and whether the job counts as a success.
#include "KStdStub.h"
#include "app/restore_flow.h"
#include "engine/undo.h"
#include "jtext.h"
#include "res/resource.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kbktest;

namespace {

// An invented handle with no window behind it. The tests pass it in as the owner and compare it
// with the owner the recorder notes for each message.
OsWindow const kJob = (OsWindow)0x4321;
const unsigned kWarn = OS_MB_OK | OS_MB_ICONEXCLAMATION, kInfo = OS_MB_OK | OS_MB_ICONINFORMATION;

// A text of the table with its %lu filled in.
std::string Filled(unsigned id, unsigned long file, unsigned long launcher) {
  // Both numbers go to snprintf whatever the text holds; a text with fewer %lu ignores the rest.
  // The file's level must come first and the launcher's second, and both must stay unsigned long
  // to match %lu.
  char text[600];
  snprintf(text, sizeof text, ProgramString(id).c_str(), file, launcher);
  return text;
}

// The levels are fixed: 30 against 40 for the buttons, 10 against 20 for the settings. The
// expected texts repeat these numbers in their calls to Filled, so change both together.
// Everything not set here starts as zero, so undoPath is empty unless a row fills it.
RestoreReport Report(int holdsButtons, int loadsButtons, int holdsSettings, int loadsSettings, int settingsLoaded = 0) {
  RestoreReport r = {};
  r.parts.holdsButtons = holdsButtons;
  r.parts.loadsButtons = loadsButtons;
  r.parts.holdsSettings = holdsSettings;
  r.parts.loadsSettings = loadsSettings;
  r.parts.fileButtonVersion = 30;
  r.parts.launcherButtonVersion = 40;
  r.parts.fileOptionVersion = 10;
  r.parts.launcherOptionVersion = 20;
  r.settingsLoaded = settingsLoaded;
  return r;
}

// The line of the cause ends in a full stop (code page 932).
const std::string kStop = "\x81\x42";

// Each row hands a finished report to ShowRestoreOutcome; no file is restored. The report matters
// as much as the outcome: RESTORE_NO_SET ends in text 22 when settingsLoaded is 1 and in text 19
// when it is 0.
TEST(RestoreOutcome, EachOutcomeShowsItsTextsOverTheJobDialog) {
  const std::string buttons = Filled(17, 30, 40), settings = Filled(18, 10, 20);
  const std::string file = "C:\\b\\restore.kbk";
  char folder[OS_MAX_PATH] = "";
  // The folder has to be known before the table is built, because the rows copy it into their
  // expected strings.
  UndoFolderPath(folder, sizeof folder);
  // All three hold and load both parts, so only the undo fields set below can make their messages
  // differ.
  RestoreReport diskFull = Report(1, 1, 1, 1), noReason = Report(1, 1, 1, 1), notDurable = Report(1, 1, 1, 1);
  diskFull.undoFailure = OS_FAILURE_DISK_FULL;
  // The row for this report expects the cause as text 61 alone; the number 112 is not part of the
  // message.
  diskFull.undoSystemCode = 112;
  noReason.undoFailure = OS_FAILURE_OTHER;  // the seam's own refusal: no number, nothing more to say
  // With a path in the report, the message names this undo file itself; the two rows without an
  // undo backup name the folder instead.
  snprintf(notDurable.undoPath, sizeof notDurable.undoPath, "%s", "C:\\u\\Undo-1.kbk");
  struct Row {
    const char *name;
    int outcome;
    RestoreReport report;
    // Text and box type of each message, in the order they must appear.
    std::vector<std::pair<std::string, unsigned>> shown;
    int failed;
  } rows[] = {
      {"done", RESTORE_DONE, Report(1, 1, 1, 1), {{ProgramString(9), kInfo}}, 0},
      {"buttons only file", RESTORE_DONE, Report(1, 1, 0, 0), {{ProgramString(9), kInfo}}, 0},
      {"settings skipped", RESTORE_DONE, Report(1, 1, 1, 0), {{settings, kWarn}, {ProgramString(9), kInfo}}, 0},
      {"nothing loadable", RESTORE_NOTHING_LOADABLE, Report(1, 0, 1, 0),
       {{buttons + "\n" + settings + "\n" + ProgramString(19), kWarn}}, 1},
      {"nothing held", RESTORE_NOTHING_LOADABLE, Report(0, 0, 0, 0),
       {{ProgramString(20) + "\n" + ProgramString(19), kWarn}}, 1},
      {"no set, settings loaded", RESTORE_NO_SET, Report(1, 1, 1, 1, 1),
       {{ProgramString(21) + "\n" + ProgramString(22), kWarn}}, 1},
      {"no set, nothing loaded", RESTORE_NO_SET, Report(1, 1, 0, 0, 0),
       {{ProgramString(21) + "\n" + ProgramString(19), kWarn}}, 1},
      {"no undo, disk full", RESTORE_NO_UNDO, diskFull,
       {{ProgramString(12) + "\n" + folder + "\n" + ProgramString(61) + kStop, kWarn}}, 1},
      {"no undo, no reason", RESTORE_NO_UNDO, noReason, {{ProgramString(12) + "\n" + folder, kWarn}}, 1},
      {"undo not durable", RESTORE_UNDO_NOT_DURABLE, notDurable,
       {{ProgramString(12) + "\nC:\\u\\Undo-1.kbk", kWarn}}, 1},
      {"gone", RESTORE_UNREADABLE, Report(1, 1, 1, 1),
       {{ProgramString(4) + "\n" + file + "\n" + ProgramString(62) + kStop, kWarn}}, 1},
      {"changed", RESTORE_FILE_CHANGED, Report(1, 1, 1, 1),
       {{ProgramString(4) + "\n" + file + "\n" + ProgramString(71) + kStop, kWarn}}, 1},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // A new recorder for each row, so the messages of one row cannot count for the next.
    OsRecorder rec;
    EXPECT_EQ(ShowRestoreOutcome(kJob, row.outcome, &row.report, file.c_str()), row.failed);
    std::vector<std::pair<std::string, unsigned>> shown;
    for (const MessageEvent &m : rec.messages) {
      shown.emplace_back(m.text, m.type);
      EXPECT_EQ(m.owner, kJob);
      EXPECT_EQ(m.caption, JT_CAPTION);
    }
    // Comparing the whole list also catches a missing, extra or swapped message: for "settings
    // skipped" the warning must come before the completion.
    EXPECT_EQ(shown, row.shown);
  }
}

// A file the check converted: the job's last message tells where its
// original was kept, after its own texts; FILE.bak, another file's, is left
// alone. The next job, with no conversion, tells nothing of it.
TEST(RestoreOutcome, TheOriginalOfAConvertedFileIsNamedAfterTheJobsTexts) {
  ScratchDir dir;
  KStubReset(dir.File("launcher").c_str(), KSTUB_SEED_EMPTY);
  // The name is the same in both halves of the test: the first check converts the file in place,
  // and the second finds it already converted.
  const std::string path = dir.File("old.kbk");
  const std::string legacy = CrLf({"[KBKFileHeader]", "Comment=old", "ApDataVer=1", "[AP]", "Group00=g", "Flg0000=1",
                                   "AT0000=t"});
  WriteFileBytes(path, legacy);
  // This takes the first name for the original, so the check has to go on to FILE.bak.2.
  WriteFileBytes(path + ".bak", "another file");
  char note[600];
  snprintf(note, sizeof note, ProgramString(IDS_ORIGINAL_KEPT).c_str(), (path + ".bak.2").c_str());
  {
    // The block ends this recorder before the next one starts. Its single answer, Yes, is for the
    // question whether to convert.
    OsRecorder rec;
    rec.answers = {OS_IDYES};
    BackupFileInfo info;
    ASSERT_EQ(CheckBackupFile(kJob, path.c_str(), &info), CHECK_LOADABLE);
    EXPECT_EQ(ReadFileBytes(path + ".bak"), "another file");
    EXPECT_EQ(ReadFileBytes(path + ".bak.2"), legacy);
    // The report is made by hand and says nothing of a conversion, and the call below gets no file
    // name. The note can therefore only come from what CheckBackupFile left behind, which is why
    // the check must run first.
    RestoreReport report = Report(1, 1, 0, 0);
    EXPECT_EQ(ShowRestoreOutcome(kJob, RESTORE_DONE, &report), 0);
    ASSERT_EQ(rec.messages.size(), 2u);  // the question, then the end
    EXPECT_EQ(rec.messages[1].text, ProgramString(9) + "\n" + note);
  }
  OsRecorder rec;
  BackupFileInfo info;
  // No answer is queued here, as a converted file should raise no question. The single message
  // counted below covers both points: nothing was asked, and the earlier note was not carried
  // over.
  ASSERT_EQ(CheckBackupFile(kJob, path.c_str(), &info), CHECK_LOADABLE);
  RestoreReport report = Report(1, 1, 0, 0);
  EXPECT_EQ(ShowRestoreOutcome(kJob, RESTORE_DONE, &report), 0);
  ASSERT_EQ(rec.messages.size(), 1u);
  EXPECT_EQ(rec.messages[0].text, ProgramString(9));
  KStubReset(nullptr, KSTUB_SEED_EMPTY);
}

// A file cut off (mid-line, or inside a double-byte character) is loaded
// only on Yes to its question, whose default is No; a whole one asks nothing.
TEST(LoadCheckCutOff, AsksWithNoAsTheDefault) {
  ScratchDir dir;
  KStubReset(dir.File("launcher").c_str(), KSTUB_SEED_EMPTY);
  // The title is the bytes 83 5C twice, followed by CR LF. Dropping 6 bytes leaves the line ending
  // at the equals sign; dropping 3 removes CR LF and the last 5C, so the file ends in a lone lead
  // byte 83.
  const std::string whole = CrLf({"[KBKFileHeader]", "BtnInfoVer=30", "[BtnInfo]", "00GroupTitle=\x83\x5c\x83\x5c"});
  const std::string path = dir.File("cut.kbk");
  // DEFBUTTON2 makes the second button of a Yes/No box the default, which is No.
  const unsigned kQuestion = OS_MB_YESNO | OS_MB_ICONEXCLAMATION | OS_MB_DEFBUTTON2;
  struct Row {
    const char *name;
    std::string bytes;
    // The answers the recorder gives in turn; the whole file gets none, since it must ask nothing.
    std::vector<int> answers;
    int result;
    size_t asked;
  } rows[] = {
      {"mid-line, No", whole.substr(0, whole.size() - 6), {OS_IDNO}, CHECK_NOT_LOADED, 1},
      {"inside a character, No", whole.substr(0, whole.size() - 3), {OS_IDNO}, CHECK_NOT_LOADED, 1},
      {"inside a character, Yes", whole.substr(0, whole.size() - 3), {OS_IDYES}, CHECK_LOADABLE, 1},
      {"whole", whole, {}, CHECK_LOADABLE, 0},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // Each row overwrites the same file, so only its bytes and the answer differ between rows.
    WriteFileBytes(path, row.bytes);
    OsRecorder rec;
    rec.answers = row.answers;
    BackupFileInfo info;
    EXPECT_EQ(CheckBackupFile(kJob, path.c_str(), &info), row.result);
    // This stops the test on a wrong count, so that messages[0] is read below only when it exists.
    ASSERT_EQ(rec.messages.size(), row.asked);
    if (row.asked > 0) {
      EXPECT_EQ(rec.messages[0].text, ProgramString(IDS_CUT_OFF));
      EXPECT_EQ(rec.messages[0].type, kQuestion);
      EXPECT_EQ(rec.messages[0].owner, kJob);
    }
  }
  KStubReset(nullptr, KSTUB_SEED_EMPTY);
}

}  // namespace
