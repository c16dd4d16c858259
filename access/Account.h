// The base of every mailbox kind: the settings all kinds share, the
// account's Inbox, Killed and outgoing lists, its counters and hooks, its
// registry values, and the check cycle that logs on, lists, matches the list
// with the Inbox, fetches texts, classifies, kills, queues and sends
// complaints, plays sounds, starts programs and schedules the next check.
// The kinds supply only the protocol steps through the virtual operations.
// Portable: dial-up, sounds and programs are reached through
// IAccountPlatform, the registry through a TRegistryStore.
#pragma once
#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "access/EmailApps.h"
#include "core/Emails.h"
#include "rtl/Exceptions.h"
#include "core/Headers.h"
#include "rtl/Classes.h"

namespace sievra {

class TAccount;
class TDeMIME;
class TFilter;
class TFilterList;
class TRegistry;
class TRegistryStore;

// Why a check runs; an account's CheckTypes holds bits 0 to 2.
enum TCheckReason : int {
  crStartup = 0,   // on start-up
  crDialUp = 1,    // a dial-up connection appeared
  crSchedule = 2,  // the scheduled time is reached
  crManual = 3,
};
// A set of TCheckReason, bit n for reason n.
using TCheckReasons = uint8_t;

// The registry value "Type".
enum TAccountType : uint8_t {
  atPOP3 = 1,
  atXMapi = 3,
  atHTTPMail = 4,
  atWebPages = 6,
};

// IntervalType.
enum TIntervalType : uint8_t {
  itMinutes = 0,
  itHours = 1,
  itDaily = 2,
  itManual = 3,
};

enum TAccountEvent : int {
  aeNewMail = 0,
  aePossibleSpam = 1,
  aeSpam = 2,
  aeFriendlyMail = 3,
};
inline constexpr int AccountEventCount = 4;
// The event sub-keys of an account key, by TAccountEvent.
extern const char* const AccountEventKeys[AccountEventCount];
// The default sound files in the "Sounds\" folder, by TAccountEvent.
extern const char* const AccountEventSounds[AccountEventCount];

// A sound and a program run after a check for one kind of mail.
struct TEventRecord {
  bool SoundEnabled = false;
  std::string Sound;
  bool AppEnabled = false;
  bool UseEmailApp = false;  // start the setting EmailClient, not Application
  std::string Application;   // a command line
};

// Bit of TEmail::Flags, in memory only: the queued mail was sent.
inline constexpr uint8_t efSent = 8;

// The registry key of the accounts, from the current user's root.
inline constexpr const char* AccountsKey = "\\Software\\Tarvane\\Sievra\\Accounts";

// The account layer's own exception: the message is no longer on the server.
class TNoMessageException : public Exception {
public:
  TNoMessageException();
};

// A spam left on the server because its killed copy could not be made
// complete. It concerns that message alone: the others are still judged.
// Kinds raise it too when a message cannot be read for its copy.
class EKillRefused : public Exception {
public:
  using Exception::Exception;
};

// Raised by the base of an operation a kind does not supply.
class EAbstractError : public Exception {
public:
  EAbstractError();
};

// A message id derived from the raw header, for servers that give none: a
// fixed-length digest (64 hexadecimal digits) of the header text without
// its "Status" and "X-UIDL" lines. Kinds compute it from the header as the
// server sent it (before any decoding), the same way when listing and when
// finding a message again.
std::string DerivedUid(const THeaders& RawHeaders);
std::string DerivedUid(std::string_view RawHeaderText);

// What the cycle needs of the machine beyond the core's seam: dial-up,
// sounds and programs. The Win32 build installs the real one
// (access/AccountWin32.h); the portable default has no dial-up connection,
// plays nothing and starts nothing.
class IAccountPlatform {
public:
  virtual ~IAccountPlatform() = default;
  // A dial-up connection is up.
  virtual bool DialUpConnected() = 0;
  // Reads the phone book and dials the entry named Entry; true when the
  // dial succeeded.
  virtual bool DialEntry(const std::string& Entry, const std::string& UserName,
                         const std::string& Password) = 0;
  // Hangs up the connection DialEntry made.
  virtual void HangUpDialed() = 0;
  // The system's connection goes through a modem (the default of DialUp).
  virtual bool ModemConnection() = 0;
  // Plays a WAV file asynchronously; no default sound when it is missing.
  virtual void PlayWave(const std::string& FileName) = 0;
  // Starts a command line through the installed mail programs, for Account
  // (its password and its leave to start a running program again).
  virtual bool RunCommand(const std::string& CommandLine, TEmailAppAccount& Account) = 0;
};
IAccountPlatform& AccountPlatform();
// Installs P (not owned); nullptr restores the portable default.
void SetAccountPlatform(IAccountPlatform* P);

// The registry store the accounts are kept in (not owned). Until one is set
// a store in memory.
TRegistryStore& AccountsRegistry();
void SetAccountsRegistry(TRegistryStore* Store);

// Seconds to wait before starting programs after a check ("/APPDELAY").
int AppDelay();
void SetAppDelay(int Seconds);

// The hooks. Each is fired only when assigned, on the user-interface thread.
using TAccountNotifyEvent = std::function<void(TAccount& Sender)>;
using TAccountErrorEvent = std::function<void(TAccount& Sender, const std::exception& E)>;
using TAccountMailEvent = std::function<void(TAccount& Sender, TEmail& Email, int Number, int Count)>;

class TAccount : public TEmailAppAccount {
public:
  TAccount();
  ~TAccount() override;
  TAccount(const TAccount&) = delete;
  TAccount& operator=(const TAccount&) = delete;

