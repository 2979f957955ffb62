// kbk's texts in the user's language: which language, and its table.
#include "cli/terminal/lang.h"

#include "cli/terminal/text.h"

#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#else
namespace {
#include "kbk_msgs.inc"
}  // namespace
#endif

namespace {

int g_language = KBK_LANG_EN;

// A variable's value, empty when unset.
std::string Env(const char *name) {
  const char *v = getenv(name);
  return v != nullptr ? v : "";
}

#ifdef _WIN32
// The text of `id` in the block of `langId` in the program's STRINGTABLE, read
// from the resource itself, so that neither the thread's UI language nor the
// ANSI code page has a say.
std::wstring TableText(int id, LANGID langId) {
  HMODULE module = GetModuleHandleW(nullptr);
  HRSRC found = FindResourceExW(module, MAKEINTRESOURCEW(6) /* RT_STRING */, MAKEINTRESOURCEW((id >> 4) + 1), langId);
  if (found == nullptr) return std::wstring();
  HGLOBAL loaded = LoadResource(module, found);
  const WCHAR *p = loaded != nullptr ? (const WCHAR *)LockResource(loaded) : nullptr;
  if (p == nullptr) return std::wstring();
  const WCHAR *end = p + SizeofResource(module, found) / sizeof(WCHAR);
  // A block holds 16 strings, each its length and its characters.
  for (int i = 0; i < (id & 15) && p < end; ++i) p += 1 + *p;
  if (p >= end || p + 1 + *p > end) return std::wstring();
  return std::wstring(p + 1, *p);
}
#endif

}  // namespace

int KbkChooseLanguage(void) {
  std::string forced = Env("KBK_LANG");
  if (forced == "ja") return KBK_LANG_JA;
  if (forced == "en") return KBK_LANG_EN;
#ifdef _WIN32
  return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE ? KBK_LANG_JA : KBK_LANG_EN;
#else
  // As setlocale reads them for LC_MESSAGES: the first one set decides.
  for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    std::string value = Env(name);
    if (!value.empty()) return value.compare(0, 2, "ja") == 0 ? KBK_LANG_JA : KBK_LANG_EN;
  }
  return KBK_LANG_EN;
#endif
}

void KbkSetLanguage(int language) { g_language = language == KBK_LANG_JA ? KBK_LANG_JA : KBK_LANG_EN; }

int KbkCurrentLanguage(void) { return g_language; }

std::string KbkTextUtf8(int id, int language) {
  if (id < KM_FIRST || id >= KM_END) return std::string();
#ifdef _WIN32
  std::wstring wide = TableText(id, language == KBK_LANG_JA ? MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT)
                                                            : MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  if (wide.empty()) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), (int)wide.size(), nullptr, 0, nullptr, nullptr);
  std::string out((size_t)(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wide.data(), (int)wide.size(), &out[0], n, nullptr, nullptr);
  return out;
#else
  return kKbkTexts[language == KBK_LANG_JA ? 1 : 0][id - KM_FIRST];
#endif
}

std::string KbkText(int kind, int id, std::initializer_list<std::string> values) {
  std::string utf8 = KbkTextUtf8(id, g_language), text, shown;
  // Code page 932 text is shown in the native encoding too: a Japanese text
  // that it cannot hold would reach a pipe as question marks.
  bool ok = kind == TEXT_JSON ? (text = utf8, true)
            : kind == TEXT_DATA ? Utf8ToCp932(utf8, &text) && Utf8ToNative(utf8, &shown)
                                : Utf8ToNative(utf8, &text);
  if (!ok || utf8.empty()) {
    // English is ASCII, which every encoding holds.
    text = KbkTextUtf8(id, KBK_LANG_EN);
    if (text.empty()) text = "(kbk text " + std::to_string(id) + ")";
  }
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i], next = i + 1 < text.size() ? text[i + 1] : '\0';
    if (c == '%' && next == '%') {
      out += '%';
      ++i;
    } else if (c == '%' && next >= '1' && next <= '9') {
      size_t n = (size_t)(next - '1');
      if (n < values.size()) out += values.begin()[n];
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}
