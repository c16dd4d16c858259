// Timers of the forms and the clock behind them. (The client socket's own
// TTimer serves the protocol waits, which raise a handler's exception from
// the wait; these run their handlers inside the exception boundary.)
// A TClockTimer asks the
// installed clock for its ticks; the Win32 build installs a clock over the
// hidden message window (SetTimer), tests install a TManualClock whose time
// moves only when told, so a 30 s timer runs out at once. Portable.
#pragma once
#include <cstdint>
#include <functional>
#include <map>

namespace sievra {

class TClockTimer;

class ITimerClock {
public:
  virtual ~ITimerClock() = default;
  // Ticks Timer every Interval milliseconds from now on (restarting it when
  // it already runs).
  virtual void Start(TClockTimer& Timer, unsigned Interval) = 0;
  virtual void Stop(TClockTimer& Timer) = 0;
};

// The clock in use; a clock that never ticks until one is installed.
ITimerClock& TimerClock();
// Installs Clock (not owned); nullptr restores the default.
void SetTimerClock(ITimerClock* Clock);

class TClockTimer {
public:
  explicit TClockTimer(unsigned Interval = 1000);
  ~TClockTimer();
  TClockTimer(const TClockTimer&) = delete;
  TClockTimer& operator=(const TClockTimer&) = delete;

  unsigned Interval() const { return interval_; }
  // A running timer starts its interval afresh.
  void SetInterval(unsigned Interval);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool Enabled);
  void Start() { SetEnabled(true); }
  void Stop() { SetEnabled(false); }

  std::function<void()> OnTimer;
  // Called by the clock: runs OnTimer inside the exception boundary.
  void Tick();

private:
  unsigned interval_;
  bool enabled_ = false;
  bool ticking_ = false;
  ITimerClock* clock_ = nullptr;  // the clock that runs it, while enabled
};

// A clock for tests: time stands still until Advance, which fires every
// due tick in time order (timers of equal due time in start order).
class TManualClock : public ITimerClock {
public:
  ~TManualClock() override;
  void Start(TClockTimer& Timer, unsigned Interval) override;
  void Stop(TClockTimer& Timer) override;
  void Advance(uint64_t Ms);
  uint64_t Now() const { return now_; }
  bool Running(const TClockTimer& Timer) const { return timers_.count(const_cast<TClockTimer*>(&Timer)) != 0; }
  size_t RunningCount() const { return timers_.size(); }

private:
  struct TEntry {
    uint64_t Due;
    unsigned Interval;
    uint64_t Order;
  };
  std::map<TClockTimer*, TEntry> timers_;
  uint64_t now_ = 0;
  uint64_t order_ = 0;
};

}  // namespace sievra
