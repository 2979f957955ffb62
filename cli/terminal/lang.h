/* kbk's own texts (messages, prompts, help) in the user's language, from one
 * table per language (res/kbk_en.txt, res/kbk_ja.txt): on Windows the
 * program's STRINGTABLE of that language, elsewhere the tables compiled in.
 *
 * The language is chosen once a run (KbkRun): KBK_LANG=ja or en when set;
 * else on Windows the user's UI language (Japanese when its primary language
 * is Japanese); elsewhere Japanese when the first of LC_ALL, LC_MESSAGES and
 * LANG that is set begins with "ja"; else English. */
#pragma once
#include "cli/terminal/text.h"
#include "kbk_msgs.h"  // the KM_ ids, generated

#include <initializer_list>
#include <string>

enum KbkLanguage { KBK_LANG_EN = 0, KBK_LANG_JA = 1 };

/* The language the rule above picks now. */
int KbkChooseLanguage(void);
/* The language of the texts that follow (KbkRun sets it). */
void KbkSetLanguage(int language);
int KbkCurrentLanguage(void);

/* The text of `id` in `language`, as UTF-8, placeholders unfilled; empty
 * when the table lacks it. */
std::string KbkTextUtf8(int id, int language);

/* The text of `id` in the current language, in the encoding of a TextKind
 * (TEXT_NATIVE, TEXT_DATA or TEXT_JSON), with %1, %2, ... replaced by
 * `values` (in that same encoding, never read for placeholders). A text the
 * native encoding cannot hold (Japanese on a Western code page) is given in
 * English instead, in every kind but TEXT_JSON, so that a run speaks one
 * language. */
std::string KbkText(int kind, int id, std::initializer_list<std::string> values);

/* Native text (for Fail, Note and Out's TEXT_NATIVE). */
template <class... V> std::string Msg(int id, const V &...values) {
  return KbkText(TEXT_NATIVE, id, {std::string(values)...});
}
/* Code page 932 text, for messages that quote a backup file's bytes. */
template <class... V> std::string MsgData(int id, const V &...values) {
  return KbkText(TEXT_DATA, id, {std::string(values)...});
}
