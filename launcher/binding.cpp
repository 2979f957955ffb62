// The run-time binding to the launcher's DLLs (see binding.h for the rules).
#include "launcher/binding.h"

#include "launcher/KStdLib.h"
#include "launcher/KavelDlg.h"
#include "res/resource.h"

#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <type_traits>

namespace {

enum Dll { KSTDLIB = 0, KAVELDLG = 1, DLL_COUNT = 2 };
const char *const kDllNames[DLL_COUNT] = {"KStdLib.dll", "KavelDlg.dll"};
const wchar_t *const kDllFiles[DLL_COUNT] = {L"KStdLib.dll", L"KavelDlg.dll"};

// Every operation the program calls: its DLL, its name, its argument count.
#define KBK_LAUNCHER_OPERATIONS(X)           \
  X(KSTDLIB, DllVersion, 3)                  \
  X(KSTDLIB, GetOpDWORD, 1)                  \
  X(KSTDLIB, SetOpDWORD, 2)                  \
  X(KSTDLIB, GetOpStr, 3)                    \
  X(KSTDLIB, ErrorMsg, 4)                    \
  X(KSTDLIB, OpenFileCommDlg, 7)             \
  X(KSTDLIB, KBILoad, 2)                     \
  X(KSTDLIB, KBICreate, 1)                   \
  X(KSTDLIB, KBIRelease, 1)                  \
  X(KSTDLIB, KBIGetCount, 1)                 \
  X(KSTDLIB, KBIFind, 4)                     \
  X(KSTDLIB, KBIGet, 6)                      \
  X(KSTDLIB, KBISet, 6)                      \
  X(KSTDLIB, KBIIsExistence, 3)              \
  X(KSTDLIB, KBLLoad, 1)                     \
  X(KSTDLIB, KBLCreate, 1)                   \
  X(KSTDLIB, KBLRelease, 1)                  \
  X(KSTDLIB, KBLGetNewLogID, 2)              \
  X(KAVELDLG, ExtractFileNameFromCmdLine, 2) \
  X(KAVELDLG, ExitLauncher, 1)               \
  X(KAVELDLG, OpenJobDlg, 2)

enum Operation {
#define KBK_OP_ID(dll, name, args) OP_##name,
  KBK_LAUNCHER_OPERATIONS(KBK_OP_ID)
#undef KBK_OP_ID
  OP_COUNT
};

struct OperationInfo {
  Dll dll;
  const char *name;
  int args;
};

const OperationInfo kOperations[OP_COUNT] = {
#define KBK_OP_INFO(dll, name, args) {dll, #name, args},
    KBK_LAUNCHER_OPERATIONS(KBK_OP_INFO)
#undef KBK_OP_INFO
};

const int kMaxArgs = 7;

HMODULE g_modules[DLL_COUNT];
const void *g_entry[OP_COUNT];

#if defined(__i386__)
// uintptr_t CallRestoringStack(fn, args, count): pushes args[count-1] ...
// args[0], calls fn, and puts the stack pointer back from the frame
// register, whether fn popped its arguments (__stdcall) or not (__cdecl).
// ebp, ebx, esi and edi are kept by callees in both conventions.
extern "C" uintptr_t KbkCallRestoringStack(const void *fn, const uintptr_t *args, int count);
asm(".text\n"
    ".globl _KbkCallRestoringStack\n"
    "_KbkCallRestoringStack:\n"
    "  pushl %ebp\n"
    "  movl %esp, %ebp\n"
    "  movl 16(%ebp), %ecx\n"
    "  movl 12(%ebp), %edx\n"
    "1:\n"
    "  testl %ecx, %ecx\n"
    "  jz 2f\n"
    "  decl %ecx\n"
    "  pushl (%edx,%ecx,4)\n"
    "  jmp 1b\n"
    "2:\n"
    "  call *8(%ebp)\n"
    "  movl %ebp, %esp\n"
    "  popl %ebp\n"
    "  ret\n");

uintptr_t CallEntry(const void *fn, const uintptr_t *a, int n) { return KbkCallRestoringStack(fn, a, n); }
#elif defined(__x86_64__)
// One convention: a plain call. Each argument travels in a full slot; the
// callee reads the low 32 bits of an int.
uintptr_t CallEntry(const void *fn, const uintptr_t *a, int n) {
  typedef uintptr_t U;
  switch (n) {
    case 1: return ((U(*)(U))fn)(a[0]);
    case 2: return ((U(*)(U, U))fn)(a[0], a[1]);
    case 3: return ((U(*)(U, U, U))fn)(a[0], a[1], a[2]);
    case 4: return ((U(*)(U, U, U, U))fn)(a[0], a[1], a[2], a[3]);
    case 5: return ((U(*)(U, U, U, U, U))fn)(a[0], a[1], a[2], a[3], a[4]);
    case 6: return ((U(*)(U, U, U, U, U, U))fn)(a[0], a[1], a[2], a[3], a[4], a[5]);
    case 7: return ((U(*)(U, U, U, U, U, U, U))fn)(a[0], a[1], a[2], a[3], a[4], a[5], a[6]);
  }
  return 0;
}
#else
#error "the launcher binding knows x86 and x64 only"
#endif

template <class T> uintptr_t Slot(T v) {
  if constexpr (std::is_pointer_v<T>)
    return (uintptr_t)v;  // data or a function
  else
    return (uintptr_t)(intptr_t)v;
}

template <class... T> uintptr_t Call(Operation op, T... args) {
  static_assert(sizeof...(T) <= kMaxArgs, "too many arguments");
  uintptr_t slots[] = {Slot(args)..., 0};
  const void *fn = g_entry[op];
  if (fn == nullptr) {
    // A call before the binding (or after a failed one) is a fault of the
    // program's start-up: end at once rather than jump to nowhere.
    FatalAppExitA(0, "KBackup: a launcher operation was called before the launcher's DLLs were bound");
  }
  return CallEntry(fn, slots, (int)sizeof...(T));
}

// The DLL's machine from its PE header: 32 (x86), 64 (x64), or 0 when it
// cannot be read or is another machine.
int DllBits(const wchar_t *path) {
  HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return 0;
  unsigned char head[4096];
  DWORD got = 0;
  BOOL ok = ReadFile(f, head, sizeof head, &got, nullptr);
  CloseHandle(f);
  if (!ok || got < 64 || head[0] != 'M' || head[1] != 'Z') return 0;
  uint32_t pe;
  memcpy(&pe, head + 60, 4);
  if (pe > got - 24 || memcmp(head + pe, "PE\0\0", 4) != 0) return 0;
  uint16_t machine = (uint16_t)(head[pe + 4] | head[pe + 5] << 8);
  if (machine == IMAGE_FILE_MACHINE_I386) return 32;
  if (machine == IMAGE_FILE_MACHINE_AMD64) return 64;
  return 0;
}

const int kOwnBits = (int)sizeof(void *) * 8;

int Fail(LauncherBindResult *r, int status, Dll dll) {
  r->status = status;
  r->dll = kDllNames[dll];
  UnbindLauncher();
  return status;
}

int LoadDll(const wchar_t *folder, Dll dll, LauncherBindResult *r) {
  std::wstring file = std::wstring(folder) + L"\\" + kDllFiles[dll];
  const wchar_t *path = file.c_str();
  if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) return Fail(r, LAUNCHER_DLL_MISSING, dll);
  int bits = DllBits(path);
  if (bits != 0 && bits != kOwnBits) {
    r->dllBits = bits;
    return Fail(r, LAUNCHER_DLL_OTHER_ARCH, dll);
  }
  // By full path; what the DLL needs itself is looked for in its folder first.
  g_modules[dll] = LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (g_modules[dll] == nullptr) {
    // ERROR_BAD_EXE_FORMAT comes for any file that is no library of ours; the
    // other architecture was told by the header above.
    r->error = GetLastError();
    return Fail(r, LAUNCHER_DLL_NOT_LOADED, dll);
  }
  return LAUNCHER_BOUND;
}

}  // namespace

