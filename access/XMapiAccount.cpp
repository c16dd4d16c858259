/*
 * Implements the Extended MAPI account on top of an IXMapiStore from a replaceable factory, and
 * maps MAPI result codes to message texts. Logon creates the store, initializes it, opens the
 * profile's session and reads the Inbox listing into rows_, with each row keyed in rowOfUid_ by
 * the Base64 text of its record key; Logoff clears that state and releases the store. Each
 * operation on one message goes from an Inbox entry's Uid through FindRow to the row's EntryID. It
 * therefore needs a session opened by Logon, and it fails when the key is gone or listed twice.
 * Fetching, deleting and restoring each run inside EnsureConnected, LoginIncoming and
 * LogoutIncoming, and undo both when an exception occurs.
 */
#include "access/XMapiAccount.h"

#include <algorithm>

#include "access/AccountList.h"
#include "access/RTFParser.h"
#include "core/Base64.h"
#include "core/LogFile.h"
#include "core/MIME.h"
#include "core/SvcString.h"
#include "rtl/Registry.h"
#include "rtl/SysUtils.h"

namespace sievra {

// ---------------------------------------------------------------- the seam

namespace {

struct TErrorText {
  uint32_t Result;
  TMsgId Text;
};
// Results missing from this table keep the generic sMapiError text in XMapiErrorText.
constexpr TErrorText kErrorTexts[] = {
    {XMAPI_E_OUTOFMEMORY, sMapiOutOfMemory},
    {XMAPI_E_ACCESSDENIED, sMapiAccessDenied},
    {XMAPI_E_NOT_ENOUGH_DISK, sMapiNotEnoughDisk},
    {XMAPI_E_NOT_FOUND, sMapiNotFound},
    {XMAPI_E_LOGON_FAILED, sMapiLogonRefused},
    {XMAPI_E_PASSWORD_CHANGE_REQUIRED, sMapiPasswordChange},
    {XMAPI_E_PASSWORD_EXPIRED, sMapiPasswordExpired},
    {XMAPI_E_TIMEOUT, sMapiTimeout},
};

// The result is written as 8 hexadecimal digits, so XMAPI_E_NOT_FOUND gives the error-code text, a
// space and 8004010F.
std::string ErrorCode(uint32_t Result) { return LoadStr(sMapiErrorCode) + " " + IntToHex(Result, 8); }

// A store that never loads: what an account gets until the program binds
// the system's library.
class TMissingStore : public IXMapiStore {
public:
  bool Available() override { return false; }
  // Its queries answer empty or false, while Logon, Delete, SaveCopy, Restore and Submit throw, so
  // no mail can be read or changed through it.
  uint32_t Initialize() override { return XMAPI_E_CALL_FAILED; }
  void Logon(const std::string&, const std::string&) override { throw Exception(sMapiUnableToInitialize); }
  std::vector<TXMapiRow> ListInbox() override { return {}; }
  bool TransportHeaders(const std::string&, std::string&) override { return false; }
  TXMapiBody Body(const std::string&) override { return {}; }
  void Delete(const std::string&) override { throw EXMapiError(XMAPI_E_CALL_FAILED); }
  void SaveCopy(const std::string&, const std::string&) override { throw EXMapiError(XMAPI_E_CALL_FAILED); }
  void Restore(const std::string&) override { throw EXMapiRestoreError(); }
  void Submit(const TXMapiOutgoing&) override { throw EXMapiError(XMAPI_E_CALL_FAILED); }
  std::vector<IXMapiContainer*> AddressContainers() override { return {}; }
  void Logoff() override {}
};

// A function-local static, so the factory exists on first use whatever the order of static
// initialization; it stays empty until SetXMapiStoreFactory assigns one.
TXMapiStoreFactory& StoreFactory() {
  static TXMapiStoreFactory factory;
  return factory;
}

}  // namespace

// Example: XMAPI_E_EXTENDED_ERROR with ObjectText "  Disk full " gives "Disk full" plus the code.
// With a blank ObjectText it goes to the table, finds no entry, and keeps the generic text.
std::string XMapiErrorText(uint32_t Result, const std::string& ObjectText) {
  std::string text = LoadStr(sMapiError);
  if (Result == XMAPI_E_EXTENDED_ERROR && !Trim(ObjectText).empty()) {
    text = Trim(ObjectText);
  } else {
    for (const auto& e : kErrorTexts)
      if (e.Result == Result) {
        text = LoadStr(e.Text);
        break;
      }
  }
  return text + " " + ErrorCode(Result);
}

EXMapiError::EXMapiError(uint32_t Result, const std::string& ObjectText)
    : Exception(XMapiErrorText(Result, ObjectText)), Result(Result) {}

EXMapiRestoreError::EXMapiRestoreError() : Exception(sMapiRestoreFailed) {}

void SetXMapiStoreFactory(TXMapiStoreFactory Factory) { StoreFactory() = std::move(Factory); }

// Falls back to TMissingStore both when no factory is set and when the factory returns nullptr, so
// callers never get a null store.
std::unique_ptr<IXMapiStore> NewXMapiStore() {
  std::unique_ptr<IXMapiStore> store;
  if (StoreFactory()) store = StoreFactory()();
  if (!store) store = std::make_unique<TMissingStore>();
  return store;
}

// ---------------------------------------------------------------- the kind

void RegisterXMapiAccount(TAccountKinds& Kinds) {
  Kinds.Register(atXMapi, [] { return std::make_unique<TXMapiAccount>(); });
}

TXMapiAccount::TXMapiAccount() { AccountType = atXMapi; }

// Logoff may throw through the store; the exception is swallowed because a destructor must not let
// it escape.
TXMapiAccount::~TXMapiAccount() {
  try {
    Logoff();
  } catch (...) {
  }
}

// Example: "A: b\r\n\r\nbody" finds the blank line at 4 and keeps the first 5 characters, "A:
// b\r".
std::string TXMapiAccount::HeaderPart(const std::string& TransportHeaders) {
  size_t end = TransportHeaders.find("\r\n\r\n");
  return end == std::string::npos ? TransportHeaders : TransportHeaders.substr(0, end + 1);
}

// Keeps store_ non-null only for a fully opened session: every failure path resets it before
// throwing, and LoggedOn and Connected are set only once the listing has been read.
void TXMapiAccount::Logon() {
  // A second Logon first ends the earlier session, so its rows, keys and store are released before
  // a new store is made.
  if (store_) Logoff();
  store_ = NewXMapiStore();
  if (!store_->Available()) {
    store_.reset();
    throw Exception(sMapiUnableToInitialize);
  }
  const uint32_t r = store_->Initialize();
  if (XMapiFailed(r)) {
    store_.reset();
    throw Exception(LoadStr(sMapiUnableToInitialize) + "\r\n" + ErrorCode(r));
  }
  try {
    store_->Logon(Profile, UnscramblePassword(Password));
    ReadListing();
  } catch (const std::exception& e) {
    // The specific reason goes to the log; the caller only sees sMapiLogonRefused.
    LogFile().Add("MAPI log-on failed (" + std::string(e.what()) + "): " + Description);
    // The session, store and library opened so far are given back.
    try {
      // Errors while giving the session back are ignored so that the logon failure is the one
      // reported.
      store_->Logoff();
    } catch (...) {
    }
    store_.reset();
    throw Exception(sMapiLogonRefused);
  }
  LoggedOn = true;
  Connected = true;
}

void TXMapiAccount::Logoff() {
  rows_.clear();
  rowOfUid_.clear();
  twins_.clear();
  LoggedOn = false;
  if (!store_) return;
  // store_ is emptied before the store's own Logoff, so even if that throws the account counts as
  // logged off and the store is destroyed while unwinding.
  std::unique_ptr<IXMapiStore> store = std::move(store_);
  store->Logoff();
}

// Rebuilds every per-listing structure from scratch; ReadFlags, Sizes, ForwardedFlags and UIDList
// all share index i with rows_.
void TXMapiAccount::ReadListing() {
  std::vector<TXMapiRow> rows;
  try {
    rows = store_->ListInbox();
  } catch (const EXMapiError& e) {
    throw Exception(LoadStr(sMapiInboxNotOpened) + " " + ErrorCode(e.Result));
  }
  // Only mail that came from the Internet is judged (the store's query
  // asks for it; a row that slips through is left out here too).
  rows.erase(std::remove_if(rows.begin(), rows.end(),
                            [](const TXMapiRow& r) { return !SameText(r.SenderAddrType, "SMTP"); }),
             rows.end());
  rows_ = std::move(rows);
  UIDList.Clear();
  rowOfUid_.clear();
  twins_.clear();
  ReadFlags.assign(rows_.size(), 0);
  Sizes.assign(rows_.size(), 0);
  ForwardedFlags.assign(rows_.size(), 0);
  TBase64 b64;
  for (size_t i = 0; i < rows_.size(); ++i) {
    const TXMapiRow& r = rows_[i];
    // Bit 0 of MessageFlags is the read flag.
    ReadFlags[i] = (r.MessageFlags & 1) ? 1 : 0;
    Sizes[i] = r.Size;
    ForwardedFlags[i] = r.Forwarded ? 1 : 0;
    // Record keys are binary, so their Base64 text serves as the Uid and as the key of rowOfUid_.
    std::string uid = b64.EncodeString(r.RecordKey);
    UIDList.Add(uid);
    // Example: keys A, B, A, A give rowOfUid_ {A:0, B:1} and twins_ {A}. The log line is written
    // only at the first repeat, because later inserts into twins_ fail.
    if (!rowOfUid_.emplace(uid, i).second && twins_.insert(uid).second)
      LogFile().Add("MAPI: two messages have the record key " + uid + "; neither is fetched or deleted: " +
                    Description);
  }
}

const TXMapiRow* TXMapiAccount::FindRow(const std::string& Uid) const {
  // A twin is refused even though rowOfUid_ still holds the first of them, so neither copy can be
  // acted on.
  if (Uid.empty() || twins_.count(Uid)) return nullptr;
  auto it = rowOfUid_.find(Uid);
  return it == rowOfUid_.end() ? nullptr : &rows_[it->second];
}

const TXMapiRow& TXMapiAccount::RowOf(int Index) const {
  // Without a session there are no rows, so the lookup is skipped and the call throws
  // TNoMessageException.
  const TXMapiRow* row = store_ ? FindRow(InboxItem(Index).Uid) : nullptr;
  if (!row) throw TNoMessageException();
  return *row;
}

int TXMapiAccount::LoginIncoming() {
  // Both directions call the same Logon, which closes any session already open and reads the Inbox
  // listing again.
  TAccount::LoginIncoming();
  Logon();
  return 0;
}

int TXMapiAccount::LoginOutgoing() {
  TAccount::LoginOutgoing();
  Logon();
  return 0;
}

void TXMapiAccount::LogoutIncoming() {
  // The per-row vectors are emptied here; Logoff clears the rows and the key maps.
  ReadFlags.clear();
  Sizes.clear();
  ForwardedFlags.clear();
  TAccount::LogoutIncoming();
  Logoff();
}

void TXMapiAccount::LogoutOutgoing() {
  ReadFlags.clear();
  Sizes.clear();
  ForwardedFlags.clear();
  TAccount::LogoutOutgoing();
  Logoff();
}

std::unique_ptr<TEmail> TXMapiAccount::FetchFirstHeader(const std::string& Uid) { return FetchHeader(1, Uid); }

std::unique_ptr<TEmail> TXMapiAccount::FetchHeader(int Number, const std::string& Uid) {
  // Only while listing: the rows are those of this session's listing.
  if (!store_ || Number < 1 || static_cast<size_t>(Number) > rows_.size()) return nullptr;
  const TXMapiRow& row = rows_[static_cast<size_t>(Number) - 1];
  auto email = std::make_unique<TEmail>();
  // The Uid argument is not used: the Uid comes from UIDList at the same position as the row.
  email->Uid = UIDList[static_cast<size_t>(Number) - 1];
  (void)Uid;
  email->Size = row.Size;
  std::string text;
  bool present = false;
  try {
    // When TransportHeaders returns false, the email is left with no header lines, only its Uid
    // and Size.
    present = store_->TransportHeaders(row.EntryID, text);
  } catch (const EXMapiError& e) {
    // A message gone since the listing is left out, as one the listing
    // never showed; any other failure stops the listing.
    if (e.Result != XMAPI_E_NOT_FOUND) throw;
    LogFile().Add("MAPI: a listed message could not be opened: " + Description);
    Platform().ProcessMessages();
    return nullptr;
  }
  if (present) {
    TStringList lines;
    lines.SetText(HeaderPart(text));
    UnfoldHeaderLines(lines);
    for (auto& l : lines) email->Headers.Add(l);
    // Encoded header words are decoded only when the headers mark the mail as MIME.
    if (TDeMIME::IsMime(email->Headers)) Decoder->SafeDecodeHeaders(email->Headers);
  }
  email->ParseHeaderFields();
  Platform().ProcessMessages();
  return email;
}

bool TXMapiAccount::IsForwarded(int Index) {
  // The property a restore sets, or the rescue mark of this installation
  // that the listing let through.
  if (InboxItem(Index).Headers.Exists(hnForwarded)) return true;
  const TXMapiRow* row = store_ ? FindRow(InboxItem(Index).Uid) : nullptr;
  return row && row->Forwarded;
}

bool TXMapiAccount::IsRead(int Index) {
  const TXMapiRow* row = store_ ? FindRow(InboxItem(Index).Uid) : nullptr;
  return row && (row->MessageFlags & 1);
}

bool TXMapiAccount::IsAmbiguous(int Index) { return twins_.count(InboxItem(Index).Uid) > 0; }

// Prefers text converted from the RTF body. When there is no RTF, or it converts to empty text,
// the plain body is used and the mail is marked text/plain.
void TXMapiAccount::FetchMessage(int Index, int) {
  TEmail& email = InboxItem(Index);
  const TXMapiRow& row = RowOf(Index);
  TXMapiBody body = store_->Body(row.EntryID);
  std::string text;
  bool html = false;
  bool found = false;
  if (body.HasRtf) {
    TRTFParser parser;
    text = parser.Convert(body.Rtf);
    html = parser.FromHTML;
    found = !text.empty();
  }
  if (!found) {
    text = body.Plain;
    html = false;
  }
  email.TextLoaded = false;
  email.Text.SetText(text);
  // The store's body is decoded already: the transfer encoding of the
  // transport headers no longer describes it.
  email.Headers.RemoveAll("Content-Transfer-Encoding");
  const char* type = html ? "text/html" : "text/plain";
  if (email.Headers.IndexOfKind(hkContentType) >= 0)
    email.Headers.SetValueOfKind(hkContentType, type);
  else
    email.Headers.Add(std::string("Content-Type: ") + type);
  // Kinds is reset so that UpdateKinds recomputes it from the rewritten header lines.
  email.Headers.Kinds = 0;
  email.Headers.UpdateKinds();
  email.TextState = tsFetched;
  email.TextLoaded = true;
  Platform().ProcessMessages();
}

// Refusing with EKillRefused keeps this message, while the caller goes on judging the others.
void TXMapiAccount::SaveKilledCopy(int Index, int) {
  TEmail& email = InboxItem(Index);
  const TXMapiRow* row = store_ ? FindRow(email.Uid) : nullptr;
  // A message that cannot be found or opened has no copy, so it is not
  // deleted; the other messages are still judged.
  if (!row) throw EKillRefused(sMapiCopyNotSaved);
  // A file left from before is never written over.
  const std::string base = JoinPath(Killed.Folder(), Killed.NextFileName());
  std::string path = base + ".msg";
  // Example: with base X, where X.msg and X-1.msg already exist, the copy goes to X-2.msg.
  for (int n = 1; FileExists(path); ++n) path = base + "-" + IntToStr(n) + ".msg";
  try {
    store_->SaveCopy(row->EntryID, path);
  } catch (const std::exception& e) {
    // Without its copy the message stays; the others are still judged.
    LogFile().Add("MAPI: no copy of a message (" + std::string(e.what()) + "): " + Description);
    // A partly written file is removed so that it is not taken for a kept copy.
    RemoveFile(path);
    throw EKillRefused(sMapiCopyNotSaved);
  }
  // This header carries the copy's path; RestoreMessage reads it back to put the message into the
  // Inbox.
  email.Headers.Add(std::string(hnAttachment) + ": " + path);
  Platform().ProcessMessages();
}

int TXMapiAccount::FindByUID(int Index) {
  const std::string& uid = InboxItem(Index).Uid;
  if (FindRow(uid) == nullptr) throw TNoMessageException();
  // Returns the 1-based position in the listing; at() cannot miss here because FindRow has just
  // found the key.
  return static_cast<int>(rowOfUid_.at(uid)) + 1;
}

void TXMapiAccount::DeleteMessage(int Index, int) {
  const std::string uid = InboxItem(Index).Uid;
  const TXMapiRow& row = RowOf(Index);
  // After the deletion the key is dropped from rowOfUid_ only. rows_ keeps the row, but FindRow
  // can no longer reach it, so a later fetch or delete of the same Uid throws TNoMessageException.
  store_->Delete(row.EntryID);
  // Every operation finds its message by record key, so the listing is not
  // read again: the deleted message only leaves it.
  rowOfUid_.erase(uid);
}

void TXMapiAccount::FetchMessages(const std::vector<int>& Indexes) {
  bool dialed = false;
  EnsureConnected(dialed);
  try {
    LoginIncoming();
    try {
      // Messages are fetched from the last given index to the first, and each is saved right after
      // it is fetched.
      for (size_t k = Indexes.size(); k-- > 0;) {
        const int index = Indexes[k];
        FetchMessage(index, index + 1);
        InboxItem(index).Save();
      }
    } catch (...) {
      // On failure the session is closed, and a connection this call dialed is hung up by the
      // outer handler, before the exception is rethrown.
      LogoutIncoming();
      throw;
    }
    LogoutIncoming();
  } catch (...) {
    HangUpIfDialed(dialed);
    throw;
  }
  HangUpIfDialed(dialed);
}

void TXMapiAccount::DeleteMessages(const std::vector<int>& Indexes) {
  // The messages by record key first: indexes move as Inbox entries go.
  std::vector<std::string> uids;
  for (int i : Indexes) uids.push_back(InboxItem(i).Uid);
  bool dialed = false;
  EnsureConnected(dialed);
  try {
    LoginIncoming();
    try {
      for (const std::string& uid : uids) {
        // The index is looked up anew each time because Inbox.Delete shifts later entries; a Uid
        // no longer in the Inbox is skipped.
        const int index = Inbox.IndexOfUid(uid);
        if (index < 0) continue;
        DeleteMessage(index, index + 1);
        Inbox.Delete(static_cast<size_t>(index));
      }
    } catch (...) {
      LogoutIncoming();
      throw;
    }
    LogoutIncoming();
  } catch (...) {
    HangUpIfDialed(dialed);
    throw;
  }
  HangUpIfDialed(dialed);
}

void TXMapiAccount::RestoreMessage(TEmail& Email) {
  bool dialed = false;
  EnsureConnected(dialed);
  try {
    LoginIncoming();
    try {
      const std::string path = Email.Headers.ValueOf(hnAttachment);
      // A message without the attachment header has no saved copy to put back.
      if (path.empty()) throw EXMapiRestoreError();
      store_->Restore(path);
    } catch (...) {
      LogoutIncoming();
      throw;
    }
    LogoutIncoming();
  } catch (...) {
    HangUpIfDialed(dialed);
    throw;
  }
  HangUpIfDialed(dialed);
}

void TXMapiAccount::SendEmail(TEmail& Email) {
  // Needs a session that is already open; unlike CollectAddresses, it does not log on by itself.
  if (!store_) throw Exception(sMapiUnableToInitialize);
  TXMapiOutgoing m;
  auto add = [&](const TStringList& List, int Type) {
    for (const std::string& r : List) {
      TXMapiRecipient rc;
      rc.Type = Type;
      SplitAddressHeader(r, rc.DisplayName, rc.Address);
      // Entries that yield no address are dropped. Only ToList and CcList are read, so the mail
      // has no Bcc recipients.
      if (!rc.Address.empty()) m.Recipients.push_back(rc);
    }
  };
  add(Email.ToList, mrTo);
  add(Email.CcList, mrCc);
  SplitAddressHeader(Email.From, m.SenderName, m.SenderAddress);
  m.Subject = Email.Subject;
  m.Body = Email.Text.Text();
  // Only the program's own X-Sievra- headers, matched regardless of case, are passed on as
  // internet headers.
  for (size_t i = 0; i < Email.Headers.Count(); ++i)
    if (StartsText("X-Sievra-", Email.Headers[i]))
      m.InternetHeaders.emplace_back(Email.Headers.GetName(static_cast<int>(i)),
                                     Email.Headers.GetValue(static_cast<int>(i)));
  store_->Submit(m);
}

void TXMapiAccount::CollectAddresses(TStringList& List) {
  // A session opened here is closed again on every exit, while a session that was already open is
  // left open.
  const bool ownSession = store_ == nullptr;
  if (ownSession) Logon();
  try {
    std::unordered_set<std::string> visited, seen;
    // Seen starts with the lower-cased entries already in List, so an address is added at most
    // once, whatever its case.
    for (const std::string& s : List) seen.insert(LowerCase(s));
    // Null containers are skipped.
    for (IXMapiContainer* c : store_->AddressContainers())
      if (c) CollectFrom(*c, 0, visited, seen, List);
  } catch (...) {
    if (ownSession) Logoff();
    throw;
  }
  if (ownSession) Logoff();
}

void TXMapiAccount::CollectFrom(IXMapiContainer& Container, int Depth, std::unordered_set<std::string>& Visited,
                                std::unordered_set<std::string>& Seen, TStringList& List) {
  // Keeps trimmed SMTP addresses only, in their original case, with duplicates found by their
  // lower-cased text.
  auto take = [&](const std::string& Type, const std::string& Address) {
    const std::string a = Trim(Address);
    if (a.empty() || !SameText(Trim(Type), "SMTP")) return;
    if (Seen.insert(LowerCase(a)).second) List.Add(a);
  };
  for (const TXMapiAddressRow& row : Container.Rows()) {
    if (row.ObjectType == XMAPI_ABCONT || row.ObjectType == XMAPI_DISTLIST) {
      // Lists may hold each other: each is read once, to a bounded depth.
      if (Depth + 1 >= MaxAddressDepth || row.EntryID.empty() || !Visited.insert(row.EntryID).second) continue;
      if (auto inner = Container.Open(row)) CollectFrom(*inner, Depth + 1, Visited, Seen, List);
    } else if (row.ObjectType == XMAPI_MESSAGE) {
      // A contact address with no type of its own is taken as SMTP.
      take(row.Email1Type.empty() ? "SMTP" : row.Email1Type, row.Email1);
      take(row.Email2Type.empty() ? "SMTP" : row.Email2Type, row.Email2);
    } else {
      take(row.AddrType, row.Address);
    }
  }
}

// ---- registry ----

void TXMapiAccount::LoadFromRegistry(TRegistry& R) {
  TAccount::LoadFromRegistry(R);
  // A missing value leaves Profile as it was; an unreadable value is logged and also leaves it
  // unchanged.
  if (!R.ValueExists("Profile")) return;
  try {
    Profile = R.ReadString("Profile");
  } catch (const ERegistryException&) {
    LogFile().Add("Account value \"Profile\" damaged, default used");
  }
}

void TXMapiAccount::SaveToRegistry(TRegistry& R) {
  TAccount::SaveToRegistry(R);
  R.WriteString("Profile", Profile);
}

int TXMapiAccount::VariableCount() { return TAccount::VariableCount() + 2; }

// N 3 and 4 are answered here, and every other N is passed to TAccount.
std::string TXMapiAccount::VariableName(int N) {
  switch (N) {
    case 3: return "%POP3";
    case 4: return "%SMTP";
    default: return TAccount::VariableName(N);
  }
}

std::string TXMapiAccount::VariableValue(int N) {
  switch (N) {
    case 3:
    // Both variables get the same value: "mail." followed by the registrable domain of Email.
    case 4: return "mail." + RegistrableDomain(Email);
    default: return TAccount::VariableValue(N);
  }
}

}  // namespace sievra
