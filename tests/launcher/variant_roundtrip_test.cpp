// The engine through the run-time binding, against every stand-in variant of
// this architecture (__cdecl; on x86 also __stdcall with plain and with
// decorated names): the demo launcher's backup byte for byte, its restore,
// and both legacy formats converted by the load check and restored.
#include "app/restore_flow.h"
#include "engine/engine.h"
#include "launcher/KStdLib.h"
#include "launcher/binding.h"
#include "legacy_builder.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

using namespace kbktest;

namespace {

std::wstring Wide(const std::string &s) { return std::wstring(s.begin(), s.end()); }

// A Unix path of the build as Windows sees it under Wine (drive Z:).
std::string Win(const std::string &unix_path) {
  std::string w = "Z:" + unix_path;
  for (char &c : w)
    if (c == '/') c = '\\';
  return w;
}

// The file without its LogID lines (a restore gives fresh log ids).
std::string WithoutLogIds(const std::string &text) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    std::string line = text.substr(at, end - at);
    if (line.find("LogID=") == std::string::npos) out += line;
    at = end;
  }
  return out;
}

struct Variant {
  const char *folder;  // under the build's bin/
  const char *name;
};

class VariantRoundTrip : public ::testing::TestWithParam<Variant> {
 protected:
  // Binds the variant with the stand-in's data in a new folder `data`.
  void Bind(const std::string &data) {
    UnbindLauncher();
    std::string folder = dir.File(data);
    _putenv_s("KBK_LAUNCHER_DATA", folder.c_str());
    std::string bin = Win(std::string(KBK_TEST_BIN_DIR) + GetParam().folder);
    LauncherBindResult r;
    ASSERT_EQ(BindLauncherIn(Wide(bin).c_str(), &r), LAUNCHER_BOUND) << bin << ": " << r.dll;
  }
  void TearDown() override {
    UnbindLauncher();
    _putenv_s("KBK_LAUNCHER_DATA", "");
    _putenv_s("KBK_BTN_VERSION", "");
  }
  ScratchDir dir;
};

TEST_P(VariantRoundTrip, BackupRestoreAndBothConversions) {
  const char title[] = "\x83\x66\x83\x82 \x83\x89\x83\x93\x83\x60\x83\x83\x81\x5b";  // デモ ランチャー
  std::string golden = ReadFileBytes(std::string(KBK_TEST_ENGINE_FIXTURES) + "/demo.kbk");
  ASSERT_FALSE(golden.empty());

  // The demo launcher's backup, as every build writes it.
  ASSERT_NO_FATAL_FAILURE(Bind("demo"));
  std::string backup = dir.File("demo.kbk");
  ASSERT_EQ(CreateBackupFile(backup.c_str(), BACKUP_BUTTONS | BACKUP_SETTINGS, title, nullptr), BACKUP_OK);
  EXPECT_EQ(ReadFileBytes(backup), golden);

  // Restored into an empty launcher, it backs up the same again.
  ASSERT_NO_FATAL_FAILURE(Bind("restored"));
  ASSERT_EQ(CheckBackupFile(nullptr, backup.c_str()), 0);
  ASSERT_EQ(RestoreBackupFile(backup.c_str(), nullptr), RESTORE_DONE);
  std::string again = dir.File("again.kbk");
  ASSERT_EQ(CreateBackupFile(again.c_str(), BACKUP_BUTTONS | BACKUP_SETTINGS, title, nullptr), BACKUP_OK);
  EXPECT_EQ(WithoutLogIds(ReadFileBytes(again)), WithoutLogIds(golden));

  // Both legacy formats: offered, converted in place by the check, restored
  // (by a launcher of button data version 33, as the kept output was made).
  _putenv_s("KBK_BTN_VERSION", "0x10021");
  std::string keyed = dir.File("keyed.kbk");
  WriteFileBytes(keyed, ReadFileBytes(std::string(KBK_TEST_LEGACY_FIXTURES) + "/keyed_rich.kbk"));
  std::string keyedExpected = ReadFileBytes(std::string(KBK_TEST_LEGACY_FIXTURES) + "/keyed_rich.expected.kbk");
  ASSERT_FALSE(keyedExpected.empty());

  LegacyBinaryBuilder legacy;
  legacy.title = "\x83\x5c\x83\x74\x83\x67";  // ソフト
  legacy.groupTitles[0] = "\x83\x5d\x81\x5b\x83\x93";  // ゾーン
  LegacyButtonRecord button;
  button.title = "\x83\x81\x83\x82\x92\xa0";  // メモ帳
  button.file1 = "C:\\Windows\\notepad.exe";
  legacy.buttons.push_back(button);
  std::string binary = dir.File("binary.kbk");
  WriteFileBytes(binary, legacy.Build());

  for (const std::string &file : {keyed, binary}) {
    SCOPED_TRACE(file);
    OsRecorder os;
    os.defaultAnswer = OS_IDYES;
    ASSERT_EQ(CheckBackupFile(nullptr, file.c_str()), 0);
    ASSERT_EQ(os.messages.size(), 1u);  // the offer to convert, nothing else
    EXPECT_EQ(ProbeBackupFile(file.c_str()), PROBE_CURRENT);
    EXPECT_EQ(RestoreBackupFile(file.c_str(), nullptr), RESTORE_DONE);
  }
  EXPECT_EQ(ReadFileBytes(keyed), keyedExpected);
  std::string last = dir.File("last.kbk");
  ASSERT_EQ(CreateBackupFile(last.c_str(), BACKUP_BUTTONS, "", nullptr), BACKUP_OK);
  EXPECT_NE(ReadFileBytes(last).find("Title=\x83\x81\x83\x82\x92\xa0\r\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Standins, VariantRoundTrip,
                         ::testing::Values(Variant{"", "cdecl"}
#if defined(__i386__)
                                           ,
                                           Variant{"/standins/stdcall", "stdcall"},
                                           Variant{"/standins/stdcall-decorated", "stdcall_decorated"}
#endif
                                           ),
                         [](const ::testing::TestParamInfo<Variant> &info) { return info.param.name; });

}  // namespace
