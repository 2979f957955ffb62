// The parts of the seam that are the same on every platform: the hooks and
// the whole-file helpers built on the primitive file calls.
#include "os_internal.h"

#include <stdlib.h>
#include <string.h>

OsFaultHook g_os_fault_hook;
OsTraceHook g_os_trace_hook;
OsMessageBoxHook g_os_message_box_hook;
OsCaptionHook g_os_caption_hook;
OsBeepHook g_os_beep_hook;
OsProgressHook g_os_progress_hook;
OsRegistryHook g_os_registry_hook;

void OsSetFaultHook(OsFaultHook hook) { g_os_fault_hook = hook; }
void OsSetTraceHook(OsTraceHook hook) { g_os_trace_hook = hook; }
void OsSetMessageBoxHook(OsMessageBoxHook hook) { g_os_message_box_hook = hook; }
void OsSetCaptionHook(OsCaptionHook hook) { g_os_caption_hook = hook; }
void OsSetBeepHook(OsBeepHook hook) { g_os_beep_hook = hook; }
void OsSetProgressHook(OsProgressHook hook) { g_os_progress_hook = hook; }
void OsSetRegistryHook(OsRegistryHook hook) { g_os_registry_hook = hook; }

int OsFault(OsFileOp op, const char *path) {
  return g_os_fault_hook != nullptr && g_os_fault_hook(op, path) != 0;
}

void OsTrace(OsFileOp op, const char *path, const void *file, int result) {
  if (g_os_trace_hook == nullptr) return;
  OsTraceEvent e = {};
  e.op = op;
  e.path = path;
  e.file = file;
  e.result = result == 0 ? 0 : -1;
  g_os_trace_hook(&e);
}

void OsTraceOpen(const char *path, int mode, const void *file) {
  if (g_os_trace_hook == nullptr) return;
  OsTraceEvent e = {};
  e.op = OS_OP_OPEN;
  e.path = path;
  e.file = file;
  e.mode = mode;
  e.result = file != nullptr ? 0 : -1;
  g_os_trace_hook(&e);
}

void OsTraceWrite(const void *file, const char *path, uint64_t offset, const void *data, size_t n, int result) {
  if (g_os_trace_hook == nullptr) return;
  OsTraceEvent e = {};
  e.op = OS_OP_WRITE;
  e.path = path;
  e.file = file;
  e.offset = offset;
  e.data = data;
  e.size = n;
  e.result = result == 0 ? 0 : -1;
  g_os_trace_hook(&e);
}

void OsTraceReplace(const char *from, const char *to, int writeThrough, int result) {
  if (g_os_trace_hook == nullptr) return;
  OsTraceEvent e = {};
  e.op = OS_OP_REPLACE;
  e.path = to;
  e.from = from;
  e.writeThrough = writeThrough;
  e.result = result == 0 ? 0 : -1;
  g_os_trace_hook(&e);
}

void *OsAlloc(size_t n) { return malloc(n == 0 ? 1 : n); }
void OsFree(void *p) { free(p); }

int OsReadWholeFile(const char *path, char **data, size_t *size) {
  *data = nullptr;
  *size = 0;
  OsFile *f = OsFileOpen(path, OS_OPEN_READ);
  if (f == nullptr) return -1;
  int64_t length = 0;
  if (OsFileSize(f, &length) != 0 || length < 0 || (uint64_t)length >= SIZE_MAX / 2) {
    OsFileClose(f);
    return -3;
  }
  char *buf = (char *)OsAlloc((size_t)length + 1);
  if (buf == nullptr) {
    OsFileClose(f);
    return -2;
  }
  size_t got = 0;
  int rc = OsFileRead(f, buf, (size_t)length, &got);
  OsFileClose(f);  // a read-only close has nothing to lose
  if (rc != 0 || got != (size_t)length) {
    OsFree(buf);
    return -3;
  }
  buf[length] = '\0';
  *data = buf;
  *size = (size_t)length;
  return 0;
}

// The thread's scratch file ("" for none): a job's own temporary file.
static thread_local char t_scratch[OS_MAX_PATH + 16];

void OsSetScratchFile(const char *path) {
  t_scratch[0] = '\0';
  if (path != nullptr && strlen(path) < sizeof t_scratch) strcpy(t_scratch, path);
}

