/* The operating-system seam: the few calls the store, the engine and the
 * converters need, with a Win32 implementation (os_win32.cpp) and a POSIX one
 * (os_posix.cpp). Nothing above this layer includes <windows.h>.
 *
 * Files: every file operation of the product goes through the OsFile calls
 * below, so that one fault hook (OsSetFaultHook) can make any of them fail.
 * Results: 0 is success, -1 failure, unless a function says otherwise.
 * Paths are byte strings in the ANSI code page (932), NUL-terminated, of any
 * length the file system takes: the Win32 build passes them to the wide
 * calls, with the "\\?\" prefix once they are too long for the ANSI ones.
 *
 * User interface: message boxes, the window caption, the beep, the progress
 * sink and the launcher's registry key each have a hook. With no hook set the
 * Win32 build does the real thing; the POSIX build records nothing and
 * answers message boxes with their default button (OK, or No for Yes/No). */
#pragma once
#include <stddef.h>
#include <stdint.h>

typedef void *OsWindow;    /* HWND on Windows */
typedef void *OsInstance;  /* HINSTANCE on Windows */
typedef void *ProgressSink; /* the job dialog's progress bar (HWND) */

/* ---- Windows values used by the product, the same on every platform ---- */
enum {
  OS_MB_OK = 0x0, OS_MB_YESNO = 0x4,
  OS_MB_ICONERROR = 0x10, OS_MB_ICONQUESTION = 0x20, OS_MB_ICONEXCLAMATION = 0x30,
  OS_MB_ICONINFORMATION = 0x40, OS_MB_DEFBUTTON2 = 0x100,
  OS_IDOK = 1, OS_IDCANCEL = 2, OS_IDYES = 6, OS_IDNO = 7
};
enum {
  OS_PBM_SETRANGE = 1025, OS_PBM_SETPOS = 1026, OS_PBM_DELTAPOS = 1027,
  OS_PBM_SETSTEP = 1028, OS_PBM_STEPIT = 1029
};
enum {
  OS_MAX_PATH = 260,      /* a path the user gives, with its NUL */
  OS_TEMP_NAME_MAX = 34,  /* a temporary name of OsSiblingTempPath, with its NUL */
  /* a sibling temporary of any path shorter than OS_MAX_PATH */
  OS_TEMP_PATH_MAX = OS_MAX_PATH + OS_TEMP_NAME_MAX
};

/* ---- Files ---- */
typedef enum OsFileOp {
  OS_OP_OPEN, OS_OP_READ, OS_OP_WRITE, OS_OP_FLUSH, OS_OP_CLOSE,
  OS_OP_REPLACE, OS_OP_DELETE, OS_OP_COPY, OS_OP_MAKE_FOLDER,
  OS_OP_SYNC_FOLDER, /* a folder's entries pushed to disk (POSIX) */
  OS_OP_LIST_FOLDER  /* a folder's entries listed (traced only: the fault hook never sees it) */
} OsFileOp;

/* Why a file operation failed, as the user is told it. */
typedef enum OsFailure {
  OS_FAILURE_NONE = 0,
  OS_FAILURE_OTHER = 1,     /* any other reason: the system's number says which */
  OS_FAILURE_NO_FOLDER = 2, /* the folder (or a folder on the way) does not exist */
  OS_FAILURE_NO_FILE = 3,   /* the file does not exist (a file read, moved or deleted) */
  OS_FAILURE_ACCESS = 4,    /* access denied: a read-only file, another file or folder of that name, no permission */
  OS_FAILURE_IN_USE = 5,    /* another program holds the file (sharing or lock violation) */
  OS_FAILURE_BAD_NAME = 6,  /* a name or path the system does not allow, or too long a one */
  OS_FAILURE_DISK_FULL = 7  /* no space left, or the disk quota is used up */
} OsFailure;

/* The last failure of a file operation on the calling thread, and the
 * system's own number for it in *systemCode (may be null): errno on POSIX,
 * GetLastError() on Windows; 0 when the seam itself refused (a read-only
 * target is ERROR_ACCESS_DENIED / EACCES, though) or the fault hook did.
 * - Set by every file operation that reports a failure: the OsFile calls,
 *   OsReadWholeFile, OsDeleteFile, OsSetNormalAttributes, OsSetAttributes,
 *   OsMakeFolder, OsListFolder, the replaces and the atomic calls. The
 *   queries (OsFileExists, OsIsFolder, OsGetAttributes, OsFileIsAt) and the
 *   path builders set nothing.
 * - It is the first failure of the call the caller made: what that call did
 *   after it (its cleanup, such as removing its temporary file, or the sweep
 *   of dead temporary files) never overwrites it. A failed OsAtomicWrite is
 *   given again by the commit that then fails.
 * - OsAtomicBegin (and so every OsWriteFileAtomic and OsCopyFileAtomic*)
 *   clears it at its start; OsAtomicAbort never changes it. Success does not
 *   clear it otherwise: read it at once after the call that failed, and
 *   clear it before a sequence (an engine call) that may fail for another
 *   reason (no memory), which then reads OS_FAILURE_NONE. */
