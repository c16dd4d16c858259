/*
 * Keeps one process-wide clock slot from which TClockTimer gets its ticks; until a clock is
 * installed, the slot holds a clock whose Start and Stop do nothing, so timers never fire. Each
 * enabled timer remembers the clock it started on and stops on that one, even when another clock
 * has been installed since. TManualClock keeps a due time, interval and start order for each timer
 * and fires them as Advance moves its time forward.
 */
#include "winlib/Timers.h"

#include "winlib/Boundary.h"

namespace sievra {

namespace {

class TStillClock : public ITimerClock {
public:
  void Start(TClockTimer&, unsigned) override {}
  void Stop(TClockTimer&) override {}
};

ITimerClock& DefaultClock() {
  static TStillClock still;
  return still;
}

ITimerClock*& ClockSlot() {
  static ITimerClock* clock = &DefaultClock();
  return clock;
}

}  // namespace

ITimerClock& TimerClock() { return *ClockSlot(); }

void SetTimerClock(ITimerClock* Clock) { ClockSlot() = Clock ? Clock : &DefaultClock(); }

TClockTimer::TClockTimer(unsigned Interval) : interval_(Interval) {}

TClockTimer::~TClockTimer() {
  // Stops on the clock it started on, not on the one installed now.
  if (enabled_ && clock_) clock_->Stop(*this);
}

void TClockTimer::SetInterval(unsigned Interval) {
  interval_ = Interval;
  if (enabled_) {
    if (clock_) clock_->Stop(*this);
    clock_ = &TimerClock();
    if (interval_ > 0) clock_->Start(*this, interval_);
  }
}

void TClockTimer::SetEnabled(bool Enabled) {
  if (Enabled == enabled_) return;
  enabled_ = Enabled;
  if (Enabled) {
    clock_ = &TimerClock();
    if (interval_ > 0) clock_->Start(*this, interval_);
  } else {
    if (clock_) clock_->Stop(*this);
    clock_ = nullptr;
  }
}

void TClockTimer::Tick() {
  // A handler that pumps messages must not get a second tick of its own.
  if (!enabled_ || ticking_ || !OnTimer) return;
  ticking_ = true;
  Guarded([&] { OnTimer(); });
  ticking_ = false;
}

TManualClock::~TManualClock() {
  // Timers still running hold a pointer to this clock: stop them.
  while (!timers_.empty()) timers_.begin()->first->Stop();
}

void TManualClock::Start(TClockTimer& Timer, unsigned Interval) {
  timers_[&Timer] = TEntry{now_ + Interval, Interval, order_++};
}

void TManualClock::Stop(TClockTimer& Timer) { timers_.erase(&Timer); }

void TManualClock::Advance(uint64_t Ms) {
  const uint64_t end = now_ + Ms;
  for (;;) {
    TClockTimer* next = nullptr;
    TEntry best{};
    for (auto& [timer, entry] : timers_)
      if (entry.Due <= end && (!next || entry.Due < best.Due ||
                               (entry.Due == best.Due && entry.Order < best.Order))) {
        next = timer;
        best = entry;
      }
    if (!next) break;
    now_ = best.Due;
    // Looked up again by key; Tick below may erase or replace the entry, so no reference is kept
    // past it.
    auto& entry = timers_[next];
    // The next tick falls one interval later: a timer of interval 1000 started at 0 fires at 1000
    // and 2000 within Advance(2500), and time ends at 2500.
    entry.Due = now_ + entry.Interval;
    entry.Order = order_++;
    next->Tick();  // may stop, restart or destroy timers
  }
  now_ = end;
}

}  // namespace sievra
