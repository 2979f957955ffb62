/* KavelDlg: the launcher's dialog library, as this program calls it. C
 * linkage; on Windows the program links KavelDlg.dll through its import library
 * (plain declarations, so a static copy links the same way in tests). */
#pragma once

#if defined(_WIN32) && defined(KAVELDLG_BUILD)
#  define KAVELDLGAPI __declspec(dllexport)
#else
#  define KAVELDLGAPI
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A job procedure: runs on the job thread with the job dialog's window. */
typedef void (*KavelJobProc)(void *jobDialog);

/* The job dialog's controls and its job-end message. */
enum { KAVEL_JOB_PROGRESS = 1036, KAVEL_JOB_STATUS = 1113, KAVEL_JOB_END = 0x400 + 11 };

/* The file named on the command line into out (260 characters and the
 * terminator), empty when none. */
KAVELDLGAPI int ExtractFileNameFromCmdLine(const char *cmdLine, char *out);
/* Asks a running launcher to exit: 0 when none runs (any more). */
KAVELDLGAPI int ExitLauncher(void *owner);
/* The modal job dialog over owner, running proc once on a thread of its own;
 * returns after the job-end message has closed it. */
KAVELDLGAPI int OpenJobDlg(void *owner, KavelJobProc proc);

#ifdef __cplusplus
}
#endif
