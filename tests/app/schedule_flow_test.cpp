// The automatic backups dialog's texts and its OK: the line on what is
// registered, the fields it opens with, the refusals before anything is
// registered, and what it tells when there is no Task Scheduler.
#include "KStdStub.h"
#include "app/schedule_flow.h"
#include "jtext.h"
#include "res/resource.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>

using namespace kbktest;

namespace {

// An invented handle, compared only with the owner recorded for each refusal.
OsWindow const kDialog = (OsWindow)0x5678;
const unsigned kWarn = OS_MB_OK | OS_MB_ICONEXCLAMATION;

// The date and the program are the same for every backup made here; no expected text or field in
// these tests depends on them.
ScheduledBackup Registered(bool logon, int hour, int minute, const std::string &folder, int keep, bool buttons,
                           bool settings) {
  ScheduledBackup b;
  b.logon = logon;
  b.hour = hour;
  b.minute = minute;
  b.folder = folder;
  b.keep = keep;
  b.buttons = buttons;
  b.settings = settings;
  b.date = "2027-01-03";
  b.program = "C:\\Kavel\\kbkw.exe";
  return b;
}

// The schedule goes in only as the XML that ScheduleTaskXml writes. The status line and the
// opening form must read it back from there, so these tests cover writer and reader together. An
// empty lastRun stands for a task that has never run.
ScheduledTask Task(const ScheduledBackup &b, bool ours, const std::string &lastRun = "", long result = 0) {
  ScheduledTask t;
  t.ours = ours;
  t.xml = ScheduleTaskXml(b, "UTF-16");
  t.lastRun = lastRun;
  t.lastResult = result;
  return t;
}

// Each test gets a launcher data folder of its own. The default backup folder lies beneath it, so
// the tests do not share one.
class ScheduleFlow : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(KStubReset(data.path().c_str(), KSTUB_SEED_DEMO), 0); }
  void TearDown() override { KStubReset(nullptr, KSTUB_SEED_EMPTY); }
  ScratchDir data;
};

TEST_F(ScheduleFlow, TheStatusLineTellsWhatIsRegisteredAndItsLastRun) {
  // The single-digit hour and minute show the padding: 7 and 5 must appear as 07:05.
  ScheduledBackup daily = Registered(false, 7, 5, "D:\\b", 3, false, false);
  // The time is filled in although the task runs at logon; the expected line for it names no time.
  ScheduledBackup logon = Registered(true, 12, 30, "D:\\b", 3, true, false);
  ScheduleError none, denied;
  // The code is shown in hexadecimal after the system's text, giving "(Access is denied
  // 0x80070005)" on a line of its own.
  denied.code = 0x80070005L;
  denied.text = "Access is denied";
  ScheduleError notWindows;
  // Without a Task Scheduler there is no system text to pass on, so the status text is filled with
  // an empty string.
  notWindows.notWindows = true;
  ScheduledTask unread;
  unread.ours = true;
  // Well-formed, but with no trigger to read. The line must then say that the schedule is not
  // told, and still report on the last run.
  unread.xml = "<Task></Task>";
  struct Row {
    const char *name;
    int queried;
    ScheduledTask task;
    ScheduleError error;
    std::string shown;
  } rows[] = {
      {"nothing registered", SCHED_NOT_FOUND, ScheduledTask(), none, ProgramString(IDS_SCHED_NOT_REGISTERED)},
      {"no Task Scheduler", SCHED_NONE, ScheduledTask(), notWindows, ProgramString(IDS_SCHED_UNKNOWN, {""})},
      {"refused", SCHED_DENIED, ScheduledTask(), denied,
       ProgramString(IDS_SCHED_UNKNOWN, {"\n(Access is denied 0x80070005)"})},
      {"ours, never run", SCHED_OK, Task(daily, true), none,
       ProgramString(IDS_SCHED_STATUS, {ProgramString(IDS_SCHED_DAILY_AT, {"07:05"}), "", ProgramString(IDS_SCHED_NEVER_RUN)})},
      {"ours, done", SCHED_OK, Task(logon, true, "2027-01-03 12:30:00", 0), none,
       ProgramString(IDS_SCHED_STATUS, {ProgramString(IDS_SCHED_AT_LOGON), "",
                                 ProgramString(IDS_SCHED_RUN_DONE, {"2027-01-03 12:30:00"})})},
      {"another program's, failed", SCHED_OK, Task(daily, false, "2027-01-02 07:05:00", 9), none,
       ProgramString(IDS_SCHED_STATUS, {ProgramString(IDS_SCHED_DAILY_AT, {"07:05"}), ProgramString(IDS_SCHED_OTHERS),
                                 ProgramString(IDS_SCHED_RUN_FAILED, {"2027-01-02 07:05:00", "9"})})},
      {"a definition that tells nothing", SCHED_OK, unread, none,
       ProgramString(IDS_SCHED_STATUS, {ProgramString(IDS_SCHED_NOT_TOLD), "", ProgramString(IDS_SCHED_NEVER_RUN)})},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // The query's result picks the kind of line, and the error counts only when the query failed.
    // A last result of 0 reads as done; any other, such as 9 in the failed row, is shown as a
    // decimal number.
    EXPECT_EQ(ScheduleStatusText(row.queried, row.task, row.error), row.shown);
  }
}

