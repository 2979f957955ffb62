/* The profile file store: sectioned key=value text files, one section of one
 * file held in memory at a time.
 *
 * Calling order: RegFileOpen; any number of gets, sets, deletes and walks;
 * RegFileClose (or RegFileFlush then RegFileClear). The record owns its lines
 * and its key index; only RegFileClear frees them. A record is used by one
 * thread at a time.
 *
 * Statuses: 0 success, or one of the REGFILE_ codes below. Names and values
 * are byte strings, passed through byte for byte (code page 932 text is
 * safe: "=", CR and LF are never part of a double-byte character).
 *
 * A save rewrites the whole file: the loaded section's lines stand in place
 * of its old lines, every other line is carried over byte for byte up to its
 * LF (a CR inside it included), and every line end (LF, CR LF, or a CR that
 * ends the file) becomes CR LF. Reading takes a line's text only up to its
 * first CR. The new file is written beside the old one with the old one's
 * permissions, pushed to disk and put in its place in one step; a save that
 * fails leaves no temporary file behind and the file byte for byte as it
 * was; REGFILE_NOT_DURABLE tells a save that is in place but whose folder
 * could not be pushed to disk (POSIX).
 *
 * A new file of several sections is better built in memory (RegFileDraft)
 * and written once, through one handle, than saved section by section. */
#pragma once
#include <stddef.h>
#include <stdint.h>

enum {
  REGFILE_NOT_DURABLE = 1, /* saved, the file is the new one, but its folder could not be pushed
                              to disk: a power cut could still bring the old one back */
  REGFILE_BADARG = -1,  /* a required argument is missing, or a size <= 0 */
  REGFILE_NOFILE = -2,  /* the file cannot be opened for reading */
  REGFILE_NOWRITE = -3, /* the file cannot be written (nothing was changed) */
  REGFILE_NOKEY = -5,   /* the key to delete is not in the list */
  REGFILE_SYNTAX = -6,  /* a section header without "]"; a negative binary count */
  REGFILE_NOMEM = -7    /* no memory for a line */
};

typedef enum LineKind {
  LINE_OTHER = 0,
  LINE_COMMENT = 1,
  LINE_KEY = 3,
  LINE_SECTION = 4
} LineKind;

enum {
  REGFILE_NAME_MAX = 256,  /* section and key buffers, with the NUL */
  REGFILE_LINE_MAX = 1024, /* a line's text, with the NUL */
  REGFILE_PATH_MAX = 288 /* the path, with the NUL */
};

/* One line of the loaded section; its text is held in the record's blocks.
 * length is strlen(text), kept so that no walk or save measures it again. */
typedef struct RegFileLine {
  struct RegFileLine *next;
  char *text;
  size_t length;
} RegFileLine;

struct RegFileIndex; /* the key index, private to the store */

/* One section of one file. A plain record: RegFileOpen sets every field. */
typedef struct RegFile {
  char path[REGFILE_PATH_MAX];
  char section[REGFILE_NAME_MAX];
  uint32_t dirty;
  RegFileLine *lines;
  struct RegFileIndex *index; /* list tail and key index; null when empty */
} RegFile;

/* Loads `section` of `path` into `file`, which must hold no lines. -2 leaves
 * the record set up on the path and section with an empty list (the first
 * save creates the file). -6 and -7 keep the lines read so far. A path or
 * section name that does not fit its field (REGFILE_PATH_MAX, 256 bytes)
 * gives -1. */
int RegFileOpen(RegFile *file, const char *path, const char *section);
/* RegFileOpen of several sections from one read of the file: records[i]
 * gets sections[i] exactly as RegFileOpen(&records[i], path, sections[i])
 * would give it (the same lines, the first key wins, every occurrence of a
 * section gathered, the same statuses: a file that cannot be opened leaves
 * each record set up on the path and its section with an empty list). The
 * status is the first non-zero status of those opens in the order given, 0
 * when every one is 0. count >= 1; the sections differ from each other. */
int RegFileOpenSections(RegFile *records, const char *path, const char *const *sections, int count);
/* RegFileOpenSections that also hands `seen` every byte of the file, in
 * file order and once each, as it is read: a digest of exactly the bytes the
 * records were loaded from costs no read of its own. Not called when the file
 * cannot be opened; a read that fails part way has handed on the bytes read
 * before it. */
typedef void (*RegFileBytesSeen)(const void *data, size_t size, void *context);
int RegFileOpenSectionsSeen(RegFile *records, const char *path, const char *const *sections, int count,
                            RegFileBytesSeen seen, void *context);
/* RegFileOpen of `section` from the bytes data[0..size) as if they were the
 * file at path (which is not read; a later save writes path). */
int RegFileOpenBytes(RegFile *file, const char *path, const char *section, const void *data, size_t size);
/* Saves the section when the record is dirty; a failure keeps it dirty
 * (REGFILE_NOT_DURABLE does not: the file has the section). */
