// Time spent inside the stand-in KStdLib during a timed operation (see
// standin_timer.cpp): reset before the operation, read after it.
#pragma once

namespace kbkbench {

void StandInReset();
double StandInSeconds();  // inside KStdLib calls since the reset
long StandInCalls();      // KStdLib calls since the reset
// What timing one call adds outside its own interval (one clock read).
double TimerOverheadSeconds();

}  // namespace kbkbench
