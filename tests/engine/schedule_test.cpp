// The scheduled backup's definition read back as the dialog reads what is
// registered: from the whole definition, from the trigger and arguments
// alone, and from the description alone (what Wine's Scheduler keeps).
#include "engine/schedule.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Drops every <tag>...</tag> (and <tag ...>...</tag>) from xml.
std::string Without(std::string xml, const std::string &tag) {
  for (;;) {
    size_t at = xml.find("<" + tag);
    if (at == std::string::npos) return xml;
    size_t end = xml.find("</" + tag + ">", at);
    xml.erase(at, end + tag.size() + 3 - at);
  }
}

ScheduledBackup Backup(bool logon, int hour, int minute, const std::string &folder, int keep, bool buttons,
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
  b.user = "HOST\\user";
  b.program = "C:\\Kavel\\kbkw.exe";
  return b;
}

struct Case {
  const char *what;
  ScheduledBackup backup;
};

// ソ and ー end in 0x5C and 0x5B, a trailing separator doubles in the quoting,
// a space and an ampersand need quoting and escaping.
const Case kCases[] = {
    {"the defaults", Backup(false, 12, 30, "C:\\Users\\u\\Kavel\\Backups", 10, false, false)},
    {"early, buttons only", Backup(false, 0, 5, "D:\\my backups & more", 1, true, false)},
    {"late, settings only", Backup(false, 23, 59, "D:\\\x83\x5c\x83\x74\x83\x67\x83\x5c", 999999, false, true)},
    {"at logon, a trailing separator", Backup(true, 12, 30, "E:\\\x83\x5b\x83\x5c\\", 3, true, true)},
};

void ExpectRead(const std::string &xml, const ScheduledBackup &want, bool withTime, const char *what) {
  ScheduledBackup got;
  got.hour = 1;
  got.minute = 2;
  got.keep = 77;
  got.buttons = got.settings = true;
  got.logon = !want.logon;
  ASSERT_EQ(ReadScheduledBackup(xml, &got), 0) << what << "\n" << xml;
  EXPECT_EQ(got.logon, want.logon) << what;
  if (withTime) {
    EXPECT_EQ(got.hour, want.hour) << what;
    EXPECT_EQ(got.minute, want.minute) << what;
  }
  EXPECT_EQ(got.folder, want.folder) << what;
  EXPECT_EQ(got.keep, want.keep) << what;
  EXPECT_EQ(got.buttons, want.buttons) << what;
  EXPECT_EQ(got.settings, want.settings) << what;
}

TEST(ScheduleDefinition, ReadsBackWhatItWrites) {
  for (const Case &c : kCases) {
    std::string xml = ScheduleTaskXml(c.backup, "UTF-16");
    bool timed = !c.backup.logon;
    ExpectRead(xml, c.backup, timed, c.what);
    ExpectRead(Without(xml, "Description"), c.backup, timed, c.what);
    // A Scheduler that keeps only the registration info.
    ExpectRead(Without(Without(xml, "Triggers"), "Actions"), c.backup, timed, c.what);
  }
}

TEST(ScheduleDefinition, RefusesADefinitionThatTellsTooLittle) {
  std::string ours = ScheduleTaskXml(kCases[1].backup, "UTF-16");
  std::string bare = Without(Without(ours, "Description"), "Triggers");
  const std::string kRefused[] = {
      "",
      "<Task><RegistrationInfo><Description>another program's task</Description></RegistrationInfo></Task>",
      bare,  // arguments but no trigger
      Without(Without(ours, "Description"), "Arguments"),
      "<Task><RegistrationInfo><Description>kbk schedule daily --at 25:00 --folder \"D:\\b\" --keep 3"
      "</Description></RegistrationInfo></Task>",
      "<Task><RegistrationInfo><Description>kbk schedule daily --folder \"D:\\b\" --keep 0"
      "</Description></RegistrationInfo></Task>",
      "<Task><RegistrationInfo><Description>kbk schedule logon --keep 3</Description></RegistrationInfo></Task>",
      "<Task><RegistrationInfo><Description>kbk schedule daily --folder \"D:\\b\" --keep 3 --replace"
      "</Description></RegistrationInfo></Task>",
  };
  for (const std::string &xml : kRefused) {
    ScheduledBackup got;
    got.folder = "unchanged";
    EXPECT_EQ(ReadScheduledBackup(xml, &got), -1) << xml;
    EXPECT_EQ(got.folder, "unchanged");
    EXPECT_EQ(got.keep, 10);
  }
}

}  // namespace