int LauncherExportNames(const char *name, int argBytes, char names[4][64]) {
  snprintf(names[0], 64, "%s", name);
  snprintf(names[1], 64, "_%s", name);
  snprintf(names[2], 64, "%s@%d", name, argBytes);
  snprintf(names[3], 64, "_%s@%d", name, argBytes);
  return 4;
}

int BindLauncherIn(const wchar_t *folder, LauncherBindResult *r) {
  memset(r, 0, sizeof *r);
  UnbindLauncher();
  // The current directory never takes part in finding the DLLs' own needs.
  SetDllDirectoryW(L"");
  for (int d = 0; d < DLL_COUNT; ++d)
    if (LoadDll(folder, (Dll)d, r) != LAUNCHER_BOUND) return r->status;
  for (int op = 0; op < OP_COUNT; ++op) {
    const OperationInfo &info = kOperations[op];
    char names[4][64];
    int count = LauncherExportNames(info.name, info.args * (int)sizeof(void *), names);
    for (int i = 0; i < count && g_entry[op] == nullptr; ++i)
      g_entry[op] = (const void *)GetProcAddress(g_modules[info.dll], names[i]);
    if (g_entry[op] == nullptr) {
      r->operation = info.name;
      return Fail(r, LAUNCHER_NO_OPERATION, info.dll);
    }
  }
  r->status = LAUNCHER_BOUND;
  return LAUNCHER_BOUND;
}

int LauncherProgramFolder(wchar_t *path, unsigned long length, unsigned long capacity) {
  // 0 is a failure, and a name that fills the buffer may have been cut.
  if (path == nullptr || length == 0 || length >= capacity) return 0;
  path[length] = L'\0';
  wchar_t *slash = wcsrchr(path, L'\\');
  // No folder in it, or the root's: "\\KStdLib.dll" names some other file.
  if (slash == nullptr || slash == path) return 0;
  *slash = L'\0';
  return 1;
}

