// What only Windows has: the probe's open without sharing, and the caption
// change on a real window.
#include "KStdStub.h"
#include "app/restore_flow.h"
#include "engine/engine.h"
#include "jtext.h"
#include "legacy/legacy.h"
#include "legacy_builder.h"
#include "temp_folder.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <windows.h>

using namespace kbktest;

namespace {

std::string LegacyBinaryFileBytes() {
  LegacyBinaryBuilder b;
  b.title = "b";
  return b.Build();
}

TEST(CheckOnWindows, AFileOpenElsewhereCannotBeProbed) {
  ScratchDir dir;
  std::string path = dir.File("held.kbk");
  WriteFileBytes(path, LegacyBinaryFileBytes());
  // Another open handle, even one that lets others read, keeps the probe
  // and the legacy reader out: both open without sharing.
  for (DWORD share : {(DWORD)0, (DWORD)FILE_SHARE_READ}) {
    SCOPED_TRACE(share);
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(ProbeBackupFile(path.c_str()), PROBE_NO_OPEN);
    LegacyBinaryFile legacy;
    EXPECT_EQ(LegacyBinaryOpen(&legacy, path.c_str()), 1);
    {
      OsRecorder rec;
      EXPECT_EQ(CheckBackupFile(nullptr, path.c_str()), 1);
      ASSERT_EQ(rec.messages.size(), 1u);
      // Beneath text 4, the file and why: another program holds it.
      EXPECT_EQ(rec.messages[0].text, ProgramString(4) + "\n" + path + "\n" + ProgramString(59) + "\x81\x42");
    }
    CloseHandle(h);
  }
  EXPECT_EQ(ProbeBackupFile(path.c_str()), PROBE_LEGACY_BINARY);
}

// A message-only window: a real window without a display, which the CTest
// run under Wine does not have.
TEST(CheckOnWindows, TheConversionNoticeIsTheOwnersCaption) {
  ScratchDir dir;
  ScratchDir tempDir;
  TempFolderOverride temp(tempDir.path());
  std::string path = dir.File("old.kbk");
  WriteFileBytes(path, LegacyBinaryFileBytes());
  HWND owner = CreateWindowA("STATIC", "KBackup", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(owner, nullptr);
  static int asked;
  asked = 0;
  OsSetMessageBoxHook([](OsWindow, const char *, const char *, unsigned) {
    ++asked;
    return (int)OS_IDYES;
  });
  EXPECT_EQ(CheckBackupFile(owner, path.c_str()), 0);
  OsSetMessageBoxHook(nullptr);
  EXPECT_EQ(asked, 1);
  char caption[128];
  GetWindowTextA(owner, caption, sizeof caption);
  EXPECT_EQ(std::string(caption), JT_CONVERTING);
  EXPECT_EQ(ReadFileBytes(path).substr(0, 15), "[KBKFileHeader]");
  DestroyWindow(owner);
}

}  // namespace
