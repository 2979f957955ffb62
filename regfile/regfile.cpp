// The section store: one section of one profile file as a list of lines,
// read from its file and saved into it; the lines themselves are held by the
// record's arena (regfile_arena.cpp) and found through its key index
// (regfile_index.cpp).
#include "regfile/regfile.h"
#include "regfile/regfile_internal.h"
#include "text/text.h"

#include "os/os.h"

#include <new>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

using namespace regfile_internal;

namespace {

const char kCrLf[] = "\r\n";

// Byte-wise equality with ASCII letters folded; nothing else is folded.
bool NamesMatch(const char *a, size_t an, const char *b, size_t bn) { return an == bn && EqualFolded(a, b, an); }

// Copies n bytes cut to cap - 1 and terminates (cap > 0).
void CopyCut(char *dst, size_t cap, const char *src, size_t n) {
  if (n > cap - 1) n = cap - 1;
  memmove(dst, src, n);
  dst[n] = '\0';
}

// Reads a file's lines through one buffer of 64 KB (a line longer than the
// buffer grows it), so that neither an open nor a save holds a copy of the
// file: a line runs to and including LF, or to the end of the file. Reads
// exactly the bytes the file had when it was opened. Given bytes in memory
// instead, reads them in place, with no buffer of its own.
class FileLines {
 public:
  enum { kNoMemory = -2, kReadFailed = -1, kEnd = 0, kLine = 1 };
  explicit FileLines(OsFile *file, RegFileBytesSeen seen = nullptr, void *context = nullptr)
      : file_(file), seen_(seen), context_(context) {}
  FileLines(const void *data, size_t size) : data_((const char *)data), end_(size) {}
  ~FileLines() { delete[] owned_; }
  FileLines(const FileLines &) = delete;
  FileLines &operator=(const FileLines &) = delete;

  // Sizes the file and takes the buffer: 0, kReadFailed or kNoMemory.
  int Start() {
    if (file_ == nullptr) return 0;  // bytes in memory: all there already
    int64_t size = 0;
    if (OsFileSize(file_, &size) != 0 || size < 0) return kReadFailed;
    left_ = (uint64_t)size;
    cap_ = 64 * 1024;
    owned_ = new (std::nothrow) char[cap_];
    data_ = owned_;
    return owned_ != nullptr ? 0 : kNoMemory;
  }

  // The next line's bytes without its LF: kLine, kEnd, or a failure. With
  // `headers`, only the next line that begins with "[": the others are
  // passed over by searching the buffer for a "[" that follows an LF, not
  // line by line (the lines of the sections not loaded are most of a file).
  int Next(const char **text, size_t *len, bool headers = false) {
    for (;;) {
      if (headers) SkipToHeader();
      size_t at = FindByte(data_ + start_, end_ - start_, '\n');
      const char *lf = at < end_ - start_ ? data_ + start_ + at : nullptr;
      if (lf != nullptr || (left_ == 0 && start_ < end_)) {
        size_t n = lf != nullptr ? (size_t)(lf - (data_ + start_)) : end_ - start_;
        const char *line = data_ + start_;
        start_ += lf != nullptr ? n + 1 : n;
        if (headers && (n == 0 || line[0] != '[')) continue;
        *text = line;
        *len = n;
        return kLine;
      }
      if (left_ == 0) return kEnd;
      // The line goes on past the buffer: keep its start, read more.
      if (start_ > 0) {
        memmove(owned_, owned_ + start_, end_ - start_);
        end_ -= start_;
        start_ = 0;
      }
      if (end_ == cap_) {
        char *bigger = new (std::nothrow) char[cap_ * 2];
        if (bigger == nullptr) return kNoMemory;
        memcpy(bigger, owned_, end_);
        delete[] owned_;
        owned_ = bigger;
        data_ = owned_;
        cap_ *= 2;
      }
      size_t want = cap_ - end_ < left_ ? cap_ - end_ : (size_t)left_;
      size_t got = 0;
      // A read that ends before the size the file had is a failed one too.
      if (OsFileRead(file_, owned_ + end_, want, &got) != 0 || got == 0) return kReadFailed;
      if (seen_ != nullptr) seen_(owned_ + end_, got, context_);
      end_ += got;
      left_ -= got;
    }
  }

