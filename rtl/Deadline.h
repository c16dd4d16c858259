// One operation's time limits, made where the operation starts and handed
// down to every wait it makes:
// - a time-out of silence: no byte for SilenceMs ends it;
// - an overall limit that starts at SilenceMs and grows with every byte
//   that moves at a floor rate, so that a steady slow transfer finishes
//   while a server trickling a byte now and then cannot hold it for ever;
// - optionally a cap that no amount of traffic extends.
// Every wait asks Left() how long it may still wait.
#pragma once
#include <cstddef>
#include <cstdint>

#include "rtl/Platform.h"

namespace sievra {

class TDeadline {
public:
  // Bytes a second that keep an operation alive past its first SilenceMs.
  static constexpr uint32_t DefaultFloorRate = 1024;
  static constexpr uint32_t NoCap = UINT32_MAX;

  explicit TDeadline(uint32_t SilenceMs, uint32_t FloorRate = DefaultFloorRate,
                     uint32_t CapMs = NoCap)
      : silenceMs_(SilenceMs), floorRate_(FloorRate ? FloorRate : 1), capMs_(CapMs),
        start_(Platform().TickCount()), last_(start_) {}

  // Bytes moved (received or sent): the silence restarts and the overall
  // limit grows.
  void Progress(size_t Bytes) {
    if (Bytes == 0) return;
    bytes_ += Bytes;
    last_ = Platform().TickCount();
  }

  // Milliseconds the operation may still wait (0: over).
  uint32_t Left() const {
    const uint32_t now = Platform().TickCount();
    const uint64_t sinceStart = static_cast<uint32_t>(now - start_);
    const uint64_t sinceLast = static_cast<uint32_t>(now - last_);
    uint64_t left = sinceLast >= silenceMs_ ? 0 : silenceMs_ - sinceLast;
    const uint64_t overall = Allowance();
    left = sinceStart >= overall ? 0 : (overall - sinceStart < left ? overall - sinceStart : left);
    return static_cast<uint32_t>(left);
  }
  bool Expired() const { return Left() == 0; }
  // True when the silence, not the overall limit, is what ended (or ends
  // first): lets a caller word its error.
  bool Silent() const {
    const uint32_t now = Platform().TickCount();
    return static_cast<uint32_t>(now - last_) >= silenceMs_;
  }

  uint64_t Bytes() const { return bytes_; }
  uint32_t ElapsedMs() const { return Platform().TickCount() - start_; }
  // The overall limit as it stands, in ms from the start.
  uint64_t Allowance() const {
    uint64_t overall = silenceMs_ + bytes_ * 1000 / floorRate_;
    if (capMs_ != NoCap && overall > capMs_) overall = capMs_;
    return overall;
  }

private:
  uint32_t silenceMs_;
  uint32_t floorRate_;
  uint32_t capMs_;
  uint32_t start_;
  uint32_t last_;
  uint64_t bytes_ = 0;
};

}  // namespace sievra
