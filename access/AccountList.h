// The list of the user's mailbox accounts: their registry storage under
// "\Software\Tarvane\Sievra\Accounts", their folders and ids, the check run
// over the accounts that are due (directly connected ones first, then the
// dial-up ones with the connection dialled and hung up around them), the
// forwarding of every account hook as the list's own events, the error
// list and tallies of a run, rescue, restore and the purge of old killed
// messages. Portable: the registry is the accounts' store (Account.h), the
// dial-up connection is reached through IDialUpControl.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "access/Account.h"
#include "core/Globals.h"
#include "rtl/Classes.h"

namespace sievra {

class TAccountList;
class TFilterList;
class TRegistry;

// ---- account kinds ----

// Makes a new account of one kind, with its defaults.
using TAccountFactory = std::function<std::unique_ptr<TAccount>()>;

// The account kinds by their registry value "Type". Each kind registers its
// factory once (access/AccountKinds.cpp); the list creates accounts only
// through this table.
class TAccountKinds {
public:
  void Register(int Type, TAccountFactory Factory);
  void Unregister(int Type);
  bool Has(int Type) const { return factories_.count(Type) != 0; }
  // A new account of Type; nullptr when no kind is registered for it.
  std::unique_ptr<TAccount> Create(int Type) const;

private:
  std::map<int, TAccountFactory> factories_;
};
// The program's table, holding every kind of this build (AccountKinds.h).
TAccountKinds& AccountKinds();

// The types an account key may carry (1 POP3, 3 Extended MAPI, 4 HTTPMail,
// 6 page-reading web mail). A key of another type is dropped; a key of one
// of these types whose kind this build does not have is kept untouched.
bool IsAccountType(int Type);

// ---- dial-up ----

// What a check run needs of dial-up. The Win32 build installs one over the
// Remote Access Service (access/AccountListWin32.h); the portable default
// never has a connection and cannot dial.
class IDialUpControl {
public:
  virtual ~IDialUpControl() = default;
  // The phone-book entry of the dial-up connection that is up; empty when
  // none is.
  virtual std::string ConnectedEntry() = 0;
  // Reads the phone book before a dial pass.
  virtual void ReadPhoneBook() = 0;
  // Dials the entry named Entry and waits; true when it is connected.
  virtual bool Dial(const std::string& Entry, const std::string& UserName,
                    const std::string& Password) = 0;
  // Hangs up the connection Dial made (nothing when there is none).
  virtual void HangUp() = 0;
};
IDialUpControl& DialUpControl();
// Installs Control (not owned); nullptr restores the portable default.
void SetDialUpControl(IDialUpControl* Control);

// ---- the list ----

// Indexes of the list (0..255).
using TAccountSet = TByteSet;

using TAccountListEvent = std::function<void(TAccountList& Sender)>;
using TRescueProgressEvent = std::function<void(TAccount& Sender, int Index, int Count)>;
// Asks the user a yes/no question that times out: 1 yes, 2 no, 3 no answer.
using TTimedConfirmEvent = std::function<int(const std::string& Text)>;

class TAccountList {
public:
  // Kinds: the table accounts are created from (the program's by default).
  explicit TAccountList(TAccountKinds& Kinds = AccountKinds());
  ~TAccountList();
  TAccountList(const TAccountList&) = delete;
  TAccountList& operator=(const TAccountList&) = delete;

  // ---- the accounts (owned) ----
  int Count() const { return static_cast<int>(items_.size()); }
  TAccount& operator[](int Index) const { return *items_.at(static_cast<size_t>(Index)); }
  // nullptr when Index is out of range.
  TAccount* GetAccount(int Index) const;
  int IndexOf(const TAccount* Account) const;

  // ---- state ----
  int32_t NextAcctID = 1;   // the next account id to try
  bool Running = false;     // a check run is in progress
  bool Suspended = false;   // automatic checks are suspended
  TAccount* Current = nullptr;  // the account being checked
  TAccountSet Selection;    // chosen for the next run; empty: every due account
  std::string ConnectionName;  // the dial-up connection seen at the last test
  TStringList UserNames;    // user part of each account's Email, in list order
  TStringList DomainNames;  // domain part of each account's Email
  TFilterList* FilterList = nullptr;  // shared, not owned
  TStringList ErrorList;    // errors of the last run, three lines each
  bool Logging = false;
  int32_t NewTally = 0;     // messages found new by the last run
  int32_t SpamTally = 0;    // new spam since ResetCounters
  bool StartPending = false;
  bool AnyChecked = false;

  // ---- events, in the order a run fires them ----
  TAccountListEvent OnCheckStarted;
  TAccountNotifyEvent OnLoginIncoming;
  TAccountNotifyEvent OnReadingList;
  TAccountNotifyEvent OnReadingBodies;
  TAccountNotifyEvent OnFiltering;
  TAccountNotifyEvent OnMessageStep;
  TAccountNotifyEvent OnLogoutIncoming;
  TAccountErrorEvent OnIncomingError;
  TAccountListEvent OnCheckFinished;
  TAccountNotifyEvent OnLoginOutgoing;
  TAccountMailEvent OnSendingMessage;  // also fired by rescue
  TAccountMailEvent OnMessageSent;     // also fired by rescue
  TAccountNotifyEvent OnLogoutOutgoing;
  TAccountErrorEvent OnOutgoingError;
  TRescueProgressEvent OnRescueProgress;
  // Fired by the main window when it closes (empties the pop-up's list).
  TAccountListEvent OnClear;
  TAccountNotifyEvent OnAccountChecked;
  TAccountListEvent OnDone;
  // The purge's question to the user; unassigned, nothing old is deleted
  // while the setting asks first.
  TTimedConfirmEvent OnConfirmTimed;

