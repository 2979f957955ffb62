// The program's resources as Windows serves them to the program: the string
// table through LoadStringA in code page 932 and within the buffers the
// program loads them into, the icons, the version block, and dialog 102 as
// the dialog manager builds it (tab order, radio buttons, default button).
#include "jtext.h"
#include "res/resource.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct TableRow {
  unsigned id;
  const char* text;
};

const TableRow kStrings[] = {
#include "strtab.inc"
};

HINSTANCE Self() { return GetModuleHandleA(nullptr); }

std::string LoadA(unsigned id, int capacity) {
  std::vector<char> buf(capacity, '\x7f');
  int n = LoadStringA(Self(), id, buf.data(), capacity);
  return std::string(buf.data(), n > 0 ? n : 0);
}

TEST(ResStrings, EveryStringLoadsAsCodePage932) {
  ASSERT_EQ(GetACP(), 932u) << "Wine must run with LANG=ja_JP.UTF-8";
  for (const TableRow& row : kStrings) {
    EXPECT_EQ(LoadA(row.id, 1024), std::string(row.text)) << "string " << row.id;
  }
  EXPECT_EQ(LoadA(11, 64), "");
}

// The program loads these strings into fixed buffers; a longer text would be
// cut short on screen.
TEST(ResStrings, FitTheBuffersTheProgramLoadsThemInto) {
  struct Fit {
    unsigned id;
    size_t capacity;
  };
  const Fit fits[] = {{IDS_FILTER, 256}, {IDS_CONVERT, 280}, {IDS_TOO_NEW, 280},
                      {IDS_BACKUP_DONE, 64}, {IDS_RESTORE_DONE, 64}};
  for (const Fit& f : fits) {
    std::string full = LoadA(f.id, 1024);
    EXPECT_FALSE(full.empty()) << "string " << f.id;
    EXPECT_LT(full.size(), f.capacity) << "string " << f.id;
  }
  // The completion text the program loads into 64 bytes takes 51 with its end.
  EXPECT_EQ(LoadA(IDS_RESTORE_DONE, 64).size() + 1, 51u);
}

TEST(ResIcons, BothGroupsLoadAt32And16Pixels) {
  for (int id : {IDI_APP, IDI_APP_ALT}) {
    HICON big = LoadIconA(Self(), MAKEINTRESOURCEA(id));
    ASSERT_NE(big, nullptr) << "icon " << id;
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(big, &info));
    BITMAP bm{};
    GetObjectA(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, 32) << "icon " << id;
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    // The dialog shows group 103 as its small icon.
    HANDLE small = LoadImageA(Self(), MAKEINTRESOURCEA(id), IMAGE_ICON, 16, 16, 0);
    EXPECT_NE(small, nullptr) << "icon " << id;
    if (small) DestroyIcon(static_cast<HICON>(small));
  }
}

TEST(ResVersion, DescriptionAndVersionsReadBack) {
  char path[MAX_PATH];
  ASSERT_GT(GetModuleFileNameA(nullptr, path, MAX_PATH), 0u);
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeA(path, &handle);
  ASSERT_GT(size, 0u);
  std::vector<char> block(size);
  ASSERT_TRUE(GetFileVersionInfoA(path, 0, size, block.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &len));
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00000001u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x0004001Eu);
  EXPECT_EQ(fixed->dwProductVersionLS, 0x0004001Eu);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

  struct Value {
    const char* name;
    std::string text;
  };
  const Value values[] = {{"FileDescription", JT_CAPTION}, {"FileVersion", "0.14"},
                          {"ProductName", "Kavel Backup"}, {"OriginalFilename", "KBackup.exe"}};
  for (const Value& v : values) {
    std::string query = std::string("\\StringFileInfo\\041104b0\\") + v.name;
    char* text = nullptr;
    ASSERT_TRUE(VerQueryValueA(block.data(), query.c_str(), reinterpret_cast<void**>(&text), &len))
        << v.name;
    EXPECT_EQ(std::string(text), v.text) << v.name;
  }
}

INT_PTR CALLBACK QuietProc(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG; }

std::string TextOf(HWND w) {
  char buf[256] = {};
  GetWindowTextA(w, buf, sizeof buf);
  return buf;
}

// The dialog manager decides focus, tabbing and the default button from the
// template's styles; check what it makes of them.
TEST(ResDialog, TabOrderAndButtonsAsTheDialogManagerSeesThem) {
  HWND dlg = CreateDialogParamA(Self(), MAKEINTRESOURCEA(IDD_MAIN), nullptr, QuietProc, 0);
  if (!dlg) {
    // Wine builds windows only with a display; with one, no dialog is a fault.
    DWORD error = GetLastError();
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (error " << error << ")";
    FAIL() << "dialog 102 not created, error " << error;
  }
  EXPECT_EQ(TextOf(dlg), JT_CAPTION);

  // Tab stops in order: 1001, 1002, 1003, 1006, 1007, 1008, 1009, 1010, 1, 2,
  // then round again. The radio buttons and the frames are never reached.
  const int tabs[] = {IDC_LOAD_FILE, IDC_LOAD_BROWSE, IDC_LOAD_TITLE, IDC_SAVE_FILE,
                      IDC_SAVE_BROWSE, IDC_SAVE_TITLE, IDC_CONTENT_BUTTONS,
                      IDC_CONTENT_SETTINGS, IDOK, IDCANCEL, IDC_LOAD_FILE};
  HWND at = GetDlgItem(dlg, IDC_LOAD_FILE);
  ASSERT_NE(at, nullptr);
  EXPECT_EQ(GetNextDlgTabItem(dlg, nullptr, FALSE), at) << "first tab stop";
  for (size_t i = 1; i < sizeof tabs / sizeof tabs[0]; ++i) {
    at = GetNextDlgTabItem(dlg, at, FALSE);
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(GetDlgCtrlID(at), tabs[i]) << "tab stop " << i;
  }

  EXPECT_EQ(LOWORD(SendMessageA(dlg, DM_GETDEFID, 0, 0)), IDOK);
  // Non-automatic radio buttons: a click alone does not check them, the
  // program does.
  HWND load = GetDlgItem(dlg, IDC_LOAD_MODE);
  SendMessageA(load, BM_CLICK, 0, 0);
  EXPECT_EQ(SendMessageA(load, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  // Automatic check boxes toggle by themselves.
  HWND buttons = GetDlgItem(dlg, IDC_CONTENT_BUTTONS);
  SendMessageA(buttons, BM_CLICK, 0, 0);
  EXPECT_EQ(SendMessageA(buttons, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(TextOf(GetDlgItem(dlg, IDC_CONTENT_FRAME)), "\x83\x6f\x83\x62\x83\x4e\x83\x41\x83\x62"
                                                         "\x83\x76\x82\xcc\x93\xe0\x97\x65");
  EXPECT_TRUE(GetWindowLongA(GetDlgItem(dlg, IDC_LOAD_TITLE), GWL_STYLE) & ES_READONLY);
  DestroyWindow(dlg);
}

}  // namespace
