// The rules of the new-account wizard that need no window: which pages lie
// on the path (the page, base and dial masks), the checks of each page, the
// found accounts offered (cleaned and cut to the edit limits), the account
// built on Finish, and the connection test run over a temporary account.
// Portable.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "access/AccountImport.h"

namespace sievra {

class TAccount;
class TAccountList;

// The pages, in order.
enum TNewAccountPage : int {
  napExisting = 0,
  napPassword = 1,
  napDescription = 2,
  napName = 3,
  napType = 4,
  napServers = 5,
  napUserName = 6,
  napDialUp = 7,
  napConnection = 8,
  napProfile = 9,
  napTest = 10,
  napInfo = 11,
  napWebContacts = 12,
  napDone = 13,
  NewAccountPageCount = 14,
};

// What the wizard reads of the machine when it is shown: the accounts of
// other mail programs, the MAPI profiles, the dial-up phone book and
// whether the system's connection goes through a modem. The Win32 dialog
// reads the system's (SystemNewAccountSources in app/DlgNewAccount.h);
// tests give their own.
struct TNewAccountSources {
  std::vector<TAccountInfo> Found;
  std::vector<std::string> Profiles;
  std::vector<std::string> PhoneBook;
  bool ModemConnection = true;
  // The user name and password stored with phone-book entry Index; false
  // when none can be read.
  std::function<bool(int Index, std::string& UserName, std::string& Password)> EntryCredentials;
};

// The greatest length of the wizard's edits.
inline constexpr size_t NewAccountEditLimit = 60;

// Text with control characters removed, trimmed and cut to Limit.
std::string CleanFoundField(const std::string& Text, size_t Limit = NewAccountEditLimit);
// The found accounts the wizard offers: those whose address no account of
// List has, every text field cleaned and cut to the edit limit.
std::vector<TAccountInfo> OfferedAccounts(const std::vector<TAccountInfo>& Found, const TAccountList& List);

// The path through the pages.
class TNewAccountPath {
public:
  // Found: whether found accounts are offered (the wizard starts on page 0,
  // else on page 2).
  explicit TNewAccountPath(bool Found);

  uint16_t PageMask = 0;
  uint16_t BaseMask = 0;
  uint16_t DialMask = 0;
  int Page = napDescription;
  int FirstPage = napDescription;
  int Type = 1;  // 1 standard, 3 MAPI, 4 web mail
  bool ShowInfo = false;

  bool OnPath(int P) const { return (PageMask >> P) & 1; }
  void Join(int P) { PageMask = static_cast<uint16_t>(PageMask | (1u << P)); }
  void Leave(int P) { PageMask = static_cast<uint16_t>(PageMask & ~(1u << P)); }

  // When the wizard is shown: page 9 leaves without MAPI profiles; the
  // dial-up pages by the number of phone-book entries; BaseMask is set.
  void Prepare(int Profiles, int PhoneEntries);
  void SetShowInfo(bool B);
  // The path of a type (the radio buttons of page 4).
  void ApplyType(int NewType);
  // Page 0's Next: the found account of type FoundType taken, or (Other)
  // the user's own account.
  void TakeFound(int FoundType);
  void TakeOther();

  // The next (previous) page on the path; -1 when there is none.
  int NextPage() const;
  int PreviousPage() const;
};

// The answers as the wizard's controls hold them.
struct TNewAccountAnswers {
  std::string Description, Name, Email;
  std::string POP3Server, SMTPServer;
  std::string UserName, Password;
  bool DialUpChecked = true;
  int PhoneEntries = 0;
  std::string Connection;  // the chosen entry
  std::string RasUserName, RasPassword;  // its stored credentials
  std::string Profile;
  const TAccountInfo* Found = nullptr;  // the chosen found account
};

// The account of Type made from Answers (Finish); nullptr for an unknown
// type.
std::unique_ptr<TAccount> BuildNewAccount(int Type, const TNewAccountAnswers& Answers);

// ---- page checks ----

// A refused page: the message and the field that gets the focus.
struct TPageRefusal {
  bool Refused = false;
  std::string Message;
  std::string Field;  // the control's name
};

inline constexpr const char* BlankFieldText = "You cannot leave this field blank.";
inline constexpr const char* DescriptionExistsText = "An account with this description already exists.";
inline constexpr const char* InvalidAddressText = "This is not a valid e-mail address.";

// The address as page 3 keeps it (trimmed) and whether it is valid: no
// blank and at least one "@".
bool ValidWizardAddress(const std::string& Trimmed);
// Page 2 (DescriptionTaken: an account has that description).
TPageRefusal CheckDescriptionPage(const std::string& Description, bool DescriptionTaken);
// Page 3; Email is trimmed in place.
TPageRefusal CheckNamePage(const std::string& Name, std::string& Email);
// The local part of an address (before the first "@").
std::string AddressLocalPart(const std::string& Email);

// ---- the connection test ----

// What the test needs of the machine: the progress window, the name
// look-up and the application's end.
struct TAccountTestHooks {
  std::function<void(const std::string& Text)> Progress;
  // Resolves Host within TimeoutMs; false when it cannot.
  std::function<bool(const std::string& Host, unsigned TimeoutMs)> LookupHost;
};

inline constexpr const char* TestSuccessText = "Sievra successfully connected to the account.";
inline constexpr const char* TestDialFailedText = "Unable to establish a dial-up connection.";
inline constexpr const char* TestMapiRefusedText = "The program was not allowed to log on to the account.";
inline constexpr unsigned TestLookupTimeout = 10000;

// Tests Account (a temporary one, built as on Finish): dials when it is a
// dial-up account and no connection is up, looks up and logs in to and out
// of its servers, and hangs up what it dialled, whatever happens. Returns
// the text to show last (success or the failure).
std::string RunAccountTest(TAccount& Account, const TAccountTestHooks& Hooks);

}  // namespace sievra
