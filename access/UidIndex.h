// Messages by server id, for matching a listing with the Inbox in linear
// time. Portable.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace sievra {

class TEmail;

// Messages by server id: an open-addressing table over the messages' own
// id strings (which do not change while a listing is matched), one probe
// sequence per look-up. The first message added under an id wins, as a
// search from the front of the folder would find it.
class TUidIndex {
public:
  explicit TUidIndex(size_t Expected) {
    size_t capacity = 16;
    while (capacity < Expected * 2) capacity <<= 1;
    slots_.resize(capacity);
  }
  void Add(std::string_view Uid, TEmail* Email) {
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    Place(Uid, Email);
  }
  TEmail* Find(std::string_view Uid) const {
    const uint64_t h = Hash(Uid);
    for (size_t i = h & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
      const TSlot& s = slots_[i];
      if (!s.Email) return nullptr;
      if (s.Hash == h && s.Key == Uid) return s.Email;
    }
  }

private:
  struct TSlot {
    uint64_t Hash = 0;
    std::string_view Key;
    TEmail* Email = nullptr;
  };
  std::vector<TSlot> slots_;
  size_t count_ = 0;

  static uint64_t Hash(std::string_view S) {
    uint64_t h = 1469598103934665603ull;  // FNV-1a, then mixed
    for (unsigned char c : S) h = (h ^ c) * 1099511628211ull;
    h ^= h >> 29;
    h *= 0xbf58476d1ce4e5b9ull;
    return h ^ (h >> 32);
  }
  void Place(std::string_view Uid, TEmail* Email) {
    const uint64_t h = Hash(Uid);
    for (size_t i = h & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
      TSlot& s = slots_[i];
      if (!s.Email) {
        s = {h, Uid, Email};
        ++count_;
        return;
      }
      if (s.Hash == h && s.Key == Uid) return;
    }
  }
  void Grow() {
    std::vector<TSlot> old(slots_.size() * 2);
    old.swap(slots_);
    count_ = 0;
    for (const TSlot& s : old)
      if (s.Email) Place(s.Key, s.Email);
  }
};

}  // namespace sievra