 private:
  // Moves start_ (always a line's start) to the next line in the buffer
  // that begins with "[", or, when none does, to the start of the last line
  // in it, which may go on past the buffer.
  void SkipToHeader() {
    const char *first = data_ + start_, *end = data_ + end_;
    for (const char *p = first; p < end;) {
      const char *b = (const char *)memchr(p, '[', (size_t)(end - p));
      if (b == nullptr) break;
      if (b == first || b[-1] == '\n') {
        start_ = (size_t)(b - data_);
        return;
      }
      p = b + 1;
    }
    const char *last = end;
    while (last > first && last[-1] != '\n') --last;
    start_ = (size_t)(last - data_);
  }

  OsFile *file_ = nullptr;  // null: the bytes are in memory
  RegFileBytesSeen seen_ = nullptr;
  void *context_ = nullptr;
  const char *data_ = nullptr;
  char *owned_ = nullptr;  // the buffer, when reading a file
  size_t cap_ = 0, start_ = 0, end_ = 0;
  uint64_t left_ = 0;  // bytes of the file not read yet
};

// Closes a file opened for reading when it goes out of scope (a read-only
// close has nothing to lose).
struct ReadCloser {
  OsFile *file;
  ~ReadCloser() {
    if (file != nullptr) OsFileClose(file);
  }
};

// The text as the list sees it: a NUL ends it (names and values hold none).
inline size_t CText(const char *text, size_t len) {
  const char *nul = (const char *)memchr(text, '\0', len);
  return nul != nullptr ? (size_t)(nul - text) : len;
}

bool SectionMatches(const RegFile *file, const ParsedLine &p) {
  return NamesMatch(p.name, p.nameLen, file->section, strlen(file->section));
}

// The new file as a save makes it: the bytes gather in one 64 KB buffer,
// and the temporary file beside the target is made only when the buffer
// first fills, or at the end, so that a save that finds the old file
// unusable before then touches nothing. Given a file being written
// (`into`), the bytes go there instead, and Finish only drains the buffer.
class SaveOutput {
 public:
  enum { kSize = 64 * 1024 };
  explicit SaveOutput(const char *target) : target_(target) {}
  explicit SaveOutput(OsAtomicFile *into) : file_(into), owned_(false) {}
  ~SaveOutput() {
    if (file_ != nullptr && owned_) OsAtomicAbort(file_);
    delete[] buf_;
  }
  SaveOutput(const SaveOutput &) = delete;
  SaveOutput &operator=(const SaveOutput &) = delete;

  bool Start() {
    buf_ = new (std::nothrow) char[kSize];
    return buf_ != nullptr;
  }
  void Put(const char *p, size_t n) {
    while (n > 0 && !failed_) {
      if (used_ == kSize) Drain();
      size_t k = n < kSize - used_ ? n : kSize - used_;
      memcpy(buf_ + used_, p, k);
      used_ += k;
      p += k;
      n -= k;
    }
  }
  void PutLine(const char *p, size_t n) {
    if (kSize - used_ >= n + 2 && !failed_) {
      memcpy(buf_ + used_, p, n);
      buf_[used_ + n] = '\r';
      buf_[used_ + n + 1] = '\n';
      used_ += n + 2;
      return;
    }
    Put(p, n);
    Put(kCrLf, 2);
  }
  // "key=value" and a line end, copied inline when it fits the buffer.
  void PutKeyLine(const char *key, size_t keyLen, const char *value, size_t valueLen) {
    size_t n = keyLen + valueLen + 3;
    if (kSize - used_ >= n && !failed_) {
      char *p = buf_ + used_;
      CopyBytes(p, key, keyLen);
      p += keyLen;
      *p++ = '=';
      CopyBytes(p, value, valueLen);
      p += valueLen;
      p[0] = '\r';
      p[1] = '\n';
      used_ += n;
      return;
    }
    Put(key, keyLen);
    Put("=", 1);
    Put(value, valueLen);
    Put(kCrLf, 2);
  }
  bool Failed() const { return failed_; }
  // Writes the rest and, for a file of its own, puts it in the target's
  // place: 0 (or OS_REPLACED_NOT_DURABLE) when it is there, -1 otherwise.
  int Finish() {
    Drain();
    if (!owned_) return failed_ ? -1 : 0;
    if (failed_) return -1;
    OsAtomicFile *f = file_;
    file_ = nullptr;
    int rc = OsAtomicCommit(f);
    return rc == OS_REPLACED || rc == OS_REPLACED_NOT_DURABLE ? rc : -1;
  }

