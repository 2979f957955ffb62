// The dialog and kbk on the same files: what each shows (the dialog's string
// ids, kbk's exit code and the table texts it prints), and whether each asked
// the launcher to exit. Both go through the engine's one preparation and one
// job; a difference here is a front end deciding on its own.
#include "app/restore_flow.h"
#include "cli_harness.h"
#include "legacy_builder.h"
#include "res/resource.h"

#include <cstring>

using namespace kbktest;

namespace {

OsWindow const kMainDialog = (OsWindow)0x1001, kJobDialog = (OsWindow)0x1002;

// The table texts a restore may show; 17 and 18 are formats.
const unsigned kShownIds[] = {IDS_NOT_READ,        IDS_CONVERT,          IDS_TOO_NEW,          IDS_RESTORE_DONE,
                              IDS_UNDO_FAILED,     IDS_BUTTONS_SKIPPED,  IDS_SETTINGS_SKIPPED, IDS_NOTHING_RESTORED,
                              IDS_NOTHING_TO_LOAD, IDS_NO_NEW_SET,       IDS_SETTINGS_LOADED,  IDS_NOT_CONVERTED,
                              IDS_ORIGINAL_KEPT,   IDS_CUT_OFF};

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) lines.push_back(text.substr(at, nl - at));
  lines.push_back(text.substr(at));
  return lines;
}

bool LineMatches(const std::string &table, const std::string &line) {
  size_t format = table.find('%');
  return format == std::string::npos ? line == table : line.compare(0, format, table, 0, format) == 0;
}

// The ids of the table texts a message is made of, in order; 0 for a line
// that is none of them.
std::vector<unsigned> IdsOf(const std::string &message) {
  std::vector<std::string> lines = Lines(message);
  std::vector<unsigned> ids;
  for (size_t i = 0; i < lines.size();) {
    unsigned best = 0;
    size_t bestLength = 0;
    for (unsigned id : kShownIds) {
      std::vector<std::string> text = Lines(ProgramString(id));
      if (text.size() <= bestLength || i + text.size() > lines.size()) continue;
      bool all = true;
      for (size_t k = 0; k < text.size() && all; ++k) all = LineMatches(text[k], lines[i + k]);
      if (all) best = id, bestLength = text.size();
    }
    ids.push_back(best);
    i += bestLength > 0 ? bestLength : 1;
  }
  return ids;
}

struct Seen {
  std::vector<unsigned> ids;
  std::vector<std::string> causes;  // the dialog's cause beneath a text, without its full stop
  bool exitAsked = false;
};

// A message without the lines the dialog puts beneath its text: from the
// file's name on (the name, the cause ended by a full stop, what to do);
// the cause into *cause.
std::string WithoutFileAndCause(const std::string &message, const std::string &path, std::string *cause) {
  std::vector<std::string> lines = Lines(message);
  auto named = std::find(lines.begin(), lines.end(), path);
  if (named == lines.end()) return message;
  const std::string stop = "\x81\x42";
  if (named + 1 != lines.end() && (named + 1)->size() > stop.size() &&
      (named + 1)->compare((named + 1)->size() - stop.size(), stop.size(), stop) == 0)
    *cause = (named + 1)->substr(0, (named + 1)->size() - stop.size());
  std::string text;
  for (auto line = lines.begin(); line != named; ++line) text += (text.empty() ? "" : "\n") + *line;
  return text;
}

enum { NO_FAULT = -1 };
OsFileOp g_failOp;
int FailOnRowFile(OsFileOp op, const char *path) {
  return op == g_failOp && std::strstr(path, "row.kbk") != nullptr && std::strstr(path, "~kbk") == nullptr;
}

struct Row {
  const char *name;
  std::string bytes;  // empty: no file
  int fault;          // an OsFileOp failed on the file, or NO_FAULT
  int launcherButtons;
  bool yes;  // the answer to the conversion's question (kbk: --yes)
  std::vector<std::string> kbkOptions;
  std::vector<unsigned> dialog;  // the ids the dialog shows, in order
  bool dialogExits;
  int kbkCode;
  bool kbkExits;
};

class Agreement : public CliTest {
 protected:
  std::string path = dir.File("row.kbk");

  void Write(const Row &row) {
    OsDeleteFile(path.c_str());
    OsDeleteFile((path + ".bak").c_str());
    if (!row.bytes.empty()) WriteFileBytes(path, row.bytes);
  }