  // ---- settings ----
  int32_t ID = 0;  // set through SetID, which sets the folders
  bool Active = true;
  std::string Description;
  std::string Name;   // the user's full name
  std::string Email;  // the user's address on this account
  bool DialUp = false;
  bool ForceDial = false;
  std::string Connection;  // the dial-up phone-book entry
  std::string RasUserName;
  std::string RasPassword;  // plain in memory, scrambled in the registry
  bool HangUpAfterCheck = false;
  TCheckReasons CheckTypes = 5;
  uint8_t IntervalType = itMinutes;
  TDateTime MinutesInterval;
  TDateTime HoursInterval;
  TDateTime DailyTime;
  std::array<TEventRecord, AccountEventCount> Events;
  bool ForceRun = false;  // start programs even if they are already running
  TDateTime LastCheck = 0;
  TDateTime NextCheck = 0;  // 0 when not scheduled
  TFilterList* FilterList = nullptr;  // shared, not owned

  // ---- hooks, in order ----
  TAccountNotifyEvent OnLoginIncoming;
  TAccountNotifyEvent OnReadingList;
  TAccountNotifyEvent OnReadingBodies;
  TAccountNotifyEvent OnFiltering;
  TAccountNotifyEvent OnMessageStep;  // once per message in each loop
  TAccountNotifyEvent OnLogoutIncoming;
  TAccountNotifyEvent OnAbort;
  TAccountErrorEvent OnIncomingError;
  TAccountNotifyEvent OnLoginOutgoing;
  TAccountMailEvent OnSendingMessage;
  TAccountMailEvent OnMessageSent;
  TAccountNotifyEvent OnLogoutOutgoing;
  TAccountErrorEvent OnOutgoingError;

  std::unique_ptr<TDeMIME> Decoder;
  // Server ids of the current session, line n-1 for message n; the kinds
  // fill it.
  TStringList UIDList;
  uint8_t AccountType = 0;
  std::string Password;  // scrambled, as stored
  bool Connected = false;
  bool Abort = false;  // stop request, tested between messages

  // The messages on the server that were let through (scratch: rebuilt
  // from the server), the kept killed copies, and the complaint and error
  // mails waiting to be sent.
  TEmailList Inbox{false};
  TEmailList Killed{true};
  TEmailList ComplaintQueue{false};

  // ---- counters of the last check ----
  int32_t InboxCount = 0;
  int32_t NewCount = 0;
  int32_t FriendlyCount = 0;
  int32_t NewPossibleSpam = 0;
  int32_t NewSpam = 0;
  int32_t SpamTotal = 0;  // since the account list last reset it

