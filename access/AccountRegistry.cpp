// The registry values of the account base and its records of pending
// kills.
#include "access/Account.h"
#include "access/AccountValues.h"
#include "access/Sha256.h"
#include "core/LogFile.h"
#include "core/SvcString.h"
#include "rtl/Registry.h"
#include "rtl/SysUtils.h"

namespace sievra {

namespace {

// The sub-key of an account key that keeps the pending kills, one value
// per server id: its name the id, its data the fingerprint (earlier
// versions wrote the id again).
constexpr const char* kPendingKillsKey = "PendingKills";

// The file of the account folder that keeps the same records, one line per
// record: the server id (with "%", control characters and blanks written
// as "%" and two hex digits), a tab, the registry data.
constexpr const char* kKillJournalName = "PendingKills.dat";

std::string EscapeJournalId(const std::string& Id) {
  static const char hex[] = "0123456789ABCDEF";
  std::string r;
  for (char c : Id) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= ' ' || c == '%' || u == 0x7F) {
      r += '%';
      r += hex[u >> 4];
      r += hex[u & 15];
    } else {
      r += c;
    }
  }
  return r;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// False when the text is not of that form.
bool UnescapeJournalId(std::string_view Text, std::string& Id) {
  std::string r;
  for (size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] != '%') {
      r += Text[i];
      continue;
    }
    if (i + 2 >= Text.size()) return false;
    const int a = HexDigit(Text[i + 1]), b = HexDigit(Text[i + 2]);
    if (a < 0 || b < 0) return false;
    r += static_cast<char>(a * 16 + b);
    i += 2;
  }
  Id = r;
  return true;
}

}  // namespace

// ---- registry ----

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
    // One value per record, named by the server id. A record of older
    // versions holds the id again as its data and is matched by the id
    // alone; so is one whose data is damaged.
    for (const std::string& name : Registry.GetValueNames()) {
      if (name.empty()) continue;
      std::string data;
      try {
        data = Registry.ReadString(name);
      } catch (const std::exception&) {
      }
      TPendingKill kill;
      if (data != name && !ParsePendingKillData(data, kill)) kill = TPendingKill();
      pendingKills_[name] = kill;
    }
  }
  Registry.OpenKey(keyPath, false);

  ComputeNextCheck();
  SetFolders();
  // The file is written with every change and reaches the disk before the
  // server delete; the registry may have lost its last writes.
  ReadKillJournal();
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
    for (const auto& [uid, kill] : pendingKills_) Registry.WriteString(uid, PendingKillData(kill));
  }
  if (!Registry.OpenKey(keyPath, false)) throw Exception(sCouldNotSaveAccount);
}

std::string TAccount::KeyPath() const { return std::string(AccountsKey) + "\\" + TenDigits(ID); }

namespace {

// Opens Path (creating it) in the accounts' store and writes through Write;
// any failure raises Failure alone.
template <class F>
void WriteKey(const std::string& Path, TMsgId Failure, F&& Write) {
  try {
    TRegistry reg(AccountsRegistry());
    if (!reg.OpenKey(Path, true)) throw Exception(Failure);
    Write(reg);
  } catch (const std::exception&) {
    throw Exception(Failure);
  }
}

}  // namespace

void TAccount::Save() {
  WriteKey(AccountsKey, sCouldNotSaveAccount, [&](TRegistry& reg) { SaveToRegistry(reg); });
}

void TAccount::SaveNextIds() {
  WriteKey(KeyPath(), sCouldNotUpdateAccount, [&](TRegistry& reg) {
    reg.WriteInteger("NextInboxID", Inbox.NextId);
    reg.WriteInteger("NextKilledID", Killed.NextId);
  });
}

void TAccount::SaveLastCheck() {
  WriteKey(KeyPath(), sCouldNotUpdateAccount, [&](TRegistry& reg) { reg.WriteDateTime("LastCheck", LastCheck); });
}

// ---- pending kills ----

TAccount::TPendingKill TAccount::Fingerprint(const TEmail& Email) {
  // The header lines as listed, less those a server or this program may
  // change between two sessions ("Status", "X-UIDL", the own lines).
  TSha256 sha;
  const THeaders& h = Email.Headers;
  const int status = h.IndexOfName("Status"), uidl = h.IndexOfName("X-UIDL");
  for (size_t i = 0; i < h.Count(); ++i) {
    if (static_cast<int>(i) == status || static_cast<int>(i) == uidl || StartsText("X-Sievra-", h[i])) continue;
    sha.Update(h[i]);
    sha.Update("\r\n");
  }
  TPendingKill k;
  k.HasFingerprint = true;
  k.Size = Email.Size;
  k.Digest = sha.HexDigest();
  return k;
}

TAccount::TPendingKill TAccount::ListedPrint(const TEmail& Email) const {
  auto at = listedPrints_.find(Email.Uid);
  return at != listedPrints_.end() ? at->second : Fingerprint(Email);
}

std::string TAccount::PendingKillData(const TPendingKill& Kill) {
  if (!Kill.HasFingerprint) return "-" + std::string(Kill.Uncounted ? " U" : "");
  return "F " + IntToStr(Kill.Size) + " " + Kill.Digest + (Kill.Uncounted ? " U" : "");
}

