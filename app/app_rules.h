/* The shell's small rules, kept apart from the windows so that they are
 * tested on every platform: the start-up version test, the extension of a
 * name chosen for saving, and the progress range of a backup. */
#pragma once
#include <stddef.h>
#include <stdint.h>

/* 1 when the launcher's option data version is one this program handles: its
 * low 16 bits divided by 10 give 2 (20 to 29); the upper bits do not count. */
int OptionVersionAccepted(int version);

/* Appends ".kbk" to name unless its last four bytes are ".kbk" (exact dot,
 * letters in any ASCII case); a name shorter than four bytes always gets it.
 * cap: the bytes of name's buffer. 0; -1 when the longer name would not fit
 * (name unchanged). */
int AppendBackupExtension(char *name, size_t cap);

/* PBM_SETRANGE's lParam for a backup of `count` items: 0 to count + 10, the
 * upper bound cut to 16 bits as the message carries it. */
intptr_t BackupProgressRange(int count);