OsFailure OsLastFailure(int *systemCode);
void OsClearLastFailure(void);

/* A fault hook returns non-zero to make the operation fail as if the system
 * had refused it (a failed close still releases the handle). The value is
 * the reason OsLastFailure then gives when it is an OsFailure (1 is
 * OS_FAILURE_OTHER), else OS_FAILURE_OTHER; its system number is 0. Null:
 * none. */
typedef int (*OsFaultHook)(OsFileOp op, const char *path);
void OsSetFaultHook(OsFaultHook hook);

/* A trace hook sees, after it ran, every file operation but the reads (a
 * folder's listing included, for counting): what a test needs to replay on
 * a model of the disk which states a power cut could leave. Pointers are valid during the call only. Null: none. */
typedef struct OsTraceEvent {
  OsFileOp op;
  const char *path;  /* the file or folder; a replace's target */
  const char *from;  /* REPLACE: the file put in place of `path`; else null */
  const void *file;  /* OPEN (when done), WRITE, FLUSH, CLOSE: the handle */
  int mode;          /* OPEN: the OS_OPEN_ mode */
  int writeThrough;  /* REPLACE: on disk before the call returned (Windows) */
  uint64_t offset;   /* WRITE: the file position of the first byte */
  const void *data;  /* WRITE: the bytes */
  size_t size;
  int result;        /* 0 done, -1 failed or refused by the fault hook */
} OsTraceEvent;
typedef void (*OsTraceHook)(const OsTraceEvent *event);
void OsSetTraceHook(OsTraceHook hook);

typedef struct OsFile OsFile;
enum {
  OS_OPEN_READ = 0,           /* existing file, shared for reading */
  OS_OPEN_READ_EXCLUSIVE = 1, /* existing file, no sharing while open */
  OS_OPEN_CREATE = 2          /* new or emptied file for writing, not shared */
};
/* Null on failure. The caller closes what it opened, on every path. */
OsFile *OsFileOpen(const char *path, int mode);
int OsFileSize(OsFile *f, int64_t *size);
/* Reads up to n bytes at the current position (or at pos); *got receives the
 * count. A read that ends early at the end of the file is not a failure.
 * OsFileReadAt reads small pieces ahead: a run of them at rising positions
 * costs one system read per 64 KB, each still one read for the fault hook;
 * the file position after it is undefined. */
int OsFileRead(OsFile *f, void *buf, size_t n, size_t *got);
int OsFileReadAt(OsFile *f, uint64_t pos, void *buf, size_t n, size_t *got);
/* Writes all n bytes or fails. */
int OsFileWrite(OsFile *f, const void *buf, size_t n);
/* Pushes written data to the disk. */
int OsFileSync(OsFile *f);
/* Closes the handle (always released); -1 when the close reported an error. */
int OsFileClose(OsFile *f);

/* Reads a whole file into a heap block from OsAlloc (freed with OsFree), with
 * a NUL after the last byte. An OS_READ_ outcome. */
enum { OS_READ_WHOLE = 0, OS_READ_NO_OPEN = -1, OS_READ_NO_MEMORY = -2, OS_READ_SHORT = -3 /* short or failed read */ };
int OsReadWholeFile(const char *path, char **data, size_t *size);
void *OsAlloc(size_t n);
void OsFree(void *p);

/* 1 when the path names an existing file or folder (its attributes can be
 * read), else 0. */
int OsFileExists(const char *path);
/* 1 when the file is read-only: the read-only attribute (Windows), no write
 * permission for its owner (POSIX); a replace refuses such a target. */
int OsIsReadOnly(const char *path);
int OsDeleteFile(const char *path);
/* Clears read-only, hidden and system (Windows); makes the file writable
 * for its owner (POSIX). */
int OsSetNormalAttributes(const char *path);
/* 1 when the path names an existing folder, else 0. */
int OsIsFolder(const char *path);
/* Creates the folder (its parent must exist): 0 when it was made or already
 * is a folder, -1 otherwise. */
int OsMakeFolder(const char *path);
/* Calls `each` with the name of every file (not folder; on POSIX, no FIFO,
 * socket or device either) directly in
 * `folder`, "." and ".." left out, in no particular order. 0; -1 when the
 * folder cannot be read. */
