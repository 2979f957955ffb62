// The load check: what the probe makes of a file, what the check then asks,
// shows, converts and answers.
#include "KStdStub.h"
#include "app/restore_flow.h"
#include "engine/engine.h"
#include "jtext.h"
#include "legacy_builder.h"
#include "temp_folder.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#ifdef _WIN32
#include <windows.h>
#endif

using namespace kbktest;

namespace {

OsWindow const kOwner = (OsWindow)0x1234;

enum { TEXT_NOT_READ = 4, TEXT_CONVERT = 6, TEXT_TOO_NEW = 7, TEXT_NOT_CONVERTED = 23 };

// A shown message: its string id and the buttons and icon it was shown with.
struct Shown {
  unsigned id;
  unsigned type;
  bool operator==(const Shown &o) const { return id == o.id && type == o.type; }
};
std::ostream &operator<<(std::ostream &os, const Shown &s) { return os << "{text " << s.id << ", type " << s.type << "}"; }

const Shown kNotRead = {TEXT_NOT_READ, OS_MB_OK | OS_MB_ICONEXCLAMATION};  // through ErrorMsg
const Shown kConvert = {TEXT_CONVERT, OS_MB_YESNO | OS_MB_ICONQUESTION};
const Shown kTooNew = {TEXT_TOO_NEW, OS_MB_OK | OS_MB_ICONEXCLAMATION};
const Shown kNotConverted = {TEXT_NOT_CONVERTED, OS_MB_OK | OS_MB_ICONEXCLAMATION};

// Which string of the table a message shows (0: none of ours): the whole
// text, or its first lines with the file and the cause beneath (their words
// are LoadCheckCause's).
unsigned IdOf(const std::string &text) {
  for (unsigned id : {TEXT_NOT_READ, TEXT_CONVERT, TEXT_TOO_NEW, TEXT_NOT_CONVERTED}) {
    std::string own = ProgramString(id);
    if (text == own || text.compare(0, own.size() + 1, own + "\n") == 0) return id;
  }
  return 0;
}

// A hot-key count that cannot be the file's: read as none, the button
// record would be taken from where the hot-key record lies.
std::string DamagedBinaryFileBytes() {
  LegacyBinaryBuilder b;
  b.title = "b";
  b.hotKeys = {LegacyCode(0, 0, 65)};
  LegacyButtonRecord rec;
  rec.title = "x";
  b.buttons.push_back(rec);
  b.storeCounts = true;
  b.hotKeyCount = -3;
  b.buttonCount = 1;
  return b.Build();
}
const std::string kBinaryConverted =
    CrLf({"[KBKFileHeader]", "Comment=b", "BtnInfoVer=33", "[BtnInfo]", "00_000Title=x", "00_000Flag=0"});

const std::string kKeyed = CrLf({"[KBKFileHeader]", "Comment=k", "ApDataVer=1", "[AP]", "Flg0000=1", "AT0000=x"});
const std::string kKeyedConverted =
    CrLf({"[KBKFileHeader]", "Comment=k", "BtnInfoVer=33", "[BtnInfo]", "00_000Title=x", "00_000Flag=0"});

std::string Current(const std::string &btn, const std::string &op) {
  return CrLf({"[KBKFileHeader]", "Comment=c", "BtnInfoVer=" + btn, "OpDataVer=" + op, "[BtnInfo]", "01_001Title=t"});
}

// Fails one kind of operation on the file under test.
OsFileOp g_failOp;
int FailOnFile(OsFileOp op, const char *path) {
  return op == g_failOp && std::strstr(path, "file.kbk") != nullptr && std::strstr(path, "~kbk") == nullptr;
}

struct CheckRow {
  const char *name;
  bool present;
  std::string bytes;
  int fail;  // an OsFileOp to fail on the file, or -1
  bool readOnly;
  std::vector<int> answers;
  int probe;
  int kind;  // the classifier's
  int check;
  std::vector<Shown> shown;
  bool caption;       // the owner's caption was set to the conversion notice (and back when it failed)
  std::string after;  // the file afterwards; the bytes unchanged when empty
};

class LoadCheck : public ::testing::TestWithParam<CheckRow> {
 protected:
  void SetUp() override { KStubSetButtonVersion(33); }
  void TearDown() override {
    KStubClearVersions();
    OsSetFaultHook(nullptr);
  }
  ScratchDir dir;
  ScratchDir tempDir;
  TempFolderOverride temp{tempDir.path()};
  std::string path = dir.File("file.kbk");
};

TEST_P(LoadCheck, ProbeThenCheck) {
  const CheckRow &row = GetParam();
  if (row.present) WriteFileBytes(path, row.bytes);
  if (row.readOnly) SetReadOnly(path, true);
  g_failOp = (OsFileOp)row.fail;
  if (row.fail >= 0) OsSetFaultHook(FailOnFile);

  EXPECT_EQ(ProbeBackupFile(path.c_str()), row.probe);
  {
    OsRecorder quiet;
    EXPECT_EQ(ClassifyBackupFile(path.c_str(), nullptr), row.kind);
    EXPECT_TRUE(quiet.messages.empty());
  }
  OsRecorder rec;
  rec.answers = row.answers;
  EXPECT_EQ(CheckBackupFile(kOwner, path.c_str()), row.check);
  OsSetFaultHook(nullptr);

  std::vector<Shown> shown;
  for (const MessageEvent &m : rec.messages) {
    shown.push_back({IdOf(m.text), m.type});
    EXPECT_EQ(m.caption, JT_CAPTION);
    EXPECT_EQ(m.owner, kOwner);
  }
  EXPECT_EQ(shown, row.shown);
  if (row.caption) {
    ASSERT_EQ(rec.captions.size(), row.check == 0 ? 1u : 2u);
    EXPECT_EQ(rec.captions[0].first, kOwner);
    EXPECT_EQ(rec.captions[0].second, JT_CONVERTING);
    if (row.check != 0) {
      EXPECT_EQ(rec.captions[1].second, JT_CAPTION);
    }
  } else {
    EXPECT_TRUE(rec.captions.empty());
  }
  EXPECT_EQ(FileExists(path), row.present);
  EXPECT_EQ(ReadFileBytes(path), row.after.empty() ? row.bytes : row.after);
  // A file converted keeps its original beside it as FILE.bak.
  std::vector<std::string> files;
  if (row.present) files.push_back("file.kbk");
  if (!row.after.empty()) files.push_back("file.kbk.bak");
  EXPECT_EQ(dir.List(), files);
  if (!row.after.empty()) {
    EXPECT_EQ(ReadFileBytes(path + ".bak"), row.bytes);
  }
  EXPECT_EQ(tempDir.List(), std::vector<std::string>{});  // the temporary output is gone
}

const int kNone = -1;

INSTANTIATE_TEST_SUITE_P(
    Rows, LoadCheck,
    ::testing::Values(
        CheckRow{"missing", false, "", kNone, false, {}, 1, 1, 1, {kNotRead}, false, ""},
        CheckRow{"empty", true, "", kNone, false, {}, 5, 5, 5, {kNotRead}, false, ""},
        CheckRow{"cannot_be_opened", true, Current("30", "20"), OS_OP_OPEN, false, {}, 1, 1, 1, {kNotRead}, false, ""},
        CheckRow{"unreadable", true, Current("30", "20"), OS_OP_READ, false, {}, 3, 3, 3, {kNotRead}, false, ""},
        CheckRow{"lower_case_header", true, CrLf({"[kbkfileheader]", "BtnInfoVer=30"}), kNone, false, {}, 5, 5, 5,
                 {kNotRead}, false, ""},
        CheckRow{"name_in_the_last_14_bytes", true, "xKBKFileHeader", kNone, false, {}, 5, 5, 5, {kNotRead}, false,
                 ""},
        // The scan stops 14 bytes before the end: a name that starts there is not found.
        CheckRow{"name_cut_by_the_scan_bound", true, "xKBKFileHeader]", kNone, false, {}, 5, 5, 5, {kNotRead},
                 false, ""},
        CheckRow{"header_line_alone", true, "[KBKFileHeader]", kNone, false, {}, 5, 5, 5, {kNotRead}, false, ""},
        CheckRow{"header_line_and_its_end", true, "[KBKFileHeader]\n", kNone, false, {}, 0, 0, 0, {}, false, ""},
        CheckRow{"name_anywhere", true, CrLf({"[Other]", "note=see KBKFileHeader"}), kNone, false, {}, 0, 0, 0, {},
                 false, ""},
        CheckRow{"current", true, Current("30", "20"), kNone, false, {}, 0, 0, 0, {}, false, ""},
        CheckRow{"highest_accepted", true, Current("39", "29"), kNone, false, {}, 0, 0, 0, {}, false, ""},
        CheckRow{"buttons_too_new", true, Current("40", "20"), kNone, false, {}, 0, 7, 1, {kTooNew}, false, ""},
        CheckRow{"settings_too_new", true, Current("30", "30"), kNone, false, {}, 0, 7, 1, {kTooNew}, false, ""},
        CheckRow{"negative_version", true, Current("-1", "20"), kNone, false, {}, 0, 7, 1, {kTooNew}, false, ""},
        CheckRow{"no_legacy_button_data", true, CrLf({"[KBKFileHeader]", "ApDataVer=0", "OpDataVer=20"}), kNone,
                 false, {}, 0, 0, 0, {}, false, ""},
        CheckRow{"negative_legacy_marker", true, CrLf({"[KBKFileHeader]", "ApDataVer=-1", "OpDataVer=20"}), kNone,
                 false, {}, 0, 0, 0, {}, false, ""},
        // The restore reads through the store: a file it cannot read whole is refused.
        CheckRow{"store_cannot_read_it", true, CrLf({"[KBKFileHeader]", "BtnInfoVer=30", "[BtnInfo"}), kNone,
                 false, {}, 0, 3, 3, {kNotRead}, false, ""},
        CheckRow{"malformed_header_further_on", true,
                 CrLf({"[KBKFileHeader]", "BtnInfoVer=30", "OpDataVer=20", "[BtnInfo]", "01_001Title=t", "[Option",
                       "ActStyle=1"}),
                 kNone, false, {}, 0, 3, 3, {kNotRead}, false, ""},
        CheckRow{"keyed_the_store_cannot_read", true, kKeyed + "[Other\r\n", kNone, false, {}, 0, 3, 3, {kNotRead},
                 false, ""},
        CheckRow{"binary_declined", true, SmallLegacyBinaryFile(), kNone, false, {OS_IDNO}, 4, 4, 4, {kConvert},
                 false, ""},
        CheckRow{"binary_converted", true, SmallLegacyBinaryFile(), kNone, false, {OS_IDYES}, 4, 4, 0, {kConvert},
                 true, kBinaryConverted},
        // Refused by the conversion: the user's file stays as it was.
        CheckRow{"binary_damaged_counts", true, DamagedBinaryFileBytes(), kNone, false, {OS_IDYES}, 4, 4, 4,
                 {kConvert, kNotConverted}, true, ""},
        CheckRow{"binary_cut_short", true, SmallLegacyBinaryFile().substr(0, 100), kNone, false, {OS_IDYES}, 4, 4, 4,
                 {kConvert, kNotConverted}, true, ""},
        CheckRow{"binary_read_only", true, SmallLegacyBinaryFile(), kNone, true, {OS_IDYES}, 4, 4, 4, {kConvert, kNotConverted},
                 true, ""},
        CheckRow{"binary_replace_fails", true, SmallLegacyBinaryFile(), OS_OP_REPLACE, false, {OS_IDYES}, 4, 4, 4,
                 {kConvert, kNotConverted}, true, ""},
        CheckRow{"keyed_declined", true, kKeyed, kNone, false, {OS_IDNO}, 0, 6, 1, {kConvert}, false, ""},
        CheckRow{"keyed_converted", true, kKeyed, kNone, false, {OS_IDYES}, 0, 6, 0, {kConvert}, false,
                 kKeyedConverted},
        CheckRow{"keyed_replace_fails", true, kKeyed, OS_OP_REPLACE, false, {OS_IDYES}, 0, 6, 1, {kConvert, kNotConverted}, false,
                 ""},
        // With a "BtnInfoVer" the file is current, whatever else it says.
        CheckRow{"keyed_marks_on_a_current_file", true,
                 CrLf({"[KBKFileHeader]", "BtnInfoVer=40", "ApDataVer=1"}), kNone, false, {}, 0, 7, 1, {kTooNew},
                 false, ""}),
    [](const ::testing::TestParamInfo<CheckRow> &info) { return std::string(info.param.name); });

// Beneath the refusal's own text, the file's name and the cause, in the
// words of the table's cause strings, and after a failed conversion what the
// user can do: the whole message, byte for byte.
enum { CAUSE_OTHER = 55, CAUSE_ACCESS = 58, CAUSE_DISK_FULL = 61, CAUSE_MISSING = 62, CAUSE_FOLDER = 63,
       CAUSE_NOT_BACKUP = 66, CAUSE_DAMAGED = 69, ADVICE_WRITABLE = 72, ADVICE_OTHER_FILE = 73 };
int g_faultReason;
int FailReplaceOfFile(OsFileOp op, const char *path) {
  return op == OS_OP_REPLACE && std::strstr(path, "file.kbk") != nullptr && std::strstr(path, ".bak") == nullptr
             ? g_faultReason
             : 0;
}

TEST(LoadCheckCause, TheRefusalNamesTheFileAndTheCause) {
  const std::string stop = "\x81\x42";  // the full stop after the cause, code page 932
  struct Row {
    const char *name;
    int kind;  // 0 none, 1 a file of `bytes`, 2 a folder
    std::string bytes;
    bool readOnly;
    int faultReason;  // an OsFailure for the replace of the file, or 0
    std::vector<int> answers;
    unsigned sentence, cause, advice;
    std::string number;  // the system's number in CAUSE_OTHER
  } rows[] = {
      {"missing", 0, "", false, 0, {}, TEXT_NOT_READ, CAUSE_MISSING, 0, ""},
      {"folder", 2, "", false, 0, {}, TEXT_NOT_READ, CAUSE_FOLDER, 0, ""},
      {"text file", 1, "Shopping list\r\nmilk\r\n", false, 0, {}, TEXT_NOT_READ, CAUSE_NOT_BACKUP, 0, ""},
      {"empty", 1, "", false, 0, {}, TEXT_NOT_READ, CAUSE_NOT_BACKUP, 0, ""},
      {"binary cut short", 1, SmallLegacyBinaryFile().substr(0, 100), false, 0, {OS_IDYES}, TEXT_NOT_CONVERTED,
       CAUSE_DAMAGED, ADVICE_OTHER_FILE, ""},
      {"binary read-only", 1, SmallLegacyBinaryFile(), true, 0, {OS_IDYES}, TEXT_NOT_CONVERTED, CAUSE_ACCESS,
       ADVICE_WRITABLE, ""},
      {"binary, disk full at the replace", 1, SmallLegacyBinaryFile(), false, OS_FAILURE_DISK_FULL, {OS_IDYES},
       TEXT_NOT_CONVERTED, CAUSE_DISK_FULL, ADVICE_WRITABLE, ""},
      {"keyed, no reason known", 1, kKeyed, false, OS_FAILURE_OTHER, {OS_IDYES}, TEXT_NOT_CONVERTED, 0,
       ADVICE_WRITABLE, ""},
  };
  KStubSetButtonVersion(33);
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    ScratchDir dir, tempDir;
    TempFolderOverride temp(tempDir.path());
    std::string path = dir.File("file.kbk");
    if (row.kind == 1) WriteFileBytes(path, row.bytes);
    if (row.kind == 2) std::filesystem::create_directory(path);
    if (row.readOnly) SetReadOnly(path, true);
    g_faultReason = row.faultReason;
    if (row.faultReason != 0) OsSetFaultHook(FailReplaceOfFile);
    OsRecorder rec;
    rec.answers = row.answers;
    EXPECT_NE(CheckBackupFile(kOwner, path.c_str()), 0);
    OsSetFaultHook(nullptr);
    if (row.readOnly) SetReadOnly(path, false);
    std::string want = ProgramString(row.sentence) + "\n" + path;
    if (row.cause != 0) want += "\n" + ProgramString(row.cause) + stop;
    if (row.advice != 0) want += "\n" + ProgramString(row.advice);
    ASSERT_FALSE(rec.messages.empty());
    EXPECT_EQ(rec.messages.back().text, want);
    EXPECT_EQ(rec.messages.back().type, (unsigned)(OS_MB_OK | OS_MB_ICONEXCLAMATION));
  }
  KStubClearVersions();
}

