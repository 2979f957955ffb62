// kbk import: the JSON of kbk show --json back into a backup file: read with
// the place of every value, checked against what show prints, then written
// as the lines it holds, changed where the values differ.
#include "cli/commands/commands.h"
#include "cli/json/json.h"
#include "cli/json/check.h"
#include "cli/json/edit.h"
#include "cli/json/read.h"
#include "cli/json/values.h"
#include "cli/model.h"
#include "engine/engine.h"
#include "os/os.h"

#include <stdio.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include <string>
#include <vector>

using namespace kbkjson;

int ImportBackupJson(const std::string &json, std::string *file, std::string *error,
                     std::vector<std::string> *notes) {
  Node root;
  if (!ReadJsonTree(json, &root, error)) return KBK_EXIT_BAD_JSON;
  JsonError errors(json);
  Values user;
  bool hasLines = false;
  std::vector<FileLine> lines;
  size_t linesAt = 0;
  if (!CheckBackupJson(root, &errors, &user, &hasLines, &lines, &linesAt)) {
    *error = errors.error;
    return KBK_EXIT_BAD_JSON;
  }
  Values base;
  if (hasLines) {
    // What the lines hold, read as kbk show read it.
    TempFile temp;
    std::string bytes = JoinLines(lines);
    // A temporary file only needs to be there, not to last a power cut.
    if (!temp.ok() || OsWriteFileAtomic(temp.path(), bytes.data(), bytes.size()) < 0) {
      *error = temp.ok() ? NotWritten(temp.path(), TEXT_JSON) : KbkText(TEXT_JSON, KM_IMPORT_NO_TEMP, {});
      return KBK_EXIT_NOT_WRITTEN;
    }
    // Classified first: lines of a legacy file are refused, never converted.
    int kind = ClassifyBackupFile(temp.path(), nullptr);
    BackupView view;
    if ((kind != BACKUP_FILE_LOADABLE && kind != BACKUP_FILE_TOO_NEW) ||
        ReadBackupView(temp.path(), &view, nullptr, kind) != BACKUP_VIEW_READ || view.format != VIEW_CURRENT) {
      *error = KbkText(TEXT_JSON, KM_IMPORT_NOT_CURRENT, {Place(json, linesAt)});
      return KBK_EXIT_BAD_JSON;
    }
    base = FromView(view);
  }
  // A member left out keeps what the lines hold.
  if (!user.givesTitle) {
    user.hasTitle = base.hasTitle;
    user.title = base.title;
  }
  if (!user.givesButtonVersion) {
    user.hasButtonVersion = base.hasButtonVersion;
    user.buttonVersion = base.buttonVersion;
  }
  if (!user.givesOptionVersion) {
    user.hasOptionVersion = base.hasOptionVersion;
    user.optionVersion = base.optionVersion;
  }
  if (!user.givesSettings) {
    user.hasSettings = base.hasSettings;
    user.settings = base.settings;
  }
  if (!user.givesGroups) user.entries = base.entries;
  if (!EditBackupLines(lines, base, user, !hasLines, &errors, file)) {
    *error = errors.error;
    return KBK_EXIT_BAD_JSON;
  }
  // A file without either data version is one that no restore loads.
  if (!user.hasButtonVersion && !user.hasOptionVersion) {
    *error = KbkText(TEXT_JSON, KM_IMPORT_NOTHING, {});
    return KBK_EXIT_NOTHING_LOADABLE;
  }
  if (!user.entries.empty() && !user.hasButtonVersion)
    notes->push_back(Msg(KM_IMPORT_BUTTONS_UNVERSIONED));
  if (!user.settings.empty() && !user.hasOptionVersion)
    notes->push_back(Msg(KM_IMPORT_SETTINGS_UNVERSIONED));
  return KBK_EXIT_OK;
}

namespace {

// Standard input, whole, as bytes.
bool ReadStandardInput(std::string *out) {
#ifdef _WIN32
  _setmode(_fileno(stdin), _O_BINARY);
#endif
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, stdin)) > 0) out->append(buf, n);
  return ferror(stdin) == 0;
}

}  // namespace

int CmdImport(KbkIo *io, const KbkArgs &args) {
  const std::string &source = args.positional[0];
  auto output = args.values.find("output");
  if (output == args.values.end() || output->second.empty()) {
    Fail(io, Msg(KM_IMPORT_NEEDS_OUT));
    return KBK_EXIT_USAGE;
  }
  const std::string &target = output->second;
  std::string json;
  if (source == "-") {
    if (!ReadStandardInput(&json)) {
      Fail(io, Msg(KM_STDIN_UNREADABLE));
      return KBK_EXIT_UNREADABLE;
    }
  } else {
    char *data = nullptr;
    size_t size = 0;
    int rc = OsReadWholeFile(source.c_str(), &data, &size);
    if (rc != OS_READ_WHOLE) {
      int code = rc == OS_READ_NO_OPEN ? KBK_EXIT_NO_FILE : KBK_EXIT_UNREADABLE;
      Fail(io, Msg(KM_PATH_MESSAGE, source, ClassMessage(code, source)));
      return code;
    }
    json.assign(data, size);
    OsFree(data);
  }
  std::string file, error;
  std::vector<std::string> notes;
  int rc = ImportBackupJson(json, &file, &error, &notes);
  if (rc != KBK_EXIT_OK) {
    // The message quotes the JSON, which may hold anything: what is no
    // printable character is shown as an escape.
    bool nothing = rc == KBK_EXIT_BAD_JSON || rc == KBK_EXIT_NOTHING_LOADABLE;
    KbkWrite(io, KBK_ERR, "kbk: " + (source == "-" ? Msg(KM_STDIN) : source) + ": ", TEXT_NATIVE);
    KbkWrite(io, KBK_ERR, EscapeForMessage(error) + (nothing ? MsgData(KM_NOTHING_WRITTEN_AFTER) : "") + "\n", TEXT_DATA);
    return rc;
  }
  bool replaces = OsFileExists(target.c_str()) != 0;
  int written = OsWriteFileAtomic(target.c_str(), file.data(), file.size());
  if (written != OS_REPLACED && written != OS_REPLACED_NOT_DURABLE) {
    Fail(io, NotWritten(target));
    return KBK_EXIT_NOT_WRITTEN;
  }
  Out(io, target + "\n", TEXT_NATIVE);
  for (const std::string &note : notes) Note(io, note);
  return written == OS_REPLACED_NOT_DURABLE ? NotDurable(io, target, "", replaces) : KBK_EXIT_OK;
}
