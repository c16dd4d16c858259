// The re-entry guard of the user-interface thread: a counted, owner-tagged
// lock that keeps a timed check and a user command from running inside each
// other while either of them processes window messages. Portable.
#pragma once
#include <cstdint>

namespace sievra {

class TSynchronization {
public:
  // Owners used by the application window.
  static constexpr int32_t OwnerTimer = 1;
  static constexpr int32_t OwnerUser = 2;

  TSynchronization() = default;
  TSynchronization(const TSynchronization&) = delete;
  TSynchronization& operator=(const TSynchronization&) = delete;

  // Takes the guard for owner (only counting up when it is already held,
  // whoever holds it).
  void Enter(int32_t owner);
  // Counts down (never below 0); at 0 the guard is free and has no owner.
  void Leave();
  // Forced release, whatever the count (a check was aborted).
  void Reset();
  // True when owner may go on: the guard is free or owner holds it. False at
  // once when another owner holds it: on this one thread every holder keeps
  // the guard for the length of a call lower on this same stack, so the
  // caller runs inside that holder's own message processing, and waiting
  // for the holder would never end before the application does.
  bool WaitFor(int32_t owner);
  // WaitFor, then, unless the application is terminating, Enter; true when
  // the guard was taken.
  bool Acquire(int32_t owner);
  bool IsFree() const { return free_; }

  int32_t Owner() const { return owner_; }
  int32_t Count() const { return count_; }

private:
  // Stands in for the manual-reset event: set = free. Only the one thread
  // touches it, so it cannot change while nobody on this stack runs.
  bool free_ = true;
  int32_t owner_ = 0;
  int32_t count_ = 0;
};

// Acquires the guard for owner for the length of a scope and leaves it only
// when it was taken, so a refused caller never releases someone else's hold.
class TSynchronizationHold {
public:
  TSynchronizationHold(TSynchronization& guard, int32_t owner)
      : guard_(guard), held_(guard.Acquire(owner)) {}
  ~TSynchronizationHold() {
    if (held_) guard_.Leave();
  }
  TSynchronizationHold(const TSynchronizationHold&) = delete;
  TSynchronizationHold& operator=(const TSynchronizationHold&) = delete;
  bool Held() const { return held_; }

private:
  TSynchronization& guard_;
  bool held_;
};

}  // namespace sievra