 private:
  void Drain() {
    if (failed_) return;
    if (file_ == nullptr) file_ = OsAtomicBegin(target_, OS_DURABLE);
    if (file_ == nullptr || (used_ > 0 && OsAtomicWrite(file_, buf_, used_) != 0)) failed_ = true;
    used_ = 0;
  }
  const char *target_ = nullptr;
  OsAtomicFile *file_ = nullptr;
  bool owned_ = true;
  char *buf_ = nullptr;
  size_t used_ = 0;
  bool failed_ = false;
};

void WriteSection(const RegFile *file, SaveOutput *out, bool header) {
  if (header) {
    out->Put("[", 1);
    out->Put(file->section, strlen(file->section));
    out->PutLine("]", 1);
  }
  for (const RegFileLine *line = file->lines; line != nullptr; line = line->next)
    out->PutLine(line->text, line->length);
}

// Copies the old file's lines into the new one, the section's list in place
// of the section: 0, REGFILE_SYNTAX, or a failure of `reader`.
int CopyWithSection(const RegFile *file, FileLines *reader, SaveOutput *out) {
  const char *text;
  size_t whole;
  bool inside = false;
  bool written = false;
  int rc;
  // The lines of the section are dropped: only a header can end it.
  while (reader != nullptr && (rc = reader->Next(&text, &whole, inside)) == FileLines::kLine) {
    // `whole`: every byte but the line end (LF, CR LF, or a CR that ends the
    // file), what is copied of a line not loaded; the text ends at the
    // first CR.
    if (whole > 0 && text[whole - 1] == '\r') --whole;
    // Only a line that begins with "[" can be a header (or a malformed
    // one); every other line is copied or dropped without being parsed.
    ParsedLine p;
    if (whole > 0 && text[0] == '[') {
      const char *cr = (const char *)memchr(text, '\r', whole);
      p = Parse(text, CText(text, cr != nullptr ? (size_t)(cr - text) : whole));
    }
    if (p.kind == REGFILE_SYNTAX) return REGFILE_SYNTAX;
    if (p.kind == LINE_SECTION) {
      inside = SectionMatches(file, p);
      if (inside) {
        // Later occurrences of the section are dropped: the list, which
        // gathered all of them, stands at the first.
        if (!written && file->lines != nullptr) WriteSection(file, out, true);
        written = true;
        continue;
      }
    }
    // Copied byte for byte, a lone CR included; only the line end becomes
    // CR LF.
    if (!inside) out->PutLine(text, whole);
  }
  if (reader != nullptr && rc != FileLines::kEnd) return rc;
  if (!written) WriteSection(file, out, true);
  return 0;
}

// "%d" of a 32-bit value into out (12 bytes suffice), without snprintf: a
// backup writes one integer per numeric field of every button. Its length.
size_t FormatInt(char *out, int32_t value) {
  uint32_t v = value < 0 ? 0u - (uint32_t)value : (uint32_t)value;
  char *p = out;
  if (value < 0) *p++ = '-';
  p = PutDecimal(p, v, 1);
  *p = '\0';
  return (size_t)(p - out);
}

}  // namespace

int RegFileParseLine(const char *text, char *section, char *key, char *value) {
  if (text == nullptr || section == nullptr || key == nullptr || value == nullptr) return REGFILE_BADARG;
  ParsedLine p = Parse(text, strlen(text));
  // Cut into work buffers first: the text may share storage with an output.
  char name[REGFILE_NAME_MAX] = "";
  char val[REGFILE_LINE_MAX] = "";
  if (p.kind == LINE_SECTION || p.kind == LINE_KEY) CopyCut(name, sizeof name, p.name, p.nameLen);
  if (p.kind == LINE_KEY) CopyCut(val, sizeof val, p.value, p.valueLen);
  if (p.kind == LINE_SECTION) strcpy(section, name);
  strcpy(key, p.kind == LINE_KEY ? name : "");
  strcpy(value, val);
  return p.kind;
}

int RegFileDescribeLine(const char *text, size_t length, RegFileLineView *view) {
  ParsedLine p = text != nullptr ? Parse(text, length) : ParsedLine{};
  view->kind = p.kind;
  view->key = p.name;
  view->keyLength = p.nameLen;
  view->value = p.value;
  view->valueLength = p.valueLen;
  return p.kind;
}

