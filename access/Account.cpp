#include "access/Account.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/Filters.h"
#include "core/Globals.h"
#include "core/LogFile.h"
#include "core/MIME.h"
#include "core/QStrings.h"
#include "core/Settings.h"
#include "core/SvcString.h"
#include "rtl/SysUtils.h"
#include "services/Templates.h"
#include "rtl/Registry.h"

namespace sievra {

const char* const AccountEventKeys[AccountEventCount] = {"OnNewMail", "OnPossibleSpam", "OnSpam", "OnFriendlyMail"};
const char* const AccountEventSounds[AccountEventCount] = {"New mail 1.wav", "Possible spam 1.wav", "Spam 1.wav",
                                                           "Friend 1.wav"};

TNoMessageException::TNoMessageException() : Exception(sMessageNotOnServer) {}
EAbstractError::EAbstractError() : Exception(sAbstractError) {}

namespace {

// The sub-key of an account key that keeps the pending kills, one value
// per server id (name and data the id).
constexpr const char* kPendingKillsKey = "PendingKills";

constexpr TDateTime kOneMinute = 1.0 / 1440.0;
constexpr TDateTime kMsPerDay = 86400000.0;

// ---- SHA-256 (for ids derived from headers) ----

class TSha256 {
public:
  TSha256() { std::memcpy(h_, kInit, sizeof h_); }
  void Update(std::string_view data) {
    for (unsigned char c : data) {
      block_[used_++] = c;
      if (used_ == 64) {
        Compress();
        used_ = 0;
      }
    }
    length_ += data.size();
  }
  std::string HexDigest() {
    uint64_t bits = length_ * 8;
    Update(std::string_view("\x80", 1));
    static const char zero[64] = {};
    while (used_ != 56) Update(std::string_view(zero, 1));
    unsigned char len[8];
    for (int i = 0; i < 8; ++i) len[i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
    Update(std::string_view(reinterpret_cast<const char*>(len), 8));
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (uint32_t w : h_)
      for (int s = 28; s >= 0; s -= 4) out += hex[(w >> s) & 15];
    return out;
  }

private:
  static constexpr uint32_t kInit[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                        0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  static constexpr uint32_t kRound[64] = {
      0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
      0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
      0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
      0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
      0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
      0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
      0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
      0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
  static uint32_t Rot(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
  void Compress() {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i)
      w[i] = uint32_t(block_[4 * i]) << 24 | uint32_t(block_[4 * i + 1]) << 16 | uint32_t(block_[4 * i + 2]) << 8 |
             uint32_t(block_[4 * i + 3]);
    for (int i = 16; i < 64; ++i) {
      uint32_t s0 = Rot(w[i - 15], 7) ^ Rot(w[i - 15], 18) ^ (w[i - 15] >> 3);
      uint32_t s1 = Rot(w[i - 2], 17) ^ Rot(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4], f = h_[5], g = h_[6], h = h_[7];
    for (int i = 0; i < 64; ++i) {
      uint32_t t1 = h + (Rot(e, 6) ^ Rot(e, 11) ^ Rot(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
      uint32_t t2 = (Rot(a, 2) ^ Rot(a, 13) ^ Rot(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    h_[0] += a;
    h_[1] += b;
    h_[2] += c;
    h_[3] += d;
    h_[4] += e;
    h_[5] += f;
    h_[6] += g;
    h_[7] += h;
  }
  uint32_t h_[8];
  unsigned char block_[64] = {};
  size_t used_ = 0;
  uint64_t length_ = 0;
};

// ---- the portable default of the machine services ----

class TNoAccountPlatform : public IAccountPlatform {
public:
  bool DialUpConnected() override { return false; }
  bool DialEntry(const std::string&, const std::string&, const std::string&) override { return false; }
  void HangUpDialed() override {}
  bool ModemConnection() override { return false; }
  void PlayWave(const std::string&) override {}
  bool RunCommand(const std::string&, TEmailAppAccount&) override { return false; }
};

TNoAccountPlatform gNoPlatform;
IAccountPlatform* gAccountPlatform = nullptr;
TRegistryStore* gAccountsRegistry = nullptr;
int gAppDelay = 0;

TRegistryStore& DefaultAccountsRegistry() {
  static TMemoryRegistry store;
  return store;
}

// The program's settings, or their defaults before the start-up made them.
const TSettings& Options() {
  if (const TSettings* s = ProgramSettings()) return *s;
  static TMemoryRegistry store;
  static TSettings defaults(store, std::string());
  return defaults;
}

bool TextFiltersActive() { return (Options().ActiveFilters >> ftText) & 1; }

std::string TenDigits(int32_t Id) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%.10d", Id);
  return buf;
}

// A value for one header line: control characters would break the line
// (and the ".hdr" file) apart.
std::string OneLine(std::string_view S) {
  std::string r(S);
  for (char& c : r)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
  return r;
}

// Runs F and swallows its failure (the steps of a clean-up that must all
// run).
template <class F>
void Quietly(F&& f) {
  try {
    f();
  } catch (...) {
  }
}

// The interval values a schedule accepts: a minutes or hours interval from
// one minute to one day, a daily time within the day.
bool IntervalInRange(TDateTime Interval) { return Interval >= kOneMinute - 1e-9 && Interval <= 1.0 + 1e-9; }
bool DailyTimeInRange(TDateTime Time) { return Time >= 0 && Time < 1.0; }

// The first run of digits of Line as a number (at most 18 digits); -1 when
// there is none.
int64_t FirstNumber(std::string_view Line) {
  size_t i = 0;
  while (i < Line.size() && !IsDigitChar(Line[i])) ++i;
  if (i == Line.size()) return -1;
  int64_t n = 0;
  for (int digits = 0; i < Line.size() && IsDigitChar(Line[i]); ++i)
    if (digits++ < 18) n = n * 10 + (Line[i] - '0');
  return n;
}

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

}  // namespace

std::string DerivedUid(std::string_view RawHeaderText) {
  TSha256 sha;
  sha.Update(RawHeaderText);
  return sha.HexDigest();
}

std::string DerivedUid(const THeaders& RawHeaders) { return DerivedUid(RawHeaders.TextWithoutStatus()); }

IAccountPlatform& AccountPlatform() { return gAccountPlatform ? *gAccountPlatform : gNoPlatform; }
void SetAccountPlatform(IAccountPlatform* P) { gAccountPlatform = P; }
TRegistryStore& AccountsRegistry() { return gAccountsRegistry ? *gAccountsRegistry : DefaultAccountsRegistry(); }
void SetAccountsRegistry(TRegistryStore* Store) { gAccountsRegistry = Store; }
int AppDelay() { return gAppDelay; }
void SetAppDelay(int Seconds) { gAppDelay = Seconds < 0 ? 0 : Seconds; }

// ---- TAccount ----

TAccount::TAccount() : Decoder(std::make_unique<TDeMIME>()) {
  DialUp = AccountPlatform().ModemConnection();
  CheckTypes = DialUp ? 6 : 5;
  MinutesInterval = EncodeTime(0, 10, 0, 0);
  HoursInterval = EncodeTime(2, 0, 0, 0);
  DailyTime = EncodeTime(12, 0, 0, 0);
  for (int e = 0; e < AccountEventCount; ++e) Events[static_cast<size_t>(e)].Sound = SoundsFolder() + AccountEventSounds[e];
}

TAccount::~TAccount() {
  // The Inbox's files stay on disk (the next start clears the folder).
  Inbox.Clear();
}

TEmail& TAccount::InboxItem(int Index) const { return *Inbox.GetItem(static_cast<size_t>(Index)); }

void TAccount::LogStep(const std::string& Text) const { LogFile().Add(Text + Description); }

void TAccount::Fire(const TAccountNotifyEvent& Event) {
  if (Event) Event(*this);
}

bool TAccount::KillsKept() const { return Options().SaveKills; }

// ---- virtual operations ----

void TAccount::SetAbort(bool Value) {
  Abort = Value;
  if (Value) Fire(OnAbort);
}

void TAccount::SetLogging(bool) {}

std::string TAccount::GetFirstUID() { return GetUID(1); }

std::string TAccount::GetUID(int Number) {
  if (Number < 1 || static_cast<size_t>(Number) > UIDList.Count()) return {};
  return UIDList[static_cast<size_t>(Number - 1)];
}

std::unique_ptr<TEmail> TAccount::FetchFirstHeader(const std::string&) { throw EAbstractError(); }
std::unique_ptr<TEmail> TAccount::FetchHeader(int, const std::string&) { throw EAbstractError(); }

bool TAccount::IsTooLarge(int Index) {
  const TSettings& s = Options();
  return s.Skip && InboxItem(Index).Size > s.SkipSize;
}

bool TAccount::IsForwarded(int) { return false; }
bool TAccount::IsRead(int) { return false; }
void TAccount::FetchMessage(int, int) { throw EAbstractError(); }
void TAccount::SaveKilledCopy(int, int) { throw EAbstractError(); }
void TAccount::SendEmail(TEmail&) { throw EAbstractError(); }

int TAccount::LoginIncoming() {
  LogStep("Logging in to incoming server: ");
  Fire(OnLoginIncoming);
  return 0;
}

void TAccount::LogoutIncoming() {
  Connected = false;
  UIDList.Clear();
  LogStep("Logging out from incoming server: ");
  Fire(OnLogoutIncoming);
}

int TAccount::LoginOutgoing() {
  LogStep("Logging in to outgoing server: ");
  Fire(OnLoginOutgoing);
  return 0;
}

void TAccount::LogoutOutgoing() {
  Connected = false;
  LogStep("Logging out from outgoing server: ");
  Fire(OnLogoutOutgoing);
}

int TAccount::FindByUID(int) { throw EAbstractError(); }
void TAccount::ForwardMessage(TEmail&) { throw EAbstractError(); }
std::string TAccount::ForwardedLine() {
  return std::string(hnForwarded) + ": " + ForwardedValue(Options().ForwardToken);
}
void TAccount::RestoreMessage(TEmail&) { throw EAbstractError(); }
void TAccount::FetchMessages(const std::vector<int>&) { throw EAbstractError(); }
void TAccount::DeleteMessages(const std::vector<int>&) { throw EAbstractError(); }
void TAccount::DeleteMessage(int, int) { throw EAbstractError(); }

bool TAccount::SendComplaints(bool ClearQueue) {
  LogStep("Sending complaints: ");
  Abort = false;
  bool result = true;
  if (ComplaintQueue.Count() > 0) {
    std::exception_ptr failure;
    try {
      int r = LoginOutgoing();
      if (r != 0) throw Exception(Format(LoadStr(sLoginFailedCode).c_str(), r));
      const int count = static_cast<int>(ComplaintQueue.Count());
      for (int i = 0; i < count && !Abort; ++i) {
        TEmail& mail = *ComplaintQueue.GetItem(static_cast<size_t>(i));
        if (mail.From.empty()) mail.From = "\"" + Name + "\" <" + Email + ">";
        PrepareOutgoing(mail);
        if (OnSendingMessage) OnSendingMessage(*this, mail, i + 1, count);
        SendEmail(mail);
        if (OnMessageSent) OnMessageSent(*this, mail, i + 1, count);
        mail.Flags |= efSent;
      }
    } catch (...) {
      failure = std::current_exception();
    }
    try {
      LogoutOutgoing();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
    if (failure) {
      result = false;
      try {
        std::rethrow_exception(failure);
      } catch (const std::exception& e) {
        if (OnOutgoingError) OnOutgoingError(*this, e);
      } catch (...) {
        if (OnOutgoingError) OnOutgoingError(*this, Exception("Unknown error"));
      }
    }
    if (ClearQueue) ComplaintQueue.Clear();
  }
  LogStep("Done sending complaints: ");
  return result;
}

int TAccount::VariableCount() { return 2; }

std::string TAccount::VariableName(int N) {
  switch (N) {
    case 1: return "%DATETIME";
    case 2: return "%EMAIL";
    default: return {};
  }
}

std::string TAccount::VariableValue(int N) {
  switch (N) {
    case 1: return FormatMailDate(Now());
    case 2: return Email;
    default: return {};
  }
}

// ---- registry ----

namespace {

// Typed reads that keep the default of a value that is missing or damaged,
// and name it in the log.
class TAccountValues {
public:
  TAccountValues(TRegistry& Registry, const std::string& Description) : reg_(Registry), description_(Description) {}

  template <class T, class R>
  bool Read(std::string_view Name, T& Field, R Reader) {
    try {
      if (!reg_.ValueExists(Name)) {
        Defaulted(Name, "missing");
        return false;
      }
      Field = Reader(Name);
      return true;
    } catch (const std::exception&) {
      Defaulted(Name, "damaged");
      return false;
    }
  }
  bool Int(std::string_view Name, int32_t& Field) {
    return Read(Name, Field, [&](std::string_view n) { return reg_.ReadInteger(n); });
  }
  bool Byte(std::string_view Name, uint8_t& Field) {
    int32_t v = Field;
    if (!Int(Name, v)) return false;
    if (v < 0 || v > 255) {
      Defaulted(Name, "out of range");
      return false;
    }
    Field = static_cast<uint8_t>(v);
    return true;
  }
  bool Bool(std::string_view Name, bool& Field) {
    return Read(Name, Field, [&](std::string_view n) { return reg_.ReadBool(n); });
  }
  bool Str(std::string_view Name, std::string& Field) {
    return Read(Name, Field, [&](std::string_view n) { return reg_.ReadString(n); });
  }
  bool Time(std::string_view Name, TDateTime& Field) {
    TDateTime v = 0;
    if (!Read(Name, v, [&](std::string_view n) { return reg_.ReadDateTime(n); })) return false;
    if (!std::isfinite(v)) {
      Defaulted(Name, "not a time");
      return false;
    }
    Field = v;
    return true;
  }

private:
  TRegistry& reg_;
  const std::string& description_;
  void Defaulted(std::string_view Name, const char* Why) {
    LogFile().Add("Account value \"" + std::string(Name) + "\" " + Why + ", default used: " + description_);
  }
};

}  // namespace

void TAccount::LoadFromRegistry(TRegistry& Registry) {
  TAccountValues v(Registry, Description);
  const std::string keyPath = "\\" + Registry.CurrentPath();
  v.Int("ID", ID);
  v.Byte("Type", AccountType);
  v.Bool("Active", Active);
  v.Str("Description", Description);
  v.Str("Name", Name);
  v.Str("Email", Email);
  v.Str("Password", Password);
  v.Bool("DialUp", DialUp);
  v.Bool("ForceDial", ForceDial);
  v.Str("Connection", Connection);
  bool stay = !HangUpAfterCheck;
  if (v.Bool("StayConnected", stay)) HangUpAfterCheck = !stay;
  {
    std::string bytes;
    if (v.Read("CheckTypes", bytes, [&](std::string_view n) { return Registry.ReadBinary(n); })) {
      if (bytes.size() == 1)
        CheckTypes = static_cast<uint8_t>(bytes[0]);
      else
        LogFile().Add("Account value \"CheckTypes\" damaged, default used: " + Description);
    }
  }
  v.Byte("IntervalType", IntervalType);
  switch (IntervalType) {
    case itMinutes: v.Time("Time", MinutesInterval); break;
    case itHours: v.Time("Time", HoursInterval); break;
    case itDaily: v.Time("Time", DailyTime); break;
    default: break;
  }
  v.Time("LastCheck", LastCheck);
  int32_t nextInbox = Inbox.NextId, nextKilled = Killed.NextId;
  v.Int("NextInboxID", nextInbox);
  v.Int("NextKilledID", nextKilled);
  v.Str("RasUserName", RasUserName);
  std::string ras;
  if (v.Str("RasPassword", ras)) RasPassword = UnscramblePassword(ras);
  if (Registry.ValueExists("ForceRun")) v.Bool("ForceRun", ForceRun);

  for (int e = 0; e < AccountEventCount; ++e) {
    if (!Registry.OpenKey(keyPath + "\\" + AccountEventKeys[e], false)) continue;
    TEventRecord& ev = Events[static_cast<size_t>(e)];
    TAccountValues ev_v(Registry, Description);
    ev_v.Str("Sound", ev.Sound);
    ev_v.Bool("SoundEnabled", ev.SoundEnabled);
    ev_v.Str("Application", ev.Application);
    ev_v.Bool("AppEnabled", ev.AppEnabled);
    ev_v.Bool("UseEmailApp", ev.UseEmailApp);
  }
  pendingKills_.clear();
  if (Registry.OpenKey(keyPath + "\\" + kPendingKillsKey, false)) {
    for (const std::string& name : Registry.GetValueNames()) {
      std::string uid;
      try {
        uid = Registry.ReadString(name);
      } catch (const std::exception&) {
        uid = name;
      }
      if (!uid.empty()) pendingKills_.insert(uid);
    }
  }
  Registry.OpenKey(keyPath, false);

  ComputeNextCheck();
  SetFolders();
  // Never below what the folders hold: a stored number that lags behind
  // (a crash before it was written) must not reuse a file name.
  Inbox.NextId = std::max(Inbox.NextId, nextInbox);
  Killed.NextId = std::max(Killed.NextId, nextKilled);
  for (size_t i = 0; i < Killed.Count(); ++i)
    if (Killed[i]->Id >= Killed.NextId && Killed[i]->Id < INT32_MAX) Killed.NextId = Killed[i]->Id + 1;
}

void TAccount::SaveToRegistry(TRegistry& Registry) {
  if (!Registry.OpenKey(TenDigits(ID), true)) throw Exception(sCouldNotSaveAccount);
  const std::string keyPath = "\\" + Registry.CurrentPath();
  Registry.WriteInteger("ID", ID);
  Registry.WriteInteger("Type", AccountType);
  Registry.WriteBool("Active", Active);
  Registry.WriteString("Description", Description);
  Registry.WriteString("Name", Name);
  Registry.WriteString("Email", Email);
  Registry.WriteString("Password", Password);
  Registry.WriteBool("DialUp", DialUp);
  Registry.WriteBool("ForceDial", ForceDial);
  Registry.WriteString("Connection", Connection);
  Registry.WriteBool("StayConnected", !HangUpAfterCheck);
  Registry.WriteBinaryData("CheckTypes", &CheckTypes, 1);
  Registry.WriteInteger("IntervalType", IntervalType);
  TDateTime time = 0;
  switch (IntervalType) {
    case itMinutes: time = MinutesInterval; break;
    case itHours: time = HoursInterval; break;
    case itDaily: time = DailyTime; break;
    default: break;
  }
  Registry.WriteDateTime("Time", time);
  Registry.WriteDateTime("LastCheck", LastCheck);
  Registry.WriteInteger("NextInboxID", Inbox.NextId);
  Registry.WriteInteger("NextKilledID", Killed.NextId);
  Registry.WriteString("RasUserName", RasUserName);
  Registry.WriteString("RasPassword", ScramblePassword(RasPassword));
  Registry.WriteBool("ForceRun", ForceRun);
  for (int e = 0; e < AccountEventCount; ++e) {
    if (!Registry.OpenKey(keyPath + "\\" + AccountEventKeys[e], true)) throw Exception(sCouldNotSaveAccount);
    const TEventRecord& ev = Events[static_cast<size_t>(e)];
    Registry.WriteString("Sound", Trim(ev.Sound));
    Registry.WriteBool("SoundEnabled", ev.SoundEnabled);
    Registry.WriteString("Application", Trim(ev.Application));
    Registry.WriteBool("AppEnabled", ev.AppEnabled);
    Registry.WriteBool("UseEmailApp", ev.UseEmailApp);
  }
  const std::string pendingPath = keyPath + "\\" + kPendingKillsKey;
  if (Registry.KeyExists(pendingPath)) Registry.DeleteKey(pendingPath);
  if (!pendingKills_.empty()) {
    if (!Registry.OpenKey(pendingPath, true)) throw Exception(sCouldNotSaveAccount);
    for (const std::string& uid : pendingKills_) Registry.WriteString(uid, uid);
  }
  if (!Registry.OpenKey(keyPath, false)) throw Exception(sCouldNotSaveAccount);
}

std::string TAccount::KeyPath() const { return std::string(AccountsKey) + "\\" + TenDigits(ID); }

void TAccount::Save() {
  try {
    TRegistry reg(AccountsRegistry());
    if (!reg.OpenKey(AccountsKey, true)) throw Exception(sCouldNotSaveAccount);
    SaveToRegistry(reg);
  } catch (const std::exception&) {
    throw Exception(sCouldNotSaveAccount);
  }
}

void TAccount::SaveNextIds() {
  try {
    TRegistry reg(AccountsRegistry());
    if (!reg.OpenKey(KeyPath(), true)) throw Exception(sCouldNotUpdateAccount);
    reg.WriteInteger("NextInboxID", Inbox.NextId);
    reg.WriteInteger("NextKilledID", Killed.NextId);
  } catch (const std::exception&) {
    throw Exception(sCouldNotUpdateAccount);
  }
}

void TAccount::SaveLastCheck() {
  try {
    TRegistry reg(AccountsRegistry());
    if (!reg.OpenKey(KeyPath(), true)) throw Exception(sCouldNotUpdateAccount);
    reg.WriteDateTime("LastCheck", LastCheck);
  } catch (const std::exception&) {
    throw Exception(sCouldNotUpdateAccount);
  }
}

// ---- pending kills ----

void TAccount::AddPendingKill(const std::string& Uid) {
  if (Uid.empty() || !pendingKills_.insert(Uid).second) return;
  // Written before the server delete: a session that dies afterwards (or
  // a program that ends) must still know the copy exists.
  try {
    TRegistry reg(AccountsRegistry());
    if (!reg.OpenKey(KeyPath() + "\\" + kPendingKillsKey, true)) throw Exception(sCouldNotUpdateAccount);
    reg.WriteString(Uid, Uid);
  } catch (const std::exception&) {
    LogFile().Add("Could not record a kill in the registry: " + Description);
  }
}

void TAccount::PrunePendingKills(const std::unordered_set<std::string>& Listed) {
  std::vector<std::string> gone;
  for (const std::string& uid : pendingKills_)
    if (!Listed.count(uid)) gone.push_back(uid);
  if (gone.empty()) return;
  for (const std::string& uid : gone) pendingKills_.erase(uid);
  try {
    TRegistry reg(AccountsRegistry());
    const std::string path = KeyPath() + "\\" + kPendingKillsKey;
    if (pendingKills_.empty()) {
      if (reg.KeyExists(path)) reg.DeleteKey(path);
    } else if (reg.OpenKey(path, false)) {
      for (const std::string& uid : gone) reg.DeleteValue(uid);
    }
  } catch (const std::exception&) {
    LogFile().Add("Could not update the recorded kills in the registry: " + Description);
  }
}

// ---- the check cycle ----

void TAccount::Check() {
  Abort = false;
  LogStep("Starting check: ");
  NewCount = 0;
  NewPossibleSpam = 0;
  NewSpam = 0;
  FriendlyCount = 0;
  try {
    int r = LoginIncoming();
    if (r != 0) throw Exception(Format(LoadStr(sLoginFailedCode).c_str(), r));
    std::exception_ptr failure;
    try {
      ReadMessageList();
      ReadMessageBodies();
      FilterMessages();
    } catch (...) {
      failure = std::current_exception();
    }
    // Whatever happened: the counts and numbers are kept and the session
    // ends. Each step runs even when one before it failed; the first
    // failure is the one reported.
    auto step = [&](auto&& f) {
      try {
        f();
      } catch (...) {
        if (!failure) failure = std::current_exception();
      }
    };
    InboxCount = static_cast<int32_t>(Inbox.Count());
    step([&] { SaveNextIds(); });
    LastCheck = Now();
    step([&] { SaveLastCheck(); });
    step([&] { LogoutIncoming(); });
    if (failure) std::rethrow_exception(failure);
    if (!Abort) {
      SendComplaints(true);
      RunEvents();
    }
  } catch (const std::exception& e) {
    ComplaintQueue.Clear();
    if (OnIncomingError) OnIncomingError(*this, e);
  } catch (...) {
    ComplaintQueue.Clear();
    if (OnIncomingError) OnIncomingError(*this, Exception("Unknown error"));
  }
  Platform().ProcessMessages();
  Platform().Sleep(500);
  Platform().ProcessMessages();
  ComputeNextCheck();
}

void TAccount::ReadMessageList() {
  const TDateTime stamp = Now();
  LogStep("Reading message list: ");
  Fire(OnReadingList);
  // The Inbox by server id, so that matching a listing stays linear.
  TUidIndex known(Inbox.Count());
  for (size_t i = 0; i < Inbox.Count(); ++i) known.Add(Inbox[i]->Uid, Inbox[i]);
  std::vector<std::unique_ptr<std::string>> otherKeys;
  std::unordered_set<std::string> listedPending;
  bool complete = false;
  int n = 0;
  try {
    std::unique_ptr<TEmail> fetched;
    std::string uid = GetFirstUID();
    if (uid.empty()) {
      fetched = FetchFirstHeader(std::string());
      if (fetched) uid = fetched->Uid;
    }
    while (!uid.empty() && !Abort) {
      Fire(OnMessageStep);
      if (!pendingKills_.empty() && pendingKills_.count(uid)) listedPending.insert(uid);
      if (TEmail* seen = known.Find(uid)) {
        seen->LastSeen = stamp;
        fetched.reset();
      } else {
        if (!fetched || fetched->Headers.Empty()) fetched = n == 0 ? FetchFirstHeader(uid) : FetchHeader(n + 1, uid);
        // A message that went between the listing and its header is not
        // there any more.
        if (fetched) {
          if (fetched->Uid.empty()) fetched->Uid = uid;
          // "X-Sievra-" lines from a server were written by a stranger,
          // unless it is the rescue mark with this installation's secret.
          if (StripIncomingOwnHeaders(fetched->Headers, Options().ForwardToken) > 0) fetched->ParseHeaderFields();
          fetched->Status = esNew;
          fetched->LastSeen = stamp;
          TEmail* added = fetched.get();
          Inbox.Add(std::move(fetched));
          known.Add(added->Uid, added);
          if (added->Uid != uid) {
            otherKeys.push_back(std::make_unique<std::string>(uid));
            known.Add(*otherKeys.back(), added);
          }
          ++NewCount;
        }
      }
      ++n;
      uid = GetUID(n + 1);
      if (uid.empty()) {
        fetched = FetchHeader(n + 1, std::string());
        if (fetched) uid = fetched->Uid;
      }
    }
    complete = !Abort;
  } catch (...) {
    FinishList(stamp, n, complete, listedPending);
    throw;
  }
  FinishList(stamp, n, complete, listedPending);
}

void TAccount::FinishList(TDateTime Stamp, int Listed, bool Complete,
                          const std::unordered_set<std::string>& ListedPending) {
  // Each step on its own: the Inbox is always left saved.
  Quietly([&] { Inbox.DeleteOlderThan(Stamp); });
  if (Abort || Listed == 0) Quietly([&] { Inbox.DeleteAll(); });
  InboxCount = static_cast<int32_t>(Inbox.Count());
  Quietly([&] { Inbox.SaveNew(); });
  for (size_t i = 0; i < Inbox.Count(); ++i)
    Quietly([&] {
      if (IsRead(static_cast<int>(i))) Inbox[i]->SetRead(true);
    });
  // Only a listing that reached its end tells which kills became final.
  if (Complete) Quietly([&] { PrunePendingKills(ListedPending); });
  LogStep("Done reading message list: ");
}

void TAccount::ReadMessageBodies() {
  Fire(OnReadingBodies);
  LogStep("Reading message bodies: ");
  const bool textFilters = TextFiltersActive();
  for (size_t i = 0; i < Inbox.Count(); ++i) {
    if (Abort) return;
    const int index = static_cast<int>(i);
    TEmail& e = InboxItem(index);
    if (IsTooLarge(index)) {
      e.Status = esChecked;
    } else if (textFilters && e.Status == esNew && e.TextState != tsStored) {
      FetchMessage(index, index + 1);
      e.SaveText();
      e.UnloadText();
    }
    Fire(OnMessageStep);
  }
  LogStep("Done reading message bodies: ");
}

void TAccount::FilterMessages() {
  Fire(OnFiltering);
  LogStep("Filtering: ");
  // One spam that cannot be killed safely must not keep the messages
  // before it from being judged; its error is reported after them.
  std::exception_ptr refused;
  for (int i = static_cast<int>(Inbox.Count()) - 1; i >= 0 && !Abort; --i) {
    if (static_cast<size_t>(i) >= Inbox.Count()) continue;
    try {
      ClassifyAt(i);
    } catch (const EKillRefused&) {
      if (!refused) refused = std::current_exception();
    }
    Fire(OnMessageStep);
  }
  LogStep("Done filtering: ");
  if (refused) std::rethrow_exception(refused);
}

void TAccount::ClassifyAt(int Index) {
  TEmail& e = InboxItem(Index);
  if (IsTooLarge(Index) || IsForwarded(Index)) {
    e.Status = esChecked;
    return;
  }
  TEmailStatus result = esChecked;
  try {
    // A body that was never fetched loads as an explanation with
    // TextLoaded false; the text filters then do not judge it at all.
    e.LoadText();
    if (FilterList) FilterList->Filter(e, nullptr, result);
  } catch (...) {
    result = esChecked;
  }
  switch (result) {
    case esChecked:
    case esFriend:
      HandleFriendly(Index);
      e.Status = result;
      break;
    case esPossibleSpam: HandlePossibleSpam(Index); break;
    case esSpam: HandleSpam(Index); break;
    case esBounce: HandleBounce(Index); break;
    default: e.UnloadText(); break;
  }
}

namespace {
std::string OfCount(int Index, size_t Count) { return IntToStr(Index + 1) + " (of " + IntToStr(static_cast<int64_t>(Count)) + ")"; }
}  // namespace

void TAccount::HandleFriendly(int Index) {
  LogFile().Add("Handling friendly message " + OfCount(Index, Inbox.Count()));
  TEmail& e = InboxItem(Index);
  const TFilter* f = FilterList ? FilterList->Current : nullptr;
  if (f) {
    if (e.Status == esNew && f->FilterType == ftFriend) ++FriendlyCount;
    e.Reason = f->GetDescription();
  } else {
    e.Reason.clear();
  }
  e.UnloadText();
  LogFile().Add("Done handling friendly message " + IntToStr(Index + 1));
}

void TAccount::HandlePossibleSpam(int Index) {
  LogFile().Add("Handling possible spam " + OfCount(Index, Inbox.Count()));
  TEmail& e = InboxItem(Index);
  if (e.Status == esNew) ++NewPossibleSpam;
  const TFilter* f = FilterList ? FilterList->Current : nullptr;
  e.Reason = f ? f->GetDescription() : std::string();
  e.Status = esPossibleSpam;
  e.UnloadText();
  LogFile().Add("Done handling possible spam " + OfCount(Index, Inbox.Count()));
}

void TAccount::HandleSpam(int Index) {
  const std::string numbers = OfCount(Index, Inbox.Count());
  LogFile().Add("Handling spam " + numbers);
  TEmail& e = InboxItem(Index);
  const bool wasNew = e.Status == esNew;
  const bool again = pendingKills_.count(e.Uid) > 0;
  if (wasNew && !again) {
    ++NewSpam;
    ++SpamTotal;
  }
  e.Status = esSpam;
  const TFilter* f = FilterList ? FilterList->Current : nullptr;
  const TFilterAction action = f ? f->Action : faKill;
  e.Action = action;
  if (again) {
    // Killed before, but the server did not make the deletion final: it
    // goes again, without a second copy or complaint.
    LogFile().Add("Deleting again a message killed before: " + Description);
    KillMessage(Index, false, action, std::string(), nullptr);
    if (wasNew) --NewCount;
  } else {
    KillMessage(Index, true, action, f ? f->GetDescription() : std::string(), f);
  }
  LogFile().Add("Done handling spam " + numbers);
}

void TAccount::HandleBounce(int Index) {
  const std::string numbers = OfCount(Index, Inbox.Count());
  LogFile().Add("Handling bounce " + numbers);
  TEmail& e = InboxItem(Index);
  const bool wasNew = e.Status == esNew;
  e.Status = esBounce;
  const TSettings& s = Options();
  if (s.BounceKill) {
    if (s.BounceSetKill && FilterList && e.TextLoaded) {
      // The reply names the filter that made the complaint; a filter that
      // draws bounces only kills from now on.
      for (const std::string& line : e.Text) {
        if (line.find(AutoReplyMarker) == std::string::npos) continue;
        int64_t n = FirstNumber(line);
        if (n >= 0) {
          int type = static_cast<int>(n / 10000000);
          uint32_t id = static_cast<uint32_t>(n % 10000000);
          TFilter* target = type >= FirstListedType && type <= LastListedType ? FilterList->FindById(type, id) : nullptr;
          if (target && (target->Action == faKillComplain || target->Action == faKillErrorMessage)) {
            target->Action = faKill;
            FilterList->Modified = true;
          }
        }
        break;
      }
    }
    const TFilter* f = FilterList ? FilterList->Current : nullptr;
    const bool again = pendingKills_.count(e.Uid) > 0;
    e.Action = faKill;
    KillMessage(Index, !again, faKill, f ? f->GetDescription() : std::string(), nullptr);
    if (wasNew) --NewCount;
  } else {
    e.UnloadText();
  }
  LogFile().Add("Done handling bounce " + numbers);
}

void TAccount::KillMessage(int Index, bool FirstKill, TFilterAction Action, const std::string& Reason,
                           const TFilter* ComplaintFilter) {
  const int number = Index + 1;
  TEmail& e = InboxItem(Index);
  const bool copy = FirstKill && KillsKept();
  if (copy) {
    // The copy is complete or there is none: its text must be the real one.
    if (!e.TextLoaded) e.LoadText();
    if (!e.TextLoaded) {
      try {
        FetchMessage(Index, number);
      } catch (const std::exception& x) {
        LogFile().Add("Could not retrieve the text of a message to kill: " + Description);
        throw EKillRefused(x.what());
      }
      if (!e.TextLoaded || e.TextState == tsNone) {
        LogFile().Add("Could not retrieve the text of a message to kill: " + Description);
        throw EKillRefused(sKilledTextMissing);
      }
      Quietly([&] { e.SaveText(); });
    }
  }
  if (FirstKill && Action >= faKillComplain) {
    QueueComplaints(e, ComplaintFilter, Action);
    if (copy && !e.TextLoaded) e.LoadText();
  }
  if (copy) {
    SaveKilledCopy(Index, number);
    e.Reason = Reason;
    WriteKilledCopy(e, Action, Reason);
  }
  AddPendingKill(e.Uid);
  DeleteMessage(Index, number);
  Inbox.Delete(static_cast<size_t>(Index));
}

void TAccount::WriteKilledCopy(TEmail& Email, TFilterAction Action, const std::string& Reason) {
  auto copy = std::make_unique<TEmail>();
  copy->Headers = Email.Headers;
  copy->Headers.Kinds = 0;
  copy->ParseHeaderFields();
  copy->Status = Email.Status;
  copy->Size = Email.Size;
  copy->LastSeen = Email.LastSeen;
  copy->Uid = Email.Uid;
  copy->Flags = Email.Flags;
  copy->Action = Action;
  copy->Reason = Reason;
  copy->Text = Email.Text;
  copy->TextLoaded = true;
  copy->TextState = tsFetched;
  copy->Headers.Add(std::string(hnUid) + ": " + OneLine(Email.Uid));
  copy->Headers.Add(std::string(hnLength) + ": " + IntToStr(Email.Size));
  copy->Headers.Add(std::string(hnAction) + ": " + IntToStr(Action));
  copy->Headers.Add(std::string(hnReason) + ": " + OneLine(Reason));
  int at = Killed.Add(std::move(copy));
  TEmail& kept = *Killed[static_cast<size_t>(at)];
  try {
    kept.Save();
  } catch (const std::exception&) {
    Quietly([&] { Killed.Delete(static_cast<size_t>(at)); });
    LogFile().Add("Could not save the killed copy of a message, not deleting it: " + Description);
    throw EKillRefused(sKilledCopyNotSaved);
  }
  kept.UnloadText();
  kept.StripOwnHeaders();
}

void TAccount::QueueComplaints(TEmail& Email, const TFilter* Filter, TFilterAction Action) {
  LogFile().Add("Creating complaints (" + ActionName(Action) + ")");
  {
    TComplaint complaint;
    complaint.SetMessage(&Email);
    if (Action == faKillComplain)
      complaint.PrepareComplaint(Filter);
    else
      complaint.PrepareErrorMessage(Filter);
    complaint.BuildMessages(ComplaintQueue);
  }
  LogFile().Add("Done creating complaints (" + IntToStr(static_cast<int64_t>(ComplaintQueue.Count())) + ")");
}

void TAccount::RunEvents() {
  LogStep("Executing sound and program events: ");
  std::array<bool, AccountEventCount> due{};
  due[aeSpam] = NewSpam > 0;
  due[aePossibleSpam] = NewPossibleSpam > 0;
  due[aeFriendlyMail] = FriendlyCount > 0;
  due[aeNewMail] = NewCount - NewSpam - NewPossibleSpam - FriendlyCount > 0;
  static constexpr TAccountEvent order[] = {aeSpam, aePossibleSpam, aeFriendlyMail, aeNewMail};
  if (std::any_of(due.begin(), due.end(), [](bool b) { return b; })) {
    const TSettings& s = Options();
    if (s.EnableSounds)
      for (TAccountEvent ev : order) {
        const TEventRecord& r = Events[ev];
        if (due[ev] && r.SoundEnabled && !r.Sound.empty()) {
          Quietly([&] { AccountPlatform().PlayWave(r.Sound); });
          break;
        }
      }
    // Sorted, each command once (ignoring case).
    std::vector<std::string> commands;
    for (TAccountEvent ev : order) {
      const TEventRecord& r = Events[ev];
      if (!due[ev] || !r.AppEnabled) continue;
      std::string command = Trim(r.UseEmailApp ? s.EmailClient : r.Application);
      if (command.empty()) continue;
      auto at = std::lower_bound(commands.begin(), commands.end(), command,
                                 [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; });
      if (at == commands.end() || CompareText(*at, command) != 0) commands.insert(at, command);
    }
    if (!commands.empty()) {
      for (int k = 0; k < AppDelay(); ++k) {
        Platform().ProcessMessages();
        Platform().Sleep(1000);
      }
      for (const std::string& command : commands) {
        Platform().ProcessMessages();
        Platform().Sleep(1000);
        try {
          if (!AccountPlatform().RunCommand(command, *this))
            LogFile().Add("Could not start the program " + command + ": " + Description);
        } catch (const std::exception& e) {
          LogFile().Add("Could not start the program " + command + " (" + e.what() + "): " + Description);
        }
      }
    }
  }
  LogStep("Done executing sound and program events: ");
}

void TAccount::ComputeNextCheck() {
  LogStep("Determining time for next check: ");
  try {
    if (CheckTypes & (1u << crSchedule)) {
      const TDateTime now = Now();
      switch (IntervalType) {
        case itMinutes:
          if (!IntervalInRange(MinutesInterval)) throw Exception("interval out of range");
          NextCheck = now + MinutesInterval;
          break;
        case itHours:
          if (!IntervalInRange(HoursInterval)) throw Exception("interval out of range");
          NextCheck = now + HoursInterval;
          break;
        case itDaily: {
          if (!DailyTimeInRange(DailyTime)) throw Exception("time out of range");
          const TDateTime today = std::floor(now);
          // Compared in whole milliseconds: exactly at the time is today.
          const bool past = std::llround((now - today) * kMsPerDay) > std::llround(DailyTime * kMsPerDay);
          NextCheck = (past ? today + 1 : today) + DailyTime;
          break;
        }
        case itManual: break;
        default: throw Exception("unknown interval type");
      }
    } else {
      NextCheck = 0;
    }
    LogFile().Add("Done determining time for next check: " + Description + ", Time: " + DateTimeToStr(NextCheck));
  } catch (const std::exception&) {
    LogFile().Add("Error while trying to determine next check: " + Description);
  }
}

bool TAccount::IsDue(int Reason) const {
  if (!Active) return false;
  switch (Reason) {
    case crStartup:
    case crDialUp: return (CheckTypes >> Reason) & 1;
    case crSchedule: {
      if (!((CheckTypes >> crSchedule) & 1)) return false;
      // A schedule whose values are out of range is no schedule: it must
      // not make the account due on every tick.
      switch (IntervalType) {
        case itMinutes: if (!IntervalInRange(MinutesInterval)) return false; break;
        case itHours: if (!IntervalInRange(HoursInterval)) return false; break;
        case itDaily: if (!DailyTimeInRange(DailyTime)) return false; break;
        default: return false;
      }
      return std::isfinite(NextCheck) && Now() >= NextCheck;
    }
    case crManual: return true;
    default: return false;
  }
}

void TAccount::RefilterInbox(TFilter* Filter) {
  NewCount = 0;
  NewPossibleSpam = 0;
  NewSpam = 0;
  FriendlyCount = 0;
  if (FilterList && Filter) {
    for (size_t i = 0; i < Inbox.Count(); ++i) {
      const int index = static_cast<int>(i);
      if (IsTooLarge(index)) continue;
      TEmail& e = InboxItem(index);
      TEmailStatus result = esChecked;
      bool decided = false;
      try {
        e.LoadText();
        decided = FilterList->Filter(e, Filter, result);
      } catch (...) {
        decided = false;
      }
      // A filter that does not match says nothing about the message: its
      // earlier classification stands.
      if (decided) switch (result) {
          case esPossibleSpam: HandlePossibleSpam(index); break;
          case esSpam:
            e.Reason = Filter->GetDescription();
            e.Status = esSpam;
            break;
          case esChecked:
          case esFriend:
            HandleFriendly(index);
            e.Status = result;
            break;
          default: break;
        }
      e.UnloadText();
    }
  }
  InboxCount = static_cast<int32_t>(Inbox.Count());
  SaveNextIds();
}

void TAccount::SendComplaintsAndMark(TEmailList& SourceList) {
  bool dialed = false;
  try {
    if (EnsureConnected(dialed)) {
      SendComplaints(false);
      for (size_t i = 0; i < ComplaintQueue.Count(); ++i) {
        const TEmail& mail = *ComplaintQueue[i];
        if (!(mail.Flags & efSent)) continue;
        TEmail* spam = SourceList.FindById(mail.Id);
        if (!spam) continue;
        const uint8_t want = mail.Flags & (efComplained | efRemoveSent);
        if ((spam->Flags & want) == want) continue;
        spam->ReloadHeaders();
        spam->SetFlags(static_cast<uint8_t>(spam->Flags | want));
        spam->SaveHeaders();
        spam->StripOwnHeaders();
      }
    }
  } catch (...) {
    ComplaintQueue.Clear();
    Quietly([&] { HangUpIfDialed(dialed); });
    throw;
  }
  ComplaintQueue.Clear();
  HangUpIfDialed(dialed);
}

int TAccount::CountOldKilled(int Days, bool Delete) {
  const TDateTime now = Now();
  std::vector<size_t> old;
  for (size_t i = 0; i < Killed.Count(); ++i) {
    const std::string base = Killed[i]->BasePath();
    if (base.empty()) continue;
    // The age of the copy's text; a copy without one is as old as its header.
    TDateTime stamp = FileDateTime(base + ".txt");
    if (stamp == 0) stamp = FileDateTime(base + ".hdr");
    if (stamp == 0) continue;
    if (std::floor(now - stamp) >= Days) old.push_back(i);
  }
  if (Delete)
    for (size_t k = old.size(); k-- > 0;) {
      Killed[old[k]]->DeleteAttachments();
      Killed.Delete(old[k]);
    }
  return static_cast<int>(old.size());
}

bool TAccount::EnsureConnected(bool& Dialed) {
  Dialed = false;
  if (!DialUp) return true;
  IAccountPlatform& p = AccountPlatform();
  if (p.DialUpConnected()) return true;
  Dialed = p.DialEntry(Connection, RasUserName, RasPassword);
  return p.DialUpConnected();
}

void TAccount::HangUpIfDialed(bool Dialed) {
  if (Dialed) AccountPlatform().HangUpDialed();
}

std::string TAccount::ExpandVariables(const std::string& Text) {
  std::string r = Text;
  const int count = VariableCount();
  for (int n = 1; n <= count; ++n) {
    const std::string name = VariableName(n);
    if (name.empty()) continue;
    size_t at = UpperCase(r).find(UpperCase(name));
    if (at != std::string::npos) r.replace(at, name.size(), VariableValue(n));
  }
  return r;
}

void TAccount::PrepareOutgoing(TEmail& Email) {
  Email.From = ExpandVariables(Email.From);
  for (std::string& line : Email.Text) line = ExpandVariables(line);
}

void TAccount::SetID(int32_t Value) {
  ID = Value;
  SetFolders();
}

std::string TAccount::AccountFolder() const { return AccountsFolder() + TenDigits(ID) + PathDelim; }

void TAccount::SetFolders() {
  Inbox.SetFolder(AccountFolder() + "Inbox");
  Killed.SetFolder(AccountFolder() + "Killed");
}

void TAccount::TypeName(std::string& Text) const {
  switch (AccountType) {
    case 1: Text = LoadStr(sAccountTypePOP3); break;
    case 2: Text.clear(); break;
    case 3: Text = LoadStr(sAccountTypeMAPI); break;
    case 4: Text = LoadStr(sAccountTypeHotmail); break;
    default: break;
  }
}

std::string TAccount::ConnectionName() const { return DialUp ? Connection : LoadStr(sDirectConnection); }

int TAccount::PossibleSpamCount() const { return Inbox.CountByStatus(esPossibleSpam); }
int TAccount::SpamCount() const { return Inbox.CountByStatus(esSpam); }

}  // namespace sievra
