/* KavelDlg: the launcher's dialog library, as this program calls it. C
 * linkage; on Windows the program binds KavelDlg.dll at run time
 * (launcher/binding.h); tests link a static copy of the stand-in. */
#pragma once

#if defined(_WIN32) && defined(KAVELDLG_BUILD)
#  define KAVELDLGAPI __declspec(dllexport)
#else
#  define KAVELDLGAPI
#endif
/* As KSTDCALL in KStdLib.h: set only when the stand-in is built __stdcall. */
#ifndef KAVELDLGCALL
#  define KAVELDLGCALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A job procedure: runs on the job thread with the job dialog's window and
 * ends that thread itself; it never returns, so it works whichever
 * convention the library calls it in. */
typedef void (KAVELDLGCALL *KavelJobProc)(void *jobDialog);

/* The job dialog's controls and its job-end message. */
enum { KAVEL_JOB_PROGRESS = 1036, KAVEL_JOB_STATUS = 1113, KAVEL_JOB_END = 0x400 + 11 };

/* The file named on the command line into out (260 characters and the
 * terminator), empty when none. */
KAVELDLGAPI int KAVELDLGCALL ExtractFileNameFromCmdLine(const char *cmdLine, char *out);
/* Asks a running launcher to exit: 0 when none runs (any more). */
KAVELDLGAPI int KAVELDLGCALL ExitLauncher(void *owner);
/* The modal job dialog over owner, running proc once on a thread of its own;
 * returns after the job-end message has closed it. */
KAVELDLGAPI int KAVELDLGCALL OpenJobDlg(void *owner, KavelJobProc proc);

#ifdef __cplusplus
}
#endif