  // The dialog's load mode as Execute and the job procedure run it: the
  // preparation over the main dialog, the launcher asked to exit only when
  // it is ready, then the job's outcome over the job dialog.
  Seen Dialog(const Row &row) {
    Write(row);
    OsRecorder rec;
    rec.answers = {row.yes ? OS_IDYES : OS_IDNO};
    Seen seen;
    if (row.fault != NO_FAULT) OsSetFaultHook(FailOnRowFile);
    BackupFileInfo prepared;
    if (PrepareDialogRestore(kMainDialog, path.c_str(), &prepared)) {
      seen.exitAsked = true;
      RunDialogRestoreJob(kJobDialog, path.c_str(), &prepared, 0, nullptr);
    }
    OsSetFaultHook(nullptr);
    for (const MessageEvent &m : rec.messages) {
      std::string cause;
      std::string text = WithoutFileAndCause(m.text, path, &cause);
      if (!cause.empty()) seen.causes.push_back(cause);
      // Before the launcher is asked to exit the main dialog owns them (the
      // questions among them), after it the job dialog.
      std::vector<unsigned> ids = IdsOf(text);
      bool question = ids == std::vector<unsigned>{IDS_CONVERT} || ids == std::vector<unsigned>{IDS_CUT_OFF};
      EXPECT_EQ(m.owner, seen.exitAsked && !question ? kJobDialog : kMainDialog) << m.text;
      for (unsigned id : IdsOf(text)) seen.ids.push_back(id);
    }
    return seen;
  }

  Result Kbk(const Row &row, bool *exitAsked) {
    Write(row);
    std::vector<std::string> args = {"restore", path};
    if (row.yes) args.push_back("--yes");
    args.insert(args.end(), row.kbkOptions.begin(), row.kbkOptions.end());
    g_exitCalls = 0;
    // In Japanese, kbk says the dialog's own texts in the dialog's words.
    language = "ja";
    if (row.fault != NO_FAULT) OsSetFaultHook(FailOnRowFile);
    Result r = Run(args);
    OsSetFaultHook(nullptr);
    *exitAsked = g_exitCalls > 0;
    return r;
  }
};

std::string Current(const std::string &versions) {
  return CrLf({"[KBKFileHeader]", "Comment=c", versions, "[Option]", "ActStyle=1024", "[BtnInfo]", "01_001Title=t"});
}

const std::string kKeyed = CrLf({"[KBKFileHeader]", "Comment=k", "ApDataVer=1", "[AP]", "Flg0000=1", "AT0000=x"});