int RegFileFlush(RegFile *file);
/* Frees every line (dirty is left alone). 0, or -1 without a record. */
int RegFileClear(RegFile *file);
/* RegFileFlush, then RegFileClear; neither status is passed on. */
void RegFileClose(RegFile *file);
/* Rewrites the file with the section's list. */
int RegFileSave(RegFile *file);

/* The value of the first matching key, or `defaultValue`, cut to size-1
 * bytes and terminated. Null (buffer untouched) on a missing argument or a
 * size <= 0. */
char *RegFileGetStr(RegFile *file, const char *key, char *buffer, int size, const char *defaultValue);
/* Sets key to value in place, or appends it; a null value deletes the key,
 * a null key empties the list. Marks the record dirty (but for -1). */
int RegFileSetStr(RegFile *file, const char *key, const char *value);
/* RegFileSetStr of a key that no line of the list carries, which the caller
 * knows (a section built from distinct keys): "key=value" is appended with
 * no lookup, key and value taken as keyLength and valueLength bytes (neither
 * may hold a NUL, CR or LF). A key that some line does carry gives that key
 * a second line, which RegFileSetStr would not. 0, -1 or -7; marks the
 * record dirty (but for -1). */
int RegFileAppendKey(RegFile *file, const char *key, size_t keyLength, const char *value, size_t valueLength);
/* RegFileAppendKey of the value in signed decimal. */
int RegFileAppendInt(RegFile *file, const char *key, size_t keyLength, int32_t value);
/* Removes the first matching key line: 0, -1 or -5. Does not mark dirty. */
int RegFileDeleteKey(RegFile *file, const char *key);
/* The value as atoi reads it (0 for no digits); the default when absent. */
int32_t RegFileGetInt(RegFile *file, const char *key, int32_t defaultValue);
/* Writes the value in signed decimal; the status of RegFileSetStr. */
int RegFileSetInt(RegFile *file, const char *key, int32_t value);

/* Walking: the first line (null when empty); the line after `line`, with
 * `line` described through kind, key (256 bytes) and value (1024 bytes;
 * longer texts are cut to fit). A null line returns null, writes nothing. */
RegFileLine *RegFileFirstLine(const RegFile *file);
RegFileLine *RegFileNextLine(const RegFileLine *line, char *key, char *value, int *kind);
/* The same description without copies, for a walk of many thousand lines:
 * spans into the line's text (not terminated, not cut), valid until the
 * record next changes. A comment's value is its whole text; other lines
 * have neither key nor value. */
typedef struct RegFileLineView {
  int kind;
  const char *key;
  size_t keyLength;
  const char *value;
  size_t valueLength;
} RegFileLineView;
RegFileLine *RegFileViewLine(const RegFileLine *line, RegFileLineView *view);
/* RegFileOpenSectionsSeen in which the lines of sections[visited] are not
 * kept but handed to `visit` as they are read: each as the view that a walk
 * of the loaded section would give for it, in the same order (the spans are
 * valid during the call only). records[visited] is left with an empty list
 * and the status a load of it would have had. For a section of many
 * thousand lines that is read once, in order. */
typedef void (*RegFileLineVisitor)(const RegFileLineView *view, void *context);
int RegFileOpenSectionsVisit(RegFile *records, const char *path, const char *const *sections, int count,
                             RegFileBytesSeen seen, void *seenContext, int visited, RegFileLineVisitor visit,
                             void *visitContext);
/* RegFileOpenSectionsVisit from the bytes data[0..size) as if they were the
 * file at path (which is not read); visited -1: none visited. */
int RegFileOpenSectionsVisitBytes(RegFile *records, const char *path, const char *const *sections, int count,
                                  const void *data, size_t size, int visited, RegFileLineVisitor visit,
                                  void *visitContext);
/* The LineKind of text, -6 for a header without "]", -1 for a missing
 * argument. section and key take 256 bytes, value 1024 (cut to fit). */
int RegFileParseLine(const char *text, char *section, char *key, char *value);

/* The line grammar, for whoever reads or edits a file's lines itself: one
 * line's text (length bytes without its line end; the store's text of a line
 * ends at its first CR or NUL) described as the store reads it. The kind (a
 * LineKind, or REGFILE_SYNTAX for a header without "]"), and as spans into
 * text, taken whole: a header's section name or a key line's key in key and
 * keyLength, a key line's value in value and valueLength. */
int RegFileDescribeLine(const char *text, size_t length, RegFileLineView *view);
/* 1 when two names are the same to the store, as a section name or a key:
 * ASCII letters without regard to case, every other byte as it is; else 0. */
int RegFileSameName(const char *a, size_t aLength, const char *b, size_t bLength);
/* 1 when a key line written with this key (length bytes) reads back with
 * it: not empty, shorter than REGFILE_NAME_MAX, beginning with neither ";"
 * nor "[", not ending in a blank, and holding no "=", CR, LF or NUL; else 0. */
