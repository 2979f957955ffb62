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
#define IDS_ORIGINAL_KEPT 24
#define IDS_CUT_OFF 25
#define IDS_BACKUP 30597
