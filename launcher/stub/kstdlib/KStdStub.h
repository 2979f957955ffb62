/* The stand-in KStdLib's inspection interface, for tests and development
 * tools only (the product never calls it). C linkage; exported from the
 * stand-in KStdLib.dll as well as linked from the static kstdlib_stub.
 *
 * The stand-in keeps the launcher's data in a folder of its own: the
 * environment variable KBK_LAUNCHER_DATA when set, else %APPDATA%\
 * KavelLauncherStandIn (Windows) or $XDG_DATA_HOME (or ~/.local/share)/
 * kavel-launcher-stand-in (POSIX). Every operation reads the folder afresh and
 * every change is saved at once, atomically, so several processes see one
 * launcher. The first use of a folder without stand-in data seeds the demo
 * launcher (KStubReset can seed it empty instead).
 *
 * Item store behaviour the tests may rely on: KBIFind reports the entries
 * by ascending group, each group's own entry (item 0xFFFF) first, then its
 * items by ascending number. KBIGet writes the number of bytes it delivered
 * back into the size cell (text without its terminator), so a caller that
 * does not set the cell before each call gets a smaller capacity. KBISet
 * stores the bytes exactly as given (any size) for the codes 1 to 12 and 20
 * to 22 and refuses other codes. KBLGetNewLogID on a null or dead list gives
 * 0, which is never a log id.
 *
 * What this process did is recorded until the next KStubReset or
 * KStubClearRecords: counts of sets and lists taken and released, every
 * KBISet call in order, and a trace of the other calls that change or take
 * something (one text line each, see KStubGetTrace). */
#pragma once
#include "launcher/KStdLib.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  KSTUB_SEED_DEMO = 1,  /* a folder without data gets the demo launcher now */
  KSTUB_SEED_EMPTY = 0, /* a folder without data gets no buttons, no options */
  KSTUB_SEED_FRESH = 2  /* ... gets a new launcher that has stored no buttons
                           yet: KBILoad gives null until a created set is
                           released as the registration */
};
/* Points the stand-in at `folder` (null: the environment's or the default
 * folder) and forgets everything this process held: records, version
 * overrides, failures, find holes, the dialog hook, the reserved log ids.
 * Handles taken before are dead afterwards. 0, or -1 when the folder cannot
 * be made or seeded. */
KSTDAPI int KStubReset(const char *folder, int seed);
/* The data folder in use, terminated within cap; its length, -1 if cut. */
KSTDAPI int KStubDataFolder(char *buf, int cap);

/* Version overrides for DllVersion; they take precedence over the
 * environment variables KBK_BTN_VERSION / KBK_OP_VERSION (decimal or 0x hex),
 * which take precedence over the defaults 30 and 20. */
KSTDAPI void KStubSetButtonVersion(int version);
KSTDAPI void KStubSetOptionVersion(int version);
KSTDAPI void KStubClearVersions(void);

/* Failures to simulate, a bit set; they last until changed or reset. */
enum {
  KSTUB_FAIL_KBILOAD = 1,    /* KBILoad gives null */
  KSTUB_FAIL_KBICREATE = 2,  /* KBICreate gives null */
  KSTUB_FAIL_KBLLOAD = 4,    /* KBLLoad gives null */
  KSTUB_FAIL_KBLCREATE = 8,  /* KBLCreate gives null */
  KSTUB_FAIL_SAVE = 16       /* every save of the data folder fails */
};
KSTDAPI void KStubSetFailures(unsigned mask);
/* Makes KBIFind answer `result` (0, or 2 and above) at `index`; the entries
 * move up behind it. Holes added at the same index stack. A `result` of 1
 * lists the entry found just before `index` once more (as a launcher that
 * lists one twice; -1 when none is before it). */
KSTDAPI void KStubAddFindHole(int index, int result);

/* The open/save dialog: when a hook is set it answers OpenFileCommDlg on
 * every platform; without one Windows shows the real dialog and POSIX gives 0. */
typedef int (*KStubFileDialogHook)(void *owner, int mode, const char *filter,
                                   const char *initial, char *out);
KSTDAPI void KStubSetFileDialogHook(KStubFileDialogHook hook);

/* ---- Records ---- */
typedef struct KStubCounts {
  int setsLoaded;     /* KBILoad calls that gave a set */
  int setsCreated;    /* KBICreate calls that gave a set */
  int setsReleased;   /* KBIRelease of a live set */
  int listsLoaded;    /* KBLLoad calls that gave a list */
  int listsCreated;   /* KBLCreate calls that gave a list */
  int listsReleased;  /* KBLRelease of a live list */
  int badReleases;    /* releases of null, dead or foreign handles */
  int liveSets;       /* sets taken and not yet released */
  int liveLists;      /* lists taken and not yet released */
  int registrations;  /* created sets whose release replaced the stored buttons */
  int optionSets;     /* SetOpDWORD calls */
  int kbiSets;        /* KBISet calls */
  int logIdsIssued;   /* KBLGetNewLogID calls that gave an id */
} KStubCounts;
KSTDAPI void KStubGetCounts(KStubCounts *out);
/* Forgets the records (counts, KBISet calls, trace); the data stays. */
KSTDAPI void KStubClearRecords(void);

enum { KSTUB_CALL_DATA_MAX = 1024 };
typedef struct KStubSetCall {
  int set;      /* the set's serial number (its handle value) */
  int created;  /* 1 when the set came from KBICreate */
  int group;    /* as passed */
  int item;     /* as passed */
  int field;
  int size;     /* as passed */
  int result;   /* what KBISet returned */
  unsigned char data[KSTUB_CALL_DATA_MAX]; /* the first bytes passed */
} KStubSetCall;
KSTDAPI int KStubSetCallCount(void);
/* 1 with the call at `index` (0 first), 0 when there is none. */
KSTDAPI int KStubGetSetCall(int index, KStubSetCall *out);

/* The trace: one line per call that takes, releases or changes something,
 * in order, e.g. "KBILoad 0 1 -> 3", "KBICreate 0 -> 4", "KBIRelease 3 -> 1",
 * "KBLLoad 0 -> 5", "KBLCreate 0 -> 6", "KBLRelease 6 -> 1",
 * "KBLGetNewLogID 6 -1 -> 1025", "SetOpDWORD ActStyle 1536 -> 1"
 * (numbers in decimal, handles by serial, 0 for null). KBISet, KBIGet,
 * KBIFind and the reading calls are not traced. */
KSTDAPI int KStubTraceCount(void);
/* The line's length, -1 when there is no such line; cut to fit cap. */
KSTDAPI int KStubGetTrace(int index, char *buf, int cap);

/* ---- The stored data, read from the folder without taking a set ---- */
/* The number of stored entries (groups and items). */
KSTDAPI int KStubStoredEntryCount(void);
/* The stored bytes of a field: their count (buf gets at most cap of them),
 * -1 when the field has no value. */
KSTDAPI int KStubStoredField(int group, int item, int field, void *buf, int cap);
/* 1 with the option's stored value, 0 when the option is not stored. */
KSTDAPI int KStubStoredOption(const char *name, uint32_t *value);
/* The next log id not yet handed out or reserved by any process. */
KSTDAPI uint32_t KStubNextFreeLogID(void);

#ifdef __cplusplus
}
#endif