// A task that was found fills the form only if it is ours. The last row has a valid daily task at
// 7:05 that is not, and must still open with 12:30, the default folder and 10 to keep.
TEST_F(ScheduleFlow, OpensWithOurTaskOrElseTheDefaults) {
  std::string defaultFolder;
  ASSERT_EQ(ScheduleDefaultFolder(&defaultFolder), 0);
  // Only the start of the path is compared: the default must lie under this test's data folder,
  // whatever it is called there.
  ASSERT_EQ(defaultFolder.compare(0, data.path().size(), data.path()), 0);
  // The folder's one character is 83 5C, whose second byte equals a backslash, and a real
  // backslash follows. Both must come back from the XML unchanged.
  ScheduledBackup logon = Registered(true, 12, 30, "E:\\\x83\x5c\\", 3, true, false);
  ScheduledBackup daily = Registered(false, 7, 5, "D:\\b", 30, false, true);
  struct Row {
    const char *name;
    int queried;
    ScheduledTask task;
    int mode;
    // The form drops the hour's leading zero but keeps the minute's: 7:05 opens as "7" and "05",
    // while the status line shows 07:05.
    const char *hour, *minute;
    std::string folder;
    const char *keep;
    bool buttons, settings;
  } rows[] = {
      {"nothing registered", SCHED_NOT_FOUND, ScheduledTask(), SCHEDULE_DAILY, "12", "30", defaultFolder, "10", true,
       true},
      {"no Task Scheduler", SCHED_NONE, ScheduledTask(), SCHEDULE_DAILY, "12", "30", defaultFolder, "10", true, true},
      {"ours at logon", SCHED_OK, Task(logon, true), SCHEDULE_LOGON, "12", "30", "E:\\\x83\x5c\\", "3", true, false},
      {"ours daily", SCHED_OK, Task(daily, true), SCHEDULE_DAILY, "7", "05", "D:\\b", "30", false, true},
      {"another program's", SCHED_OK, Task(daily, false), SCHEDULE_DAILY, "12", "30", defaultFolder, "10", true,
       true},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    ScheduleForm form = OpeningForm(row.queried, row.task);
    EXPECT_EQ(form.mode, row.mode);
    EXPECT_EQ(form.hour, row.hour);
    EXPECT_EQ(form.minute, row.minute);
    EXPECT_EQ(form.folder, row.folder);
    EXPECT_EQ(form.keep, row.keep);
    EXPECT_EQ(form.buttons, row.buttons);
    EXPECT_EQ(form.settings, row.settings);
  }
}

