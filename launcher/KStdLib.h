/* KStdLib: the launcher's data library, as this program calls it. C linkage.
 * On Windows the program binds KStdLib.dll at run time (launcher/binding.h),
 * which defines these functions in the program itself; tests and native
 * tools link a static copy of the stand-in under the same names.
 *
 * Handles are opaque. Group and item numbers are ints whose low 16 bits
 * count; item 0xFFFF (GROUP_ITEM) stands for the group itself. Field codes
 * are ItemField (layout/layout.h, which also says which are texts and which
 * numbers of 2 or 4 bytes). Every set and list taken is released once by
 * whoever took it. */
#pragma once
#include "layout/layout.h"

#include <stdint.h>

#if defined(_WIN32) && defined(KSTDLIB_BUILD)
#  define KSTDAPI __declspec(dllexport)
#else
#  define KSTDAPI
#endif
/* The stand-in DLL is built in either calling convention (KSTDCALL set to
 * __stdcall); the program's own declarations keep its default convention. */
#ifndef KSTDCALL
#  define KSTDCALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef void *KBISET;  /* a button item set */
typedef void *KBLLIST; /* a log list */

/* The button and option data versions (low 16 bits count); null: not wanted. */
KSTDAPI void KSTDCALL DllVersion(int *btn, int *op, int *other);

KSTDAPI uint32_t KSTDCALL GetOpDWORD(const char *name);
KSTDAPI int KSTDCALL SetOpDWORD(const char *name, uint32_t value);
/* "UserDataPath": the launcher's user data folder, terminated within size. */
KSTDAPI int KSTDCALL GetOpStr(const char *name, char *buf, int size);

/* Shows text `id` of `instance`'s string table in a message box. */
KSTDAPI int KSTDCALL ErrorMsg(void *instance, void *owner, int id, const char *caption);
/* The common file dialog: mode 1 open, 2 save; filter parts joined by "~".
 * Non-zero with the chosen path in out (at least 260 bytes); 0 when cancelled. */
KSTDAPI int KSTDCALL OpenFileCommDlg(void *instance, void *owner, int mode, const char *filter,
                            const char *initial, const char *empty, char *out);

/* The stored item set (read: 1 when its items are read next). */
KSTDAPI KBISET KSTDCALL KBILoad(int zero, int read);
/* A new, empty set; its items become the stored registration at its release. */
KSTDAPI KBISET KSTDCALL KBICreate(int zero);
KSTDAPI int KSTDCALL KBIRelease(KBISET set);
KSTDAPI int KSTDCALL KBIGetCount(KBISET set);
/* 1: an entry, group and item written; negative: past the end; other: none here. */
KSTDAPI int KSTDCALL KBIFind(KBISET set, int index, int *group, int *item);
/* 1 when the field has a value; *size is the capacity (not read back). */
KSTDAPI int KSTDCALL KBIGet(KBISET set, int group, int item, int field, void *buf, int *size);
KSTDAPI int KSTDCALL KBISet(KBISET set, int group, int item, int field, const void *data, int size);
KSTDAPI int KSTDCALL KBIIsExistence(KBISET set, int group, int item);

KSTDAPI KBLLIST KSTDCALL KBLLoad(int zero);
KSTDAPI KBLLIST KSTDCALL KBLCreate(int zero);
KSTDAPI int KSTDCALL KBLRelease(KBLLIST list);
KSTDAPI uint32_t KSTDCALL KBLGetNewLogID(KBLLIST list, int minusOne);

#ifdef __cplusplus
}
#endif
