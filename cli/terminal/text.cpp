// Text out of kbk: code page 932, native text and UTF-8 to the reader's
// terminal, a script's pipe or a test's capture.
#include "cli/terminal/text.h"

#include "text/text.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#include <io.h>
#else
#include <errno.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <unistd.h>
#endif

namespace {

// Converts text between code page 932, the system's own encoding and UTF-8, and writes it where
// the reader is. KbkWrite appends UTF-8 to a capture string when there is one; otherwise
// WriteProcessStream converts the text for the console, terminal or pipe. On Windows conversions
// pass through UTF-16 (ToWide, then FromWide); elsewhere they use iconv, steered by g_codeset and
// g_codesetName. KbkTextInit sets those two from the locale, so it has to run before the first
// write or conversion.
const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

#ifdef _WIN32

// The first call measures and the second fills. The length is passed explicitly, so no terminator
// is counted; empty text returns early because the API treats a length of 0 as an error.
std::wstring ToWide(unsigned codePage, const std::string &text) {
  if (text.empty()) return std::wstring();
  int n = MultiByteToWideChar(codePage, 0, text.data(), (int)text.size(), nullptr, 0);
  std::wstring wide((size_t)(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(codePage, 0, text.data(), (int)text.size(), &wide[0], n);
  return wide;
}

// Sets *lossy when a character had to be replaced by the code page's default. Empty input returns
// before *lossy is written, so callers set it to false first.
std::string FromWide(unsigned codePage, const std::wstring &wide, bool *lossy) {
  if (wide.empty()) return std::string();
  BOOL usedDefault = FALSE;
  // For UTF-8 the API demands a null used-default pointer and rejects the best-fit flag. For other
  // code pages that flag stops lookalike letters from passing as exact conversions.
  BOOL *used = codePage == CP_UTF8 ? nullptr : &usedDefault;
  DWORD flags = codePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
  int n = WideCharToMultiByte(codePage, flags, wide.data(), (int)wide.size(), nullptr, 0, nullptr, used);
  std::string out((size_t)(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(codePage, flags, wide.data(), (int)wide.size(), &out[0], n, nullptr, used);
  if (lossy != nullptr) *lossy = usedDefault != FALSE;
  return out;
}

HANDLE StreamHandle(int stream) { return GetStdHandle(stream == KBK_OUT ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE); }

bool IsConsole(HANDLE h) {
  DWORD mode = 0;
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode);
}

void WriteProcessStream(int stream, const std::string &text, int kind) {
  HANDLE h = StreamHandle(stream);
  FILE *f = stream == KBK_OUT ? stdout : stderr;
  unsigned source = kind == TEXT_JSON ? CP_UTF8 : kind == TEXT_DATA ? 932 : GetACP();
  // WriteConsoleW bypasses stdio, so bytes still buffered in f are flushed first to keep the
  // output in order.
  if (IsConsole(h)) {
    // The console shows characters, whatever its code page.
    fflush(f);
    std::wstring wide = ToWide(source, text);
    DWORD written = 0;
    if (!wide.empty()) WriteConsoleW(h, wide.data(), (DWORD)wide.size(), &written, nullptr);
    return;
  }
  // This is 0 when the process has no console; the ANSI code page then stands in.
  unsigned target = GetConsoleOutputCP();
  if (target == 0) target = GetACP();
  std::string bytes = kind == TEXT_JSON || source == target ? text : FromWide(target, ToWide(source, text), nullptr);
  fwrite(bytes.data(), 1, bytes.size(), f);
  fflush(f);
}

#else

// Length of the valid UTF-8 sequence at p (n bytes left), 0 when invalid.
size_t Utf8SequenceLength(const unsigned char *p, size_t n) {
  unsigned char c = p[0];
  if (c < 0x80) return 1;
  size_t len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
  if (len == 0 || len > n) return 0;
  for (size_t i = 1; i < len; ++i)
    if ((p[i] & 0xC0) != 0x80) return 0;
  // E0 followed by a byte below A0 is an overlong form, and ED followed by A0 or more is a
  // surrogate.
  if (len == 3 && ((c == 0xE0 && p[1] < 0xA0) || (c == 0xED && p[1] >= 0xA0))) return 0;
  if (len == 4 && ((c == 0xF0 && p[1] < 0x90) || (c == 0xF4 && p[1] >= 0x90))) return 0;
  return len;
}

// After a bad byte it moves on by one byte only, so a good character right behind it survives: E3
// 41 becomes U+FFFD and "A".
std::string SanitizeUtf8(const std::string &text) {
  std::string out;
  const unsigned char *p = (const unsigned char *)text.data();
  size_t n = text.size();
  for (size_t i = 0; i < n;) {
    size_t len = Utf8SequenceLength(p + i, n - i);
    if (len == 0) {
      out += kReplacement;
      ++i;
    } else {
      out.append((const char *)p + i, len);
      i += len;
    }
  }
  return out;
}

enum { CODESET_UTF8, CODESET_CP932, CODESET_OTHER };
// These defaults hold until KbkTextInit runs. The name is what iconv_open is given, the enum what
// the code branches on.
int g_codeset = CODESET_UTF8;
std::string g_codesetName = "UTF-8";

// iconv with a replacement for every byte that is no character.
std::string Iconv(const char *to, const char *from, const std::string &text, const char *replacement, bool *lossy) {
  if (lossy != nullptr) *lossy = false;
  iconv_t cd = iconv_open(to, from);
  // When iconv does not know the pair of encodings, the text comes back unconverted and counts as
  // lossy.
  if (cd == (iconv_t)-1) {
    if (lossy != nullptr) *lossy = true;
    return text;
  }
  std::string out;
  char buf[1024];
  char *src = const_cast<char *>(text.data());
  size_t left = text.size();
  while (left > 0) {
    char *dst = buf;
    size_t room = sizeof buf;
    size_t r = iconv(cd, &src, &left, &dst, &room);
    out.append(buf, (size_t)(dst - buf));
    // E2BIG only means that buf is full: iconv has already moved src and left, so the loop
    // continues with an empty buffer. Other errors, including a sequence cut off at the end, cost
    // one byte and add one replacement, which guarantees that the loop ends.
    if (r == (size_t)-1 && errno != E2BIG) {
      out += replacement;
      ++src;
      --left;
      if (lossy != nullptr) *lossy = true;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  // A call without input writes whatever closing bytes a stateful target encoding needs.
  char *dst = buf;
  size_t room = sizeof buf;
  iconv(cd, nullptr, nullptr, &dst, &room);
  out.append(buf, (size_t)(dst - buf));
  iconv_close(cd);
  return out;
}

void WriteProcessStream(int stream, const std::string &text, int kind) {
  FILE *f = stream == KBK_OUT ? stdout : stderr;
  std::string bytes;
  // Native text is already in the locale's encoding and JSON stays UTF-8, so only code page 932
  // data may need converting here.
  if (kind == TEXT_JSON || kind == TEXT_NATIVE || g_codeset == CODESET_CP932)
    bytes = text;
  else if (g_codeset == CODESET_UTF8)
    bytes = Cp932ToUtf8(text);
  else
    bytes = Iconv((g_codesetName + "//TRANSLIT").c_str(), "CP932", text, "?", nullptr);
  fwrite(bytes.data(), 1, bytes.size(), f);
  fflush(f);
}

#endif

}  // namespace

void KbkTextInit(void) {
#ifndef _WIN32
  setlocale(LC_CTYPE, "");
  std::string name = nl_langinfo(CODESET);
  std::string upper;
  // Upper case is made by hand for ASCII letters and serves the comparisons only; iconv gets the
  // name as the locale spells it.
  for (char c : name) upper += (char)(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  g_codesetName = name;
  if (upper == "UTF-8" || upper == "UTF8") {
    g_codeset = CODESET_UTF8;
  } else if (upper == "SHIFT_JIS" || upper == "SJIS" || upper == "CP932" || upper == "MS932" ||
             upper == "WINDOWS-31J") {
    g_codeset = CODESET_CP932;
  } else if (upper.empty() || upper == "ANSI_X3.4-1968" || upper == "ASCII") {
    // The C locale says nothing of the terminal; today's terminals read UTF-8.
    g_codeset = CODESET_UTF8;
    // The name must change along with the enum: NativeToCp932 passes it to iconv even when
    // g_codeset is CODESET_UTF8.
    g_codesetName = "UTF-8";
  } else {
    g_codeset = CODESET_OTHER;
  }
#endif
}

// A null io, or one without a capture string for this stream, writes to the process's own stream.
// Any stream value other than KBK_OUT means the error stream.
void KbkWrite(KbkIo *io, int stream, const std::string &text, int kind) {
  std::string *capture = io == nullptr ? nullptr : stream == KBK_OUT ? io->out : io->err;
  if (capture != nullptr) {
    *capture += kind == TEXT_DATA ? Cp932ToUtf8(text) : kind == TEXT_NATIVE ? NativeToUtf8(text) : text;
    return;
  }
  WriteProcessStream(stream, text, kind);
}

std::string Cp932ToUtf8(const std::string &text) {
#ifdef _WIN32
  return FromWide(CP_UTF8, ToWide(932, text), nullptr);
#else
  return Iconv("UTF-8", "CP932", text, kReplacement, nullptr);
#endif
}

std::string NativeToUtf8(const std::string &text) {
#ifdef _WIN32
  return FromWide(CP_UTF8, ToWide(GetACP(), text), nullptr);
#else
  // Nothing needs converting here, but the bytes may still be malformed, so they are checked
  // rather than copied.
  if (g_codeset == CODESET_UTF8) return SanitizeUtf8(text);
  return Iconv("UTF-8", g_codeset == CODESET_CP932 ? "CP932" : g_codesetName.c_str(), text, kReplacement, nullptr);
#endif
}

bool NativeToCp932(const std::string &text, std::string *out) {
  bool lossy = false;
#ifdef _WIN32
  if (GetACP() == 932) {
    *out = text;
    return true;
  }
  *out = FromWide(932, ToWide(GetACP(), text), &lossy);
#else
  if (g_codeset == CODESET_CP932) {
    *out = text;
    return true;
  }
  *out = Iconv("CP932", g_codesetName.c_str(), text, "?", &lossy);
#endif
  return !lossy;
}

bool Utf8ToCp932(const std::string &utf8, std::string *out) {
#ifdef _WIN32
  out->clear();
  if (utf8.empty()) return true;
  // This call only tests: MB_ERR_INVALID_CHARS makes malformed input return 0, and *out then stays
  // empty. A character missing from code page 932 is found later, through lossy.
  int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), (int)utf8.size(), nullptr, 0);
  if (n <= 0) return false;
  bool lossy = false;
  *out = FromWide(932, ToWide(CP_UTF8, utf8), &lossy);
  return !lossy;
#else
  bool lossy = false;
  *out = Iconv("CP932", "UTF-8", utf8, "?", &lossy);
  return !lossy;
#endif
}

// When the native encoding is UTF-8 the text is copied without a validity check, so true does not
// prove that it is well formed.
bool Utf8ToNative(const std::string &utf8, std::string *out) {
#ifdef _WIN32
  if (GetACP() == 932) return Utf8ToCp932(utf8, out);
  if (GetACP() == CP_UTF8) {
    *out = utf8;
    return true;
  }
  bool lossy = false;
  *out = FromWide(GetACP(), ToWide(CP_UTF8, utf8), &lossy);
  return !lossy;
#else
  if (g_codeset == CODESET_UTF8) {
    *out = utf8;
    return true;
  }
  if (g_codeset == CODESET_CP932) return Utf8ToCp932(utf8, out);
  bool lossy = false;
  *out = Iconv(g_codesetName.c_str(), "UTF-8", utf8, "?", &lossy);
  return !lossy;
#endif
}

namespace {

// The code point of the valid UTF-8 sequence at p (n bytes left) and its
// length, or 0 when the bytes there are no character.
size_t DecodeUtf8(const unsigned char *p, size_t n, uint32_t *cp) {
  unsigned char c = p[0];
  if (c < 0x80) {
    *cp = c;
    return 1;
  }
  size_t len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
  if (len == 0 || len > n) return 0;
  // The mask keeps the lead byte's payload: 1F, 0F or 07 for lengths 2, 3 and 4. E3 81 82 starts
  // as 3, becomes C1, then 3042.
  uint32_t value = c & (0x7F >> len);
  for (size_t i = 1; i < len; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    value = value << 6 | (p[i] & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are no characters.
  if ((len == 3 && value < 0x800) || (len == 4 && (value < 0x10000 || value > 0x10FFFF)) ||
      (value >= 0xD800 && value <= 0xDFFF))
    return 0;
  *cp = value;
  return len;
}

}  // namespace

// Works one character at a time, so a character without a code page 932 form is escaped alone and
// its neighbours stay readable.
std::string EscapeForMessage(const std::string &utf8) {
  std::string out;
  const unsigned char *p = (const unsigned char *)utf8.data();
  char escape[16];
  for (size_t i = 0; i < utf8.size();) {
    uint32_t cp = 0;
    size_t len = DecodeUtf8(p + i, utf8.size() - i, &cp);
    if (len == 0) {
      snprintf(escape, sizeof escape, "\\x%02X", p[i]);
      out += escape;
      ++i;
      continue;
    }
    std::string cp932;
    // Control characters take the \x form: a tab becomes \x09 and a line feed \x0A, so quoted text
    // cannot break the message's line.
    if (cp < 0x20 || cp == 0x7F) {
      snprintf(escape, sizeof escape, "\\x%02X", (unsigned)cp);
      out += escape;
    } else if (cp < 0x80) {
      out += (char)cp;
    } else if (cp >= 0xA0 && Utf8ToCp932(utf8.substr(i, len), &cp932) && !cp932.empty()) {
      out += cp932;
    } else {
      snprintf(escape, sizeof escape, cp > 0xFFFF ? "\\U%08X" : "\\u%04X", (unsigned)cp);
      out += escape;
    }
    i += len;
  }
  return out;
}

std::string Cp932Prefix(const std::string &text, size_t max) {
  return text.substr(0, Cp932CutLength(text.data(), text.size(), max));
}

bool KbkIsTerminal(int fd) {
#ifdef _WIN32
  // Any fd other than 0 and 1 is taken as the error stream. GetConsoleMode fails for a file or
  // pipe, so redirected streams give false.
  HANDLE h = GetStdHandle(fd == 0 ? STD_INPUT_HANDLE : fd == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  DWORD mode = 0;
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode);
#else
  return isatty(fd) == 1;
#endif
}
