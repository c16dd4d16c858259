/*
 * Keeps the program's accounts and runs their mail checks. LoadAll reads each account from a
 * registry key under AccountsKey, repairs keys whose name and ID disagree, and marks keys to drop
 * in staleKeys_. SaveAll writes every account back and then deletes those stale keys. Each account
 * has a folder named after its id, holding Inbox and Killed. Initialize must run first, since it
 * loads, saves, makes folders and hands the own addresses to the filters. A check run picks the
 * due or selected accounts, checks those without dial-up first and then those needing a
 * connection, and forwards each account's events to the list's handlers. Killed messages can also
 * be rescued as new mail, restored or purged.
 */
#include "access/AccountList.h"

#include <algorithm>

#include "access/AccountKinds.h"
#include "core/Filters.h"
#include "services/Templates.h"
#include "core/LogFile.h"
#include "core/Settings.h"
#include "core/SvcString.h"
#include "rtl/SysUtils.h"
#include "rtl/Registry.h"

namespace sievra {

// ---- account kinds ----

void TAccountKinds::Register(int Type, TAccountFactory Factory) { factories_[Type] = std::move(Factory); }

void TAccountKinds::Unregister(int Type) { factories_.erase(Type); }

// Returns nullptr for a type with no factory or an empty one; LoadAll keeps such a key untouched
// rather than dropping it.
std::unique_ptr<TAccount> TAccountKinds::Create(int Type) const {
  auto it = factories_.find(Type);
  if (it == factories_.end() || !it->second) return nullptr;
  return it->second();
}

// Built once, on the first call, from RegisterAccountKinds; later Register or Unregister calls
// change this same table.
TAccountKinds& AccountKinds() {
  static TAccountKinds kinds = [] {
    TAccountKinds k;
    RegisterAccountKinds(k);
    return k;
  }();
  return kinds;
}

// Only these types survive a save: LoadAll drops a key of any other type, but keeps a key of one
// of these types whose factory is missing.
bool IsAccountType(int Type) {
  return Type == atPOP3 || Type == atXMapi || Type == atHTTPMail || Type == atWebPages;
}

// One name serves both the registry key and the folder of an account, so key and folder of one id
// always match.
std::string AccountKeyName(int32_t Id) { return TenDigits(Id); }

// ---- dial-up ----

namespace {

// With this control Dial fails, yet DialAndCheck still checks the accounts of the entry it tried.
class TNoDialUp : public IDialUpControl {
public:
  std::string ConnectedEntry() override { return {}; }
  void ReadPhoneBook() override {}
  bool Dial(const std::string&, const std::string&, const std::string&) override { return false; }
  void HangUp() override {}
};

TNoDialUp noDialUp;
// Never null: SetDialUpControl falls back to noDialUp when given nullptr.
IDialUpControl* dialUp = &noDialUp;

// The bits of a TCheckReasons set.
constexpr TCheckReasons ReasonBit(int Reason) { return static_cast<TCheckReasons>(1u << Reason); }

// Restores Running and Current however a run ends.
class TRunScope {
public:
  // Running is set here and cleared with Current in the destructor, so an exception out of a check
  // cannot leave the list marked as running.
  explicit TRunScope(TAccountList& List) : list_(List) { list_.Running = true; }
  ~TRunScope() {
    list_.Current = nullptr;
    list_.Running = false;
  }
  TRunScope(const TRunScope&) = delete;
  TRunScope& operator=(const TRunScope&) = delete;

private:
  TAccountList& list_;
};

// An integer value that is there and of the right type and size.
bool ReadIntegerValue(TRegistry& Reg, const std::string& Name, int32_t& Value) {
  // Checking type and size first makes a string or a wrongly sized value a plain false instead of
  // a throw; a throw from ReadInteger is turned into false too.
  TRegDataInfo info;
  if (!Reg.GetDataInfo(Name, info) || info.RegData != rdInteger || info.DataSize != 4) return false;
  try {
    Value = Reg.ReadInteger(Name);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// An account key of a type that is no account kind: dropped by the save.
bool DroppedKey(const std::string& Name) {
  // A key that cannot be opened, or whose Type is missing or unreadable, counts as not dropped, so
  // LoadAll will not move an account into it.
  TRegistry key(AccountsRegistry());
  int32_t type = 0;
  return key.OpenKeyReadOnly(std::string(AccountsKey) + "\\" + Name) && ReadIntegerValue(key, "Type", type) &&
         !IsAccountType(type);
}

// A key name made of ten decimal digits: its number.
bool KeyNameId(const std::string& Name, int32_t& Id) {
  // For example, "0000000042" gives 42; "42" is too short, and "2147483648" exceeds INT32_MAX, so
  // both are rejected.
  if (Name.size() != 10) return false;
  int64_t v = 0;
  for (char c : Name) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v > INT32_MAX) return false;
  Id = static_cast<int32_t>(v);
  return true;
}

std::string FolderOf(int32_t Id) { return JoinPath(AccountsFolder(), AccountKeyName(Id)); }

// A plain file of that name counts too, so AddAccount never picks an id whose folder path is taken
// by anything.
bool AnyFolderExists(int32_t Id) {
  std::string base = FolderOf(Id);
  return DirectoryExists(base) || FileExists(base);
}

// Killed is not tried when Inbox fails; the result is false when either call fails.
bool CreateFolders(int32_t Id) {
  std::string base = FolderOf(Id);
  return ForceDirectories(JoinPath(base, "Inbox")) && ForceDirectories(JoinPath(base, "Killed"));
}

// Deletes the files of Folder (attributes cleared first) and the folder.
void RemoveMessageFolder(const std::string& Folder) {
  for (const std::string& name : ListFiles(Folder, "*")) {
    std::string path = JoinPath(Folder, name);
    ClearFileAttributes(path);
    RemoveFile(path);
  }
  // Failures are not reported here; RemoveAccount checks afterwards whether the account folder is
  // gone.
  RemoveEmptyDirectory(Folder);
}

// Inbox and Killed go first, so that the account folder holds only its own files when it is
// emptied and removed last.
void RemoveFolders(int32_t Id) {
  std::string base = FolderOf(Id);
  RemoveMessageFolder(JoinPath(base, "Inbox"));
  RemoveMessageFolder(JoinPath(base, "Killed"));
  // The account's own files beside them (its records of kills).
  RemoveMessageFolder(base);
}

// The header names a rescued mail takes from the killed message, in order.
const char* const RescuedHeaders[] = {
    "Return-Path", "Message-Id", "Date", "From", "To", "Reply-To", "Sender", "Cc", "Subject",
    "MIME-Version", "Content-Type", "Content-Transfer-Encoding", "Priority",
};

// These three are left out of the copied header lines when the killed message is attached, because
// the rescue mail then needs its own multipart headers.
bool IsMimeHeaderName(const std::string& Name) {
  return SameText(Name, "MIME-Version") || SameText(Name, "Content-Type") ||
         SameText(Name, "Content-Transfer-Encoding");
}

// A message whose body is plain text as it stands: header lines put in
// front of it leave it readable.
bool IsPlainTextMessage(const THeaders& Headers) {
  // A missing Content-Type counts as plain text, and parameters after ";" are ignored:
  // "Text/Plain; charset=utf-8" passes, while "text/html" does not.
  std::string type = LowerCase(Trim(Headers.ValueOf("Content-Type")));
  if (!type.empty()) {
    std::string media = Trim(type.substr(0, type.find(';')));
    if (media != "text/plain") return false;
  }
  std::string encoding = LowerCase(Trim(Headers.ValueOf("Content-Transfer-Encoding")));
  // An empty encoding, "7bit", "8bit" or "binary" passes; quoted-printable or base64 means the
  // body is not readable as it stands.
  return encoding.empty() || encoding == "7bit" || encoding == "8bit" || encoding == "binary";
}

// Used to make sure the chosen MIME boundary does not already appear in the killed message.
bool AnyLineContains(const TStringList& Lines, const std::string& Text) {
  for (const std::string& l : Lines)
    if (l.find(Text) != std::string::npos) return true;
  return false;
}

// Any byte at or above 0x80 makes the attached message get an 8bit transfer encoding.
bool AnyHighByte(const TStringList& Lines) {
  for (const std::string& l : Lines)
    for (char c : l)
      if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

// The defaults apply when ProgramSettings gives nothing: purging on, after 30 days, with no
// prompt.
struct TPurgeSettings {
  bool AutoPurge = true;
  int32_t Days = 30;
  bool Prompt = false;
};

TPurgeSettings PurgeSettings() {
  TPurgeSettings s;
  if (const TSettings* p = ProgramSettings()) {
    s.AutoPurge = p->AutoPurge;
    s.Days = p->AutoPurgeDays;
    s.Prompt = p->AutoPurgePrompt;
  }
  return s;
}

}  // namespace

// Always a usable control, because dialUp is never null.
IDialUpControl& DialUpControl() { return *dialUp; }
void SetDialUpControl(IDialUpControl* Control) { dialUp = Control ? Control : &noDialUp; }

// ---- the list ----

TAccountList::TAccountList(TAccountKinds& Kinds) : kinds_(Kinds) {}

TAccountList::~TAccountList() {
  if (FilterList) {
    // The filters must not keep pointing at names that are going away.
    SetOwnUserNames(nullptr);
    SetOwnDomainNames(nullptr);
    SetOwnAddressTest(nullptr);
  }
}

// Out of range gives nullptr instead of a throw; UpdateAccount and RemoveAccount then simply
// return.
TAccount* TAccountList::GetAccount(int Index) const {
  if (Index < 0 || Index >= Count()) return nullptr;
  return items_[static_cast<size_t>(Index)].get();
}

// Compares pointers, not contents; gives -1 for an account that is not in the list.
int TAccountList::IndexOf(const TAccount* Account) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == Account) return static_cast<int>(i);
  return -1;
}

// UserNames and DomainNames stay parallel to items_, so entry i belongs to account i;
// UpdateAccount, RemoveAccount and the rollback in AddAccount rely on this.
void TAccountList::NamesAppend(const TAccount& Account) {
  UserNames.Add(AddressUserPart(Account.Email));
  DomainNames.Add(AddressDomainPart(Account.Email));
}

bool TAccountList::IdInUse(int32_t Id) const {
  for (const auto& a : items_)
    if (a->ID == Id) return true;
  return false;
}

// The order matters. LoadAll repairs keys in memory, SaveAll writes the repairs and deletes stale
// keys, and only then are folders made and the names handed to the filters. A throw before the end
// leaves the filters without the own names.
void TAccountList::Initialize(TFilterList* Filters) {
  FilterList = Filters;
  UserNames.Clear();
  DomainNames.Clear();
  LoadAll();
  SaveAll();
  for (const auto& a : items_) {
    // Only the missing folders are made: a folder that is there holds the
    // account's killed copies and stays as it is.
    if (!CreateFolders(a->ID))
      throw Exception(LoadStr(sAccountFoldersCreateError) + " (ID: " + IntToStr(a->ID) + ")");
  }
  if (LogFile().Enabled()) LogAccountFolders();
  ErrorList.Clear();
  SetOwnUserNames(&UserNames);
  SetOwnDomainNames(&DomainNames);
  // Complaints are never sent to the user's own accounts' addresses.
  SetOwnAddressTest([this](std::string_view Address) { return EmailExists(std::string(Address)); });
}

// Any failure inside, including a key that cannot be opened or a throw from LoadFromRegistry, is
// logged and turned into one load error; items_ then holds the accounts read so far.
void TAccountList::LoadAll() {
  UserNames.Clear();
  DomainNames.Clear();
  items_.clear();
  staleKeys_.clear();
  reservedIds_.clear();
  try {
    TRegistry reg(AccountsRegistry());
    if (!reg.OpenKeyReadOnly(AccountsKey)) {
      // No account was ever saved.
      NextAcctID = 1;
      return;
    }
    int32_t stored = 1;
    // An absent NextAcctID stays at 1, and a damaged one falls back to 1 as well; the value is
    // raised above every loaded id at the end.
    if (reg.ValueExists("NextAcctID") && !ReadIntegerValue(reg, "NextAcctID", stored)) {
      LogFile().Add("Accounts: damaged value NextAcctID ignored");
      stored = 1;
    }
    int32_t highest = 0;
    // The key names are read once, so the existing set below also sees keys not yet visited in
    // this loop.
    const std::vector<std::string> names = reg.GetKeyNames();
    const std::set<std::string> existing(names.begin(), names.end());
    for (const std::string& name : names) {
      TRegistry key(AccountsRegistry());
      if (!key.OpenKeyReadOnly(std::string(AccountsKey) + "\\" + name))
        throw Exception("account key " + name + " cannot be opened");
      int32_t nameId = 0;
      const bool named = KeyNameId(name, nameId);
      int32_t valueId = 0;
      const bool idUsable = ReadIntegerValue(key, "ID", valueId);
      // A key left as it is keeps the ids it names from being handed out.
      auto keep = [&] {
        if (named) reservedIds_.insert(nameId);
        if (idUsable) reservedIds_.insert(valueId);
      };
      int32_t type = 0;
      if (!ReadIntegerValue(key, "Type", type)) {
        // The kind is unknown: the key is kept for a later version to read.
        LogFile().Add("Accounts: key " + name + " has no usable value Type; skipped");
        keep();
        continue;
      }
      // An unknown type is only marked here; SaveAllUnguarded deletes the key once the accounts
      // are written.
      if (!IsAccountType(type)) {
        LogFile().Add("Accounts: key " + name + " of unknown type " + IntToStr(type) + " dropped");
        staleKeys_.insert(name);
        continue;
      }
      std::unique_ptr<TAccount> account = kinds_.Create(type);
      if (!account) {
        LogFile().Add("Accounts: key " + name + " of type " + IntToStr(type) +
                      " is kept but not used by this program");
        keep();
        continue;
      }
      account->LoadFromRegistry(key);
      // For example, key "0000000007" holding ID 9 loads as account 7, so the next save writes it
      // back to its own key.
      if (named && account->ID != nameId) {
        // An account key is saved under its own name only: an ID naming
        // another key would overwrite that key at the next save.
        LogFile().Add("Accounts: key " + name +
                      (idUsable ? " has the ID " + IntToStr(valueId) + "; its name's id is used"
                                : " without a usable ID takes its name"));
        account->SetID(nameId);
      }
      // For a key whose name is not ten digits, say "Old" with ID 3, the own name is "0000000003".
      // The account is skipped while that key exists and is not one the save drops; otherwise it
      // moves there, and "Old" becomes stale.
      const std::string own = AccountKeyName(account->ID);
      if (own != name && existing.count(own) && !DroppedKey(own)) {
        LogFile().Add("Accounts: key " + name + " names the id of the key " + own + "; skipped");
        keep();
        continue;
      }
      // When two keys give the same id, the first in GetKeyNames order wins, and the other key is
      // kept so that its ids stay reserved.
      if (IdInUse(account->ID)) {
        LogFile().Add("Accounts: key " + name + " repeats the id " + IntToStr(account->ID) + "; skipped");
        keep();
        continue;
      }
      // Saved under its id's name from now on (a free key); the old key goes then.
      if (own != name) staleKeys_.insert(name);
      account->FilterList = FilterList;
      BindAccountEvents(*account);
      NamesAppend(*account);
      // Tracks the largest loaded id, so that NextAcctID never falls back onto an id in use.
      highest = std::max(highest, account->ID);
      items_.push_back(std::move(account));
    }
    // Never below an id in use, whatever the stored value says.
    NextAcctID = std::max(stored, highest < INT32_MAX ? highest + 1 : highest);
  } catch (const std::exception& e) {
    LogFile().Add(std::string("Accounts: loading failed: ") + e.what());
    throw Exception(sAccountListLoadError);
  }
}

// The save runs in three passes: stale keys that an account moves into are cleared, then every
// account is written, then NextAcctID is written and the other stale keys are deleted.
void TAccountList::SaveAllUnguarded() {
  TRegistry reg(AccountsRegistry());
  if (!reg.OpenKey(AccountsKey, true)) throw Exception("the accounts key cannot be opened");
  // A dropped key an account moves into goes first, so that nothing of it
  // stays mixed with the account.
  for (const auto& a : items_) {
    auto it = staleKeys_.find(AccountKeyName(a->ID));
    if (it == staleKeys_.end()) continue;
    // A delete that fails is fine when the key is already gone; only a key that still exists stops
    // the save.
    if (!reg.DeleteKey(*it) && reg.KeyExists(*it)) throw Exception("key " + *it + " cannot be deleted");
    staleKeys_.erase(it);
  }
  // Every key is written in place: a failure half-way leaves the accounts
  // not yet written as they were, each of them whole.
  for (const auto& a : items_) {
    // The accounts key is opened again before each account, so every SaveToRegistry starts from
    // the same key.
    if (!reg.OpenKey(AccountsKey, true)) throw Exception("the accounts key cannot be opened");
    a->SaveToRegistry(reg);
  }
  if (!reg.OpenKey(AccountsKey, true)) throw Exception("the accounts key cannot be opened");
  reg.WriteInteger("NextAcctID", NextAcctID);
  // A key that cannot be deleted stays in staleKeys_ and is tried again at the next save. A key
  // that an account now uses is just forgotten, because that account was written there.
  for (auto it = staleKeys_.begin(); it != staleKeys_.end();) {
    bool used = false;
    for (const auto& a : items_)
      if (SameText(AccountKeyName(a->ID), *it)) used = true;
    if (used || reg.DeleteKey(*it) || !reg.KeyExists(*it)) {
      it = staleKeys_.erase(it);
    } else {
      LogFile().Add("Accounts: key " + *it + " could not be deleted");
      ++it;
    }
  }
}

// Any failure while saving is logged with its reason and reaches the caller as the one save error.
void TAccountList::SaveAll() {
  try {
    SaveAllUnguarded();
  } catch (const std::exception& e) {
    LogFile().Add(std::string("Accounts: saving failed: ") + e.what());
    throw Exception(sCouldNotSaveAccount);
  }
}

void TAccountList::AddAccount(std::unique_ptr<TAccount> Account) {
  // A null account is ignored without error.
  if (!Account) return;
  // An id whose key or folders exist belongs to someone: never shared.
  TRegistry reg(AccountsRegistry());
  // A negative NextAcctID is treated as 0.
  int32_t id = std::max<int32_t>(NextAcctID, 0);
  bool found = false;
  // At most 101 ids are tried, starting at NextAcctID. For example, with NextAcctID 5 and ids 5
  // and 6 taken in the list, reserved, on disk or in the registry, the account gets 7.
  for (int tries = 0; tries <= 100 && id < INT32_MAX; ++tries, ++id) {
    if (!IdInUse(id) && !reservedIds_.count(id) && !AnyFolderExists(id) &&
        !reg.KeyExists(std::string(AccountsKey) + "\\" + AccountKeyName(id))) {
      found = true;
      break;
    }
  }
  if (!found) {
    LogFile().Add("Accounts: no free account id from " + IntToStr(NextAcctID));
    throw Exception(sCouldNotSaveAccount);
  }
  // Folders made before the account joins the list are removed again when either of them fails.
  if (!CreateFolders(id)) {
    RemoveFolders(id);
    throw Exception(sCouldNotSaveAccount);
  }
  int32_t oldNext = NextAcctID;
  Account->SetID(id);
  Account->FilterList = FilterList;
  BindAccountEvents(*Account);
  NamesAppend(*Account);
  items_.push_back(std::move(Account));
  // NextAcctID moves past the id just used, not past NextAcctID, so skipped taken ids are not
  // tried again.
  NextAcctID = id < INT32_MAX ? id + 1 : id;
  try {
    SaveAll();
  } catch (...) {
    // Back to the list as it was: nothing of the new account stays.
    items_.pop_back();
    // The names were appended last by NamesAppend, so removing the last entries undoes exactly
    // this account.
    UserNames.Delete(UserNames.Count() - 1);
    DomainNames.Delete(DomainNames.Count() - 1);
    NextAcctID = oldNext;
    // What a failing registry kept of the new key goes with the next save.
    std::string key = AccountKeyName(id);
    // The key is deleted now when possible; otherwise it is marked stale so that the next save
    // removes it.
    if (!reg.DeleteKey(std::string(AccountsKey) + "\\" + key) &&
        reg.KeyExists(std::string(AccountsKey) + "\\" + key))
      staleKeys_.insert(key);
    RemoveFolders(id);
    throw;
  }
}

void TAccountList::UpdateAccount(int Index) {
  TAccount* a = GetAccount(Index);
  if (!a) return;
  try {
    // The next check time is computed before the save, so the stored key carries it.
    a->ComputeNextCheck();
    TRegistry reg(AccountsRegistry());
    if (!reg.OpenKey(AccountsKey, false)) throw Exception("the accounts key cannot be opened");
    a->SaveToRegistry(reg);
  } catch (const std::exception& e) {
    LogFile().Add(std::string("Accounts: update failed: ") + e.what());
    throw Exception(sCouldNotUpdateAccount);
  }
  // The names are refreshed only after a successful save; a failed update leaves the old address
  // in the filters' lists.
  if (static_cast<size_t>(Index) < UserNames.Count()) UserNames[Index] = AddressUserPart(a->Email);
  if (static_cast<size_t>(Index) < DomainNames.Count()) DomainNames[Index] = AddressDomainPart(a->Email);
}

void TAccountList::RemoveAccount(int Index) {
  TAccount* a = GetAccount(Index);
  if (!a) return;
  int32_t id = a->ID;
  // Folders go first: when the account folder survives, the method throws while the account is
  // still in the list and its key untouched.
  RemoveFolders(id);
  if (DirectoryExists(FolderOf(id))) throw Exception(sAccountFoldersRemoveError);
  items_.erase(items_.begin() + Index);
  if (static_cast<size_t>(Index) < UserNames.Count()) UserNames.Delete(Index);
  if (static_cast<size_t>(Index) < DomainNames.Count()) DomainNames.Delete(Index);
  std::string key = AccountKeyName(id);
  bool removed = false;
  try {
    TRegistry reg(AccountsRegistry());
    std::string path = std::string(AccountsKey) + "\\" + key;
    // A key that is already absent counts as removed; a throw from the registry is swallowed and
    // leaves removed false.
    removed = !reg.KeyExists(path) || reg.DeleteKey(path);
  } catch (const std::exception&) {
  }
  if (!removed) {
    // Tried again by the next SaveAll.
    staleKeys_.insert(key);
    throw Exception(sAccountListRemoveError);
  }
  try {
    SaveAll();
  } catch (const std::exception&) {
    throw Exception(sAccountListRemoveError);
  }
}

// ---- check runs ----

void TAccountList::CheckScheduled() {
  // A run in progress or a suspended list skips this scheduled check entirely; it is not queued.
  if (Running || Suspended) return;
  Selection.reset();
  bool watchesDialUp = false;
  for (const auto& a : items_)
    if (a->Active && a->DialUp && (a->CheckTypes & ReasonBit(crDialUp))) watchesDialUp = true;
  if (watchesDialUp) {
    std::string name = DialUpControl().ConnectedEntry();
    // Only a change to a non-empty name counts. "" to "Home" starts a dial-up check, "Home" to
    // "Home" does not, and going offline records "" so the next connection counts again.
    bool changed = !name.empty() && name != ConnectionName;
    ConnectionName = name;
    if (changed) {
      // Waits a second after the new connection is seen, then checks for both reasons in one run.
      Platform().Sleep(1000);
      RunCheck(ReasonBit(crDialUp) | ReasonBit(crSchedule));
      return;
    }
  }
  RunCheck(ReasonBit(crSchedule));
}

// An empty Sel lets RunCheck pick the due accounts itself; a running check makes this call do
// nothing.
void TAccountList::CheckSelected(const TAccountSet& Sel, TCheckReasons Reasons) {
  if (Running) return;
  Selection = Sel;
  RunCheck(Reasons);
}

void TAccountList::Abort() {
  // Repeated calls are ignored until the next RunCheck clears abort_; the account being checked is
  // told once.
  if (abort_) return;
  abort_ = true;
  if (Current && !Current->Abort) Current->SetAbort(true);
}

void TAccountList::RunCheck(TCheckReasons Reasons) {
  TRunScope scope(*this);
  abort_ = false;
  NewTally = 0;
  StartPending = false;
  AnyChecked = false;
  // Accounts beyond the capacity of Selection are never checked.
  int n = std::min(Count(), static_cast<int>(Selection.size()));
  // Without an explicit selection, an account is chosen when it is due for any reason from
  // crStartup to crManual that is also set in Reasons.
  if (Selection.none()) {
    for (int i = 0; i < n; ++i)
      for (int r = crStartup; r <= crManual; ++r)
        if ((Reasons & ReasonBit(r)) && (*this)[i].IsDue(r)) {
          Selection.set(static_cast<size_t>(i));
          break;
        }
  }
  // Inactive accounts are dropped even when chosen explicitly.
  Selection &= GetActiveSet();
  if (Selection.none()) return;
  ErrorList.Clear();
  // OnCheckStarted is delayed until the first account is actually checked, so a run that checks
  // nothing fires neither the start nor the finish event.
  StartPending = true;

  // First pass: accounts that need no dial-up, checked in list order.
  for (int i = 0; i < n && !abort_; ++i) {
    if (Selection.test(static_cast<size_t>(i)) && !(*this)[i].DialUp) {
      CheckAccount((*this)[i]);
      Selection.reset(static_cast<size_t>(i));
    }
  }
  // When some connection is already up, every remaining selected account is checked on it,
  // whatever entry it names.
  if (Selection.any() && !abort_) {
    std::string name = DialUpControl().ConnectedEntry();
    if (!name.empty()) {
      ConnectionName = name;
      Platform().Sleep(2000);
      for (int i = 0; i < n && !abort_; ++i) {
        if (Selection.test(static_cast<size_t>(i))) {
          CheckAccount((*this)[i]);
          Selection.reset(static_cast<size_t>(i));
        }
      }
    } else {
      // Otherwise only accounts that must dial stay selected; the other dial-up accounts wait for
      // a later run.
      for (int i = 0; i < n; ++i)
        if (Selection.test(static_cast<size_t>(i)) && !((*this)[i].DialUp && (*this)[i].ForceDial))
          Selection.reset(static_cast<size_t>(i));
      DialAndCheck();
    }
  }
  Selection.reset();
  Current = nullptr;
  Running = false;
  // OnDone fires only for runs that got past selection; a run with nothing selected returns
  // earlier without it.
  if (AnyChecked && OnCheckFinished) OnCheckFinished(*this);
  if (OnDone) OnDone(*this);
}

void TAccountList::CheckAccount(TAccount& Account) {
  // The first account checked in a run fires OnCheckStarted and sets AnyChecked.
  if (StartPending) {
    if (OnCheckStarted) OnCheckStarted(*this);
    AnyChecked = true;
    StartPending = false;
  }
  Current = &Account;
  Account.Check();
  if (OnAccountChecked) OnAccountChecked(Account);
  // SpamTally keeps adding up across runs until ResetCounters, while NewTally starts at 0 in each
  // run.
  SpamTally += Account.NewSpam;
  // The messages this run found new: a run that finds none leaves it 0,
  // whatever the check before found.
  NewTally += std::max<int32_t>(Account.NewCount, 0);
}

void TAccountList::DialAndCheck() {
  if (Selection.none() || abort_) return;
  IDialUpControl& dial = DialUpControl();
  dial.ReadPhoneBook();
  int n = std::min(Count(), static_cast<int>(Selection.size()));
  bool dialed = false;
  bool hangUp = true;
  std::string name;
  // Each round dials the entry of the first selected account and checks every selected account
  // that names the same entry.
  while (Selection.any() && !abort_) {
    int first = FirstSetMember(Selection);
    // A set bit beyond the list count ends the loop rather than dialing for a missing account.
    if (first < 0 || first >= n) break;
    if (dialed) {
      // One connection at a time.
      dial.HangUp();
      dialed = false;
    }
    TAccount& owner = (*this)[first];
    name = owner.ConnectionName();
    hangUp = true;
    LogFile().Add("Dialing: " + name);
    // The entry's accounts are checked even when dialing fails, so an entry that never connects
    // still clears them from the selection.
    dialed = dial.Dial(name, owner.RasUserName, owner.RasPassword);
    LogFile().Add(std::string(dialed ? "Done dialing: " : "Dialing failed: ") + name);
    // Accounts before first are already cleared, so the scan starts there.
    for (int i = first; i < n && !abort_; ++i) {
      if (!Selection.test(static_cast<size_t>(i))) continue;
      TAccount& a = (*this)[i];
      if (a.ConnectionName() != name) continue;
      CheckAccount(a);
      Selection.reset(static_cast<size_t>(i));
      // A single account that wants the line kept is enough to keep this connection. This matters
      // only for the last connection, since earlier ones are hung up before the next dial.
      if (!a.HangUpAfterCheck) hangUp = false;
    }
    // Accounts of an entry that never comes up are not left waiting.
    Selection.reset(static_cast<size_t>(first));
  }
  // After an abort the line is dropped even when an account asked to keep it.
  if (dialed && (hangUp || abort_)) {
    LogFile().Add("Hanging up: " + name);
    dial.HangUp();
  }
}

// Clears the per-account counts and SpamTally; NewTally is left for RunCheck to reset.
void TAccountList::ResetCounters() {
  for (const auto& a : items_) {
    a->NewCount = 0;
    a->FriendlyCount = 0;
    a->NewPossibleSpam = 0;
    a->NewSpam = 0;
    a->SpamTotal = 0;
  }
  SpamTally = 0;
}

// Each error adds three lines to ErrorList: the account when one is being checked, the error text,
// then an empty line.
void TAccountList::AddRunError(const std::exception& E) {
  if (Current) ErrorList.Add(LoadStr(sRunErrorAccount) + ": \"" + Current->Description + "\"");
  ErrorList.Add(LoadStr(sRunErrorError) + ": " + E.what());
  ErrorList.Add("");
}

// The handlers are looked up when an event fires, so list handlers assigned later still take
// effect. Error events are recorded in ErrorList before they are passed on.
void TAccountList::BindAccountEvents(TAccount& Account) {
  Account.OnLoginIncoming = [this](TAccount& a) {
    if (OnLoginIncoming) OnLoginIncoming(a);
  };
  Account.OnReadingList = [this](TAccount& a) {
    if (OnReadingList) OnReadingList(a);
  };
  Account.OnReadingBodies = [this](TAccount& a) {
    if (OnReadingBodies) OnReadingBodies(a);
  };
  Account.OnFiltering = [this](TAccount& a) {
    if (OnFiltering) OnFiltering(a);
  };
  Account.OnMessageStep = [this](TAccount& a) {
    if (OnMessageStep) OnMessageStep(a);
  };
  Account.OnLogoutIncoming = [this](TAccount& a) {
    if (OnLogoutIncoming) OnLogoutIncoming(a);
  };
  // An abort from any one account aborts the whole run.
  Account.OnAbort = [this](TAccount&) { Abort(); };
  Account.OnIncomingError = [this](TAccount& a, const std::exception& e) {
    AddRunError(e);
    if (OnIncomingError) OnIncomingError(a, e);
  };
  Account.OnLoginOutgoing = [this](TAccount& a) {
    if (OnLoginOutgoing) OnLoginOutgoing(a);
  };
  Account.OnSendingMessage = [this](TAccount& a, TEmail& m, int i, int c) {
    if (OnSendingMessage) OnSendingMessage(a, m, i, c);
  };
  Account.OnMessageSent = [this](TAccount& a, TEmail& m, int i, int c) {
    if (OnMessageSent) OnMessageSent(a, m, i, c);
  };
  Account.OnLogoutOutgoing = [this](TAccount& a) {
    if (OnLogoutOutgoing) OnLogoutOutgoing(a);
  };
  Account.OnOutgoingError = [this](TAccount& a, const std::exception& e) {
    AddRunError(e);
    if (OnOutgoingError) OnOutgoingError(a, e);
  };
}

// ---- rescue, restore, purge ----

std::unique_ptr<TEmail> TAccountList::BuildRescueMail(TAccount& Account, TEmail& Killed,
                                                      bool IncludeHeaders,
                                                      const std::string& ExtraRecipient,
                                                      const TAccountSet& Accounts) const {
  auto mail = std::make_unique<TEmail>();
  // From and the recipients are the envelope: the own account sends to the
  // chosen own accounts, whatever the copied header lines say.
  mail->From = "\"" + Account.Name + "\" <" + Account.Email + ">";
  // Selected indexes beyond the list or the set capacity are ignored.
  for (int i = 0; i < Count() && static_cast<size_t>(i) < Accounts.size(); ++i)
    if (Accounts.test(static_cast<size_t>(i))) mail->ToList.Add((*this)[i].Email);
  std::string extra = Trim(ExtraRecipient);
  // The extra address goes to To when no account was chosen, otherwise to Cc.
  if (!extra.empty()) (mail->ToList.Empty() ? mail->ToList : mail->CcList).Add(extra);
  mail->Subject = Killed.Subject;
  mail->Date = Killed.Date;

  bool plain = IsPlainTextMessage(Killed.Headers);
  bool attach = IncludeHeaders && !plain;
  // Headers are copied in the order of RescuedHeaders, and each of them every time it occurs in
  // the killed message.
  for (const char* name : RescuedHeaders) {
    if (attach && IsMimeHeaderName(name)) continue;
    for (size_t i = 0; i < Killed.Headers.Count(); ++i)
      if (SameText(Killed.Headers.GetName(static_cast<int>(i)), name)) mail->Headers.Add(Killed.Headers[i]);
  }
  // There are three bodies: the text alone; for plain text, the full headers, a blank line and the
  // text; otherwise the whole message attached as message/rfc822.
  if (!IncludeHeaders) {
    mail->Text.AddStrings(Killed.Text);
  } else if (plain) {
    mail->Text.AddStrings(Killed.Headers);
    mail->Text.Add("");
    mail->Text.AddStrings(Killed.Text);
  } else {
    // A MIME body keeps its own encoding and structure inside an attached
    // message; header text in front of it would garble it.
    std::string boundary = "----=_Sievra_Rescue_" + IntToHex(static_cast<uint32_t>(Killed.Id), 8);
    for (int n = 0; AnyLineContains(Killed.Text, boundary) || AnyLineContains(Killed.Headers, boundary); ++n)
      boundary += IntToHex(static_cast<uint32_t>(Platform().TickCount() + n), 8);
    mail->Headers.Add("MIME-Version: 1.0");
    mail->Headers.Add("Content-Type: multipart/mixed; boundary=\"" + boundary + "\"");
    mail->Text.Add("--" + boundary);
    mail->Text.Add("Content-Type: message/rfc822");
    mail->Text.Add("Content-Disposition: inline");
    // Marked 8bit only when some header or body byte is at or above 0x80.
    if (AnyHighByte(Killed.Headers) || AnyHighByte(Killed.Text))
      mail->Text.Add("Content-Transfer-Encoding: 8bit");
    mail->Text.Add("");
    mail->Text.AddStrings(Killed.Headers);
    mail->Text.Add("");
    mail->Text.AddStrings(Killed.Text);
    mail->Text.Add("--" + boundary + "--");
  }
  // The text is marked as already fetched, so that sending uses the text built here.
  mail->TextLoaded = true;
  mail->TextState = tsFetched;
  return mail;
}

// Returns the number of mails sent. Progress is reported for every index, including those out of
// range or unreadable, which are skipped and not counted.
int TAccountList::RescueMessages(TAccount& Account, const std::vector<int>& Indexes, bool IncludeHeaders,
                                 const std::string& ExtraRecipient, const TAccountSet& Accounts) {
  int count = static_cast<int>(Indexes.size());
  int sent = 0;
  for (int n = 0; n < count; ++n) {
    int k = Indexes[static_cast<size_t>(n)];
    if (OnRescueProgress) OnRescueProgress(Account, n + 1, count);
    if (k < 0 || static_cast<size_t>(k) >= Account.Killed.Count()) continue;
    TEmail& killed = *Account.Killed[static_cast<size_t>(k)];
    // Every message's text is unloaded again after use, both on success and on a throw, so rescued
    // texts are not kept in memory.
    try {
      killed.ReloadHeaders();
      killed.StripOwnHeaders();
      killed.LoadText();
      if (!killed.TextLoaded) {
        // Never the explanation in place of the message: this one is not
        // sent, its copy stays, and the others still go.
        killed.UnloadText();
        LogFile().Add("Could not read the text of a killed message to rescue: " + Account.Description);
        if (OnOutgoingError) OnOutgoingError(Account, Exception(sRescueTextMissing));
        continue;
      }
      std::unique_ptr<TEmail> mail = BuildRescueMail(Account, killed, IncludeHeaders, ExtraRecipient, Accounts);
      if (OnSendingMessage) OnSendingMessage(Account, *mail, n + 1, count);
      Account.ForwardMessage(*mail);
      if (OnMessageSent) OnMessageSent(Account, *mail, n + 1, count);
      ++sent;
    } catch (const std::exception& e) {
      killed.UnloadText();
      if (OnOutgoingError) OnOutgoingError(Account, e);
      // The first failure in sending ends the whole call; mails sent before it stay sent.
      throw;
    }
    killed.UnloadText();
  }
  return sent;
}

// Indexes outside the killed list are skipped silently.
void TAccountList::RestoreMessages(TAccount& Account, const std::vector<int>& Indexes) {
  for (int k : Indexes)
    if (k >= 0 && static_cast<size_t>(k) < Account.Killed.Count())
      Account.RestoreMessage(*Account.Killed[static_cast<size_t>(k)]);
}

// Returns 1 when purging is off, when nothing is old enough, or once the old messages are deleted.
// When a prompt answers anything other than 1, that value is returned and nothing is deleted; with
// no handler the value is 3.
int TAccountList::PurgeOldKilled() {
  TPurgeSettings s = PurgeSettings();
  if (!s.AutoPurge) return 1;
  int64_t total = 0;
  // The first pass passes false and only counts; the second pass, with true, deletes.
  for (const auto& a : items_) total += a->CountOldKilled(s.Days, false);
  if (total <= 0) return 1;
  if (s.Prompt) {
    // Nobody to ask counts as no answer: nothing is deleted.
    int answer = OnConfirmTimed
                     ? OnConfirmTimed(Format(LoadStr(sPurgeOldKilledPrompt).c_str(), static_cast<int>(total)))
                     : 3;
    if (answer != 1) return answer;
  }
  for (const auto& a : items_) a->CountOldKilled(s.Days, true);
  return 1;
}

// ---- questions ----

bool TAccountList::EmailExists(const std::string& Address) const {
  // The comparison trims both sides and ignores case.
  std::string wanted = Trim(Address);
  for (const auto& a : items_)
    if (SameText(Trim(a->Email), wanted)) return true;
  return false;
}

bool TAccountList::DescriptionExists(const std::string& Text) const {
  std::string wanted = Trim(Text);
  for (const auto& a : items_)
    if (SameText(Trim(a->Description), wanted)) return true;
  return false;
}

// Zero-based: with active flags [no, yes, yes], N = 1 gives index 2.
int TAccountList::IndexOfActive(int N) const {
  if (N < 0) return -1;
  for (int i = 0; i < Count(); ++i)
    if ((*this)[i].Active && N-- == 0) return i;
  return -1;
}

// Counts the active accounts up to and including the one with this description; with flags [yes,
// no, yes], the third account's position is 1.
int TAccountList::ActivePositionOf(const std::string& Description) const {
  int active = 0;
  for (int i = 0; i < Count(); ++i) {
    if ((*this)[i].Active) ++active;
    if ((*this)[i].Description == Description) break;
  }
  return active - 1;
}

void TAccountList::SetLogging(bool On) {
  Logging = On;
  LogFile().SetEnabled(On);
  // A fresh log each time logging is switched on; switching off keeps the
  // file for reading.
  if (On) LogFile().SetFileName(JoinPath(DataFolder(), "Sievra.log"));
  for (const auto& a : items_) a->SetLogging(On);
}

TAccountSet TAccountList::GetActiveSet() const {
  TAccountSet s;
  // Accounts beyond the capacity of the set are left out.
  for (int i = 0; i < Count() && static_cast<size_t>(i) < s.size(); ++i)
    if ((*this)[i].Active) s.set(static_cast<size_t>(i));
  return s;
}

int TAccountList::TotalMessages() const {
  int n = 0;
  // The totals count only active accounts.
  for (const auto& a : items_)
    if (a->Active) n += static_cast<int>(a->Inbox.Count());
  return n;
}

int TAccountList::TotalPossibleSpam() const {
  int n = 0;
  for (const auto& a : items_)
    if (a->Active) n += a->PossibleSpamCount();
  return n;
}

int TAccountList::TotalNew() const {
  int n = 0;
  for (const auto& a : items_)
    if (a->Active) n += a->NewCount;
  return n;
}

int TAccountList::TotalNewPossibleSpam() const {
  int n = 0;
  for (const auto& a : items_)
    if (a->Active) n += a->NewPossibleSpam;
  return n;
}

int TAccountList::TotalNewSpam() const {
  int n = 0;
  for (const auto& a : items_)
    if (a->Active) n += a->NewSpam;
  return n;
}

std::string TAccountList::GetTrayHint() const {
  // The first letter is capitalised. The possible-spam and spam parts appear only when nonzero,
  // and the text gets a blank on each side.
  std::string text = CountPhrase(TotalMessages(), LoadStr(sNounMessage));
  if (!text.empty()) text[0] = UpCase(text[0]);
  text = " " + text;
  if (int possible = TotalPossibleSpam()) text += ", " + CountPhrase(possible, LoadStr(sNounPossibleSpam));
  if (SpamTally != 0) text += ", " + CountPhrase(SpamTally, LoadStr(sNounSpam));
  return LoadStr(sTrayHintTitle) + text + " ";
}

// ---- the folder walk ----

namespace {

// A folder with subfolders logs only its path. A leaf folder also logs its file count and oldest
// and newest file times. Names starting with "." are skipped.
void WalkFolder(const std::string& Folder, int Depth) {
  LogFile().Add("  " + Folder);
  std::vector<std::string> subs;
  for (const std::string& name : ListFolders(Folder))
    if (!name.empty() && name[0] != '.') subs.push_back(name);
  std::sort(subs.begin(), subs.end());
  if (subs.empty()) {
    std::vector<std::string> files = ListFiles(Folder, "*");
    TDateTime oldest = 0, newest = 0;
    for (const std::string& name : files) {
      TDateTime t = FileDateTime(JoinPath(Folder, name));
      // A time of 0 stands for no file seen yet, so the first file sets the oldest time.
      if (oldest == 0 || t < oldest) oldest = t;
      if (t > newest) newest = t;
    }
    std::string o = files.empty() ? "(none)" : DateTimeToStr(oldest);
    std::string n = files.empty() ? "(none)" : DateTimeToStr(newest);
    LogFile().Add("    Files: " + IntToStr(static_cast<int64_t>(files.size())) + ", Oldest: " + o +
                  ", Newest: " + n);
    return;
  }
  // Folders deeper than any the program makes are not followed further.
  if (Depth >= 16) return;
  // Subfolders are walked in sorted order, one level deeper each time.
  for (const std::string& name : subs) WalkFolder(JoinPath(Folder, name), Depth + 1);
}

}  // namespace

// Only runs when logging is on, from Initialize; an error ends the walk and is logged, not thrown.
void TAccountList::LogAccountFolders() {
  LogFile().Add("Init: Traversing account folders");
  try {
    WalkFolder(ExcludeTrailingPathDelimiter(AccountsFolder()), 0);
    LogFile().Add("Init: Done traversing account folders");
  } catch (const std::exception& e) {
    LogFile().Add(std::string("Init: Error during account folder traversal: ") + e.what());
  }
}

}  // namespace sievra
