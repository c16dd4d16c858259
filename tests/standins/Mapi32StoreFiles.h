// The files of the stand-in MAPI store, shared by the stand-in
// "mapi32.dll" and the tests that seed and inspect it: a store folder with
// "Inbox" and "Outbox" folders of message files ("<n>.props"), the counter
// "next" that numbers every message ever made (so a restored message gets a
// fresh record key), the profile ("profile.txt": name, then password) and
// the address book ("addressbook.txt"). A message file has one line per
// property ("P <tag> <hex>"), named property ("N <hex name> <hex value>")
// and recipient ("R <type> <hex name> <hex address>"). Portable.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace sievra::standin {

inline std::string Hex(const std::string& S) {
  static const char* d = "0123456789abcdef";
  std::string r = S.empty() ? "-" : "";
  for (unsigned char c : S) {
    r += d[c >> 4];
    r += d[c & 15];
  }
  return r;
}

inline bool Unhex(const std::string& H, std::string& Out) {
  Out.clear();
  if (H == "-") return true;
  if (H.size() % 2) return false;
  auto v = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
  };
  for (size_t i = 0; i < H.size(); i += 2) {
    int a = v(H[i]), b = v(H[i + 1]);
    if (a < 0 || b < 0) return false;
    Out += static_cast<char>(a * 16 + b);
  }
  return true;
}

inline std::vector<std::string> Fields(const std::string& Line) {
  std::vector<std::string> r;
  size_t i = 0;
  while (i < Line.size()) {
    while (i < Line.size() && (Line[i] == ' ' || Line[i] == '\r')) ++i;
    size_t j = i;
    while (j < Line.size() && Line[j] != ' ' && Line[j] != '\r') ++j;
    if (j > i) r.push_back(Line.substr(i, j - i));
    i = j;
  }
  return r;
}

inline std::vector<std::string> Lines(const std::string& Text) {
  std::vector<std::string> r;
  size_t i = 0;
  while (i < Text.size()) {
    size_t j = Text.find('\n', i);
    if (j == std::string::npos) j = Text.size();
    r.push_back(Text.substr(i, j - i));
    i = j + 1;
  }
  return r;
}

// A 4-byte little-endian value (PT_LONG, PT_BOOLEAN).
inline std::string LongBytes(uint32_t V) {
  std::string r(4, '\0');
  for (int i = 0; i < 4; ++i) r[i] = static_cast<char>((V >> (8 * i)) & 0xFF);
  return r;
}
inline uint32_t LongOf(const std::string& B) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4 && i < B.size(); ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(B[i])) << (8 * i);
  return v;
}

struct TStoreRecipient {
  int Type = 1;
  std::string Name, Address;
};

// Property values as bytes: strings without their NUL, 4 bytes for the
// long and Boolean types, binary values as they are.
struct TStoreMessage {
  std::map<uint32_t, std::string> Props;
  std::map<std::string, std::string> Named;
  std::vector<TStoreRecipient> Recipients;

  bool Has(uint32_t Tag) const { return Props.count(Tag) != 0; }
  std::string Get(uint32_t Tag) const {
    auto it = Props.find(Tag);
    return it == Props.end() ? std::string() : it->second;
  }
};

inline std::string FormatStoreMessage(const TStoreMessage& M) {
  std::string r;
  char tag[16];
  for (const auto& [t, v] : M.Props) {
    std::snprintf(tag, sizeof tag, "%08X", static_cast<unsigned>(t));
    r += "P " + std::string(tag) + " " + Hex(v) + "\n";
  }
  for (const auto& [n, v] : M.Named) r += "N " + Hex(n) + " " + Hex(v) + "\n";
  for (const auto& rc : M.Recipients) r += "R " + std::to_string(rc.Type) + " " + Hex(rc.Name) + " " + Hex(rc.Address) + "\n";
  return r;
}

inline bool ParseStoreMessage(const std::string& Text, TStoreMessage& M) {
  M = TStoreMessage{};
  for (const std::string& line : Lines(Text)) {
    auto f = Fields(line);
    if (f.empty()) continue;
    if (f[0] == "P" && f.size() == 3) {
      std::string v;
      if (!Unhex(f[2], v)) return false;
      M.Props[static_cast<uint32_t>(std::strtoul(f[1].c_str(), nullptr, 16))] = v;
    } else if (f[0] == "N" && f.size() == 3) {
      std::string n, v;
      if (!Unhex(f[1], n) || !Unhex(f[2], v)) return false;
      M.Named[n] = v;
    } else if (f[0] == "R" && f.size() == 4) {
      TStoreRecipient rc;
      rc.Type = std::atoi(f[1].c_str());
      if (!Unhex(f[2], rc.Name) || !Unhex(f[3], rc.Address)) return false;
      M.Recipients.push_back(rc);
    } else {
      return false;
    }
  }
  return true;
}

// One row of the address book: the container it is in (an entry id:
// "SVC-pab", "SVC-dir", "SVC-contacts" or a distribution list's id), its
// object type, entry id, address type and address; contact items carry
// their two e-mail properties instead.
struct TStoreAddress {
  std::string Container;
  uint32_t ObjectType = 6;
  std::string EntryID, AddrType, Address, Email1, Email2;
};

inline std::string FormatAddressBook(const std::vector<TStoreAddress>& Rows) {
  std::string r;
  for (const auto& a : Rows)
    r += Hex(a.Container) + " " + std::to_string(a.ObjectType) + " " + Hex(a.EntryID) + " " + Hex(a.AddrType) + " " +
         Hex(a.Address) + " " + Hex(a.Email1) + " " + Hex(a.Email2) + "\n";
  return r;
}

inline std::vector<TStoreAddress> ParseAddressBook(const std::string& Text) {
  std::vector<TStoreAddress> r;
  for (const std::string& line : Lines(Text)) {
    auto f = Fields(line);
    if (f.size() != 7) continue;
    TStoreAddress a;
    a.ObjectType = static_cast<uint32_t>(std::strtoul(f[1].c_str(), nullptr, 10));
    if (!Unhex(f[0], a.Container) || !Unhex(f[2], a.EntryID) || !Unhex(f[3], a.AddrType) || !Unhex(f[4], a.Address) ||
        !Unhex(f[5], a.Email1) || !Unhex(f[6], a.Email2))
      continue;
    r.push_back(a);
  }
  return r;
}

// The tags the store files use.
inline constexpr uint32_t kTagTransportHeaders = 0x007D001E;
inline constexpr uint32_t kTagRtfCompressed = 0x10090102;
inline constexpr uint32_t kTagBody = 0x1000001E;
inline constexpr uint32_t kTagSenderAddrType = 0x0C1E001E;
inline constexpr uint32_t kTagMessageFlags = 0x0E070003;
inline constexpr uint32_t kTagMessageSize = 0x0E080003;
inline constexpr uint32_t kTagForwarded = 0x6111000B;
inline constexpr uint32_t kTagSubject = 0x0037001E;
inline constexpr uint32_t kTagSenderName = 0x0C1A001E;
inline constexpr uint32_t kTagSenderEmail = 0x0C1F001E;
inline constexpr uint32_t kTagMessageClass = 0x001A001E;

// Entry ids and record keys of message n of a folder ('I' Inbox, 'O' Outbox).
inline std::string MessageEntryID(char Folder, int N) { return std::string("SVM") + Folder + std::to_string(N); }
inline std::string MessageRecordKey(int N) { return "SVR" + std::to_string(N); }
inline std::string MessageFileName(int N) { return std::to_string(N) + ".props"; }

}  // namespace sievra::standin
