/*
 * Connects the account's settings to the POP3 and SMTP clients, created on first use, and keeps
 * per-session knowledge of the server's numbering so that an Inbox item is matched to a server
 * message by id, not by position. Each connect lists all ids once; FindByUID then maps an Inbox
 * index to a number for fetching and deleting, and Learn records which numbers share an id so such
 * messages are neither fetched nor deleted. The session sets are cleared at every connect and
 * logout, since numbers hold only within one session. InSession wraps the user interface's batch
 * operations so QUIT is always sent, and a batch's deletions count only when QUIT is confirmed.
 */
#include "access/POP3Account.h"

#include <algorithm>

#include "access/AccountList.h"
#include "access/AccountValues.h"
#include "access/POP.h"
#include "access/SMTP.h"
#include "core/Globals.h"
#include "core/LogFile.h"
#include "core/MIME.h"
#include "core/SvcString.h"
#include "rtl/SysUtils.h"
#include "rtl/Registry.h"
#include "winlib/Sockets.h"

namespace sievra {

namespace {

std::string DefaultComputerName() { return LocalHostName(); }

}  // namespace

// GreetingName treats a null pointer here as an empty computer name.
std::string (*TPOP3Account::ComputerName)() = DefaultComputerName;

TPOP3Account::TPOP3Account() { AccountType = atPOP3; }

TPOP3Account::~TPOP3Account() = default;

void RegisterPOP3Account(TAccountKinds& Kinds) {
  Kinds.Register(atPOP3, [] { return std::make_unique<TPOP3Account>(); });
}

// ---- the clients ----

void TPOP3Account::SetLogging(bool Value) {
  // The flag is kept so a client created later gets the same log: PreparePOP3 and PrepareSMTP call
  // SetLogging(logging_) right after creating it.
  logging_ = Value;
  TLogFile* log = Value ? &LogFile() : nullptr;
  if (pop3_) pop3_->Log = log;
  if (smtp_) smtp_->Log = log;
}

// Each client is aborted in its own try so that a throw from one neither spares the other nor
// stops the base flag from being set; clearing the flag touches only the base.
void TPOP3Account::SetAbort(bool Value) {
  if (Value) {
    try {
      if (pop3_) pop3_->SetAbort(true);
    } catch (...) {
    }
    try {
      if (smtp_) smtp_->SetAbort(true);
    } catch (...) {
    }
  }
  TAccount::SetAbort(Value);
}

void TPOP3Account::PreparePOP3() {
  if (!pop3_) {
    pop3_ = std::make_unique<TPOP3>();
    SetLogging(logging_);
  }
  // The settings are copied on every connect, so edits to the account take effect at the next
  // session; the password is stored scrambled and unscrambled only here.
  pop3_->Host = POP3Server;
  pop3_->UserName = POP3UserName;
  pop3_->Domain = AddressDomain(Email);
  pop3_->Password = UnscramblePassword(Password);
  pop3_->Port = POP3Port;
  pop3_->SPA = SPA;
  pop3_->SetTimeout(Timeout);
}

std::string TPOP3Account::GreetingName() const { return GreetingNameFor(ComputerName ? ComputerName() : std::string(), Email); }

void TPOP3Account::PrepareSMTP() {
  if (!smtp_) {
    smtp_ = std::make_unique<TSMTP>();
    SetLogging(logging_);
  }
  SetUpSMTP(*smtp_, SMTPInfo, Email, GreetingName(), Timeout);
}

void TPOP3Account::ResetSession() {
  sessionNumbers_.clear();
  sessionDeleted_.clear();
  sessionDescribed_.clear();
  sessionTwins_.clear();
  noUidl_ = false;
}

void TPOP3Account::ConnectPOP3() {
  PreparePOP3();
  ResetSession();
  pop3_->Connect();
  // The numbers of the ids stand for the whole session: one listing saves
  // a question per message later.
  TStringList uids;
  // A refused UIDL sets noUidl_, which makes ServerUid and FindByUID fall back to header digests
  // for the whole session.
  noUidl_ = !pop3_->UidlAll(uids);
  // Line i of the listing is message i+1; an empty line, a number the server left out, is ignored
  // by Learn.
  for (size_t i = 0; i < uids.Count(); ++i) Learn(uids[i], static_cast<int>(i) + 1);
  UIDList.Items().swap(uids.Items());
}

// ---- incoming ----

int TPOP3Account::LoginIncoming() {
  TAccount::LoginIncoming();
  ConnectPOP3();
  InboxCount = pop3_->MessageCount;
  // The result is not checked: with a refused LIST, Sizes may be short and FetchHeader then leaves
  // the size unset.
  pop3_->ListAll(Sizes);
  Connected = true;
  return 0;
}

void TPOP3Account::LogoutIncoming() {
  Sizes.Clear();
  TAccount::LogoutIncoming();
  // Quit never raises, so ResetSession always runs after it.
  if (pop3_) pop3_->Quit();
  ResetSession();
}

// False when no POP3 client was ever created.
bool TPOP3Account::DeletionsCommitted() { return pop3_ && pop3_->QuitConfirmed; }

bool TPOP3Account::InSession(const std::function<void()>& Body) {
  bool dialed = false;
  // dialed tells whether this call dialled, and so whether it must hang up again.
  EnsureConnected(dialed);
  try {
    ConnectPOP3();
    Body();
  } catch (...) {
    // Deletions are made final only by QUIT; the session ends either way.
    if (pop3_) pop3_->Quit();
    ResetSession();
    HangUpIfDialed(dialed);
    throw;
  }
  pop3_->Quit();
  ResetSession();
  HangUpIfDialed(dialed);
  // Only the normal path reports the confirmation; when Body raises, the exception goes on and the
  // caller gets no flag.
  return pop3_->QuitConfirmed;
}

std::string TPOP3Account::GetUID(int Number) {
  std::string uid = TAccount::GetUID(Number);
  if (!uid.empty() || !pop3_) return uid;
  // Numbers outside the session or a server that refused the listing get no per-message UIDL.
  if (Number < 1 || Number > pop3_->LastNumber || noUidl_) return {};
  pop3_->Uidl(Number, uid);
  // Learn ignores an empty id, so a refused UIDL leaves no trace.
  Learn(uid, Number);
  return uid;
}

std::unique_ptr<TEmail> TPOP3Account::FetchFirstHeader(const std::string& Uid) { return FetchHeader(1, Uid); }

std::unique_ptr<TEmail> TPOP3Account::FetchHeader(int Number, const std::string& Uid) {
  if (!pop3_ || Number < 1 || Number > pop3_->LastNumber) return nullptr;
  auto email = std::make_unique<TEmail>();
  THeaders raw;
  pop3_->TopHeaders(Number, raw);
  // Sizes line Number-1 holds message Number's size: message 3 reads Sizes[2], and only when LIST
  // gave at least three lines.
  if (static_cast<size_t>(Number) <= Sizes.Count()) email->Size = SafeStrToInt(Sizes[static_cast<size_t>(Number) - 1]);
  std::string uid = Uid;
  if (uid.empty()) uid = GetUID(Number);
  // Without an id from the server the header itself, as it came, names
  // the message (the same digest FindByUID computes).
  if (uid.empty()) uid = DerivedUid(raw);
  email->Uid = uid;
  Learn(uid, Number);
  email->Headers = std::move(raw);
  // The digest above was taken from the undecoded header; only MIME headers are decoded.
  if (TDeMIME::IsMime(email->Headers)) Decoder->SafeDecodeHeaders(email->Headers);
  email->ParseHeaderFields();
  return email;
}

bool TPOP3Account::IsForwarded(int Index) { return InboxItem(Index).Headers.Exists(hnForwarded); }

bool TPOP3Account::IsAmbiguous(int Index) { return sessionTwins_.count(InboxItem(Index).Uid) > 0; }

bool TPOP3Account::SessionUsable() { return pop3_ && pop3_->Socket().Connected(); }

void TPOP3Account::Learn(const std::string& Uid, int Number) {
  if (Uid.empty()) return;
  sessionDescribed_.insert(Number);
  // emplace keeps the first number learnt for an id. Example: id "x" learnt at 2 and then at 5
  // keeps 2, adds "x" to the twins and logs once; learning it later at 7 logs nothing, and
  // learning it again at 2 is no twin.
  auto [at, added] = sessionNumbers_.emplace(Uid, Number);
  if (!added && at->second != Number && sessionTwins_.insert(Uid).second)
    LogFile().Add("POP3: messages " + IntToStr(at->second) + " and " + IntToStr(Number) + " have the same id " + Uid +
                  "; neither is fetched or deleted: " + Description);
}

void TPOP3Account::CheckNotTwin(const std::string& Uid) {
  if (sessionTwins_.count(Uid)) throw Exception(sPOP3TwinMessages);
}

std::string TPOP3Account::ServerUid(int Number) {
  std::string uid;
  // A refused UIDL leaves uid empty, which falls back to the digest of the TOP header.
  if (!noUidl_) pop3_->Uidl(Number, uid);
  if (uid.empty()) {
    THeaders raw;
    pop3_->TopHeaders(Number, raw);
    uid = DerivedUid(raw);
  }
  return uid;
}

int TPOP3Account::FindByUID(int Index) {
  if (!pop3_) throw TNoMessageException();
  const std::string want = InboxItem(Index).Uid;
  const int last = pop3_->LastNumber;
  // An item without an id can match no message.
  if (last <= 0 || want.empty()) throw TNoMessageException();
  auto describe = [&](int n) {
    try {
      Learn(ServerUid(n), n);
    } catch (const Exception&) {
      // One message the server will not describe is not the one; a lost
      // session is everyone's end.
      if (!pop3_->Socket().Connected()) throw;
    }
  };
  if (noUidl_) {
    // Ids made from headers can repeat: the one asked for is used only when
    // no other message of the session has it.
    for (int n = 1; n <= last; ++n)
      if (!sessionDescribed_.count(n) && !sessionDeleted_.count(n)) describe(n);
    CheckNotTwin(want);
    auto found = sessionNumbers_.find(want);
    if (found == sessionNumbers_.end() || found->second > last || sessionDeleted_.count(found->second))
      throw TNoMessageException();
    return found->second;
  }
  CheckNotTwin(want);
  auto known = sessionNumbers_.find(want);
  // With server ids, a number already learnt in this session is trusted at once.
  if (known != sessionNumbers_.end() && known->second <= last && !sessionDeleted_.count(known->second))
    return known->second;
  // The number the item's position suggests (index 0 is message 1), clipped to the last number, is
  // tried first; for Index 4 with 3 messages it is 3.
  const int first = std::min(Index + 1, last);
  auto matches = [&](int n) {
    if (sessionDeleted_.count(n)) return false;
    if (!sessionDescribed_.count(n)) describe(n);
    auto at = sessionNumbers_.find(want);
    // describe may find the wanted id at n while the map keeps an earlier number, so only an entry
    // equal to n counts.
    return at != sessionNumbers_.end() && at->second == n;
  };
  if (first >= 1 && matches(first)) return first;
  for (int n = 1; n <= last; ++n)
    if (n != first && matches(n)) return n;
  // A twin discovered during the scan raises the twin error rather than "no message".
  CheckNotTwin(want);
  throw TNoMessageException();
}

void TPOP3Account::FetchMessage(int Index, int Number) {
  TEmail& email = InboxItem(Index);
  int n = 0;
  try {
    n = FindByUID(Index);
  } catch (const Exception&) {
    // Either of two messages with the same id could be the one: the text
    // stays unfetched and the message is judged by its header alone.
    if (sessionTwins_.count(email.Uid)) return;
    throw;
  }
  // Cleared before RETR so a failed fetch leaves the text marked not loaded.
  email.TextLoaded = false;
  pop3_->Retr(n, nullptr, email.Text);
  email.TextState = tsFetched;
  email.TextLoaded = true;
}

void TPOP3Account::SaveKilledCopy(int, int) {}

void TPOP3Account::DeleteMessage(int Index, int Number) {
  const int n = FindByUID(Index);
  // A refused deletion must not pass for a kill.
  if (!pop3_->Dele(n)) throw Exception(LoadStr(sPOP3DeleRefused) + " (" + Trim(pop3_->Buffer) + ")");
  // Later lookups in the session skip this number.
  sessionDeleted_.insert(n);
}

void TPOP3Account::DeleteMessages(const std::vector<int>& Indexes) {
  std::vector<int> gone, deleted;
  TFirstFailure refused;
  const bool committed = InSession([&] {
    for (int index : Indexes) {
      // Indexes outside the Inbox are skipped.
      if (index < 0 || static_cast<size_t>(index) >= Inbox.Count()) continue;
      try {
        const int n = FindByUID(index);
        if (pop3_->Dele(n)) {
          sessionDeleted_.insert(n);
          deleted.push_back(index);
        } else {
          refused.Keep(std::make_exception_ptr(Exception(LoadStr(sPOP3DeleRefused) + " (" + Trim(pop3_->Buffer) + ")")));
        }
      } catch (const TNoMessageException&) {
        // Already gone from the server: it leaves the Inbox as well.
        gone.push_back(index);
      } catch (const Exception&) {
        // A message that cannot be told from another stays; the others go.
        if (!pop3_->Socket().Connected()) throw;
        refused.Keep(std::current_exception());
      }
    }
  });
  // Deleted only when the server confirmed QUIT; otherwise the messages
  // are still there and stay in the Inbox.
  if (committed) gone.insert(gone.end(), deleted.begin(), deleted.end());
  // Sorted ascending before the Inbox removes them.
  std::sort(gone.begin(), gone.end());
  Inbox.DeleteMany(gone, false);
  // The Inbox is updated before any error is raised, so messages already gone from the server
  // leave it even when the batch fails.
  if (!committed && !deleted.empty()) throw Exception(sDeletionsNotConfirmed);
  refused.Rethrow();
}

void TPOP3Account::FetchMessages(const std::vector<int>& Indexes) {
  bool missing = false;
  TFirstFailure failed;
  InSession([&] {
    // The indexes are handled from the last to the first.
    for (size_t k = Indexes.size(); k-- > 0;) {
      const int index = Indexes[k];
      if (index < 0 || static_cast<size_t>(index) >= Inbox.Count()) continue;
      try {
        FetchMessage(index, index + 1);
        // FetchMessage returns quietly for a twin; this turns that case into a failure so no text
        // is saved for it.
        if (sessionTwins_.count(InboxItem(index).Uid)) throw Exception(sPOP3TwinMessages);
        InboxItem(index).SaveText();
      } catch (const TNoMessageException&) {
        missing = true;
      } catch (const Exception&) {
        // One message that cannot be had does not keep the others.
        if (!pop3_->Socket().Connected()) throw;
        failed.Keep(std::current_exception());
      }
    }
  });
  failed.Rethrow();
  // Missing messages are reported only when nothing else failed.
  if (missing) throw TNoMessageException();
}

// ---- outgoing ----

int TPOP3Account::LoginOutgoing() {
  // Cleared first so a failed connect leaves the account marked unconnected.
  Connected = false;
  TAccount::LoginOutgoing();
  PrepareSMTP();
  smtp_->Connect();
  Connected = true;
  return 0;
}

void TPOP3Account::LogoutOutgoing() {
  TAccount::LogoutOutgoing();
  if (smtp_) smtp_->Quit();
}

void TPOP3Account::SendTo(TEmail& Email, const TStringList& Recipients) {
  smtp_->SendMail(Email.From, Recipients, Email.Text, Email.Headers);
  smtp_->Reset();
}

void TPOP3Account::SendEmail(TEmail& Email) {
  // A new connection is made only when none is open.
  if (!smtp_ || !smtp_->Socket().Connected()) {
    PrepareSMTP();
    smtp_->Connect();
  }
  std::string to;
  for (size_t i = 0; i < Email.ToList.Count(); ++i) to += (i ? ", " : "") + Email.ToList[i];
  Email.Headers.Add("From: " + Email.From);
  Email.Headers.Add("To: " + to);
  // The Cc header names only the first Cc address.
  if (!Email.CcList.Empty()) Email.Headers.Add("Cc: " + Email.CcList[0]);
  SendTo(Email, Email.ToList);
  // The message goes out once per recipient list, both times with the same headers.
  if (!Email.CcList.Empty()) SendTo(Email, Email.CcList);
}

void TPOP3Account::ForwardMessage(TEmail& Email) {
  bool dialed = false;
  EnsureConnected(dialed);
  try {
    PrepareSMTP();
    smtp_->Connect();
    Email.Headers.Add(ForwardedLine());
    // The index of the line just appended, removed after sending whether the sends succeed or
    // fail, so Email's headers end as they began.
    const size_t added = Email.Headers.Count() - 1;
    try {
      smtp_->SendMail(Email.From, Email.ToList, Email.Text, Email.Headers);
      if (!Email.CcList.Empty()) smtp_->SendMail(Email.From, Email.CcList, Email.Text, Email.Headers);
    } catch (...) {
      Email.Headers.Delete(added);
      throw;
    }
    Email.Headers.Delete(added);
    smtp_->Quit();
  } catch (...) {
    if (smtp_) smtp_->Quit();
    HangUpIfDialed(dialed);
    throw;
  }
  HangUpIfDialed(dialed);
}

// ---- registry ----

void TPOP3Account::LoadFromRegistry(TRegistry& R) {
  TAccount::LoadFromRegistry(R);
  TAccountValues v(R, Description, false);
  v.Str("POP3Server", POP3Server);
  v.Str("POP3UserName", POP3UserName);
  v.Int("POP3Port", POP3Port);
  v.Int("Timeout", Timeout);
  v.Bool("SPA", SPA);
  SMTPInfo.Load(R);
}

void TPOP3Account::SaveToRegistry(TRegistry& R) {
  TAccount::SaveToRegistry(R);
  R.WriteString("POP3Server", POP3Server);
  R.WriteString("POP3UserName", POP3UserName);
  R.WriteInteger("POP3Port", POP3Port);
  R.WriteInteger("Timeout", Timeout);
  R.WriteBool("SPA", SPA);
  SMTPInfo.Save(R);
}

// Two more variables than the base: numbers 3 and 4 below.
int TPOP3Account::VariableCount() { return TAccount::VariableCount() + 2; }

std::string TPOP3Account::VariableName(int N) {
  switch (N) {
    case 3: return "%POP3";
    case 4: return "%SMTP";
    default: return TAccount::VariableName(N);
  }
}

std::string TPOP3Account::VariableValue(int N) {
  switch (N) {
    case 3: return POP3Server;
    case 4: return SMTPInfo.Server;
    default: return TAccount::VariableValue(N);
  }
}

}  // namespace sievra