int RegFileSameName(const char *a, size_t aLength, const char *b, size_t bLength) {
  return aLength == bLength && EqualFolded(a, b, aLength) ? 1 : 0;
}

int RegFileKeyWritable(const char *key, size_t length) {
  if (key == nullptr || length == 0 || length >= REGFILE_NAME_MAX || key[0] == ';' || key[0] == '[' ||
      IsBlank(key[length - 1]))
    return 0;
  for (size_t i = 0; i < length; ++i)
    if (key[i] == '=' || key[i] == '\r' || key[i] == '\n' || key[i] == '\0') return 0;
  return 1;
}

namespace {

// Sets the record up on path and section with an empty list: 0, or -1 (and
// the record holds no usable path) for a missing argument or a name that
// does not fit.
int SetUpRecord(RegFile *file, const char *path, const char *section) {
  if (file == nullptr || path == nullptr || section == nullptr) return REGFILE_BADARG;
  file->dirty = 0;
  file->lines = nullptr;
  file->index = nullptr;
  if (strlen(path) >= sizeof file->path || strlen(section) >= sizeof file->section) {
    // Never keep a cut path: a later save would write some other file.
    file->path[0] = '\0';
    file->section[0] = '\0';
    return REGFILE_BADARG;
  }
  strcpy(file->path, path);
  strcpy(file->section, section);
  return 0;
}

// One record being loaded: its status, and whether the line being read is
// in its section.
struct Loading {
  RegFile *file;
  int status;  // non-zero: the record is done (set up only, or stopped)
  bool inside;
  RegFileLineVisitor visit;  // non-null: its lines are handed on, not kept
  void *visitContext;
};

// Loads each record that is still loading (status 0) from one pass over the
// reader, every line going to each record whose section it is in, exactly as
// one pass for each record would: a malformed header or a failed read stops
// them all, a line with no memory stops only its record.
void LoadRecords(Loading *recs, int count, FileLines *reader) {
  int rc = reader->Start();
  if (rc != 0) {
    for (int i = 0; i < count; ++i)
      if (recs[i].status == 0) recs[i].status = rc == FileLines::kNoMemory ? REGFILE_NOMEM : REGFILE_NOFILE;
    return;
  }
  // The lines are linked without the key index: a section that is only
  // walked (the restore's) never needs one, and the first lookup builds it.
  const char *text;
  size_t len;
  int inside = 0;  // records whose section the line is in
  int first = 0, last = 0;  // they are among recs[first..last)
  while ((rc = reader->Next(&text, &len, inside == 0)) == FileLines::kLine) {
    // The line's text ends at its first CR (or a NUL: see CText); lines of
    // other sections are looked at only for a header.
    len = FindEither(text, len, '\r', '\0');
    ParsedLine p = Parse(text, len);
    if (p.kind == REGFILE_SYNTAX) {
      for (int i = 0; i < count; ++i)
        if (recs[i].status == 0) recs[i].status = REGFILE_SYNTAX;
      return;
    }
    if (p.kind == LINE_SECTION) {
      inside = 0;
      first = count;
      last = 0;
      for (int i = 0; i < count; ++i) {
        recs[i].inside = recs[i].status == 0 && SectionMatches(recs[i].file, p);
        inside += recs[i].inside;
        if (recs[i].inside) {
          if (first == count) first = i;
          last = i + 1;
        }
      }
    } else if (inside > 0 && (p.kind == LINE_COMMENT || p.kind == LINE_KEY)) {
      // Most often one record: no look at the others for each line.
      for (int i = first; i < last; ++i) {
        if (!recs[i].inside) continue;
        if (recs[i].visit != nullptr) {
          RegFileLineView view{p.kind, nullptr, 0, nullptr, 0};
          if (p.kind == LINE_COMMENT) {
            view.value = text;
            view.valueLength = len;
          } else {
            view.key = p.name;
            view.keyLength = p.nameLen;
            view.value = p.value;
            view.valueLength = p.valueLen;
          }
          recs[i].visit(&view, recs[i].visitContext);
          continue;
        }
        RegFile *file = recs[i].file;
        RegFileIndex *index = RecordIndex(file);
        RegFileLine *line = index != nullptr ? NewLine(index, text, len) : nullptr;
        if (line == nullptr) {
          recs[i].status = REGFILE_NOMEM;
          recs[i].inside = false;
          --inside;
          continue;
        }
        Link(file, line);
      }
    }
  }
  for (int i = 0; i < count; ++i) {
    if (recs[i].status != 0) continue;
    if (rc == FileLines::kNoMemory) {
      recs[i].status = REGFILE_NOMEM;
    } else if (rc == FileLines::kReadFailed) {
      // The file could not be read whole: it counts as not readable, and
      // none of it is kept.
      RegFileClear(recs[i].file);
      recs[i].status = REGFILE_NOFILE;
    }
  }
}

// The first non-zero status, in the order given.
int FirstStatus(const Loading *recs, int count) {
  for (int i = 0; i < count; ++i)
    if (recs[i].status != 0) return recs[i].status;
  return 0;
}

}  // namespace

