// The road of a restore on an arbitrary file: the dialog's CheckBackupFile,
// answering Yes to the offer to convert, then the restore job into the
// stand-in launcher
// (a fresh demo launcher in the process's folder for every input). Checks
// that the classifier shows nothing and agrees with the check, that an
// accepted file is in the current layout within the accepted versions and
// is restored whole (or refused as holding nothing the launcher loads), that every item set and log list taken is released
// once, and that no temporary file stays behind.
#include "fuzz_support.h"
#include "app/restore_flow.h"
#include "engine/engine.h"
#include "launcher/stub/kstdlib/KStdStub.h"
#include "regfile/regfile.h"

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

namespace {

int g_questions;
int g_notices;
int g_cutOffQuestions;  // the question before a file that seems cut off (No its default)

int AnswerYes(OsWindow, const char *, const char *, unsigned type) {
  if ((type & 0xF) == OS_MB_YESNO && (type & OS_MB_DEFBUTTON2)) {
    ++g_cutOffQuestions;
    return OS_IDYES;
  }
  if ((type & 0xF) == OS_MB_YESNO) {
    ++g_questions;
    return OS_IDYES;
  }
  ++g_notices;
  return OS_IDOK;
}

void Fail(const std::string &what) {
  fprintf(stderr, "fuzz_check_restore: %s\n", what.c_str());
  abort();
}

// A fresh demo launcher: the stand-in's files removed, then seeded again.
void FreshLauncher() {
  std::string folder = kbkfuzz::PathOf("launcher");
  if (DIR *d = opendir(folder.c_str())) {
    while (dirent *e = readdir(d))
      if (e->d_name[0] != '.') unlink((folder + "/" + e->d_name).c_str());
    closedir(d);
  }
  if (KStubReset(folder.c_str(), KSTUB_SEED_DEMO) != 0) Fail("cannot seed the stand-in");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FreshLauncher();
  OsSetMessageBoxHook(AnswerYes);
  g_questions = g_notices = g_cutOffQuestions = 0;
  std::string path = kbkfuzz::WriteInput("load.kbk", data, size);

  BackupFileInfo classified;
  int kind = ClassifyBackupFile(path.c_str(), &classified);
  if (g_questions + g_notices + g_cutOffQuestions != 0) Fail("the classifier showed a message");
  BackupFileInfo info;
  int check = CheckBackupFile(nullptr, path.c_str(), &info);
  if (g_questions > 1 || g_notices > 1 || g_cutOffQuestions > 1) Fail("a message shown twice");
  bool cutOff = (kind == BACKUP_FILE_LOADABLE || kind == BACKUP_FILE_LEGACY_KEYED) && classified.cutOff != 0;
  if (g_cutOffQuestions != (cutOff ? 1 : 0)) Fail("asked about a cut-off file " + std::to_string(g_cutOffQuestions) + " times, cut off " + std::to_string(classified.cutOff));
  if ((check == 0 && g_questions == 0) != (kind == BACKUP_FILE_LOADABLE))
    Fail("the check and the classifier disagree: kind " + std::to_string(kind) + ", check " + std::to_string(check));
  if (check == 0) {
    if (ProbeBackupFile(path.c_str()) != PROBE_CURRENT) Fail("accepted a file not in the current layout");
    RegFile header = {};
    RegFileOpen(&header, path.c_str(), "KBKFileHeader");
    uint32_t btn = (uint32_t)RegFileGetInt(&header, "BtnInfoVer", 0);
    uint32_t op = (uint32_t)RegFileGetInt(&header, "OpDataVer", 0);
    RegFileClose(&header);
    if (btn / 10 > 3 || op / 10 > 2) Fail("accepted versions that are too new");

    // The check read it through the store as the restore job does: it
    // reads whole, and loads what the launcher's levels allow.
    RestoreRequest request = {};
    request.path = path.c_str();
    request.classified = &info;
    int rc = RunRestoreJob(&request, nullptr);
    if (rc != RESTORE_DONE && rc != RESTORE_NOTHING_LOADABLE) Fail("restore job result " + std::to_string(rc));
    KStubCounts counts;
    KStubGetCounts(&counts);
    if (counts.liveSets != 0 || counts.liveLists != 0 || counts.badReleases != 0)
      Fail("sets or lists not released once: live " + std::to_string(counts.liveSets) + "/" +
           std::to_string(counts.liveLists) + ", bad " + std::to_string(counts.badReleases));
  } else if (g_notices + g_questions == 0) {
    // Refused without a word is only right for a declined or failed
    // conversion, which needs the question first.
    Fail("refused with result " + std::to_string(check) + " and no message");
  }
  OsSetMessageBoxHook(nullptr);
  std::string left = kbkfuzz::ListFolder();
  // A legacy file converted keeps its original beside it.
  bool converted = check == 0 && g_questions == 1;
  bool expected = converted ? left == "load.kbk load.kbk.bak" || left == "load.kbk.bak load.kbk" : left == "load.kbk";
  if (!expected) Fail("files left: " + left);
  kbkfuzz::ClearFolder();
  return 0;
}