int BindLauncher(LauncherBindResult *r) {
  wchar_t folder[32768];
  DWORD n = GetModuleFileNameW(nullptr, folder, 32768);
  if (!LauncherProgramFolder(folder, n, 32768)) {
    // Without the program's own folder the DLLs cannot be looked for where
    // they must be: as if they were missing (text 13).
    memset(r, 0, sizeof *r);
    return Fail(r, LAUNCHER_DLL_MISSING, KSTDLIB);
  }
  return BindLauncherIn(folder, r);
}

void UnbindLauncher(void) {
  for (const void *&entry : g_entry) entry = nullptr;
  for (HMODULE &m : g_modules) {
    if (m != nullptr) FreeLibrary(m);
    m = nullptr;
  }
}

void LauncherBindMessage(const LauncherBindResult *r, char *out, size_t cap) {
  if (cap == 0) return;
  out[0] = '\0';
  static const UINT ids[] = {0, IDS_DLL_MISSING, IDS_DLL_OTHER_ARCH, IDS_DLL_NO_OPERATION, IDS_DLL_NOT_LOADED};
  if (r->status <= LAUNCHER_BOUND || r->status > LAUNCHER_DLL_NOT_LOADED) return;
  char format[512];
  if (LoadStringA(GetModuleHandleA(nullptr), ids[r->status], format, (int)sizeof format) <= 0) {
    snprintf(out, cap, "%s: %s", r->dll, r->operation != nullptr ? r->operation : "");
    return;
  }
  const char *ownBuild = kOwnBits == 32 ? "x86" : "x64";
  const char *otherBuild = kOwnBits == 32 ? "x64" : "x86";
  switch (r->status) {
    case LAUNCHER_DLL_MISSING: snprintf(out, cap, format, r->dll); break;
    case LAUNCHER_DLL_OTHER_ARCH:
      snprintf(out, cap, format, r->dll, r->dllBits == 32 ? "32" : "64", ownBuild, otherBuild);
      break;
    case LAUNCHER_NO_OPERATION: snprintf(out, cap, format, r->dll, r->operation); break;
    case LAUNCHER_DLL_NOT_LOADED: snprintf(out, cap, format, r->dll, r->error); break;
  }
}

// ---- The operations, as the program calls them ----

extern "C" {

void DllVersion(int *btn, int *op, int *other) { Call(OP_DllVersion, btn, op, other); }
uint32_t GetOpDWORD(const char *name) { return (uint32_t)Call(OP_GetOpDWORD, name); }
int SetOpDWORD(const char *name, uint32_t value) { return (int)Call(OP_SetOpDWORD, name, value); }
int GetOpStr(const char *name, char *buf, int size) { return (int)Call(OP_GetOpStr, name, buf, size); }
int ErrorMsg(void *instance, void *owner, int id, const char *caption) {
  return (int)Call(OP_ErrorMsg, instance, owner, id, caption);
}
int OpenFileCommDlg(void *instance, void *owner, int mode, const char *filter, const char *initial,
                    const char *empty, char *out) {
  return (int)Call(OP_OpenFileCommDlg, instance, owner, mode, filter, initial, empty, out);
}
KBISET KBILoad(int zero, int read) { return (KBISET)Call(OP_KBILoad, zero, read); }
KBISET KBICreate(int zero) { return (KBISET)Call(OP_KBICreate, zero); }
int KBIRelease(KBISET set) { return (int)Call(OP_KBIRelease, set); }
int KBIGetCount(KBISET set) { return (int)Call(OP_KBIGetCount, set); }
int KBIFind(KBISET set, int index, int *group, int *item) { return (int)Call(OP_KBIFind, set, index, group, item); }
int KBIGet(KBISET set, int group, int item, int field, void *buf, int *size) {
  return (int)Call(OP_KBIGet, set, group, item, field, buf, size);
}
int KBISet(KBISET set, int group, int item, int field, const void *data, int size) {
  return (int)Call(OP_KBISet, set, group, item, field, data, size);
}
int KBIIsExistence(KBISET set, int group, int item) { return (int)Call(OP_KBIIsExistence, set, group, item); }
KBLLIST KBLLoad(int zero) { return (KBLLIST)Call(OP_KBLLoad, zero); }
KBLLIST KBLCreate(int zero) { return (KBLLIST)Call(OP_KBLCreate, zero); }
int KBLRelease(KBLLIST list) { return (int)Call(OP_KBLRelease, list); }
uint32_t KBLGetNewLogID(KBLLIST list, int minusOne) { return (uint32_t)Call(OP_KBLGetNewLogID, list, minusOne); }

int ExtractFileNameFromCmdLine(const char *cmdLine, char *out) {
  return (int)Call(OP_ExtractFileNameFromCmdLine, cmdLine, out);
}
int ExitLauncher(void *owner) { return (int)Call(OP_ExitLauncher, owner); }
int OpenJobDlg(void *owner, KavelJobProc proc) { return (int)Call(OP_OpenJobDlg, owner, proc); }

}  // extern "C"