  // ---- virtual operations, in slot order ----
  // Stores Abort; true fires OnAbort.
  virtual void SetAbort(bool Value);
  virtual void SetLogging(bool Value);
  virtual std::string GetFirstUID();
  // Line Number-1 of UIDList; empty beyond it.
  virtual std::string GetUID(int Number);
  // The header of message 1 (of message Number) as a new message; nullptr
  // when there is none. With an empty Uid the kind takes the id from
  // GetUID or from the header.
  virtual std::unique_ptr<TEmail> FetchFirstHeader(const std::string& Uid);
  virtual std::unique_ptr<TEmail> FetchHeader(int Number, const std::string& Uid);
  // The setting Skip is on and the message is larger than SkipSize.
  virtual bool IsTooLarge(int Index);
  virtual bool IsForwarded(int Index);
  virtual bool IsRead(int Index);
  // Inbox[Index] cannot be told apart on the server from another message
  // listed under the same id: it is neither fetched, judged nor deleted.
  virtual bool IsAmbiguous(int Index);
  // Whether the listing of this session showed every message on the
  // server; only a complete one lets the pending kills it no longer shows
  // go. The default: it did.
  virtual bool ListingComplete();
  // Whether the incoming session can still serve the other messages after
  // an operation on one message failed. A kind whose connection is gone
  // answers false, and that failure ends the check; otherwise the cycle
  // passes over the one message.
  virtual bool SessionUsable();
  // Fetches the whole text of Inbox[Index], server message Number, into
  // its Text (TextState 1, TextLoaded).
  virtual void FetchMessage(int Index, int Number);
  // Kind-specific keeping of a killed message (may do nothing).
  virtual void SaveKilledCopy(int Index, int Number);
  // Sends one mail through the outgoing side. (Named so that the Win32
  // macro SendMessage cannot rename it.)
  virtual void SendEmail(TEmail& Email);
  // Each returns 0 on success; a failure raises.
  virtual int LoginIncoming();
  virtual void LogoutIncoming();
  // Whether the deletions of the incoming session that just ended (by
  // LogoutIncoming, normally or not) are final on the server. Kinds whose
  // deletions take effect at once keep the default, true; a kind whose
  // server commits them only at the end of the session (POP3's "+OK" to
  // QUIT) answers for that session. Until deletions are final the kills
  // stay pending: counts and events wait, the messages stay in the Inbox,
  // and the next check finds each gone or deletes it again.
  virtual bool DeletionsCommitted();
  virtual int LoginOutgoing();
  virtual void LogoutOutgoing();
  // The server number of Inbox[Index], trying Index+1 first; raises
  // TNoMessageException when the message is gone.
  virtual int FindByUID(int Index);
  virtual void ForwardMessage(TEmail& Email);
  // The "X-Sievra-Forwarded" line ForwardMessage adds: the mark carries the
  // settings' secret, the only form of it a check lets in from a server.
  static std::string ForwardedLine();
  virtual void RestoreMessage(TEmail& Email);
  // Sends the queue; false when sending failed.
  virtual bool SendComplaints(bool ClearQueue);
  virtual void FetchMessages(const std::vector<int>& Indexes);
  virtual void DeleteMessages(const std::vector<int>& Indexes);
  // Deletes server message Number (Inbox[Index]).
  virtual void DeleteMessage(int Index, int Number);
  // Reads the values from the open account key; missing or damaged values
  // keep their defaults (logged). Ends with ComputeNextCheck and SetFolders.
  virtual void LoadFromRegistry(TRegistry& Registry);
  // Opens (creating) the account key below the current key and writes the
  // values; the account key is current again when it returns.
  virtual void SaveToRegistry(TRegistry& Registry);
  virtual int VariableCount();
  // 1 "%DATETIME", 2 "%EMAIL".
  virtual std::string VariableName(int N);
  virtual std::string VariableValue(int N);

  // ---- TEmailAppAccount ----
  std::string ScrambledPassword() const override { return Password; }
  bool StartProgramsIfRunning() const override { return ForceRun; }