int RegFileOpen(RegFile *file, const char *path, const char *section) {
  return RegFileOpenSectionsSeen(file, path, &section, 1, nullptr, nullptr);
}

int RegFileOpenSections(RegFile *records, const char *path, const char *const *sections, int count) {
  return RegFileOpenSectionsSeen(records, path, sections, count, nullptr, nullptr);
}

int RegFileOpenSectionsSeen(RegFile *records, const char *path, const char *const *sections, int count,
                            RegFileBytesSeen seen, void *context) {
  return RegFileOpenSectionsVisit(records, path, sections, count, seen, context, -1, nullptr, nullptr);
}

namespace {

// RegFileOpenSectionsVisit from the file at path, or from data[0..size)
// when `bytes`.
int OpenSectionsVisit(RegFile *records, const char *path, const char *const *sections, int count, bool bytes,
                      const void *data, size_t size, RegFileBytesSeen seen, void *context, int visited,
                      RegFileLineVisitor visit, void *visitContext) {
  if (bytes && data == nullptr && size > 0) return REGFILE_BADARG;
  if (records == nullptr || sections == nullptr || count < 1) return REGFILE_BADARG;
  if (visited >= count || (visited >= 0 && visit == nullptr)) return REGFILE_BADARG;
  // A handful of sections: no allocation for their bookkeeping.
  enum { kOnStack = 8 };
  Loading onStack[kOnStack];
  std::vector<Loading> onHeap;
  Loading *recs = onStack;
  if (count > kOnStack) {
    try {
      onHeap.resize((size_t)count);
    } catch (const std::bad_alloc &) {
      return REGFILE_NOMEM;
    }
    recs = onHeap.data();
  }
  bool any = false;
  for (int i = 0; i < count; ++i) {
    recs[i] = Loading{&records[i], SetUpRecord(&records[i], path, sections[i]), false,
                      i == visited ? visit : nullptr, visitContext};
    any = any || recs[i].status == 0;
  }
  if (any && bytes) {
    FileLines reader(data != nullptr ? data : "", size);
    LoadRecords(recs, count, &reader);
  } else if (any) {
    ReadCloser in{OsFileOpen(path, OS_OPEN_READ)};
    if (in.file == nullptr) {
      for (int i = 0; i < count; ++i)
        if (recs[i].status == 0) recs[i].status = REGFILE_NOFILE;
    } else {
      FileLines reader(in.file, seen, context);
      LoadRecords(recs, count, &reader);
    }
  }
  return FirstStatus(recs, count);
}

}  // namespace

int RegFileOpenSectionsVisit(RegFile *records, const char *path, const char *const *sections, int count,
                             RegFileBytesSeen seen, void *context, int visited, RegFileLineVisitor visit,
                             void *visitContext) {
  return OpenSectionsVisit(records, path, sections, count, false, nullptr, 0, seen, context, visited, visit,
                           visitContext);
}

int RegFileOpenSectionsVisitBytes(RegFile *records, const char *path, const char *const *sections, int count,
                                  const void *data, size_t size, int visited, RegFileLineVisitor visit,
                                  void *visitContext) {
  return OpenSectionsVisit(records, path, sections, count, true, data, size, nullptr, nullptr, visited, visit,
                           visitContext);
}

int RegFileOpenBytes(RegFile *file, const char *path, const char *section, const void *data, size_t size) {
  if (data == nullptr && size > 0) return REGFILE_BADARG;
  Loading rec{file, SetUpRecord(file, path, section), false, nullptr, nullptr};
  if (rec.status != 0) return rec.status;
  FileLines reader(data != nullptr ? data : "", size);
  LoadRecords(&rec, 1, &reader);
  return rec.status;
}

