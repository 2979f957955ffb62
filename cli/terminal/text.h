/* Text out of kbk: every write names what its bytes are, and the stream
 * turns them into what the reader's terminal (or script) expects.
 *
 * TEXT_DATA   code page 932 (texts of backup files, the string table);
 * TEXT_NATIVE the system's own narrow encoding (paths, arguments): the
 *             ANSI code page on Windows, the locale's elsewhere;
 * TEXT_JSON   UTF-8, passed through as it is (a Windows console is given
 *             the same characters).
 * A captured stream (KbkIo) receives everything as UTF-8. */
#pragma once
#include "cli/kbk.h"

#include <string>

enum TextKind { TEXT_DATA = 0, TEXT_NATIVE = 1, TEXT_JSON = 2 };
enum KbkStream { KBK_OUT = 1, KBK_ERR = 2 };

/* Once, at start: takes the terminal's encoding from the locale. */
void KbkTextInit(void);

void KbkWrite(KbkIo *io, int stream, const std::string &text, int kind);

/* Code page 932 to UTF-8; bytes that are no character become U+FFFD. */
std::string Cp932ToUtf8(const std::string &text);
/* Native text to UTF-8 (for JSON); invalid sequences become U+FFFD. */
std::string NativeToUtf8(const std::string &text);
/* Native text (an argument) to code page 932; false when a character has
 * no code page 932 form. */
bool NativeToCp932(const std::string &text, std::string *out);

/* UTF-8 to code page 932; false when the text is no valid UTF-8 or holds a
 * character that code page 932 cannot hold. */
bool Utf8ToCp932(const std::string &utf8, std::string *out);

/* UTF-8 to the native encoding (the ANSI code page on Windows, the
 * locale's elsewhere); false when a character has no form there. */
bool Utf8ToNative(const std::string &utf8, std::string *out);

/* Text quoted from outside input (UTF-8, perhaps not valid) made safe to
 * show, as code page 932 text: printable characters stay; control
 * characters and bytes that are no character (a lone lead byte, a cut
 * sequence) become \xNN, and characters that code page 932 lacks \uXXXX
 * (\UXXXXXXXX beyond U+FFFF). */
std::string EscapeForMessage(const std::string &utf8);

/* The first bytes of code page 932 text, at most max, never cutting a
 * double-byte character in two. */
std::string Cp932Prefix(const std::string &text, size_t max);

/* True when the stream is a terminal (a console on Windows). */
bool KbkIsTerminal(int fd);
