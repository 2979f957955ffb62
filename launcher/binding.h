/* Binding the program to the launcher's KStdLib.dll and KavelDlg.dll at run
 * time (Windows). The rest of the program calls the operations of KStdLib.h
 * and KavelDlg.h by their names; on Windows this module defines those
 * functions and forwards each call to the DLL's export.
 *
 * Call BindLauncher once, first thing in the process, before any operation;
 * on failure show LauncherBindMessage and end (an unbound operation must not
 * be called). BindLauncherIn and UnbindLauncher are for tests.
 *
 * The launcher's maker does not say which compiler, architecture or calling
 * convention its DLLs use, so the binding takes them as they come:
 *  - The DLLs are loaded by full path from the program's own folder (never
 *    from the current directory or the search path), KavelDlg.dll after
 *    KStdLib.dll, each with its own folder first for what it needs itself.
 *  - Each operation is looked up as Name, _Name, Name@N and _Name@N, where N
 *    is the bytes of its arguments (a slot of the stack each): the plain,
 *    the underscored and the two __stdcall decorations Windows compilers
 *    give. A decoration with another N would mean other arguments, so it
 *    does not match.
 *  - On x86 a __cdecl function leaves its arguments for the caller to pop
 *    and a __stdcall one pops them itself, and an undecorated name does not
 *    say which. Every call therefore goes through a small routine that
 *    keeps the stack pointer in its frame register and restores it after
 *    the call, which is right for both (a decorated @N name would imply
 *    __stdcall, but is not needed). Every argument and result is one 32-bit
 *    slot. On x64 there is one convention: the call is a plain call.
 *  - The one call back, the job procedure given to OpenJobDlg, ends its
 *    thread itself and never returns, so it works in either convention. */
#pragma once
#include <stddef.h>

enum {
  LAUNCHER_BOUND = 0,           /* every operation found */
  LAUNCHER_DLL_MISSING = 1,     /* the DLL is not in the program's folder */
  LAUNCHER_DLL_OTHER_ARCH = 2,  /* the DLL is for the other architecture */
  LAUNCHER_NO_OPERATION = 3,    /* the DLL lacks an operation */
  LAUNCHER_DLL_NOT_LOADED = 4   /* the DLL is there but cannot be loaded */
};

struct LauncherBindResult {
  int status;            /* a LAUNCHER_ code */
  const char *dll;       /* the DLL concerned: "KStdLib.dll" or "KavelDlg.dll" */
  const char *operation; /* LAUNCHER_NO_OPERATION: its plain name */
  int dllBits;           /* LAUNCHER_DLL_OTHER_ARCH: 32 or 64, the DLL's */
  unsigned long error;   /* LAUNCHER_DLL_NOT_LOADED: the system's error code */
};

#ifdef _WIN32
/* The names an export of `name` with `argBytes` bytes of arguments may have,
 * in the order they are tried; returns their count (4). Each name holds at
 * most 63 bytes and the terminator. */
int LauncherExportNames(const char *name, int argBytes, char names[4][64]);

/* The text telling the user what failed and what to do, in code page 932,
 * from the string table of the program's own module; terminated within cap. */
void LauncherBindMessage(const LauncherBindResult *result, char *out, size_t cap);

/* Loads both DLLs from the folder of the program's file and resolves every
 * operation: LAUNCHER_BOUND, or the first failure (with *result filled). */
int BindLauncher(LauncherBindResult *result);
/* The same from another folder (a wide path without the trailing '\'). */
int BindLauncherIn(const wchar_t *folder, LauncherBindResult *result);
/* The folder of the program's file name `path` as GetModuleFileNameW gave it
 * (`length` characters, into a buffer of `capacity`), cut in place: 1, or 0
 * when there is none to trust (the call failed, the name may be cut short,
 * or it names no folder but a root). */
int LauncherProgramFolder(wchar_t *path, unsigned long length, unsigned long capacity);
/* Frees the DLLs; every operation is unbound again. */
void UnbindLauncher(void);
#endif
