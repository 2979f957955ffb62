// What of a timed operation was the stand-in KStdLib's (see
// standin_timer.cpp): reset before the operation, read after it.
#pragma once

namespace kbkbench {

void StandInReset();
double StandInSeconds();  // inside KStdLib calls since the reset
long StandInCalls();      // KStdLib calls since the reset
// Heap counting is off until turned on (it slows every allocation).
void SetHeapCounting(bool on);
// The highest rise of the heap that is ours (outside KStdLib calls) since the
// reset, in kB.
long OwnHeapPeakKb();
// What timing one call adds outside its own interval (one clock read).
double TimerOverheadSeconds();

}  // namespace kbkbench
