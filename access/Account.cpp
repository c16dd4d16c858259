#include "access/Account.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include "access/Sha256.h"
#include "access/UidIndex.h"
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


constexpr TDateTime kOneMinute = 1.0 / 1440.0;
constexpr TDateTime kMsPerDay = 86400000.0;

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

}  // namespace

std::string DerivedUid(std::string_view RawHeaderText) { return Sha256Hex(RawHeaderText); }

std::string DerivedUid(const THeaders& RawHeaders) { return DerivedUid(RawHeaders.TextWithoutStatus()); }

IAccountPlatform& AccountPlatform() { return gAccountPlatform ? *gAccountPlatform : gNoPlatform; }
void SetAccountPlatform(IAccountPlatform* P) { gAccountPlatform = P; }
TRegistryStore& AccountsRegistry() { return gAccountsRegistry ? *gAccountsRegistry : DefaultAccountsRegistry(); }
void SetAccountsRegistry(TRegistryStore* Store) { gAccountsRegistry = Store; }
int AppDelay() { return gAppDelay; }
void SetAppDelay(int Seconds) { gAppDelay = Seconds < 0 ? 0 : Seconds; }

// ---- TAccount ----

TAccount::TAccount() : Decoder(std::make_unique<TDeMIME>()) {
  // A killed copy is kept whole or not at all.
  Killed.WholePairsOnly = true;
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
bool TAccount::IsAmbiguous(int) { return false; }
bool TAccount::SessionUsable() { return true; }
bool TAccount::ListingComplete() { return true; }

void TAccount::PassOver(const std::string& Uid, const std::string& Step) {
  std::exception_ptr failure = std::current_exception();
  if (Abort || !SessionUsable()) std::rethrow_exception(failure);
  std::string words = "Unknown error";
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    words = e.what();
  } catch (...) {
  }
  LogFile().Add("Passing over a message whose " + Step + " failed (" + BlankControlChars(words) +
                "); it stays on the server: " + Description);
  if (!Uid.empty()) passedOver_.insert(Uid);
  messageFailure_.Keep(failure);
}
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

bool TAccount::DeletionsCommitted() { return true; }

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
  // The queue is being sent further up (the window pumped messages): that
  // run sends what was queued meanwhile; the queue is not touched here.
  if (sendingQueue_) {
    LogStep("Complaints are being sent already: ");
    return false;
  }
  TQueueSending sending(sendingQueue_);
  return SendQueue(ClearQueue);
}