int RegFileKeyWritable(const char *key, size_t length);

/* A new profile file built in memory: RegFileDraftOpen and
 * RegFileDraftClose stand for RegFileOpen and RegFileClose on a file that
 * did not exist when the first section was opened, and the draft then holds
 * exactly the lines those saves would have left in it (a section saved
 * empty leaves it, one not there yet is added after the others, a header
 * alone when empty). RegFileDraftWrite puts those bytes into a file that is
 * being written, so that the whole file reaches its disk through one handle.
 * One record is open on a draft at a time; a record closed unchanged (not
 * dirty) gives its lines back as they are. */
typedef struct RegFileDraft RegFileDraft;
typedef struct OsAtomicFile OsAtomicFile; /* os/os.h */
RegFileDraft *RegFileDraftNew(void); /* null: no memory */
void RegFileDraftFree(RegFileDraft *draft);
/* 0, -1 (an argument, or a name too long) or -7. */
int RegFileDraftOpen(RegFileDraft *draft, RegFile *file, const char *section);
/* 0 or -7 (no memory: the draft is as before the open). */
int RegFileDraftClose(RegFileDraft *draft, RegFile *file);
/* 0, or -1 when a write failed. */
int RegFileDraftWrite(const RegFileDraft *draft, OsAtomicFile *out);
/* The record's section, its header and its lines, put into `out` as a save
 * writes them: 0, or -1 when a write failed. */
int RegFileWriteSection(const RegFile *file, OsAtomicFile *out);

/* A new profile file written as it is made, for one far too large to be
 * built in memory first: into a file being written, a draft's sections and
 * then sections one line at a time, gathered in 64 KB blocks and handed on
 * as each fills. The bytes are those a draft holding the same sections and
 * lines would write. A section's header is written with its first line, so
 * that a section left without lines is not there at all; the caller names
 * each section once and gives each key once within it. Every call after a
 * failed write does nothing and fails again. */
typedef struct RegFileWriter RegFileWriter;
RegFileWriter *RegFileWriterNew(OsAtomicFile *into); /* null: no memory */
/* Frees the writer (the file stays the caller's). */
void RegFileWriterFree(RegFileWriter *writer);
/* The draft's sections, as RegFileDraftWrite writes them: 0 or -1. */
int RegFileWriterDraft(RegFileWriter *writer, const RegFileDraft *draft);
/* The section the following lines belong to: 0, or -1 for a name that does
 * not fit (256 bytes) or a failed write. */
int RegFileWriterSection(RegFileWriter *writer, const char *section);
/* "key=value" in the current section (key and value as their lengths say,
 * neither holding a NUL, CR or LF): 0, or -1 for a failed write or no
 * section. */
int RegFileWriterKey(RegFileWriter *writer, const char *key, size_t keyLength, const char *value, size_t valueLength);
/* RegFileWriterKey of the value in signed decimal. */
int RegFileWriterInt(RegFileWriter *writer, const char *key, size_t keyLength, int32_t value);
/* Writes what is gathered: 0, or -1 when any write failed. */
int RegFileWriterFinish(RegFileWriter *writer);

/* Binary values: the key holds the byte count, "key[%06d]" chunks hold the
 * bytes in Base64, 54 to a chunk. Get returns the bytes placed (the default
 * bytes are placed first), -1 on a bad argument, -6 for a negative count. */
int RegFileGetBinary(RegFile *file, const char *key, void *buffer, int size,
                     const void *defaultData, int defaultSize);
int RegFileSetBinary(RegFile *file, const char *key, const void *data, int size);

/* Base64 (RFC 4648 alphabet, "=" padding). Encode writes 4*ceil(size/3)
 * characters and a NUL. DecodeLine reads up to the NUL or a LF and returns the
 * byte count; out must take three bytes for every four characters. */
void Base64Encode(const void *data, int size, char *text);
int Base64DecodeLine(const char *text, void *out);

#ifdef __cplusplus
/* Ends a record's use when the scope ends, on every way out: RegFileClose
 * (a dirty record is saved first, its status not looked at), or with
 * REGFILE_GUARD_CLEAR RegFileClear alone, for a writer that saves each
 * section itself, checking the status, and must never save one that a
 * failure left half made. The record itself stays the caller's. */
enum RegFileGuardEnd { REGFILE_GUARD_CLOSE, REGFILE_GUARD_CLEAR };
class RegFileGuard {
 public:
  explicit RegFileGuard(RegFile *file, RegFileGuardEnd end = REGFILE_GUARD_CLOSE) : file_(file), end_(end) {}
  ~RegFileGuard() {
    if (end_ == REGFILE_GUARD_CLOSE) {
      RegFileClose(file_);
    } else {
      RegFileClear(file_);
    }
  }
  RegFileGuard(const RegFileGuard &) = delete;
  RegFileGuard &operator=(const RegFileGuard &) = delete;

 private:
  RegFile *file_;
  RegFileGuardEnd end_;
};
#endif