bool TAccount::ParsePendingKillData(const std::string& Data, TPendingKill& Kill) {
  TStringList parts;
  size_t at = 0;
  while (at < Data.size()) {
    size_t blank = Data.find(' ', at);
    if (blank == std::string::npos) blank = Data.size();
    if (blank > at) parts.Add(Data.substr(at, blank - at));
    at = blank + 1;
  }
  TPendingKill k;
  size_t next = 0;
  if (parts.Count() >= 3 && parts[0] == "F") {
    int32_t size = 0;
    if (!TryStrToInt(parts[1], size) || size < 0 || parts[2].size() != 64 ||
        parts[2].find_first_not_of("0123456789abcdef") != std::string::npos)
      return false;
    k.HasFingerprint = true;
    k.Size = size;
    k.Digest = parts[2];
    next = 3;
  } else if (parts.Count() >= 1 && parts[0] == "-") {
    next = 1;
  } else {
    return false;
  }
  if (next < parts.Count()) {
    if (parts[next] != "U" || next + 1 != parts.Count()) return false;
    k.Uncounted = true;
  }
  Kill = k;
  return true;
}

const TAccount::TPendingKill* TAccount::PendingKillOf(const std::string& Uid, const TEmail* Email) const {
  if (pendingKills_.empty()) return nullptr;
  auto at = pendingKills_.find(Uid);
  if (at == pendingKills_.end()) return nullptr;
  const TPendingKill& k = at->second;
  if (!k.HasFingerprint) return &k;
  if (!Email) return nullptr;
  const TPendingKill now = ListedPrint(*Email);
  return now.Size == k.Size && now.Digest == k.Digest ? &k : nullptr;
}

void TAccount::AddPendingKill(const TEmail& Email) {
  if (Email.Uid.empty()) return;
  // A record that names this very message stays as it is (a kill repeated);
  // any other under the id belonged to an earlier message.
  if (!PendingKillOf(Email.Uid, &Email)) pendingKills_[Email.Uid] = ListedPrint(Email);
  // Written before the server delete: a session that dies afterwards (or
  // a program that ends) must still know the copy exists. Without it on
  // disk there is no delete; the record stays in memory, so that this
  // run repeats the kill without a second copy.
  if (!WritePendingKill(Email.Uid)) {
    LogFile().Add("Could not record the kill of a message, not deleting it: " + Description);
    throw EKillRefused(sKillNotRecorded);
  }
}

bool TAccount::WritePendingKill(const std::string& Uid) {
  auto at = pendingKills_.find(Uid);
  if (at == pendingKills_.end()) return true;
  bool inRegistry = true;
  try {
    TRegistry reg(AccountsRegistry());
    if (!reg.OpenKey(KeyPath() + "\\" + kPendingKillsKey, true)) throw Exception(sCouldNotUpdateAccount);
    reg.WriteString(Uid, PendingKillData(at->second));
  } catch (const std::exception&) {
    LogFile().Add("Could not record a kill in the registry: " + Description);
    inRegistry = false;
  }
  // The file is the record that counts; without an account folder, the
  // registry's.
  return KillJournalPath().empty() ? inRegistry : WriteKillJournal();
}

std::string TAccount::KillJournalPath() const {
  return Killed.Folder().empty() ? std::string() : AccountFolder() + kKillJournalName;
}

bool TAccount::WriteKillJournal() const {
  const std::string path = KillJournalPath();
  if (path.empty()) return true;
  std::string text;
  for (const auto& [uid, kill] : pendingKills_) text += EscapeJournalId(uid) + "\t" + PendingKillData(kill) + "\r\n";
  // An empty file stays: it says there is no record, whatever the registry
  // still holds.
  if (WriteFileAtomic(path, text)) return true;
  LogFile().Add("Could not record a kill in the account folder: " + Description);
  return false;
}

bool TAccount::ReadKillJournal() {
  const std::string path = KillJournalPath();
  std::string text;
  if (path.empty() || !FileExists(path) || !ReadFileBytes(path, text)) return false;
  pendingKills_.clear();
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t tab = line.find('\t');
    std::string uid;
    if (!UnescapeJournalId(std::string_view(line).substr(0, tab), uid) || uid.empty()) {
      if (!line.empty()) LogFile().Add("Skipping a damaged kill record: " + Description);
      continue;
    }
    // Damaged data names the message by its id alone, as in the registry.
    TPendingKill kill;
    if (tab == std::string::npos || !ParsePendingKillData(line.substr(tab + 1), kill)) kill = TPendingKill();
    pendingKills_[uid] = kill;
  }
  return true;
}

bool TAccount::HasKilledCopy(const TEmail& Email) const {
  if (Email.Uid.empty()) return false;
  std::string now, listed;
  for (size_t i = 0; i < Killed.Count(); ++i) {
    const TEmail& k = *Killed[i];
    if (k.Uid != Email.Uid || k.Size != Email.Size) continue;
    if (now.empty()) {
      now = Fingerprint(Email).Digest;
      listed = ListedPrint(Email).Digest;
    }
    const std::string copy = Fingerprint(k).Digest;
    if (copy == now || copy == listed) return true;
    // A fetch that rewrites header lines leaves the copy unlike the
    // listing; the listing's fingerprint was written with it.
    const int at = k.Headers.IndexOfName(hnListed);
    if (at >= 0) {
      const std::string written = Trim(k.Headers.GetValue(at));
      if (written == now || written == listed) return true;
    }
  }
  return false;
}

void TAccount::CountKill(int Sign) {
  NewSpam += Sign;
  SpamTotal += Sign;
  NewCount += Sign;
}

void TAccount::PrunePendingKills(const std::unordered_set<std::string>& Listed) {
  std::vector<std::string> gone;
  for (const auto& [uid, kill] : pendingKills_)
    if (!Listed.count(uid)) gone.push_back(uid);
  if (gone.empty()) return;
  for (const std::string& uid : gone) {
    // Gone from the server: the kill is final, and one whose counts waited
    // counts now.
    if (pendingKills_[uid].Uncounted) CountKill(1);
    pendingKills_.erase(uid);
  }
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
  WriteKillJournal();
}

}  // namespace sievra
