// A profile's message store kept in memory for the tests of the MAPI
// account: Inbox messages with record keys, entry ids, flags, transport
// headers and bodies, non-Internet senders, a listing whose order can
// change from one reading to the next, ".msg" copies written as small files
// of our own (damaged ones are told apart), the Outbox, address containers
// (with cycles if asked), and faults at each call.
#pragma once
#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "access/Account.h"
#include "access/XMapiStore.h"
#include "rtl/SysUtils.h"

namespace sievra::test {

struct TMapiMessage {
  std::string RecordKey;
  std::string EntryID;
  uint32_t Flags = 0;
  int32_t Size = 0;
  bool Forwarded = false;
  std::string SenderAddrType = "SMTP";
  bool HasHeaders = true;
  std::string Headers;  // PR_TRANSPORT_MESSAGE_HEADERS
  bool HasRtf = false;
  std::string Rtf;
  bool HasPlain = true;
  std::string Plain;
};

// The calls faults can be attached to.
enum class TMapiCall { Logon, ListInbox, TransportHeaders, Body, Delete, SaveCopy, Restore, Submit, Logoff };

struct TMapiFault {
  TMapiCall Call = TMapiCall::Logon;
  int Number = 1;  // the n-th such call (from 1) since the counters were reset
  enum TKind { Fail, Abort, AbortFail, Lose, NotFound } Kind = Fail;
  uint32_t Result = XMAPI_E_CALL_FAILED;
  std::string ObjectText;  // for MAPI_E_EXTENDED_ERROR
  std::string LoseEntryID;
};

struct TAddressNode {
  std::vector<TXMapiAddressRow> Rows;
};

// What the store holds; it outlives the sessions opened on it.
class TMapiData {
public:
  std::vector<TMapiMessage> Inbox;
  std::vector<TXMapiOutgoing> Submitted;
  bool Available = true;
  uint32_t InitializeResult = 0;
  bool Shuffle = false;  // each listing in another order
  std::vector<TMapiFault> Faults;
  TAccount* Account = nullptr;  // for the aborts
  std::map<TMapiCall, int> Calls;
  int Sessions = 0, OpenSessions = 0;
  int Listings = 0;
  std::vector<std::string> Log;
  // Address containers by entry id; the roots are the open containers.
  std::map<std::string, TAddressNode> Containers;
  std::vector<std::string> Roots;
  int Next = 1;

  void ResetCalls() { Calls.clear(); }

  TMapiMessage& Add(const std::string& Headers, const std::string& Plain) {
    TMapiMessage m;
    m.RecordKey = std::string("\x01\x00rk-", 5) + IntToStr(Next);
    m.EntryID = "eid-" + IntToStr(Next);
    ++Next;
    m.Headers = Headers;
    m.Plain = Plain;
    m.Size = static_cast<int32_t>(Headers.size() + Plain.size());
    Inbox.push_back(m);
    return Inbox.back();
  }
  TMapiMessage* Find(const std::string& EntryID) {
    for (auto& m : Inbox)
      if (m.EntryID == EntryID) return &m;
    return nullptr;
  }
  void Remove(const std::string& EntryID) {
    Inbox.erase(std::remove_if(Inbox.begin(), Inbox.end(), [&](const TMapiMessage& m) { return m.EntryID == EntryID; }),
                Inbox.end());
  }