  // ---- the check cycle and its steps ----
  void Check();
  void ReadMessageList();
  void ReadMessageBodies();
  void FilterMessages();
  void HandleFriendly(int Index);
  void HandlePossibleSpam(int Index);
  void HandleSpam(int Index);
  void HandleBounce(int Index);
  void RunEvents();
  void ComputeNextCheck();

  bool IsDue(int Reason) const;
  // Classifies the Inbox again with one filter (after the user added or
  // edited it); nothing is deleted on the server.
  void RefilterInbox(TFilter* Filter);
  // Sends the queue from the user interface and marks the spam messages of
  // SourceList that a sent mail concerns; the queue is cleared.
  // Refused (nothing sent, the queue untouched) while the queue is being
  // sent by an outer call.
  void SendComplaintsAndMark(TEmailList& SourceList);
  bool SendingComplaints() const { return sendingQueue_; }
  // Killed messages at least Days old; deleted with their files when Delete.
  int CountOldKilled(int Days, bool Delete);
  // True when no dial-up connection is needed or one is up (dialling when
  // needed; Dialed tells whether this call dialled).
  bool EnsureConnected(bool& Dialed);
  void HangUpIfDialed(bool Dialed);
  // Text with the first occurrence (ignoring case) of each variable name
  // replaced by its value.
  std::string ExpandVariables(const std::string& Text);
  // Variables expanded in the mail's From and every text line.
  void PrepareOutgoing(TEmail& Email);

  // ---- persistence ----
  // Opens (creating) the accounts key and saves the account; raises "Could
  // not save account settings.".
  void Save();
  // Write only "NextInboxID"/"NextKilledID" (raises "Could not update
  // account settings.") or "LastCheck".
  void SaveNextIds();
  void SaveLastCheck();
  // The account key's path from the root: AccountsKey + "\" + "%.10d".
  std::string KeyPath() const;

  void SetID(int32_t Value);
  // Inbox and Killed folders: "Accounts\<%.10d>\Inbox" and "...\Killed"
  // of the data folder.
  void SetFolders();
  // The account's own folder, with a trailing delimiter.
  std::string AccountFolder() const;

  // Text := the name of the account type; types without a name leave it.
  void TypeName(std::string& Text) const;
  // "Direct connection" when not DialUp, else Connection.
  std::string ConnectionName() const;
  TEventRecord& GetEvent(int Id) { return Events.at(static_cast<size_t>(Id)); }
  int PossibleSpamCount() const;
  int SpamCount() const;

  // ---- kills not yet known to be final ----
  // A message deleted on the server whose deletion the server may not have
  // made final, by its server id. The fingerprint taken at the kill (the
  // size and a digest of the header lines) tells the message from a later
  // one that reuses the id; a record of older versions has none and is
  // matched by the id alone. Uncounted: the kill's counts wait until the
  // deletion is known final.
  struct TPendingKill {
    bool HasFingerprint = false;
    int32_t Size = 0;
    std::string Digest;
    bool Uncounted = false;
    bool operator==(const TPendingKill&) const = default;
  };
  // Kept in the registry and dropped once a complete listing no longer
  // shows the message. Such a message, listed again, is deleted again
  // without a second killed copy or complaint.
  const std::unordered_map<std::string, TPendingKill>& PendingKills() const { return pendingKills_; }
  // The fingerprint of a message as a pending kill keeps it.
  static TPendingKill Fingerprint(const TEmail& Email);
  // The registry data of a record, and back (false: not of this form; the
  // record then names its message by the id alone).
  static std::string PendingKillData(const TPendingKill& Kill);
  static bool ParsePendingKillData(const std::string& Data, TPendingKill& Kill);

protected:
  // The Inbox message at Index (checked).
  TEmail& InboxItem(int Index) const;
  // Log line of the cycle: Text + Description.
  void LogStep(const std::string& Text) const;

private:
  // The complaint queue is being sent; a second send is refused.
  bool sendingQueue_ = false;
  // SendComplaints' work, the refusal done.
  bool SendQueue(bool ClearQueue);
  struct TQueueSending {
    bool& flag;
    explicit TQueueSending(bool& Flag) : flag(Flag) { flag = true; }
    ~TQueueSending() { flag = false; }
  };
  std::unordered_map<std::string, TPendingKill> pendingKills_;
  // Fingerprints taken from header lines as listed, before a text was
  // fetched: a kind may rewrite those lines with the text, and a kill must
  // be recognised by what the next listing shows.
  std::unordered_map<std::string, TPendingKill> listedPrints_;
  TPendingKill ListedPrint(const TEmail& Email) const;
  // FetchMessage, with the message's fingerprint taken first.
  void FetchMessageText(int Index, int Number);
  // The kills of this session whose deletion the server may still undo:
  // they leave the Inbox (and their counts stand) only once the session's
  // deletions are final.
  struct TSessionKill {
    TEmail* Email;
    std::string Uid;
    bool Counted;  // the kill added to NewSpam, SpamTotal and NewCount
  };
  std::vector<TSessionKill> sessionKills_;
  // The server ids of the messages this check passes over: their header,
  // text or kill failed while the session stood. They are left on the
  // server as they are, not judged now, and tried again at the next check.
  std::unordered_set<std::string> passedOver_;
  // The first failure of a message passed over: reported once the rest of
  // the account is done.
  TFirstFailure messageFailure_;
  // Called while a failure of one message's Step is handled: a stop, or a
  // session that can serve no other message, raises it again (it ends the
  // check); otherwise the message (Uid, when known) is passed over.
  void PassOver(const std::string& Uid, const std::string& Step);
  bool PassedOver(const TEmail& Email) const { return !passedOver_.empty() && passedOver_.count(Email.Uid) > 0; }