TEST_F(Agreement, BothFrontEndsShowTheSameForEveryKindOfFile) {
  const unsigned kDone = IDS_RESTORE_DONE, kNotRead = IDS_NOT_READ, kAsk = IDS_CONVERT;
  const Row rows[] = {
      {"current", Current("BtnInfoVer=33\r\nOpDataVer=22"), NO_FAULT, 33, false, {}, {kDone}, true, KBK_EXIT_OK, true},
      {"buttons skipped", Current("BtnInfoVer=20\r\nOpDataVer=22"), NO_FAULT, 33, false, {},
       {IDS_BUTTONS_SKIPPED, kDone}, true, KBK_EXIT_OK, true},
      {"settings skipped", Current("BtnInfoVer=33\r\nOpDataVer=10"), NO_FAULT, 33, false, {},
       {IDS_SETTINGS_SKIPPED, kDone}, true, KBK_EXIT_OK, true},
      {"nothing at the levels", Current("BtnInfoVer=20\r\nOpDataVer=10"), NO_FAULT, 33, false, {},
       {IDS_BUTTONS_SKIPPED, IDS_SETTINGS_SKIPPED, IDS_NOTHING_RESTORED}, false, KBK_EXIT_NOTHING_LOADABLE, false},
      {"nothing held", CrLf({"[KBKFileHeader]", "Comment=c"}), NO_FAULT, 33, false, {},
       {IDS_NOTHING_TO_LOAD, IDS_NOTHING_RESTORED}, false, KBK_EXIT_NOTHING_LOADABLE, false},
      {"binary accepted", SmallLegacyBinaryFile(), NO_FAULT, 33, true, {}, {kAsk, kDone, IDS_ORIGINAL_KEPT}, true, KBK_EXIT_OK,
       true},
      {"binary declined", SmallLegacyBinaryFile(), NO_FAULT, 33, false, {}, {kAsk}, false, KBK_EXIT_DECLINED, false},
      {"keyed accepted", kKeyed, NO_FAULT, 33, true, {}, {kAsk, kDone, IDS_ORIGINAL_KEPT}, true, KBK_EXIT_OK, true},
      {"keyed declined", kKeyed, NO_FAULT, 33, false, {}, {kAsk}, false, KBK_EXIT_DECLINED, false},
      // The conversion records the launcher's version, above what this
      // program reads.
      {"binary converted too new", SmallLegacyBinaryFile(), NO_FAULT, 40, true, {}, {kAsk, IDS_TOO_NEW, IDS_ORIGINAL_KEPT}, false,
       KBK_EXIT_TOO_NEW, false},
      {"keyed converted too new", kKeyed, NO_FAULT, 40, true, {}, {kAsk, IDS_TOO_NEW, IDS_ORIGINAL_KEPT}, false,
       KBK_EXIT_TOO_NEW, false},
      {"too new", Current("BtnInfoVer=40\r\nOpDataVer=22"), NO_FAULT, 33, false, {}, {IDS_TOO_NEW}, false,
       KBK_EXIT_TOO_NEW, false},
      {"not a backup", "just some text\r\n", NO_FAULT, 33, false, {}, {kNotRead}, false, KBK_EXIT_NOT_BACKUP, false},
      {"unreadable", Current("BtnInfoVer=33\r\nOpDataVer=22"), OS_OP_READ, 33, false, {}, {kNotRead}, false,
       KBK_EXIT_UNREADABLE, false},
      {"missing", "", NO_FAULT, 33, false, {}, {kNotRead}, false, KBK_EXIT_NO_FILE, false},
      // Cut off (no line end after its last line): the dialog asks, No by
      // default; kbk refuses unless --force, which --yes is not.
      {"cut off, declined", Current("BtnInfoVer=33\r\nOpDataVer=22").substr(0, Current("BtnInfoVer=33\r\nOpDataVer=22").size() - 2),
       NO_FAULT, 33, false, {}, {IDS_CUT_OFF}, false, KBK_EXIT_CUT_OFF, false},
      {"cut off, loaded all the same", Current("BtnInfoVer=33\r\nOpDataVer=22").substr(0, Current("BtnInfoVer=33\r\nOpDataVer=22").size() - 2),
       NO_FAULT, 33, true, {"--force"}, {IDS_CUT_OFF, kDone}, true, KBK_EXIT_OK, true},
      // The dialog loads the whole file; kbk asked for a group the file
      // lacks refuses it while the launcher runs.
      {"groups not in the file", Current("BtnInfoVer=33\r\nOpDataVer=22"), NO_FAULT, 33, false, {"--groups", "7"},
       {kDone}, true, KBK_EXIT_NOT_IN_FILE, false},
  };
  // What kbk's exit code says the dialog showed: the same file, the same
  // decision.
  const std::map<std::vector<unsigned>, std::vector<int>> kAgree = {
      {{kDone}, {KBK_EXIT_OK, KBK_EXIT_NOT_IN_FILE}},
      {{IDS_BUTTONS_SKIPPED, kDone}, {KBK_EXIT_OK}},
      {{IDS_SETTINGS_SKIPPED, kDone}, {KBK_EXIT_OK}},
      {{IDS_BUTTONS_SKIPPED, IDS_SETTINGS_SKIPPED, IDS_NOTHING_RESTORED}, {KBK_EXIT_NOTHING_LOADABLE}},
      {{IDS_NOTHING_TO_LOAD, IDS_NOTHING_RESTORED}, {KBK_EXIT_NOTHING_LOADABLE}},
      {{kAsk, kDone, IDS_ORIGINAL_KEPT}, {KBK_EXIT_OK}},
      {{kAsk}, {KBK_EXIT_DECLINED}},
      {{kAsk, IDS_TOO_NEW, IDS_ORIGINAL_KEPT}, {KBK_EXIT_TOO_NEW}},
      {{IDS_TOO_NEW}, {KBK_EXIT_TOO_NEW}},
      {{kNotRead}, {KBK_EXIT_NO_FILE, KBK_EXIT_UNREADABLE, KBK_EXIT_NOT_BACKUP}},
      {{IDS_CUT_OFF}, {KBK_EXIT_CUT_OFF}},
      {{IDS_CUT_OFF, kDone}, {KBK_EXIT_OK}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    g_failOp = (OsFileOp)row.fault;
    KStubSetButtonVersion(row.launcherButtons);
    KStubSetOptionVersion(22);
    Seen dialog = Dialog(row);
    bool kbkExits = false;
    Result kbk = Kbk(row, &kbkExits);
    KStubClearVersions();

    EXPECT_EQ(dialog.ids, row.dialog);
    EXPECT_EQ(dialog.exitAsked, row.dialogExits);
    EXPECT_EQ(kbk.code, row.kbkCode) << kbk.err;
    EXPECT_EQ(kbkExits, row.kbkExits);
    auto agreed = kAgree.find(dialog.ids);
    ASSERT_NE(agreed, kAgree.end());
    EXPECT_NE(std::find(agreed->second.begin(), agreed->second.end(), kbk.code), agreed->second.end());
    if (row.kbkOptions.empty()) {
      EXPECT_EQ(kbkExits, dialog.exitAsked);
    }
    // A file that cannot be read: the dialog says why, and kbk in the same words.
    if (std::find(dialog.ids.begin(), dialog.ids.end(), kNotRead) != dialog.ids.end()) {
      EXPECT_EQ(dialog.causes.size(), 1u);
    }
    for (const std::string &cause : dialog.causes) {
      EXPECT_NE(kbk.err.find(Utf8(cause)), std::string::npos) << cause << "\n" << kbk.err;
    }
    // The table texts both show, kbk in its own words around them.
    for (unsigned id : dialog.ids) {
      if (id == kNotRead || id == kAsk || id == IDS_TOO_NEW || (id == kDone && row.kbkOptions.empty())) {
        EXPECT_NE(kbk.err.find(Utf8(Lines(ProgramString(id))[0])), std::string::npos) << id << "\n" << kbk.err;
      }
    }
  }
}

}  // namespace
