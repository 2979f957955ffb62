/* The window menu's undo command, before its restore: which undo backup it
 * loads and the question that names it. Kept apart from the windows (it
 * reaches them through the os/ seam) so that it is tested on every platform.
 *
 * AskUndoRestore finds the next undo's backup as the undo history decides it
 * (FindUndoStep, engine/undo.h: the newest one, or the one that finishes an
 * interrupted undo), exactly as kbk undo finds it, and asks, over
 * `owner`, whether to go back to the state of its date and time (text 26).
 * 1: Yes, path (cap bytes) names it; the caller restores it exactly, through
 * the dialog's restore. 0: declined, or there is none (told, text 27);
 * nothing changed. */
#pragma once
#include "os/os.h"

struct UndoStep;
/* `step` (may be null) receives the whole undo step (FindUndoStep's), which
 * the restore job records in the undo's own undo backup. */
int AskUndoRestore(OsWindow owner, char *path, int cap, UndoStep *step = nullptr);
