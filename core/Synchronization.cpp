/*
 * Keeps the count, owner and free flag in step: only the first Enter names the owner, and only a
 * count back at zero frees the guard.
 */
#include "core/Synchronization.h"

#include "rtl/Platform.h"

namespace sievra {

void TSynchronization::Enter(int32_t owner) {
  if (count_ == 0) {
    owner_ = owner;
    free_ = false;
  }
  ++count_;
}

void TSynchronization::Leave() {
  if (count_ > 0) --count_;
  if (count_ == 0) {
    free_ = true;
    owner_ = 0;
  }
}

// With the count zeroed, Leave frees the guard and clears the owner.
void TSynchronization::Reset() {
  count_ = 0;
  Leave();
}

bool TSynchronization::WaitFor(int32_t owner) {
  if (free_) return true;
  if (owner_ == owner) return true;
  return false;
}

bool TSynchronization::Acquire(int32_t owner) {
  if (!WaitFor(owner)) return false;
  if (Platform().Terminating()) return false;
  Enter(owner);
  return true;
}

}  // namespace sievra