int RegFileSave(RegFile *file) {
  if (file == nullptr || file->path[0] == '\0') return REGFILE_BADARG;
  Settle(file, false);
  // The old file is read as the new one is written; a file that is there
  // but cannot be read is never replaced: its content would be lost.
  ReadCloser in{OsFileOpen(file->path, OS_OPEN_READ)};
  if (in.file == nullptr && OsFileExists(file->path)) return REGFILE_NOWRITE;
  FileLines reader(in.file);
  SaveOutput out(file->path);
  if (in.file != nullptr) {
    int started = reader.Start();
    if (started == FileLines::kNoMemory) return REGFILE_NOMEM;
    if (started != 0) return REGFILE_NOWRITE;
  }
  if (!out.Start()) return REGFILE_NOMEM;
  int rc = CopyWithSection(file, in.file != nullptr ? &reader : nullptr, &out);
  if (rc == FileLines::kNoMemory) return REGFILE_NOMEM;
  if (rc == FileLines::kReadFailed) return REGFILE_NOWRITE;
  if (rc != 0) return rc;
  // Closed before the replace: an old file still open could refuse it.
  OsFileClose(in.file);
  in.file = nullptr;
  rc = out.Finish();
  return rc == 0 ? 0 : rc == OS_REPLACED_NOT_DURABLE ? REGFILE_NOT_DURABLE : REGFILE_NOWRITE;
}

int RegFileFlush(RegFile *file) {
  if (file == nullptr) return REGFILE_BADARG;
  if (file->dirty == 0) return 0;
  int rc = RegFileSave(file);
  if (rc < 0) return rc;
  file->dirty = 0;
  return rc;
}

int RegFileClear(RegFile *file) {
  if (file == nullptr) return REGFILE_BADARG;
  file->lines = nullptr;
  delete file->index;  // every node with its blocks
  file->index = nullptr;
  return 0;
}

void RegFileClose(RegFile *file) {
  RegFileFlush(file);
  RegFileClear(file);
}

char *RegFileGetStr(RegFile *file, const char *key, char *buffer, int size, const char *defaultValue) {
  if (file == nullptr || key == nullptr || buffer == nullptr || defaultValue == nullptr || size <= 0) return nullptr;
  RegFileLine *line = FindFirst(file, key).line;
  if (line != nullptr) {
    ParsedLine p = Parse(line->text, line->length);
    CopyCut(buffer, (size_t)size, p.value, p.valueLen);
  } else {
    CopyCut(buffer, (size_t)size, defaultValue, strlen(defaultValue));
  }
  return buffer;
}

int RegFileDeleteKey(RegFile *file, const char *key) {
  if (file == nullptr || key == nullptr) return REGFILE_BADARG;
  Match m = FindFirst(file, key);
  if (m.line == nullptr) return REGFILE_NOKEY;
  RemoveLine(file, m);
  if (file->lines == nullptr) {
    delete file->index;
    file->index = nullptr;
  }
  return 0;
}

int RegFileSetStr(RegFile *file, const char *key, const char *value) {
  if (file == nullptr) return REGFILE_BADARG;
  file->dirty = 1;
  if (key == nullptr) return RegFileClear(file);
  if (value == nullptr) return RegFileDeleteKey(file, key);

  // The key is short: measured and searched for "=" in one pass.
  size_t keyLen = 0;
  bool equals = false;
  for (; key[keyLen] != '\0'; ++keyLen) equals = equals || key[keyLen] == '=';
  size_t valueLen = strlen(value);
  // The line's own key is the caller's key only when the key holds no "=",
  // does not end in a blank or tab and does not make the line a comment or
  // a header. Only such a key can match a line; its line is settled later
  // with the other new ones (see RegFileIndex). Any other key never matches:
  // its line is appended as it is.
  bool ownKey = !equals && (keyLen == 0 || (key[0] != ';' && key[0] != '[' && !IsBlank(key[keyLen - 1])));
  if (!ownKey) {
    Settle(file, false);
    return AppendSettled(file, key, keyLen, value, valueLen);
  }
  int rc = AppendPending(file, key, keyLen, value, valueLen);
  // A long run of sets of the same few keys must not pile up lines.
  if (rc == 0 && file->index->pending >= kMaxPending) Settle(file, true);
  return rc;
}

