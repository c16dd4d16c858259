/*
 * Implements the bounded socket list, the stack's shared helpers (the dotted-quad test, byte
 * order, host resolution and error raising) and the process-wide stack. GStack builds the stack
 * lazily under one mutex, from the installed factory or else the POSIX stack. The stack is
 * destroyed when the count kept by AddStackUser and ReleaseStackUser drops to zero.
 */
#include "netlib/IdStack.h"

#include <algorithm>
#include <mutex>

#include "rtl/SysUtils.h"
#include "netlib/IdException.h"

#if !defined(_WIN32)
#include "netlib/IdStackPosix.h"
#endif

namespace sievra {

void TIdSocketList::Add(TIdStackSocketHandle h) {
  if (items_.size() >= capacity_) throw EIdStackSetSizeExceeded();
  items_.push_back(h);
}

void TIdSocketList::Remove(TIdStackSocketHandle h) {
  // Removes every occurrence of h, not just the first.
  items_.erase(std::remove(items_.begin(), items_.end(), h), items_.end());
}

bool TIdSocketList::Contains(TIdStackSocketHandle h) const {
  return std::find(items_.begin(), items_.end(), h) != items_.end();
}

TIdStackSocketHandle TIdSocketList::operator[](size_t i) const {
  if (i >= items_.size() || i >= capacity_) throw EIdStackSetSizeExceeded();
  return items_[i];
}

bool TIdStack::IsIP(const std::string& s) {
  int parts = 0;
  size_t i = 0;
  while (true) {
    size_t start = i;
    int value = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - start < 3) value = value * 10 + (s[i++] - '0');
    if (i == start || value > 255) return false;
    ++parts;
    if (i == s.size()) return parts == 4;
    if (s[i] != '.' || parts == 4) return false;
    ++i;
  }
}

uint16_t TIdStack::HToNS(uint16_t v) {
  // Storing the high byte first gives network order on any host. For example, 0x1234 becomes the
  // bytes 12 34, which a little-endian host reads as 0x3412.
  const uint8_t b[2] = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
  uint16_t r;
  static_assert(sizeof r == sizeof b);
  __builtin_memcpy(&r, b, 2);
  return r;
}

uint32_t TIdStack::HToNL(uint32_t v) {
  const uint8_t b[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                        static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
  uint32_t r;
  __builtin_memcpy(&r, b, 4);
  return r;
}

std::string TIdStack::ResolveHost(const std::string& host) {
  if (SameText(host, "LOCALHOST")) return "127.0.0.1";
  if (IsIP(host)) return host;
  int error = 0;
  std::string ip = WSGetHostByName(host, error);
  // A failed look-up that reports no error code still raises, as host not found.
  if (ip.empty()) RaiseSocketError(error ? error : Id_WSAHOST_NOT_FOUND);
  return ip;
}

int TIdStack::CheckForSocketError(int result, std::initializer_list<int> ignore) {
  if (result != Id_SOCKET_ERROR) return result;
  int error = WSGetLastError();
  if (std::find(ignore.begin(), ignore.end(), error) != ignore.end()) return result;
  RaiseSocketError(error);
}

void TIdStack::RaiseSocketError(int error) { throw EIdSocketError(error); }

namespace {

std::mutex& StackLock() {
  static std::mutex m;
  return m;
}

struct StackState {
  TIdStackFactory factory;
  std::unique_ptr<TIdStack> stack;
  int users = 0;
};

StackState& State() {
  static StackState s;
  return s;
}

}  // namespace

void SetStackFactory(TIdStackFactory factory) {
  std::lock_guard<std::mutex> lock(StackLock());
  State().factory = std::move(factory);
}

TIdStack& GStack() {
  std::lock_guard<std::mutex> lock(StackLock());
  auto& s = State();
  if (!s.stack) {
    if (s.factory) {
      s.stack = s.factory();
    } else {
#if !defined(_WIN32)
      s.stack = std::make_unique<TIdStackPosix>();
#endif
    }
    // A failed build leaves s.stack empty, so the next GStack call tries again.
    if (!s.stack) throw EIdStackInitializationFailed();
  }
  return *s.stack;
}

void AddStackUser() {
  std::lock_guard<std::mutex> lock(StackLock());
  ++State().users;
}

void ReleaseStackUser() {
  std::lock_guard<std::mutex> lock(StackLock());
  auto& s = State();
  // The count is clamped at zero, so an extra release cannot make it negative. The next GStack
  // call then builds a new stack.
  if (--s.users <= 0) {
    s.users = 0;
    s.stack.reset();
  }
}

}  // namespace sievra