int OsIsScratchFile(const char *path) {
  return path != nullptr && t_scratch[0] != '\0' && strcmp(path, t_scratch) == 0 ? 1 : 0;
}

// Writes (pushed to disk when `durable`) and closes; the temporary file is
// removed on any failure.
static int WriteTemp(const char *temp, const void *data, size_t n, bool durable) {
  OsFile *f = OsFileOpen(temp, OS_OPEN_CREATE);
  if (f == nullptr) return -1;
  int ok = OsFileWrite(f, data, n) == 0 && (!durable || OsFileSync(f) == 0);
  if (OsFileClose(f) != 0) ok = 0;
  if (!ok) {
    OsRemoveQuietly(temp);
    return -1;
  }
  return 0;
}

int OsWriteFileAtomic(const char *target, const void *data, size_t n) {
  char temp[OS_MAX_PATH + 16];
  if (OsSiblingTempPath(target, temp, sizeof temp) != 0) return -1;
  if (WriteTemp(temp, data, n, !OsIsScratchFile(target)) != 0) return -1;
  if (OsReplaceFile(temp, target) != 0) {
    OsRemoveQuietly(temp);
    return -1;
  }
  return 0;
}

int OsCopyFileAtomic(const char *source, const char *target) {
  char *data = nullptr;
  size_t size = 0;
  if (OsReadWholeFile(source, &data, &size) != 0) return -1;
  int rc = OsWriteFileAtomic(target, data, size);
  OsFree(data);
  return rc;
}

int OsMessageBox(OsWindow owner, const char *text, const char *caption, unsigned type) {
  if (g_os_message_box_hook != nullptr) return g_os_message_box_hook(owner, text, caption, type);
  return OsPlatformMessageBox(owner, text, caption, type);
}

void OsSetWindowCaption(OsWindow window, const char *text) {
  if (g_os_caption_hook != nullptr) {
    g_os_caption_hook(window, text);
    return;
  }
  OsPlatformSetCaption(window, text);
}

void OsBeep(void) {
  if (g_os_beep_hook != nullptr) {
    g_os_beep_hook();
    return;
  }
  OsPlatformBeep();
}

void OsSendProgress(ProgressSink sink, unsigned msg, uintptr_t wparam, intptr_t lparam) {
  if (g_os_progress_hook != nullptr) {
    g_os_progress_hook(sink, msg, wparam, lparam);
    return;
  }
  if (sink != nullptr) OsPlatformSendProgress(sink, msg, wparam, lparam);
}

void OsCreateUserRegistryKey(const char *subkey) {
  if (g_os_registry_hook != nullptr) {
    g_os_registry_hook(subkey);
    return;
  }
  OsPlatformCreateUserKey(subkey);
}

// Length of the folder part of a path, separator included (0 when none).
// Shift_JIS trail bytes include 0x5C, so on Windows lead bytes are skipped.
size_t OsFolderLength(const char *path) {
  size_t end = 0;
  for (size_t i = 0; path[i] != '\0'; ++i) {
    unsigned char c = (unsigned char)path[i];
    if (OsIsLeadByte(c) && path[i + 1] != '\0') {
      ++i;
      continue;
    }
    if (OsIsSeparator(c)) end = i + 1;
  }
  return end;
}

int OsSiblingTempPath(const char *target, char *out, size_t cap) {
  static unsigned counter;
  size_t folder = OsFolderLength(target);
  char name[48];
  snprintf(name, sizeof name, "~kbk%lx_%u.tmp", (unsigned long)OsProcessId(), ++counter);
  size_t need = folder + strlen(name) + 1;
  if (cap == 0 || need > cap || need > OS_MAX_PATH) {
    if (cap > 0) out[0] = '\0';
    return -1;
  }
  memcpy(out, target, folder);
  strcpy(out + folder, name);
  return 0;
}

int OsTempFilePath(const char *name, char *out, size_t cap) {
  char folder[OS_MAX_PATH + 2];
  if (cap > 0) out[0] = '\0';
  if (OsPlatformTempFolder(folder, sizeof folder) != 0) return -1;
  size_t n = strlen(folder);
  size_t need = n + 1 + strlen(name) + 1;
  if (cap == 0 || need > cap || need > OS_MAX_PATH) return -1;
  snprintf(out, cap, "%s%c%s", folder, OS_SEPARATOR, name);
  return 0;
}