int RegFileAppendKey(RegFile *file, const char *key, size_t keyLength, const char *value, size_t valueLength) {
  if (file == nullptr || key == nullptr || value == nullptr) return REGFILE_BADARG;
  file->dirty = 1;
  // Lines set before stay pending only as the list's last lines.
  Settle(file, false);
  return AppendSettled(file, key, keyLength, value, valueLength);
}

int RegFileAppendInt(RegFile *file, const char *key, size_t keyLength, int32_t value) {
  char text[16];
  size_t n = FormatInt(text, value);
  return RegFileAppendKey(file, key, keyLength, text, n);
}

int32_t RegFileGetInt(RegFile *file, const char *key, int32_t defaultValue) {
  char fallback[16];
  char text[64];
  FormatInt(fallback, defaultValue);
  if (RegFileGetStr(file, key, text, sizeof text, fallback) == nullptr) return defaultValue;
  // As atoi reads it, with the arithmetic taken modulo 2^32.
  return (int32_t)ParseDecimal(text);
}

int RegFileSetInt(RegFile *file, const char *key, int32_t value) {
  char text[16];
  FormatInt(text, value);
  return RegFileSetStr(file, key, text);
}

RegFileLine *RegFileFirstLine(const RegFile *file) {
  if (file == nullptr) return nullptr;
  // Settling changes nothing a reader can see but the list itself.
  Settle(const_cast<RegFile *>(file), false);
  return file->lines;
}

RegFileLine *RegFileViewLine(const RegFileLine *line, RegFileLineView *view) {
  if (line == nullptr) return nullptr;
  size_t len = line->length;
  ParsedLine p = Parse(line->text, len);
  *view = RegFileLineView{p.kind, nullptr, 0, nullptr, 0};
  if (p.kind == LINE_COMMENT) {
    view->value = line->text;
    view->valueLength = len;
  } else if (p.kind == LINE_KEY) {
    view->key = p.name;
    view->keyLength = p.nameLen;
    view->value = p.value;
    view->valueLength = p.valueLen;
  }
  return line->next;
}

RegFileLine *RegFileNextLine(const RegFileLine *line, char *key, char *value, int *kind) {
  if (line == nullptr) return nullptr;
  ParsedLine p = Parse(line->text, line->length);
  if (kind != nullptr) *kind = p.kind;
  if (p.kind == LINE_COMMENT) {
    if (key != nullptr) key[0] = '\0';
    if (value != nullptr) CopyCut(value, REGFILE_LINE_MAX, line->text, line->length);
  } else if (p.kind == LINE_KEY) {
    if (key != nullptr) CopyCut(key, REGFILE_NAME_MAX, p.name, p.nameLen);
    if (value != nullptr) CopyCut(value, REGFILE_LINE_MAX, p.value, p.valueLen);
  }
  return line->next;
}

int RegFileWriteSection(const RegFile *file, OsAtomicFile *into) {
  if (file == nullptr || into == nullptr) return -1;
  Settle(const_cast<RegFile *>(file), false);
  SaveOutput out(into);
  if (!out.Start()) return -1;
  WriteSection(file, &out, true);
  return out.Finish();
}

// ---- Drafts: a new file's sections held in memory ----

namespace {
struct DraftSection {
  char name[REGFILE_NAME_MAX];
  RegFileLine *lines;
  RegFileIndex *index;
};
}  // namespace

struct RegFileDraft {
  std::vector<DraftSection> sections;  // in file order
  long open = -1;                      // the section lent to the open record, or -1
  ~RegFileDraft() {
    for (DraftSection &s : sections) delete s.index;
  }
};

RegFileDraft *RegFileDraftNew(void) { return new (std::nothrow) RegFileDraft; }

void RegFileDraftFree(RegFileDraft *draft) { delete draft; }

int RegFileDraftOpen(RegFileDraft *draft, RegFile *file, const char *section) {
  if (draft == nullptr || file == nullptr || section == nullptr) return REGFILE_BADARG;
  file->dirty = 0;
  file->lines = nullptr;
  file->index = nullptr;
  file->path[0] = '\0';  // a draft's record is never saved by name
  if (strlen(section) >= sizeof file->section) {
    file->section[0] = '\0';
    return REGFILE_BADARG;
  }
  strcpy(file->section, section);
  draft->open = -1;
  size_t n = strlen(section);
  for (size_t i = 0; i < draft->sections.size(); ++i) {
    DraftSection &s = draft->sections[i];
    if (!NamesMatch(s.name, strlen(s.name), section, n)) continue;
    // The lines are lent to the record, and come back when it closes.
    file->lines = s.lines;
    file->index = s.index;
    s.lines = nullptr;
    s.index = nullptr;
    draft->open = (long)i;
    break;
  }
  return 0;
}