// A file far beyond any backup is refused before it is read whole: a sparse
// one, with a loadable header at its start, one byte over the bound.
TEST(LoadCheckSize, AFileFarTooLargeIsNotRead) {
  ScratchDir dir;
  std::string path = dir.File("file.kbk");
  WriteFileBytes(path, Current("33", "20"));
  std::filesystem::resize_file(path, (uintmax_t)BACKUP_FILE_SIZE_MAX + 1);
  EXPECT_EQ(ProbeBackupFile(path.c_str()), PROBE_TOO_LARGE);
  BackupFileInfo info;
  EXPECT_EQ(ClassifyBackupFile(path.c_str(), &info), BACKUP_FILE_TOO_LARGE);
  EXPECT_EQ(info.kind, BACKUP_FILE_TOO_LARGE);
  OsRecorder rec;
  EXPECT_EQ(CheckBackupFile(kOwner, path.c_str()), BACKUP_FILE_TOO_LARGE);
  ASSERT_EQ(rec.messages.size(), 1u);
  EXPECT_EQ((Shown{IdOf(rec.messages[0].text), rec.messages[0].type}), kNotRead);
}

// The conversion is put in place over the file itself, from a temporary
// file beside it (one volume, one replace); the user's temporary folder is
// not used, and nothing is left in either.
TEST(LoadCheckBinary, ConvertsInPlace) {
  ScratchDir dir;
  ScratchDir tempDir;
  TempFolderOverride temp(tempDir.path());
  KStubSetButtonVersion(33);
  std::string path = dir.File("file.kbk");
  WriteFileBytes(path, SmallLegacyBinaryFile());
  static std::string target;
  static int replaces;
  target = path;
  replaces = 0;
  OsSetFaultHook([](OsFileOp op, const char *p) {
    // The original's copy, FILE.bak, is made new beside it.
    if (op == OS_OP_REPLACE) replaces += target == p ? 1 : target + ".bak" == p ? 0 : 100;
    return 0;
  });
  OsRecorder rec;
  rec.answers = {OS_IDYES};
  EXPECT_EQ(CheckBackupFile(kOwner, path.c_str()), 0);
  OsSetFaultHook(nullptr);
  EXPECT_EQ(replaces, 1);
  EXPECT_EQ(ReadFileBytes(path), kBinaryConverted);
  EXPECT_EQ(ReadFileBytes(path + ".bak"), SmallLegacyBinaryFile());
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"file.kbk", "file.kbk.bak"}));
  EXPECT_EQ(tempDir.List(), std::vector<std::string>{});

  // A replace that fails keeps the legacy file as it was (and no copy of it).
  OsDeleteFile((path + ".bak").c_str());
  WriteFileBytes(path, SmallLegacyBinaryFile());
  OsSetFaultHook([](OsFileOp op, const char *) { return op == OS_OP_REPLACE ? 1 : 0; });
  OsRecorder again;
  again.answers = {OS_IDYES};
  EXPECT_EQ(CheckBackupFile(kOwner, path.c_str()), 4);
  OsSetFaultHook(nullptr);
  EXPECT_EQ(ReadFileBytes(path), SmallLegacyBinaryFile());
  EXPECT_EQ(dir.List(), std::vector<std::string>{"file.kbk"});
  KStubClearVersions();
}

