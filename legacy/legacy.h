/* Converters from the two older backup formats into the current layout, and
 * the steps they share. Neither shows a message; the load check decides what
 * the user sees. */
#pragma once
#include "os/os.h"
#include "regfile/regfile.h"

#include <stdint.h>

enum {
  LEGACY_HEADER_SIZE = 6514,
  LEGACY_HOTKEY_SIZE = 8,
  LEGACY_BUTTON_SIZE = 1834
};

/* An open legacy binary backup file: its header bytes as stored, and the
 * open handle (null when closed). */
typedef struct LegacyBinaryFile {
  unsigned char header[LEGACY_HEADER_SIZE];
  OsFile *file;
  const unsigned char *bytes; /* not null: the file's bytes in memory, read in place of `file` */
  uint64_t size;              /* of `bytes` */
} LegacyBinaryFile;

enum {
  LEGACY_OPENED = 0,
  LEGACY_NO_FILE = 1,      /* the file cannot be opened */
  LEGACY_SHORT_HEADER = 2, /* it ends before its header does */
  LEGACY_NO_MAGIC = 3      /* its header lacks the magic */
};
int LegacyBinaryOpen(LegacyBinaryFile *file, const char *path);
enum {
  LEGACY_RECORD_READ = 0,
  LEGACY_PAST_COUNT = 1,  /* n is past the header's count */
  LEGACY_PAST_END = 2,    /* the file ends before the record does (or is closed) */
  LEGACY_READ_FAILED = 3  /* the read itself failed */
};
int LegacyBinaryReadHotKey(LegacyBinaryFile *file, int n, unsigned char *record);
int LegacyBinaryReadButton(LegacyBinaryFile *file, int n, unsigned char *record);
void LegacyBinaryClose(LegacyBinaryFile *file);

/* Flag bits 0x02/0x04/0x08 and 0x10/0x20/0x40 from the two option values. */
int LegacyOptionFlags(int32_t first, int32_t second);
/* Applies one legacy hot-key code to `out` (open on "BtnInfo"); a kind-2 code
 * replaces *acHotKey. 0, or the first failed status of the store's sets (the
 * caller must then not trust its output). */
int ApplyLegacyHotKey(RegFile *out, uint32_t code, uint32_t *acHotKey);
/* Cuts "file::index" at the first "::" (within 30000 characters) and returns
 * the index; without "::" the text stays whole and the result is 0. */
uint32_t SplitIconRef(char *text);

enum {
  BINARY_CONVERTED = 0,
  /* the legacy file cannot be opened, is short or lacks the magic, its
   * record counts cannot be those of the file (a negative hot-key count,
   * hot-key records past its end, a negative button count with bytes after
   * the hot keys; the output is then untouched), or the output could not be
   * saved completely (an output file there is left as it was) */
  BINARY_NOT_CONVERTED = 1,
  /* converted, and the output in place, but its folder could not be pushed
   * to disk: a power cut could still bring the file before it back */
  BINARY_NOT_DURABLE = 2
};
/* The output is written whole and put in place in one step; outputPath may
 * be legacyPath itself (a conversion in place). */
int ConvertBinaryBackup(const char *legacyPath, const char *outputPath);
/* The binary conversion of a legacy file's bytes data[0..size), built whole
 * in a temporary file begun for outputPath (OsAtomicBegin, durable) and not
 * put in place: BINARY_CONVERTED with *file, for the caller to commit
 * (OsAtomicCommit) or abort, or BINARY_NOT_CONVERTED with *file null. */
int BuildBinaryConversion(const void *data, size_t size, const char *outputPath, OsAtomicFile **file);
/* Any negative result is a failure; the temporary file is gone afterwards. */
enum {
  KEYED_CONVERTED = 1,         /* converted, and the file replaced */
  KEYED_NOT_DURABLE = 2,       /* converted and replaced, but the folder could not be pushed to disk:
                                  a power cut could still bring the legacy file back */
  KEYED_NO_SOURCE_MEMORY = -1, /* no memory for the source record */
  KEYED_NO_OUTPUT_MEMORY = -2, /* no memory for the output record */
  /* the replace failed, or the file changed while it was being converted
   * (it is left as it then was, its attributes too) */
  KEYED_NOT_REPLACED = -3,
  /* the file could not be read whole, holds the current layout ("BtnInfoVer"
   * other than 0), the temporary file's name does not fit, or the output
   * could not be saved (the file is unchanged) */
  KEYED_NOT_CONVERTED = -4
};
int ConvertKeyedBackup(const char *path);
/* The keyed conversion of the bytes data[0..size) of the file at path (which
 * is not read), built whole in a temporary file begun for path and not put in
 * place: KEYED_CONVERTED with *file, for the caller to commit or abort, or a
 * failure (KEYED_NO_SOURCE_MEMORY, _NO_OUTPUT_MEMORY, _NOT_CONVERTED) with
 * *file null. */
int BuildKeyedConversion(const char *path, const void *data, size_t size, OsAtomicFile **file);