int RegFileDraftClose(RegFileDraft *draft, RegFile *file) {
  if (draft == nullptr || file == nullptr) return REGFILE_BADARG;
  Settle(file, false);
  if (file->lines == nullptr) {
    delete file->index;
    file->index = nullptr;
  }
  long at = draft->open;
  draft->open = -1;
  int rc = 0;
  if (at >= 0 && file->dirty && file->lines == nullptr) {
    // Saved empty: the section leaves the file.
    draft->sections.erase(draft->sections.begin() + at);
  } else if (at >= 0) {
    DraftSection &s = draft->sections[(size_t)at];
    s.lines = file->lines;
    s.index = file->index;
    if (file->dirty) strcpy(s.name, file->section);  // the header is rewritten from the record's name
    file->lines = nullptr;
    file->index = nullptr;
  } else if (file->dirty) {
    // Not there yet: added after the others, a header alone when empty.
    try {
      DraftSection s{};
      strcpy(s.name, file->section);
      s.lines = file->lines;
      s.index = file->index;
      draft->sections.push_back(s);
      file->lines = nullptr;
      file->index = nullptr;
    } catch (const std::bad_alloc &) {
      rc = REGFILE_NOMEM;
    }
  }
  RegFileClear(file);
  file->dirty = 0;
  return rc;
}

namespace {
void PutHeader(SaveOutput *out, const char *name) {
  out->Put("[", 1);
  out->Put(name, strlen(name));
  out->PutLine("]", 1);
}

void PutDraft(const RegFileDraft *draft, SaveOutput *out) {
  for (const DraftSection &s : draft->sections) {
    PutHeader(out, s.name);
    for (const RegFileLine *line = s.lines; line != nullptr; line = line->next) out->PutLine(line->text, line->length);
  }
}
}  // namespace

int RegFileDraftWrite(const RegFileDraft *draft, OsAtomicFile *into) {
  if (draft == nullptr || into == nullptr) return -1;
  SaveOutput out(into);
  if (!out.Start()) return -1;
  PutDraft(draft, &out);
  return out.Finish();
}

// ---- Writers: a new file written as it is made ----

struct RegFileWriter {
  SaveOutput out;
  char section[REGFILE_NAME_MAX] = "";
  bool named = false;   // a section was named
  bool headed = false;  // its header is written
  explicit RegFileWriter(OsAtomicFile *into) : out(into) {}
};

RegFileWriter *RegFileWriterNew(OsAtomicFile *into) {
  if (into == nullptr) return nullptr;
  RegFileWriter *w = new (std::nothrow) RegFileWriter(into);
  if (w != nullptr && !w->out.Start()) {
    delete w;
    w = nullptr;
  }
  return w;
}

void RegFileWriterFree(RegFileWriter *writer) { delete writer; }

int RegFileWriterDraft(RegFileWriter *writer, const RegFileDraft *draft) {
  if (writer == nullptr || draft == nullptr) return -1;
  PutDraft(draft, &writer->out);
  return writer->out.Failed() ? -1 : 0;
}

int RegFileWriterSection(RegFileWriter *writer, const char *section) {
  if (writer == nullptr || section == nullptr || strlen(section) >= sizeof writer->section) return -1;
  strcpy(writer->section, section);
  writer->named = true;
  writer->headed = false;
  return writer->out.Failed() ? -1 : 0;
}

int RegFileWriterKey(RegFileWriter *writer, const char *key, size_t keyLength, const char *value, size_t valueLength) {
  if (writer == nullptr || !writer->named || key == nullptr || value == nullptr) return -1;
  if (!writer->headed) {
    PutHeader(&writer->out, writer->section);
    writer->headed = true;
  }
  writer->out.PutKeyLine(key, keyLength, value, valueLength);
  return writer->out.Failed() ? -1 : 0;
}

int RegFileWriterInt(RegFileWriter *writer, const char *key, size_t keyLength, int32_t value) {
  char text[16];
  size_t n = FormatInt(text, value);
  return RegFileWriterKey(writer, key, keyLength, text, n);
}

int RegFileWriterFinish(RegFileWriter *writer) { return writer != nullptr ? writer->out.Finish() : -1; }
