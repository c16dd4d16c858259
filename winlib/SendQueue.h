// The output of one client socket: bytes queued and not yet taken by the
// system, and the streams freed once their last byte was taken. Shared by
// the WinSock and the POSIX socket. Portable.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "winlib/Sockets.h"

namespace sievra {

class TSendQueue {
public:
  void Append(std::string_view Text) {
    out_.append(Text);
    queued_ += Text.size();
  }
  // The stream's bytes go after everything queued so far.
  void Append(std::unique_ptr<TSocketStream> Stream) {
    Append(std::string_view(Stream->Data));
    streams_.emplace_back(queued_, std::move(Stream));
  }

  // Offers the queue to Send(data, size), which gives the number of bytes
  // the system took (> 0), 0 when it takes no more for now, or < 0 on an
  // error. Streams whose last byte was taken are marked sent and freed.
  // False on an error (the queue then holds what was not taken).
  template <class F>
  bool Flush(F&& Send) {
    while (!out_.empty()) {
      const long long n = Send(out_.data(), out_.size());
      if (n < 0) return false;
      if (n == 0) break;
      out_.erase(0, static_cast<size_t>(n));
      sent_ += static_cast<uint64_t>(n);
    }
    while (!streams_.empty() && streams_.front().first <= sent_) {
      streams_.front().second->Sent = true;
      streams_.pop_front();
    }
    return true;
  }

  size_t Pending() const { return out_.size(); }
  // Drops what is queued; its streams are freed unsent.
  void Clear() {
    out_.clear();
    streams_.clear();
  }

private:
  std::string out_;
  uint64_t queued_ = 0;  // bytes ever queued
  uint64_t sent_ = 0;    // bytes ever taken by the system
  // Each stream with the count of bytes queued up to its last one.
  std::deque<std::pair<uint64_t, std::unique_ptr<TSocketStream>>> streams_;
};

}  // namespace sievra
