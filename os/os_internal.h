// Between os_common.cpp and the platform files; not for the layers above.
#pragma once
#include "os.h"

#include <stdio.h>

extern OsFaultHook g_os_fault_hook;

// Tells the fault hook of the operation: true when it is to fail (its
// failure is then noted).
int OsFault(OsFileOp op, const char *path);

// Why an operation failed, for OsLastFailure. Inside an OsCall only the
// first failure of the outermost call is kept; under an OsQuiet (cleanup,
// the sweep) none is. Outside both, each failure replaces the last.
void OsNoteFailure(OsFailure failure, int code);
// The system's number (errno, GetLastError) noted with its reason; `making`
// when the file or folder was to be created (a missing name is then its
// folder).
void OsNoteSystemError(int code, bool making);
OsFailure OsPlatformFailureOf(int code, bool making);
extern thread_local int t_os_calls;
extern thread_local int t_os_quiet;
extern thread_local bool t_os_noted;
class OsCall {
 public:
  OsCall() {
    if (t_os_calls++ == 0) t_os_noted = false;
  }
  ~OsCall() { --t_os_calls; }
  OsCall(const OsCall &) = delete;
  OsCall &operator=(const OsCall &) = delete;
};
class OsQuiet {
 public:
  OsQuiet() { ++t_os_quiet; }
  ~OsQuiet() { --t_os_quiet; }
  OsQuiet(const OsQuiet &) = delete;
  OsQuiet &operator=(const OsQuiet &) = delete;
};
// Tell the trace hook, if any, what an operation did (result 0 or -1).
extern OsTraceHook g_os_trace_hook;
void OsTrace(OsFileOp op, const char *path, const void *file, int result);
void OsTraceOpen(const char *path, int mode, const void *file);
void OsTraceWrite(const void *file, const char *path, uint64_t offset, const void *data, size_t n, int result);
void OsTraceReplace(const char *from, const char *to, int writeThrough, int result);
size_t OsFolderLength(const char *path);
void OsRemoveQuietly(const char *path); // no fault hook: cleanup must happen
unsigned long OsProcessId(void);
int OsIsLeadByte(unsigned char c);
int OsIsSeparator(unsigned char c);
int OsPlatformTempFolder(char *out, size_t cap); // with its trailing separator
// The bytes an open file has read ahead for OsFileReadAt (see os_common.cpp).
struct OsReadAhead {
  char *data;      // null: none yet
  uint64_t pos;    // the file position of data[0]
  size_t length;
};
OsReadAhead *OsPlatformReadAhead(OsFile *f);
const char *OsPlatformFilePath(OsFile *f);
// Reads up to n bytes at pos, as many as the file has: no hook, no read-ahead.
int OsPlatformReadAt(OsFile *f, uint64_t pos, void *buf, size_t n, size_t *got);
// Gives the open new file the permission bits of `model` when that exists
// (POSIX; nothing on Windows). -1 when they cannot be set.
int OsPlatformTakeMode(OsFile *f, const char *model);

// The temporary files of OsAtomicBegin. Create: a new file, made exclusively
// (never one that is there), open for writing and held under the lock that
// marks a live temporary file; 0, 1 when the name exists, -1 otherwise.
int OsPlatformCreateTemp(const char *path, OsFile **out);
// Puts the held temporary file `temp` at `target` (over it when `replace`,
// else only when no such file exists), after pushing it to disk when
// `durable` (once: *synced). An OS_ result. The handle is ended (*f null) on
// every result but OS_TARGET_EXISTS; it may be ended before, and *f is then
// null on a second try.
int OsPlatformCommit(OsFile **f, const char *temp, const char *target, bool replace, bool durable, bool *synced);
// Ends the handle (when not null) and removes the file.
void OsPlatformAbort(OsFile *f, const char *temp);
// Removes `path` when no process holds it open under the temporary files'
// lock (nothing when it cannot tell).
void OsPlatformRemoveIfUnheld(const char *path);
// The file a symbolic link at `path` names, through every link on the way
// (malloc'd), or null when `path` is no link (or it cannot be told).
char *OsPlatformFinalPath(const char *path);
// Bytes from the system's random source (never a fixed seed).
void OsPlatformRandom(void *buf, size_t n);

int OsPlatformMessageBox(OsWindow owner, const char *text, const char *caption, unsigned type);
void OsPlatformSetCaption(OsWindow window, const char *text);
void OsPlatformBeep(void);
void OsPlatformSendProgress(ProgressSink sink, unsigned msg, uintptr_t wparam, intptr_t lparam);
void OsPlatformCreateUserKey(const char *subkey);

#ifdef _WIN32
#define OS_SEPARATOR '\\'
#else
#define OS_SEPARATOR '/'
#endif