// Hour, minute and count are text, as typed into the dialog, so a row can give an empty field or a
// sign. Both parts are chosen unless a row says otherwise.
ScheduleForm Form(int mode, const char *hour, const char *minute, const std::string &folder, const char *keep,
                  bool buttons = true, bool settings = true) {
  ScheduleForm f;
  f.mode = mode;
  f.hour = hour;
  f.minute = minute;
  f.folder = folder;
  f.keep = keep;
  f.buttons = buttons;
  f.settings = settings;
  return f;
}

// Every refusal is told before anything is made or registered. Natively
// there is no kbkw.exe beside the test and no Task Scheduler either, which
// the last rows tell.
TEST_F(ScheduleFlow, OkRefusesWhatCannotBeRegisteredAndSaysWhy) {
  // Only the name is made here; the folder must still not exist after each refusal.
  std::string folder = data.File("auto");
  // Each refused row spoils one thing, so the message told shows which check caught it. The limits
  // are tried from both sides: hour 24 and minute 60 are refused where 23:59 passes, and a count
  // of 1000000 where 999999 passes. The row with 1000000 also leaves the time empty at logon, and
  // is refused for its count alone.
  struct Row {
    const char *name;
    ScheduleForm form;
    unsigned told;
  } rows[] = {
      {"hour 24", Form(SCHEDULE_DAILY, "24", "00", folder, "10"), IDS_SCHED_BAD_TIME},
      {"minute 60", Form(SCHEDULE_DAILY, "12", "60", folder, "10"), IDS_SCHED_BAD_TIME},
      {"no hour", Form(SCHEDULE_DAILY, "", "30", folder, "10"), IDS_SCHED_BAD_TIME},
      {"a sign", Form(SCHEDULE_DAILY, "-1", "30", folder, "10"), IDS_SCHED_BAD_TIME},
      {"keep 0", Form(SCHEDULE_DAILY, "12", "30", folder, "0"), IDS_SCHED_BAD_KEEP},
      {"keep 7 digits", Form(SCHEDULE_LOGON, "", "", folder, "1000000"), IDS_SCHED_BAD_KEEP},
      {"no folder", Form(SCHEDULE_DAILY, "12", "30", "", "10"), IDS_SCHED_NEED_FOLDER},
      {"no part", Form(SCHEDULE_DAILY, "12", "30", folder, "10", false, false), IDS_NO_CONTENT},
#ifndef _WIN32
      // At logon the time does not count. (Under Wine these would register:
      // the GUI suite does that, in a prefix of its own.)
      {"logon, no time", Form(SCHEDULE_LOGON, "", "", folder, "10"), IDS_SCHED_NO_PROGRAM},
      {"daily, the largest count", Form(SCHEDULE_DAILY, "23", "59", folder, "999999", true, false),
       IDS_SCHED_NO_PROGRAM},
#endif
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    OsRecorder rec;
    EXPECT_EQ(ApplyScheduleForm(kDialog, row.form), SCHEDULE_NOT_APPLIED);
    // Exactly one message: the first refusal ends the OK, with no second complaint after it.
    ASSERT_EQ(rec.messages.size(), 1u);
    EXPECT_EQ(rec.messages[0].text, ProgramString(row.told));
    EXPECT_EQ(rec.messages[0].owner, kDialog);
    EXPECT_EQ(rec.messages[0].caption, JT_CAPTION);
    EXPECT_EQ(rec.messages[0].type, kWarn);
    // This holds for the rows that pass the field checks too: a missing program must be noticed
    // before the folder is made.
    EXPECT_FALSE(FileExists(folder));
  }
#ifndef _WIN32
  OsRecorder rec;
  // Turning the backups off needs none of the other fields, so leaving them empty must not bring
  // up a refusal about time, count or folder. The call gets as far as the Task Scheduler, and its
  // absence is what is told.
  EXPECT_EQ(ApplyScheduleForm(kDialog, Form(SCHEDULE_OFF, "", "", "", "")), SCHEDULE_NOT_APPLIED);
  ASSERT_EQ(rec.messages.size(), 1u);
  EXPECT_EQ(rec.messages[0].text, ProgramString(IDS_SCHED_NONE, {""}));
#endif
}

}  // namespace
