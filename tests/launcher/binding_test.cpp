// The run-time binding to the launcher's DLLs: every stand-in variant of
// this architecture (__cdecl, and on x86 __stdcall with plain and with
// decorated names) bound and called, and each way the DLLs can be unusable.
#include "launcher/binding.h"

#include "launcher/KStdLib.h"
#include "launcher/KavelDlg.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

// A Unix path of the build as Windows sees it under Wine (drive Z:).
std::wstring Win(const std::string &unix_path) {
  std::wstring w = L"Z:";
  for (char c : unix_path) w += c == '/' ? L'\\' : (wchar_t)(unsigned char)c;
  return w;
}

std::wstring Scratch(const wchar_t *name) {
  wchar_t cwd[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, cwd);
  std::wstring folder = std::wstring(cwd) + L"\\" + name;
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

void CopyDll(const std::wstring &from, const std::wstring &to, const wchar_t *name) {
  ASSERT_TRUE(CopyFileW((from + L"\\" + name).c_str(), (to + L"\\" + name).c_str(), FALSE));
}

void WriteBytes(const std::wstring &path, const std::string &bytes) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  WriteFile(f, bytes.data(), (DWORD)bytes.size(), &n, nullptr);
  CloseHandle(f);
}

// The first bytes of a PE file for `machine`: enough for its header to say
// what it is built for.
std::string PeHeader(uint16_t machine) {
  std::string b(512, '\0');
  b[0] = 'M';
  b[1] = 'Z';
  b[60] = (char)0x80;
  memcpy(&b[0x80], "PE\0\0", 4);
  b[0x84] = (char)(machine & 0xFF);
  b[0x85] = (char)(machine >> 8);
  return b;
}

#if defined(__i386__)
#define KBK_ESP(v) asm volatile("movl %%esp, %0" : "=r"(v))
#else
#define KBK_ESP(v) asm volatile("movq %%rsp, %0" : "=r"(v))
#endif

class BindingTest : public ::testing::Test {
 protected:
  void TearDown() override { UnbindLauncher(); }
};

// The program's folder from GetModuleFileNameW's answer: a failed or
// possibly cut call, or a name without a folder, gives none (the DLLs would
// be looked for as "\\KStdLib.dll", at the root of the drive).
TEST(BindingFolder, OnlyATrustedProgramFolder) {
  enum Answer { WHOLE, FAILED, FILLED };  // what GetModuleFileNameW returned
  const struct {
    const wchar_t *path;
    Answer answer;
    const wchar_t *folder;  // null: refused
  } rows[] = {
    {L"C:\\Kavel\\KBackup.exe", WHOLE, L"C:\\Kavel"},
    {L"C:\\KBackup.exe", WHOLE, L"C:"},
    {L"\\\\server\\share\\KBackup.exe", WHOLE, L"\\\\server\\share"},
    {L"C:\\Kavel\\KBackup.exe", FAILED, nullptr},
    {L"C:\\Kavel\\KBack", FILLED, nullptr},  // the buffer is full: the name may be cut
    {L"KBackup.exe", WHOLE, nullptr},        // no folder
    {L"\\KBackup.exe", WHOLE, nullptr},      // the root's alone
  };
  for (size_t i = 0; i < sizeof rows / sizeof *rows; ++i) {
    const auto &row = rows[i];
    unsigned long n = (unsigned long)wcslen(row.path);
    unsigned long capacity = row.answer == FILLED ? n : 260;
    std::wstring buffer(row.path);
    buffer.resize(261, L'x');
    int ok = LauncherProgramFolder(&buffer[0], row.answer == FAILED ? 0 : n, capacity);
    EXPECT_EQ(ok, row.folder != nullptr ? 1 : 0) << "row " << i;
    if (row.folder != nullptr && ok) {
      EXPECT_EQ(std::wstring(buffer.c_str()), row.folder) << "row " << i;
    }
  }
}

TEST(BindingNames, EachFormInTurn) {
  char names[4][64];
  ASSERT_EQ(LauncherExportNames("KBIGet", 24, names), 4);
  EXPECT_STREQ(names[0], "KBIGet");
  EXPECT_STREQ(names[1], "_KBIGet");
  EXPECT_STREQ(names[2], "KBIGet@24");
  EXPECT_STREQ(names[3], "_KBIGet@24");
}