typedef void (*OsFolderEntry)(const char *name, void *context);
int OsListFolder(const char *folder, OsFolderEntry each, void *context);
/* `folder`, the platform's separator ("\\" on Windows, "/" elsewhere) and
 * `name` into out. No separator is added after an empty folder or one that
 * ends in a separator (on Windows "\\" or "/", the second byte of a
 * double-byte character never counting as one). 0, or -1 when out is null or
 * the path does not fit in cap bytes (out is then empty). */
int OsJoinPath(const char *folder, const char *name, char *out, size_t cap);

/* How far a write in one step goes. OS_DURABLE: the new bytes and the
 * replace are pushed to disk before it returns, as for every file the user
 * keeps. OS_SCRATCH: neither is, for a temporary file of the caller's own.
 * Either way the target is replaced in one step. */
typedef enum OsDurability { OS_DURABLE = 0, OS_SCRATCH = 1 } OsDurability;

/* What a replace did: callers must tell the second from the first, since
 * after it the old file is gone from its name. */
enum {
  OS_REPLACED = 0,             /* the new file is in place (and on disk, when durable) */
  OS_NOT_REPLACED = -1,        /* nothing changed: the old file (if any) is whole and in place */
  OS_TARGET_EXISTS = -2,       /* OsAtomicCommitNew: a file of that name exists; nothing changed */
  OS_REPLACED_NOT_DURABLE = 1  /* the new file is in place, but its folder could not be pushed to
                                  disk: a power cut could still bring the old one back */
};

/* Replaces `to` by `from` in one step (MoveFileEx with replace-existing and
 * write-through; on POSIX rename, then the folder pushed to disk, which the
 * fault hook sees as an OS_OP_SYNC_FOLDER of the folder's path, "dir/" or
 * "."). A read-only `to` is refused. On POSIX `from` first takes the
 * permission bits of an existing `to`. OS_REPLACED, OS_NOT_REPLACED or
 * OS_REPLACED_NOT_DURABLE. */
int OsReplaceFile(const char *from, const char *to);

/* A fresh temporary name in the folder of `target` (so that a replace never
 * crosses a volume): "~kbk", this process's id in hex, "_", 16 random hex
 * digits, ".tmp": a name no other process, on this machine or another, picks.
 * -1 when it does not fit in `cap` bytes (OS_TEMP_PATH_MAX suffices for any
 * target shorter than OS_MAX_PATH).
 * Before it names one, it sweeps that folder: it removes the files of this
 * naming (and of the older "~kbk<id>_<decimal>.tmp") that are certainly dead
 * -- no process holds the lock every live temporary file is held under, and
 * no process of that id runs here. Nothing else is touched, and a failed
 * removal is not reported. */
int OsSiblingTempPath(const char *target, char *out, size_t cap);
/* 1 when `name` (a file name without folder) is exactly one of the names
 * OsSiblingTempPath makes (or made before), with *pid set to the id in it;
 * else 0. */
int OsParseTempName(const char *name, unsigned long *pid);
/* 1 when a process with this id exists (or may: when the system does not
 * say, it counts as existing), 0 when there is none. */
int OsProcessExists(unsigned long pid);
/* The user's temporary folder as the system reports it, followed by a
 * separator and `name`. -1 when the folder is unknown or the whole path does
 * not fit in `cap` bytes (out is then empty). */
int OsTempFilePath(const char *name, char *out, size_t cap);
/* A fresh temporary name in the user's temporary folder, as OsSiblingTempPath
 * makes them: no other process or call gets it, so two programs converting
 * at once never share a file. -1 as OsTempFilePath. */
int OsFreshTempFilePath(char *out, size_t cap);
#ifdef __cplusplus
/* A fresh name in the user's temporary folder (OsFreshTempFilePath), held
 * for one scope: the file, if one was made there, is removed when the record
 * goes. */
class TempFile {
 public:
  TempFile() : ok_(OsFreshTempFilePath(path_, sizeof path_) == 0) {
    if (!ok_) path_[0] = '\0';
  }
  ~TempFile() {
    if (ok_ && OsFileExists(path_)) OsDeleteFile(path_);
  }
  TempFile(const TempFile &) = delete;
  TempFile &operator=(const TempFile &) = delete;
  bool ok() const { return ok_; }
  const char *path() const { return path_; }

 private:
  char path_[OS_TEMP_PATH_MAX];
  bool ok_;
};
#endif

