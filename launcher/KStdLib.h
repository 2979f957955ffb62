/* KStdLib: the launcher's data library, as this program calls it. C linkage;
 * on Windows the program links KStdLib.dll through its import library
 * (plain declarations, so a static copy links the same way in tests).
 *
 * Handles are opaque. Group and item numbers are ints whose low 16 bits
 * count; item 0xFFFF stands for the group itself. Field codes are ItemField.
 * Every set and list taken is released once by whoever took it. */
#pragma once
#include <stdint.h>

#if defined(_WIN32) && defined(KSTDLIB_BUILD)
#  define KSTDAPI __declspec(dllexport)
#else
#  define KSTDAPI
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef void *KBISET;  /* a button item set */
typedef void *KBLLIST; /* a log list */

/* The button and option data versions (low 16 bits count); null: not wanted. */
KSTDAPI void DllVersion(int *btn, int *op, int *other);

KSTDAPI uint32_t GetOpDWORD(const char *name);
KSTDAPI int SetOpDWORD(const char *name, uint32_t value);
/* "UserDataPath": the launcher's user data folder, terminated within size. */
KSTDAPI int GetOpStr(const char *name, char *buf, int size);

/* Shows text `id` of `instance`'s string table in a message box. */
KSTDAPI int ErrorMsg(void *instance, void *owner, int id, const char *caption);
/* The common file dialog: mode 1 open, 2 save; filter parts joined by "~".
 * Non-zero with the chosen path in out (at least 260 bytes); 0 when cancelled. */
KSTDAPI int OpenFileCommDlg(void *instance, void *owner, int mode, const char *filter,
                            const char *initial, const char *empty, char *out);

/* The stored item set (read: 1 when its items are read next). */
KSTDAPI KBISET KBILoad(int zero, int read);
/* A new, empty set; its items become the stored registration at its release. */
KSTDAPI KBISET KBICreate(int zero);
KSTDAPI int KBIRelease(KBISET set);
KSTDAPI int KBIGetCount(KBISET set);
/* 1: an entry, group and item written; negative: past the end; other: none here. */
KSTDAPI int KBIFind(KBISET set, int index, int *group, int *item);
/* 1 when the field has a value; *size is the capacity (not read back). */
KSTDAPI int KBIGet(KBISET set, int group, int item, int field, void *buf, int *size);
KSTDAPI int KBISet(KBISET set, int group, int item, int field, const void *data, int size);
KSTDAPI int KBIIsExistence(KBISET set, int group, int item);

KSTDAPI KBLLIST KBLLoad(int zero);
KSTDAPI KBLLIST KBLCreate(int zero);
KSTDAPI int KBLRelease(KBLLIST list);
KSTDAPI uint32_t KBLGetNewLogID(KBLLIST list, int minusOne);

#ifdef __cplusplus
}
#endif
