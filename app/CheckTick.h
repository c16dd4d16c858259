// The guarded check of the check timer and the tray menu, as a rule over
// the guard and the timer: whatever the check raises, the guard is freed,
// the after-check step (saving the filters) runs and the timer restarts.
// Portable.
#pragma once
#include <functional>

#include "core/Synchronization.h"
#include "winlib/Timers.h"

namespace sievra {

// Runs Check holding Guard as the timer's owner; then, also when Check
// raised, resets the guard and runs After (which must not raise); the
// exception goes on to the caller.
void RunHeldCheck(TSynchronization& Guard, const std::function<void()>& Check, const std::function<void()>& After);

// One tick of the check timer: the timer stops; unless Skip (the computer
// is going to sleep, or the application's rule says something runs) and
// only when the guard is free, RunHeldCheck; the timer restarts unless
// Closing() says the program is ending, also when the check raised.
void CheckTimerTick(TClockTimer& Timer, TSynchronization& Guard, bool Skip, const std::function<bool()>& Closing,
                    const std::function<void()>& Check, const std::function<void()>& After);

}  // namespace sievra
