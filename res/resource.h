/* Resource and control ids of KBackup.exe, shared by the resource script and
 * the shell. */
#pragma once

#define IDD_MAIN 102
#define IDI_APP 103
#define IDI_APP_ALT 104

#define IDC_LOAD_MODE 1000
#define IDC_LOAD_FILE 1001
#define IDC_LOAD_BROWSE 1002
#define IDC_LOAD_TITLE 1003
#define IDC_SAVE_MODE 1005
#define IDC_SAVE_FILE 1006
#define IDC_SAVE_BROWSE 1007
#define IDC_SAVE_TITLE 1008
#define IDC_CONTENT_BUTTONS 1009
#define IDC_CONTENT_SETTINGS 1010
#define IDC_CONTENT_FRAME 1012

#define IDS_BAD_VERSION 1
#define IDS_FILTER 2
#define IDS_NOT_SAVED 3
#define IDS_NOT_READ 4
#define IDS_NO_CONTENT 5
#define IDS_CONVERT 6
#define IDS_TOO_NEW 7
#define IDS_BACKUP_DONE 8
#define IDS_RESTORE_DONE 9
#define IDS_EXIT_LAUNCHER 10
/* The launcher's DLLs cannot be used (shown before anything else). */
#define IDS_DLL_MISSING 13
#define IDS_DLL_OTHER_ARCH 14
#define IDS_DLL_NO_OPERATION 15
#define IDS_DLL_NOT_LOADED 16
#define IDS_UNDO_FAILED 12
#define IDS_BUTTONS_SKIPPED 17
#define IDS_SETTINGS_SKIPPED 18
#define IDS_NOTHING_RESTORED 19
#define IDS_NOTHING_TO_LOAD 20
#define IDS_NO_NEW_SET 21
#define IDS_SETTINGS_LOADED 22
#define IDS_NOT_CONVERTED 23
#define IDS_BACKUP 30597

/* The window menu's two commands, below a separator; multiples of 16, as the
 * window menu wants them (it uses the low four bits itself). */
#define IDM_UNDO_RESTORE 0x0100
#define IDM_SCHEDULE 0x0110

/* The automatic backups dialog. */
#define IDD_SCHEDULE 105
#define IDC_SCHED_DAILY 1201
#define IDC_SCHED_LOGON 1202
#define IDC_SCHED_OFF 1203
#define IDC_SCHED_HOUR 1204
#define IDC_SCHED_MINUTE 1205
#define IDC_SCHED_FOLDER 1206
#define IDC_SCHED_BROWSE 1207
#define IDC_SCHED_KEEP 1208
#define IDC_SCHED_BUTTONS 1209
#define IDC_SCHED_SETTINGS 1210
#define IDC_SCHED_STATUS 1211

/* The window menu's texts, the undo command's and the automatic backups'. */
#define IDS_MENU_UNDO 24
#define IDS_MENU_SCHEDULE 25
#define IDS_UNDO_ASK 26
#define IDS_UNDO_NONE 27
#define IDS_SCHED_REGISTERED 28
#define IDS_SCHED_DAILY_AT 29
#define IDS_SCHED_AT_LOGON 30
#define IDS_SCHED_REMOVED 31
#define IDS_SCHED_TAKEN 32
#define IDS_SCHED_NONE 33
#define IDS_SCHED_DENIED 34
#define IDS_SCHED_REFUSED 35
#define IDS_SCHED_NO_FOLDER 36
#define IDS_SCHED_NO_PROGRAM 37
#define IDS_SCHED_BAD_TIME 38
#define IDS_SCHED_BAD_KEEP 39
#define IDS_SCHED_NEED_FOLDER 40
#define IDS_SCHED_NOT_REGISTERED 41
#define IDS_SCHED_STATUS 42
#define IDS_SCHED_OTHERS 43
#define IDS_SCHED_NEVER_RUN 44
#define IDS_SCHED_RUN_DONE 45
#define IDS_SCHED_RUN_FAILED 46
#define IDS_SCHED_UNKNOWN 47
#define IDS_SCHED_NOT_TOLD 48
#define IDS_SCHED_BROWSE 49
#define IDS_SCHED_ERROR_CODE 50
#define IDS_SCHED_TAKEN_REMOVE 51

/* What the load tells beyond its own texts: where the original of a file
 * converted for it was kept, and the question before a file that seems cut off. */
#define IDS_ORIGINAL_KEPT 52
#define IDS_CUT_OFF 53

/* The dialog's failures told with their file and cause: the name and the
 * cause beneath the failure's own text (IDS_FILE_CAUSE, "%s\n%s" and a
 * full stop), the causes in the words kbk uses too (its Japanese table takes
 * them from here), what to do after a failed conversion, and the backup of
 * a launcher that gives no stored button set. */
#define IDS_FILE_CAUSE 54
#define IDS_CAUSE_OTHER 55
#define IDS_CAUSE_NO_FOLDER 56
#define IDS_CAUSE_NO_FILE 57
#define IDS_CAUSE_ACCESS 58
#define IDS_CAUSE_IN_USE 59
#define IDS_CAUSE_BAD_NAME 60
#define IDS_CAUSE_DISK_FULL 61
#define IDS_CAUSE_MISSING 62
#define IDS_CAUSE_FOLDER 63
#define IDS_CAUSE_NO_OPEN 64
#define IDS_CAUSE_UNREADABLE 65
#define IDS_CAUSE_NOT_BACKUP 66
#define IDS_CAUSE_TOO_LARGE 67
#define IDS_CAUSE_TOO_LONG 68
#define IDS_CAUSE_DAMAGED 69
#define IDS_CAUSE_RACED 70
#define IDS_CAUSE_CHANGED 71
#define IDS_ADVICE_WRITABLE 72
#define IDS_ADVICE_OTHER_FILE 73
#define IDS_NO_BUTTON_SET 74