bool TAccount::SendQueue(bool ClearQueue) {
  LogStep("Sending complaints: ");
  Abort = false;
  bool result = true;
  if (ComplaintQueue.Count() > 0) {
    TFirstFailure failure;
    failure.Run([&] {
      int r = LoginOutgoing();
      if (r != 0) throw Exception(Format(LoadStr(sLoginFailedCode).c_str(), r));
      // By index against the queue as it is: mails queued while one goes
      // out are sent too, and none is sent twice.
      for (size_t i = 0; i < ComplaintQueue.Count() && !Abort; ++i) {
        TEmail& mail = *ComplaintQueue.GetItem(i);
        if (mail.Flags & efSent) continue;
        const int count = static_cast<int>(ComplaintQueue.Count());
        const int number = static_cast<int>(i) + 1;
        if (mail.From.empty()) mail.From = "\"" + Name + "\" <" + Email + ">";
        PrepareOutgoing(mail);
        if (OnSendingMessage) OnSendingMessage(*this, mail, number, count);
        SendEmail(mail);
        if (OnMessageSent) OnMessageSent(*this, mail, number, count);
        mail.Flags |= efSent;
      }
    });
    failure.Run([&] { LogoutOutgoing(); });
    if (failure) {
      result = false;
      failure.Report([&](const std::exception& e) {
        if (OnOutgoingError) OnOutgoingError(*this, e);
      });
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

// ---- the check cycle ----

namespace {

// Lets the application handle its window messages; also what runs while a
// message file of the check goes to the disk.
void PumpMessages() { Platform().ProcessMessages(); }

}  // namespace

void TAccount::MessageStep() {
  Fire(OnMessageStep);
  PumpMessages();
}

void TAccount::Check() {
  Abort = false;
  LogStep("Starting check: ");
  NewCount = 0;
  NewPossibleSpam = 0;
  NewSpam = 0;
  FriendlyCount = 0;
  sessionKills_.clear();
  passedOver_.clear();
  messageFailure_ = TFirstFailure();
  TFirstFailure failure;
  bool loggedIn = failure.Run([&] {
    int r = LoginIncoming();
    if (r != 0) throw Exception(Format(LoadStr(sLoginFailedCode).c_str(), r));
  });
  if (loggedIn) {
    failure.Run([&] {
      ReadMessageList();
      ReadMessageBodies();
      FilterMessages();
    });
    // Whatever happened: the counts and numbers are kept and the session
    // ends. Each step runs even when one before it failed; the first
    // failure is the one reported.
    InboxCount = static_cast<int32_t>(Inbox.Count());
    failure.Run([&] { SaveNextIds(); });
    LastCheck = Now();
    failure.Run([&] { SaveLastCheck(); });
    failure.Run([&] { LogoutIncoming(); });
    // Only deletions the server made final take the killed messages out of
    // the Inbox and let them count.
    bool committed = true;
    failure.Run([&] { committed = DeletionsCommitted(); });
    if (!SettleSessionKills(committed)) failure.Run([] { throw Exception(sDeletionsNotConfirmed); });
  }
  // Messages passed over failed alone: the rest of the account was done,
  // so the sounds and programs of what it found still run.
  const bool sessionFailed = static_cast<bool>(failure);
  failure.Run([&] { messageFailure_.Rethrow(); });
  failure.Report([&](const std::exception& e) {
    if (OnIncomingError) OnIncomingError(*this, e);
  });
  if (!Abort) {
    // The complaints queued are those of messages whose kill went through
    // (a refused kill withdrew its own): they go out whatever else failed,
    // and once, as a repeated kill queues none.
    SendComplaints(true);
    if (!sessionFailed) RunEvents();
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
  listedPrints_.clear();
  bool complete = false;
  // A header passed over before its message's id was known: an id not
  // seen in this listing may still be on the server.
  bool unnamed = false;
  int n = 0;
  try {
    std::unique_ptr<TEmail> fetched;
    // The id of message n+1: the kind's list gives it, else its header. A
    // header that fails passes that message over while the server still
    // has messages beyond it; past them the failure ends the listing.
    auto nextUid = [&]() -> std::string {
      for (;;) {
        std::string id = n == 0 ? GetFirstUID() : GetUID(n + 1);
        if (!id.empty()) return id;
        try {
          fetched = n == 0 ? FetchFirstHeader(std::string()) : FetchHeader(n + 1, std::string());
        } catch (...) {
          if (n >= InboxCount) throw;
          PassOver(std::string(), "header");
          unnamed = true;
          ++n;
          continue;
        }
        return fetched ? fetched->Uid : std::string();
      }
    };
    std::string uid = nextUid();
    while (!uid.empty() && !Abort) {
      MessageStep();
      TEmail* seen = known.Find(uid);
      // An id with a pending kill is looked at afresh: the message listed
      // must be the one killed, not a later one under the same id.
      const bool pending = !pendingKills_.empty() && pendingKills_.count(uid);
      auto fetch = [&] {
        if (!fetched || fetched->Headers.Empty()) fetched = n == 0 ? FetchFirstHeader(uid) : FetchHeader(n + 1, uid);
        if (!fetched) return;
        if (fetched->Uid.empty()) fetched->Uid = uid;
        // "X-Sievra-" lines from a server were written by a stranger,
        // unless it is the rescue mark with this installation's secret.
        if (StripIncomingOwnHeaders(fetched->Headers, Options().ForwardToken) > 0) fetched->ParseHeaderFields();
      };
      // A header that cannot be had passes its message over: an Inbox
      // entry under the id stays as it is, and a pending kill keeps its
      // record, as the message is still there.
      auto fetchOrPass = [&] {
        try {
          fetch();
          return true;
        } catch (...) {
          fetched.reset();
          PassOver(uid, "header");
          if (pending) listedPending.insert(uid);
          if (seen) seen->LastSeen = stamp;
          return false;
        }
      };
      if (pending) {
        if (!fetchOrPass()) {
          ++n;
          uid = nextUid();
          continue;
        }
        if (fetched) listedPrints_[fetched->Uid] = Fingerprint(*fetched);
        if (fetched && PendingKillOf(uid, fetched.get())) {
          listedPending.insert(uid);
        } else {
          // Another message now has the id: the one killed is gone, and an
          // Inbox entry under the id was that one.
          seen = nullptr;
        }
      }
      if (seen) {
        seen->LastSeen = stamp;
        fetched.reset();
      } else {
        if (!pending && !fetchOrPass()) {
          ++n;
          uid = nextUid();
          continue;
        }
        // A message that went between the listing and its header is not
        // there any more.
        if (fetched) {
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
          // A text that came with its header (web mail) goes to disk at
          // once and is read back for filtering: a large mailbox's first
          // listing holds one text at a time, not all of them. A text that
          // cannot be saved stays in memory and is saved with the rest.
          if (added->TextLoaded && added->TextState == tsFetched)
            Quietly([&] {
              added->Save(PumpMessages);
              added->UnloadText();
            });
        }
      }
      ++n;
      uid = nextUid();
    }
    complete = !Abort && !unnamed && ListingComplete();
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
  Quietly([&] { Inbox.SaveNew(PumpMessages); });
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
    if (IsTooLarge(index) || IsAmbiguous(index)) {
      e.Status = esChecked;
    } else if (textFilters && e.Status == esNew && e.TextState != tsStored && !PassedOver(e)) {
      try {
        FetchMessageText(index, index + 1);
      } catch (...) {
        // Judged without its text it might pass for good mail: it waits.
        PassOver(e.Uid, "text");
        e.UnloadText();
      }
      if (!PassedOver(e)) {
        e.SaveText(PumpMessages);
        e.UnloadText();
      }
    }
    MessageStep();
  }
  LogStep("Done reading message bodies: ");
}

void TAccount::FilterMessages() {
  Fire(OnFiltering);
  LogStep("Filtering: ");
  // One message whose kill fails must not keep the messages before it
  // from being judged; its error is reported after them.
  for (int i = static_cast<int>(Inbox.Count()) - 1; i >= 0 && !Abort; --i) {
    if (static_cast<size_t>(i) >= Inbox.Count()) continue;
    const std::string uid = InboxItem(i).Uid;
    try {
      ClassifyAt(i);
    } catch (...) {
      PassOver(uid, "kill");
    }
    MessageStep();
  }
  LogStep("Done filtering: ");
}

void TAccount::ClassifyAt(int Index) {
  TEmail& e = InboxItem(Index);
  // Its header or text failed in this check: not judged until they come.
  if (PassedOver(e)) return;
  if (IsTooLarge(Index) || IsForwarded(Index) || IsAmbiguous(Index)) {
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
  const TPendingKill* record = PendingKillOf(e.Uid, &e);
  // A copy without a record: the program ended between the two, and the
  // server may never have had the delete.
  const bool again = record != nullptr || HasKilledCopy(e);
  const bool counts = record ? record->Uncounted : wasNew;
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
    // goes again, without a second copy or complaint. It is no new mail;
    // it counts as spam only when its first kill did not count.
    LogFile().Add("Deleting again a message killed before: " + Description);
    if (wasNew) --NewCount;
    KillMessage(Index, false, action, std::string(), nullptr);
    if (counts) {
      CountKill(1);
      pendingKills_[e.Uid].Uncounted = false;
      WritePendingKill(e.Uid);
    }
  } else {
    try {
      KillMessage(Index, true, action, f ? f->GetDescription() : std::string(), f);
    } catch (...) {
      // Still on the server, it is no spam killed: the events of the
      // check do not announce it. A record written before the failure
      // lets the kill count when it is done.
      if (wasNew) {
        --NewSpam;
        --SpamTotal;
        auto at = PendingKillOf(e.Uid, &e) ? pendingKills_.find(e.Uid) : pendingKills_.end();
        if (at != pendingKills_.end() && !at->second.Uncounted) {
          at->second.Uncounted = true;
          WritePendingKill(e.Uid);
        }
      }
      throw;
    }
  }
  if (counts) sessionKills_.back().Counted = true;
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
    const bool again = PendingKillOf(e.Uid, &e) != nullptr || HasKilledCopy(e);
    e.Action = faKill;
    KillMessage(Index, !again, faKill, f ? f->GetDescription() : std::string(), nullptr);
    if (wasNew) --NewCount;
  } else {
    e.UnloadText();
  }
  LogFile().Add("Done handling bounce " + numbers);
}

void TAccount::FetchMessageText(int Index, int Number) {
  // A kind may rewrite a message's header lines with its text: the
  // fingerprint of a kill is the message as the listing shows it.
  const TEmail& e = InboxItem(Index);
  if (!e.Uid.empty()) listedPrints_.try_emplace(e.Uid, Fingerprint(e));
  FetchMessage(Index, Number);
}

void TAccount::KillMessage(int Index, bool FirstKill, TFilterAction Action, const std::string& Reason,
                           const TFilter* ComplaintFilter) {
  const int number = Index + 1;
  TEmail& e = InboxItem(Index);
  const bool copy = FirstKill && KillsKept();
  // A kill that does not go through withdraws the complaints it queued:
  // those of the other messages stay.
  const size_t queued = ComplaintQueue.Count();
  try {
    KillSteps(Index, number, copy, FirstKill, Action, Reason, ComplaintFilter);
  } catch (...) {
    while (ComplaintQueue.Count() > queued) Quietly([&] { ComplaintQueue.Delete(ComplaintQueue.Count() - 1); });
    throw;
  }
  // The message leaves the Inbox once the session's deletions are final.
  sessionKills_.push_back({&e, e.Uid, false});
}

void TAccount::KillSteps(int Index, int number, bool copy, bool FirstKill, TFilterAction Action,
                         const std::string& Reason, const TFilter* ComplaintFilter) {
  TEmail& e = InboxItem(Index);
  if (copy) {
    // The copy is complete or there is none: its text must be the real one.
    if (!e.TextLoaded) e.LoadText();
    if (!e.TextLoaded) {
      try {
        FetchMessageText(Index, number);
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
    // The complaint let go of the text; the copy needs it back whole, not
    // the explanation shown when it cannot be read.
    if (copy && !e.TextLoaded) e.LoadText();
    if (copy && !e.TextLoaded) {
      LogFile().Add("Could not read back the text of a message to kill: " + Description);
      throw EKillRefused(sKilledTextUnreadable);
    }
  }
  if (copy) {
    SaveKilledCopy(Index, number);
    e.Reason = Reason;
    WriteKilledCopy(e, Action, Reason);
  }
  AddPendingKill(e);
  DeleteMessage(Index, number);
}

bool TAccount::SettleSessionKills(bool Committed) {
  const bool any = !sessionKills_.empty();
  for (const TSessionKill& k : sessionKills_) {
    if (Committed) {
      for (size_t i = 0; i < Inbox.Count(); ++i)
        if (Inbox[i] == k.Email) {
          Quietly([&] { Inbox.Delete(i); });
          break;
        }
    } else if (k.Counted) {
      // Counted when the server is known to have let it go.
      CountKill(-1);
      auto at = pendingKills_.find(k.Uid);
      if (at != pendingKills_.end()) {
        at->second.Uncounted = true;
        WritePendingKill(k.Uid);
      }
    }
  }
  sessionKills_.clear();
  InboxCount = static_cast<int32_t>(Inbox.Count());
  return Committed || !any;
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
  if (!Email.Uid.empty()) copy->Headers.Add(std::string(hnListed) + ": " + ListedPrint(Email).Digest);
  copy->Headers.Add(std::string(hnUid) + ": " + BlankControlChars(Email.Uid));
  copy->Headers.Add(std::string(hnLength) + ": " + IntToStr(Email.Size));
  copy->Headers.Add(std::string(hnAction) + ": " + IntToStr(Action));
  copy->Headers.Add(std::string(hnReason) + ": " + BlankControlChars(Reason));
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
  // A filter, or (nullptr) every filter of the list.
  if (FilterList) {
    // Only text filters read the body: the texts are read from disk only
    // when one of them can run.
    const bool texts = TextFiltersActive() && (!Filter || Filter->FilterType == ftText);
    for (size_t i = 0; i < Inbox.Count(); ++i) {
      const int index = static_cast<int>(i);
      if (IsTooLarge(index) || IsAmbiguous(index)) continue;
      TEmail& e = InboxItem(index);
      TEmailStatus result = esChecked;
      bool decided = false;
      try {
        if (texts) e.LoadText();
        decided = FilterList->Filter(e, Filter, result);
      } catch (...) {
        decided = false;
      }
      // A filter that does not match says nothing about the message: its
      // earlier classification stands.
      if (decided) switch (result) {
          case esPossibleSpam: HandlePossibleSpam(index); break;
          case esSpam:
            if (const TFilter* by = Filter ? Filter : FilterList->Current) e.Reason = by->GetDescription();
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
  // Refused while the queue is being sent: that run sends and clears it.
  if (sendingQueue_) {
    LogStep("Complaints are being sent already: ");
    return;
  }
  TQueueSending sending(sendingQueue_);
  bool dialed = false;
  try {
    if (EnsureConnected(dialed)) {
      SendQueue(false);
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
  // The folder's dates in one listing, rather than two look-ups per copy.
  std::map<std::string, TDateTime> dates;
  for (auto& [name, when] : ListFileDates(Killed.Folder(), "*")) dates[UpperCase(name)] = when;
  auto dateOf = [&](const std::string& name) {
    auto it = dates.find(UpperCase(name));
    return it == dates.end() ? TDateTime(0) : it->second;
  };
  std::vector<size_t> old;
  for (size_t i = 0; i < Killed.Count(); ++i) {
    if (Killed[i]->BasePath().empty()) continue;
    const std::string stem = ExtractFileName(Killed[i]->BasePath());
    // The age of the copy's text; a copy without one is as old as its header.
    TDateTime stamp = dateOf(stem + ".txt");
    if (stamp == 0) stamp = dateOf(stem + ".hdr");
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