  // ---- set-up and storage ----
  // Keeps FilterList, loads and saves the accounts, makes sure every
  // account has its folders, walks the folders for the log when logging is
  // on, and hands the own user and domain names to the filters.
  void Initialize(TFilterList* Filters);
  // Reads every account key. A key of an unknown type is skipped (and
  // dropped by the next SaveAll); a damaged "Type" or "NextAcctID" is
  // logged and passed over. An account's id is its key's name; a key of
  // another name is loaded only when the key of its "ID" is free. Keys not
  // loaded are left as they are and their ids are never handed out. Other
  // failures raise "Could not retrieve account settings.".
  void LoadAll();
  // Writes every account into its key in place, "NextAcctID", then deletes
  // the keys of removed accounts and of unknown types. Raises "Could not
  // save account settings.".
  void SaveAll();
  // Gives Account an unused id and its folders, appends it and saves all.
  // Raises "Could not save account settings." (the list is unchanged).
  void AddAccount(std::unique_ptr<TAccount> Account);
  // After the account dialog: next check, key and name lists updated.
  void UpdateAccount(int Index);
  // Deletes the account's folders and key, frees it and saves all.
  void RemoveAccount(int Index);

  // ---- check runs ----
  // The timer's entry: returns at once while Running or Suspended.
  void CheckScheduled();
  // Checks the accounts of Selection (empty: every account due for one of
  // Reasons, bit n for TCheckReason n).
  void CheckSelected(const TAccountSet& Selection, TCheckReasons Reasons);
  // Ends the current run at the next account; the account being checked
  // is told to stop too.
  void Abort();
  bool Aborted() const { return abort_; }
  // Zeroes every account's per-check counters and SpamTotal, and SpamTally.
  void ResetCounters();
  // Two lines ("Account: "…"", when an account is being checked, and
  // "Error: …") and an empty one added to ErrorList.
  void AddRunError(const std::exception& E);

  // ---- rescue, restore, purge ----
  // Re-sends the Killed messages of Account at Indexes to the accounts of
  // Accounts (and ExtraRecipient). With IncludeHeaders a plain text message
  // gets its header lines in front of its text; any other is sent as an
  // attached message, so that its body stays readable. A failure fires
  // OnOutgoingError and ends the rescue. Returns the number sent.
  int RescueMessages(TAccount& Account, const std::vector<int>& Indexes, bool IncludeHeaders,
                     const std::string& ExtraRecipient, const TAccountSet& Accounts);
  // The account's RestoreMessage for each Killed message at Indexes.
  void RestoreMessages(TAccount& Account, const std::vector<int>& Indexes);
  // Deletes old killed messages when the setting AutoPurge is on (asking
  // first when AutoPurgePrompt): 1 done or nothing to do, else the answer.
  int PurgeOldKilled();

  // ---- questions ----
  bool EmailExists(const std::string& Address) const;
  bool DescriptionExists(const std::string& Text) const;
  int IndexOfActive(int N) const;
  int ActivePositionOf(const std::string& Description) const;
  void SetLogging(bool On);
  int SelectedCount() const { return SetMemberCount(Selection); }
  TAccountSet GetActiveSet() const;
  int TotalMessages() const;
  int TotalPossibleSpam() const;
  int TotalNew() const;
  int TotalNewPossibleSpam() const;
  int TotalNewSpam() const;
  // " Tarvane Sievra - Five messages, one possible spam, 2 spams ".
  std::string GetTrayHint() const;

  // Binds the thirteen hooks of Account to the list's forwarding.
  void BindAccountEvents(TAccount& Account);
  // Logs the account folders (count and dates of their files).
  void LogAccountFolders();

private:
  TAccountKinds& kinds_;
  std::vector<std::unique_ptr<TAccount>> items_;
  bool abort_ = false;
  // Keys of removed accounts and of dropped types, deleted by SaveAll.
  std::set<std::string> staleKeys_;
  // Ids named by the keys LoadAll left as they are: never given to a new account.
  std::set<int32_t> reservedIds_;

  void RunCheck(TCheckReasons Reasons);
  void CheckAccount(TAccount& Account);
  void DialAndCheck();
  void NamesAppend(const TAccount& Account);
  bool IdInUse(int32_t Id) const;
  void SaveAllUnguarded();
  std::unique_ptr<TEmail> BuildRescueMail(TAccount& Account, TEmail& Killed, bool IncludeHeaders,
                                          const std::string& ExtraRecipient,
                                          const TAccountSet& Accounts) const;
};

// The key name of an account id ("%.10d").
std::string AccountKeyName(int32_t Id);

}  // namespace sievra
