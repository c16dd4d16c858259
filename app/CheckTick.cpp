/*
 * Runs the check under the guard and restarts the timer through a destructor and a catch-all. An
 * exception from the check still frees the guard, runs After and restarts the timer before it
 * reaches the caller.
 */
#include "app/CheckTick.h"

namespace sievra {

void RunHeldCheck(TSynchronization& Guard, const std::function<void()>& Check, const std::function<void()>& After) {
  Guard.Enter(TSynchronization::OwnerTimer);
  try {
    Check();
  } catch (...) {
    Guard.Reset();
    if (After) After();
    throw;
  }
  Guard.Reset();
  if (After) After();
}

void CheckTimerTick(TClockTimer& Timer, TSynchronization& Guard, bool Skip, const std::function<bool()>& Closing,
                    const std::function<void()>& Check, const std::function<void()>& After) {
  Timer.Stop();
  // Restarts the timer when the tick's scope ends, whether the body returned or threw; a null
  // Closing counts as not closing.
  struct Restart {
    TClockTimer& timer;
    const std::function<bool()>& closing;
    ~Restart() {
      if (!(closing && closing())) timer.Start();
    }
  } restart{Timer, Closing};
  // A busy guard only skips this tick; the timer still restarts.
  if (!Skip && Guard.IsFree()) RunHeldCheck(Guard, Check, After);
}

}  // namespace sievra