// The original's copy, FILE.bak, is made new: a FILE.bak another program
// makes meanwhile is left as it is and the copy takes the next free name;
// one changed right after it was made is no copy to rely on; a path with no
// room for ".bak" keeps none.
enum Meddling { LEFT_ALONE, BAK_MADE_MEANWHILE, BAK_CHANGED_ONCE_MADE };
Meddling g_meddling;
std::string g_bak;
int MeddleWithTheCopy(OsFileOp op, const char *path) {
  if (g_bak != path) return 0;
  // Just before ours is put under the name; just before it is read back.
  if ((g_meddling == BAK_MADE_MEANWHILE && op == OS_OP_REPLACE) ||
      (g_meddling == BAK_CHANGED_ONCE_MADE && op == OS_OP_OPEN)) {
    g_meddling = LEFT_ALONE;
    WriteFileBytes(g_bak, "theirs");
  }
  return 0;
}

TEST(ConvertInPlace, TheOriginalsCopyIsMadeNewAndStillTheOriginal) {
  const struct {
    const char *name;
    Meddling meddling;
    size_t pathLength;  // 0: a short path
    unsigned flags;
    int result;
    const char *bak;     // FILE.bak afterwards: "original", "theirs", "" none, or null (not looked at)
    const char *keptAs;  // the copy's name after FILE's: ".bak", ".bak.2", or "" none
  } rows[] = {
      {"made meanwhile", BAK_MADE_MEANWHILE, 0, CONVERT_KEEP_ORIGINAL, CONVERT_DONE, "theirs", ".bak.2"},
      {"made meanwhile, a copy needed", BAK_MADE_MEANWHILE, 0, CONVERT_MUST_KEEP_ORIGINAL, CONVERT_DONE, "theirs",
       ".bak.2"},
      {"changed once made", BAK_CHANGED_ONCE_MADE, 0, CONVERT_KEEP_ORIGINAL, CONVERT_CHANGED, nullptr, ""},
      {"the longest path with room for it", LEFT_ALONE, OS_MAX_PATH - 1, CONVERT_MUST_KEEP_ORIGINAL, CONVERT_DONE,
       "original", ".bak"},
      {"a path with no room for it", LEFT_ALONE, OS_MAX_PATH, CONVERT_MUST_KEEP_ORIGINAL, CONVERT_ORIGINAL_NOT_KEPT,
       "", ""},
  };
  KStubSetButtonVersion(33);
  const std::string original = SmallLegacyBinaryFile();
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    ScratchDir dir;
    std::string folder = dir.path();
    if (row.pathLength != 0) folder = MakeLongFolder(dir.path(), 240);
    const std::string path =
        row.pathLength != 0 ? folder + folder[dir.path().size()] + std::string(row.pathLength - 241, 'f') : dir.File("file.kbk");
    WriteFileBytes(path, original);
    g_bak = path + ".bak";
    g_meddling = row.meddling;
    char kept[OS_MAX_PATH + 4] = "x";
    OsSetFaultHook(MeddleWithTheCopy);
    int rc = ConvertInPlace(path.c_str(), BACKUP_FILE_LEGACY_BINARY, row.flags, kept, sizeof kept);
    OsSetFaultHook(nullptr);
    EXPECT_EQ(rc, row.result);
    EXPECT_EQ(ReadFileBytes(path), rc == CONVERT_DONE ? kBinaryConverted : original);
    const std::string keptAs = row.keptAs;
    EXPECT_EQ(std::string(kept), keptAs.empty() ? "" : path + keptAs);
    if (!keptAs.empty()) {
      EXPECT_EQ(ReadFileBytes(path + keptAs), original);
    }
    if (row.bak != nullptr) {
      EXPECT_EQ(FileExists(g_bak), row.bak[0] != '\0');
      EXPECT_EQ(ReadFileBytes(g_bak), std::string(row.bak) == "original" ? original : row.bak);
    }
    for (const std::string &name : ListFolder(folder)) EXPECT_EQ(name.find("~kbk"), std::string::npos) << name;
  }
  KStubClearVersions();
}

}  // namespace