/* Writes `data` to a sibling temporary file, pushes it to disk and replaces
 * `target` with it. The temporary file has the permission bits of an
 * existing `target` (POSIX) before any byte is written. No temporary file
 * remains. OS_REPLACED, OS_NOT_REPLACED (target unchanged) or
 * OS_REPLACED_NOT_DURABLE (target is the new file). */
int OsWriteFileAtomic(const char *target, const void *data, size_t n);
/* The same with the bytes of the file `source` (read in pieces). */
int OsCopyFileAtomic(const char *source, const char *target);
/* The same, but `target` must not exist yet: OS_TARGET_EXISTS when it does
 * (it is left as it is). */
int OsCopyFileAtomicNew(const char *source, const char *target);

/* The same written in pieces, for a file that is made as it is written.
 * OsAtomicBegin creates the sibling temporary file exclusively (null on
 * failure, nothing left behind) and holds it -- one handle, under a lock the
 * sweep respects -- until it is put in place: it is never reopened by name,
 * and a commit that finds it gone or replaced fails. OsAtomicWrite adds
 * bytes; OsAtomicCommit pushes them to disk (for OS_DURABLE) and replaces
 * `target` with the file: OS_REPLACED, OS_NOT_REPLACED or
 * OS_REPLACED_NOT_DURABLE. OsAtomicCommitNew puts it under `name` instead (a
 * path in the same folder), never over another file: OS_TARGET_EXISTS keeps
 * the handle for another try (or OsAtomicAbort). OsAtomicAbort closes and
 * removes it. Commits (but for OS_TARGET_EXISTS) and Abort end the handle;
 * a failed write makes the commit fail. A `target` that is a symbolic link
 * (POSIX) is followed: the file it names is replaced, and the link stays. */
typedef struct OsAtomicFile OsAtomicFile;
OsAtomicFile *OsAtomicBegin(const char *target, OsDurability durability);
int OsAtomicWrite(OsAtomicFile *f, const void *data, size_t n);
int OsAtomicCommit(OsAtomicFile *f);
int OsAtomicCommitNew(OsAtomicFile *f, const char *name);
void OsAtomicAbort(OsAtomicFile *f);

/* A file's attributes (Windows) or mode bits (POSIX), to be put back with
 * OsSetAttributes after OsSetNormalAttributes. 0 or -1. */
int OsGetAttributes(const char *path, uint32_t *attributes);
int OsSetAttributes(const char *path, uint32_t attributes);
/* 1 when `path` still names the file `f` has open (not another one put in
 * its place, nor none), else 0. */
int OsFileIsAt(OsFile *f, const char *path);

/* ---- Strings, message boxes, windows ---- */
/* The program's own module (GetModuleHandle(NULL)). */
OsInstance OsProgramInstance(void);
/* Loads string `id` of the module's string table into buf (cut to cap-1
 * bytes, always terminated when cap > 0); returns the byte count, 0 when
 * absent. The POSIX build serves the program's table compiled in. */
int OsLoadString(OsInstance inst, unsigned id, char *buf, int cap);

typedef int (*OsMessageBoxHook)(OsWindow owner, const char *text,
                                const char *caption, unsigned type);
void OsSetMessageBoxHook(OsMessageBoxHook hook);
/* Shows a message box and returns the button pressed (OS_IDOK ...). */
int OsMessageBox(OsWindow owner, const char *text, const char *caption, unsigned type);

typedef void (*OsCaptionHook)(OsWindow window, const char *text);
void OsSetCaptionHook(OsCaptionHook hook);
void OsSetWindowCaption(OsWindow window, const char *text);

typedef void (*OsBeepHook)(void);
void OsSetBeepHook(OsBeepHook hook);
void OsBeep(void); /* the simple beep, MessageBeep(0xFFFFFFFF) */

/* ---- Progress sink ---- */
typedef void (*OsProgressHook)(ProgressSink sink, unsigned msg, uintptr_t wparam, intptr_t lparam);
void OsSetProgressHook(OsProgressHook hook);
/* SendMessage to the progress bar; nothing when sink is null and no hook. */
void OsSendProgress(ProgressSink sink, unsigned msg, uintptr_t wparam, intptr_t lparam);
/* An advance of `steps` as the job dialog's bar (step 1) takes it: one step
 * as PBM_STEPIT, more as PBM_DELTAPOS with the count. */
void OsAdvanceProgress(ProgressSink sink, int steps);

/* ---- Registry ---- */
typedef void (*OsRegistryHook)(const char *subkey);
void OsSetRegistryHook(OsRegistryHook hook);
/* Creates (or opens) HKEY_CURRENT_USER\subkey and closes it at once; the
 * outcome is not reported. */
void OsCreateUserRegistryKey(const char *subkey);