  // Counts the call and plays its fault.
  void Enter(TMapiCall Call) {
    const int n = ++Calls[Call];
    for (const TMapiFault& f : Faults) {
      if (f.Call != Call || f.Number != n) continue;
      switch (f.Kind) {
        case TMapiFault::Fail: throw EXMapiError(f.Result, f.ObjectText);
        case TMapiFault::NotFound: throw EXMapiError(XMAPI_E_NOT_FOUND);
        case TMapiFault::Abort:
          if (Account) Account->SetAbort(true);
          break;
        case TMapiFault::AbortFail:
          if (Account) Account->SetAbort(true);
          throw Exception("The operation was aborted manually.");
        case TMapiFault::Lose: Remove(f.LoseEntryID); break;
      }
    }
  }
};

// A ".msg" copy of ours: a magic line, then the message's fields.
inline constexpr const char* kFakeMsgMagic = "FAKE-MSG-1\n";

inline std::string HexOf(const std::string& s) {
  static const char* d = "0123456789abcdef";
  std::string r;
  for (unsigned char c : s) {
    r += d[c >> 4];
    r += d[c & 15];
  }
  return r;
}
inline bool FromHex(const std::string& h, std::string& out) {
  if (h.size() % 2) return false;
  out.clear();
  auto v = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
  for (size_t i = 0; i < h.size(); i += 2) {
    int a = v(h[i]), b = v(h[i + 1]);
    if (a < 0 || b < 0) return false;
    out += static_cast<char>(a * 16 + b);
  }
  return true;
}

class TMemoryContainer : public IXMapiContainer {
public:
  TMemoryContainer(TMapiData& Data, std::string Id) : data_(Data), id_(std::move(Id)) {}
  std::vector<TXMapiAddressRow> Rows() override { return data_.Containers[id_].Rows; }
  std::unique_ptr<IXMapiContainer> Open(const TXMapiAddressRow& Row) override {
    data_.Log.push_back("open " + Row.EntryID);
    if (!data_.Containers.count(Row.EntryID)) return nullptr;
    return std::make_unique<TMemoryContainer>(data_, Row.EntryID);
  }

private:
  TMapiData& data_;
  std::string id_;
};

class TMemoryStore : public IXMapiStore {
public:
  explicit TMemoryStore(TMapiData& Data) : data_(Data) {}
  ~TMemoryStore() override {
    if (open_) --data_.OpenSessions;
  }
  bool Available() override { return data_.Available; }
  uint32_t Initialize() override { return data_.InitializeResult; }
  void Logon(const std::string& Profile, const std::string& Password) override {
    data_.Log.push_back("logon " + Profile + "/" + Password);
    data_.Enter(TMapiCall::Logon);
    ++data_.Sessions;
    ++data_.OpenSessions;
    open_ = true;
  }
  std::vector<TXMapiRow> ListInbox() override {
    data_.Enter(TMapiCall::ListInbox);
    ++data_.Listings;
    std::vector<TXMapiRow> rows;
    for (const auto& m : data_.Inbox) {
      TXMapiRow r;
      r.RecordKey = m.RecordKey;
      r.EntryID = m.EntryID;
      r.MessageFlags = m.Flags;
      r.Size = m.Size;
      r.Forwarded = m.Forwarded;
      r.SenderAddrType = m.SenderAddrType;
      rows.push_back(r);
    }
    if (data_.Shuffle && rows.size() > 1)
      std::rotate(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(data_.Listings % rows.size()), rows.end());
    return rows;
  }
  bool TransportHeaders(const std::string& EntryID, std::string& Text) override {
    data_.Enter(TMapiCall::TransportHeaders);
    TMapiMessage& m = Open(EntryID);
    Text = m.Headers;
    return m.HasHeaders;
  }
  TXMapiBody Body(const std::string& EntryID) override {
    data_.Enter(TMapiCall::Body);
    TMapiMessage& m = Open(EntryID);
    TXMapiBody b;
    b.HasRtf = m.HasRtf;
    b.Rtf = m.Rtf;
    b.HasPlain = m.HasPlain;
    b.Plain = m.Plain;
    return b;
  }
  void Delete(const std::string& EntryID) override {
    data_.Enter(TMapiCall::Delete);
    Open(EntryID);
    data_.Log.push_back("delete " + EntryID);
    data_.Remove(EntryID);
  }
  void SaveCopy(const std::string& EntryID, const std::string& Path) override {
    data_.Enter(TMapiCall::SaveCopy);
    TMapiMessage& m = Open(EntryID);
    if (FileExists(Path)) throw EXMapiError(0x80030050);  // STG_E_FILEALREADYEXISTS
    std::string text = kFakeMsgMagic;
    for (const std::string& f : {m.Headers, m.Rtf, m.Plain, std::string(m.HasRtf ? "1" : "0"),
                                 std::string(m.HasPlain ? "1" : "0"), IntToStr(m.Flags), m.SenderAddrType})
      text += HexOf(f) + "\n";
    if (!WriteFileBytes(Path, text)) throw EXMapiError(XMAPI_E_NOT_ENOUGH_DISK);
    data_.Log.push_back("copy " + EntryID);
  }
  void Restore(const std::string& Path) override {
    data_.Enter(TMapiCall::Restore);
    std::string text;
    if (!ReadFileBytes(Path, text) || text.rfind(kFakeMsgMagic, 0) != 0) throw EXMapiRestoreError();
    TStringList lines;
    lines.SetText(text.substr(std::string(kFakeMsgMagic).size()));
    std::vector<std::string> f;
    for (const auto& l : lines) {
      std::string v;
      if (!FromHex(l, v)) throw EXMapiError(0x8004011B);  // MAPI_E_CORRUPT_DATA
      f.push_back(v);
    }
    if (f.size() != 7) throw EXMapiError(0x8004011B);
    TMapiMessage& m = data_.Add(f[0], f[2]);
    m.Rtf = f[1];
    m.HasRtf = f[3] == "1";
    m.HasPlain = f[4] == "1";
    m.Flags = static_cast<uint32_t>(StrToIntDef(f[5], 0));
    m.SenderAddrType = f[6];
    m.Forwarded = Forwards;  // the program's own property
    data_.Log.push_back("restore " + m.EntryID);
  }
  void Submit(const TXMapiOutgoing& Mail) override {
    data_.Enter(TMapiCall::Submit);
    data_.Submitted.push_back(Mail);
  }
  std::vector<IXMapiContainer*> AddressContainers() override {
    if (containers_.empty())
      for (const auto& id : data_.Roots) containers_.push_back(std::make_unique<TMemoryContainer>(data_, id));
    std::vector<IXMapiContainer*> r;
    for (auto& c : containers_) r.push_back(c.get());
    return r;
  }
  void Logoff() override {
    data_.Log.push_back("logoff");
    if (open_) --data_.OpenSessions;
    open_ = false;
    data_.Enter(TMapiCall::Logoff);
  }

  // Whether a restore marks the message (a store that did not would have
  // it killed again).
  static inline bool Forwards = true;

private:
  TMapiData& data_;
  bool open_ = false;
  std::vector<std::unique_ptr<IXMapiContainer>> containers_;

  TMapiMessage& Open(const std::string& EntryID) {
    TMapiMessage* m = data_.Find(EntryID);
    if (!m) throw EXMapiError(XMAPI_E_NOT_FOUND);
    return *m;
  }
};

// Installs stores over Data for as long as it lives.
class TMemoryStoreInstalled {
public:
  explicit TMemoryStoreInstalled(TMapiData& Data) {
    SetXMapiStoreFactory([&Data] { return std::make_unique<TMemoryStore>(Data); });
  }
  ~TMemoryStoreInstalled() { SetXMapiStoreFactory(nullptr); }
};

}  // namespace sievra::test
