/* The shell's process-wide state and its windows' entry points.
 *
 * AppInstance is set first thing in WinMain and MainDlgWnd first thing when
 * the main dialog initialises, both before any job thread exists; afterwards
 * they are only read. JobFailed (0 success, 1 failure) is written by the
 * running job procedure on every path before it posts the job-end message,
 * and read by the main dialog after OpenJobDlg has returned, that is after
 * the message was dispatched: the message queue orders the write before the
 * read, so no lock is needed. */
#pragma once
#include "engine/engine.h"

#include <windows.h>

/* Fields 1001 and 1006: their edit limit and the capacity every read of them
 * takes, with the terminator -- a path as the user gives one. */
enum { FILE_FIELD_CAPACITY = OS_MAX_PATH };

extern HINSTANCE AppInstance;
extern HWND MainDlgWnd;
extern int JobFailed;
/* The file of load mode as Execute prepared it, on the main thread before
 * OpenJobDlg; the restore job reads it after (the job dialog's start orders
 * the write before the read). */
extern BackupFileInfo PreparedFile;

/* The file the restore job loads, and whether exactly (an undo backup): set
 * by the main dialog before OpenJobDlg starts the job thread, only read by
 * the job; the thread's start orders the write before the read. */
struct RestoreTarget {
  char path[260];  /* fields 1001 and 1006 hold as much, with the terminator */
  int exact;
  const struct UndoStep *undoStep;  /* an undo's step (FindUndoStep), or null for a restore */
};
extern RestoreTarget JobRestore;

/* The main dialog (resource 102); the creation parameter is the initial
 * load-file name. */
INT_PTR CALLBACK MainDlgProc(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam);

/* Opens the help file beside the program (F1 in either dialog). */
void OpenHelpFile();

/* The automatic backups dialog (resource IDD_SCHEDULE), over `owner`. */
void OpenScheduleDialog(HWND owner);

/* The job procedures handed to OpenJobDlg: each runs once on the job thread
 * with the job dialog's window, posts the job-end message and ends its
 * thread with exit code 1; the outcome travels in JobFailed. */
void RestoreJobProc(void *jobDialog);
void BackupJobProc(void *jobDialog);
