// The dialog's table of restore outcomes: which texts it shows over the job
// dialog, in which order, and whether the job counts as a success.
#include "KStdStub.h"
#include "app/restore_flow.h"
#include "engine/undo.h"
#include "jtext.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kbktest;

namespace {

OsWindow const kJob = (OsWindow)0x4321;
const unsigned kWarn = OS_MB_OK | OS_MB_ICONEXCLAMATION, kInfo = OS_MB_OK | OS_MB_ICONINFORMATION;

// A text of the table with its %lu filled in.
std::string Filled(unsigned id, unsigned long file, unsigned long launcher) {
  char text[600];
  snprintf(text, sizeof text, ProgramString(id).c_str(), file, launcher);
  return text;
}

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

TEST(RestoreOutcome, EachOutcomeShowsItsTextsOverTheJobDialog) {
  const std::string buttons = Filled(17, 30, 40), settings = Filled(18, 10, 20);
  const std::string file = "C:\\b\\restore.kbk";
  char folder[OS_MAX_PATH] = "";
  UndoFolderPath(folder, sizeof folder);
  RestoreReport diskFull = Report(1, 1, 1, 1), noReason = Report(1, 1, 1, 1), notDurable = Report(1, 1, 1, 1);
  diskFull.undoFailure = OS_FAILURE_DISK_FULL;
  diskFull.undoSystemCode = 112;
  noReason.undoFailure = OS_FAILURE_OTHER;  // the seam's own refusal: no number, nothing more to say
  snprintf(notDurable.undoPath, sizeof notDurable.undoPath, "%s", "C:\\u\\Undo-1.kbk");
  struct Row {
    const char *name;
    int outcome;
    RestoreReport report;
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
    OsRecorder rec;
    EXPECT_EQ(ShowRestoreOutcome(kJob, row.outcome, &row.report, file.c_str()), row.failed);
    std::vector<std::pair<std::string, unsigned>> shown;
    for (const MessageEvent &m : rec.messages) {
      shown.emplace_back(m.text, m.type);
      EXPECT_EQ(m.owner, kJob);
      EXPECT_EQ(m.caption, JT_CAPTION);
    }
    EXPECT_EQ(shown, row.shown);
  }
}

}  // namespace