// Every operation through the binding against one variant: values in and
// out, and the stack pointer the same after every kind of call.
void ExerciseBound(const std::wstring &folder, const std::string &label) {
  SCOPED_TRACE(label);
  LauncherBindResult r;
  ASSERT_EQ(BindLauncherIn(folder.c_str(), &r), LAUNCHER_BOUND) << r.dll << " " << (r.operation ? r.operation : "");

  uintptr_t before, after;
  KBK_ESP(before);
  int btn = 0, op = 0;
  DllVersion(&btn, &op, nullptr);
  EXPECT_EQ(btn, 30);
  EXPECT_EQ(op, 20);

  EXPECT_EQ(SetOpDWORD("ActStyle", 0x80000001u), SetOpDWORD("ActStyle", 0x80000001u));
  EXPECT_EQ(GetOpDWORD("ActStyle"), 0x80000001u);
  char dataPath[261] = "";
  GetOpStr("UserDataPath", dataPath, 261);
  EXPECT_NE(dataPath[0], '\0');

  KBISET set = KBICreate(0);
  ASSERT_NE(set, nullptr);
  const char title[] = "\x83\x5c\x81\x5b\x83\x58";  // ソース
  KBISet(set, 3, 0xFFFF, 22, title, 6);
  uint32_t flag = 0x01020304;
  KBISet(set, 3, 7, 11, &flag, 4);
  KBIRelease(set);

  set = KBILoad(0, 1);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(KBIGetCount(set), 2);
  int group = -1, item = -1;
  EXPECT_EQ(KBIFind(set, 1, &group, &item), 1);
  EXPECT_EQ(group, 3);
  EXPECT_EQ(item, 7);
  EXPECT_LT(KBIFind(set, 2, &group, &item), 0);
  char text[320];
  int size = 320;
  EXPECT_EQ(KBIGet(set, 3, 0xFFFF, 22, text, &size), 1);
  EXPECT_STREQ(text, title);
  uint32_t got = 0;
  size = 4;
  EXPECT_EQ(KBIGet(set, 3, 7, 11, &got, &size), 1);
  EXPECT_EQ(got, flag);
  EXPECT_NE(KBIIsExistence(set, 3, 7), 0);
  EXPECT_EQ(KBIIsExistence(set, 3, 8), 0);
  KBIRelease(set);

  KBLLIST list = KBLLoad(0);
  ASSERT_NE(list, nullptr);
  uint32_t a = KBLGetNewLogID(list, -1), b = KBLGetNewLogID(list, -1);
  EXPECT_NE(a, 0u);
  EXPECT_NE(a, b);
  KBLRelease(list);

  char name[261] = "x";
  ExtractFileNameFromCmdLine("\"C:\\a b\\c.kbk\"", name);
  EXPECT_STREQ(name, "C:\\a b\\c.kbk");
  KBK_ESP(after);
  EXPECT_EQ(before, after);
}

TEST_F(BindingTest, EveryVariantOfThisArchitecture) {
  std::string bin = KBK_TEST_BIN_DIR;
  std::vector<std::pair<std::string, std::string>> variants = {{bin, "cdecl"}};
#if defined(__i386__)
  variants.push_back({bin + "/standins/stdcall", "stdcall, plain names"});
  variants.push_back({bin + "/standins/stdcall-decorated", "stdcall, Name@N"});
#endif
  for (auto &[folder, label] : variants) {
    std::wstring data = Scratch((L"data-" + std::wstring(label.begin(), label.begin() + 5)).c_str());
    SetEnvironmentVariableW(L"KBK_LAUNCHER_DATA", data.c_str());
    _wputenv_s(L"KBK_LAUNCHER_DATA", data.c_str());
    ExerciseBound(Win(folder), label);
    UnbindLauncher();
  }
}

// What the user is told: the DLL, the operation, the builds by name.
std::string Message(const LauncherBindResult &r) {
  char text[1024];
  LauncherBindMessage(&r, text, sizeof text);
  return text;
}

TEST_F(BindingTest, UnusableDllsAreNamed) {
  std::wstring bin = Win(KBK_TEST_BIN_DIR);
  LauncherBindResult r;

  std::wstring empty = Scratch(L"empty");
  EXPECT_EQ(BindLauncherIn(empty.c_str(), &r), LAUNCHER_DLL_MISSING);
  EXPECT_STREQ(r.dll, "KStdLib.dll");
  EXPECT_EQ(Message(r).find("KStdLib.dll"), 0u) << Message(r);

  std::wstring half = Scratch(L"half");
  CopyDll(bin, half, L"KStdLib.dll");
  EXPECT_EQ(BindLauncherIn(half.c_str(), &r), LAUNCHER_DLL_MISSING);
  EXPECT_STREQ(r.dll, "KavelDlg.dll");

  std::wstring partial = Scratch(L"partial");
  CopyDll(Win(KBK_TEST_PARTIAL_DIR), partial, L"KStdLib.dll");
  CopyDll(bin, partial, L"KavelDlg.dll");
  EXPECT_EQ(BindLauncherIn(partial.c_str(), &r), LAUNCHER_NO_OPERATION);
  EXPECT_STREQ(r.dll, "KStdLib.dll");
  ASSERT_NE(r.operation, nullptr);
  EXPECT_STREQ(r.operation, "GetOpStr");
  std::string said = Message(r);
  EXPECT_NE(said.find("KStdLib.dll"), std::string::npos) << said;
  EXPECT_NE(said.find("GetOpStr"), std::string::npos) << said;

  // The other architecture, told by the DLL's header before any load.
  const bool x86 = sizeof(void *) == 4;
  std::wstring other = Scratch(L"other");
  WriteBytes(other + L"\\KStdLib.dll", PeHeader(x86 ? IMAGE_FILE_MACHINE_AMD64 : IMAGE_FILE_MACHINE_I386));
  EXPECT_EQ(BindLauncherIn(other.c_str(), &r), LAUNCHER_DLL_OTHER_ARCH);
  EXPECT_EQ(r.dllBits, x86 ? 64 : 32);
  said = Message(r);
  const char *own = x86 ? "x86" : "x64", *wanted = x86 ? "x64" : "x86";
  size_t ownAt = said.find(own), wantedAt = said.find(wanted, ownAt == std::string::npos ? 0 : ownAt + 3);
  EXPECT_NE(ownAt, std::string::npos) << said;
  EXPECT_NE(wantedAt, std::string::npos) << said;

  // There, but no library at all.
  std::wstring broken = Scratch(L"broken");
  WriteBytes(broken + L"\\KStdLib.dll", "not a library");
  EXPECT_EQ(BindLauncherIn(broken.c_str(), &r), LAUNCHER_DLL_NOT_LOADED);
  EXPECT_NE(r.error, 0ul);
  EXPECT_EQ(Message(r).find("KStdLib.dll"), 0u) << Message(r);

  // A failure leaves nothing bound, and a later bind still works.
  EXPECT_EQ(BindLauncherIn(bin.c_str(), &r), LAUNCHER_BOUND);
}

}  // namespace