  void Fire(const TAccountNotifyEvent& Event);
  // One message of a loop of the cycle done: OnMessageStep, then the
  // application handles its window messages.
  void MessageStep();
  // The end of a listing, also after a failure: messages no longer listed
  // leave the Inbox, new ones are saved, read marks taken over.
  void FinishList(TDateTime Stamp, int Listed, bool Complete,
                  const std::unordered_set<std::string>& ListedPending);
  void ClassifyAt(int Index);
  // The kill of Inbox[Index]: the killed copy (when kept) written first,
  // then the pending record, then the server delete; the Inbox entry goes
  // when the session's deletions are final. A FirstKill also queues the
  // complaints of a complaining action and keeps the copy; a repeated kill
  // does neither. A kill that fails withdraws the complaints it queued.
  void KillMessage(int Index, bool FirstKill, TFilterAction Action, const std::string& Reason,
                   const TFilter* ComplaintFilter);
  void KillSteps(int Index, int Number, bool Copy, bool FirstKill, TFilterAction Action, const std::string& Reason,
                 const TFilter* ComplaintFilter);
  void WriteKilledCopy(TEmail& Email, TFilterAction Action, const std::string& Reason);
  void QueueComplaints(TEmail& Email, const TFilter* Filter, TFilterAction Action);
  void AddPendingKill(const TEmail& Email);
  // False when the record could not be written to the disk.
  bool WritePendingKill(const std::string& Uid);
  // Keeps only the pending kills a complete listing still showed; one whose
  // counts waited counts now.
  void PrunePendingKills(const std::unordered_set<std::string>& Listed);
  // The record of Uid when Email (fetched under that id) is the message it
  // was made for; nullptr otherwise.
  const TPendingKill* PendingKillOf(const std::string& Uid, const TEmail* Email) const;
  // Whether the Killed folder holds a copy of Email: the same server id,
  // size and header lines.
  bool HasKilledCopy(const TEmail& Email) const;
  // The records as a file of the account folder, written whole (and to the
  // disk) at every change, so that they are there before the server delete
  // they stand for even when the registry's last writes are lost.
  std::string KillJournalPath() const;
  bool WriteKillJournal() const;
  // Replaces the records by those of the file; false when there is none.
  bool ReadKillJournal();
  // After the session ended: final deletions take the killed messages out
  // of the Inbox; otherwise their counts are withdrawn until a later check
  // knows. False when the deletions are not final.
  bool SettleSessionKills(bool Committed);
  void CountKill(int Sign);
  bool KillsKept() const;
};

}  // namespace sievra
