/*
 * Turns a new-account wizard's answers into rules and objects without any window. Found accounts
 * are cleaned and filtered into offers. TNewAccountPath keeps a bit per page in PageMask, which it
 * rebuilds from BaseMask and DialMask as the user picks a type or a found account, and steps
 * through the set bits. BuildNewAccount makes the concrete account on Finish. The page checks
 * return a refusal naming the control to focus. RunAccountTest dials if needed, logs in and out of
 * each server, and hangs up through a scope guard on every exit.
 */
#include "app/NewAccountLogic.h"

#include <exception>

#include "access/AccountList.h"
#include "access/POP3Account.h"
#include "access/WebMailAccount.h"
#include "access/XMapiAccount.h"
#include "core/SvcString.h"
#include "rtl/SysUtils.h"

namespace sievra {

// ---- found accounts ----

std::string CleanFoundField(const std::string& Text, size_t Limit) {
  // Bytes below 0x20 and DEL are dropped rather than blanked, so "a\tb" becomes "ab"; bytes of
  // 0x80 and above are kept.
  std::string out;
  out.reserve(Text.size());
  for (char c : Text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) continue;
    out += c;
  }
  out = Trim(out);
  // Trimmed again after the cut so that a cut landing after a blank leaves none at the end: "ab
  // cd" with Limit 3 gives "ab " and then "ab".
  if (out.size() > Limit) out = TrimRight(out.substr(0, Limit));
  return out;
}

std::vector<TAccountInfo> OfferedAccounts(const std::vector<TAccountInfo>& Found, const TAccountList& List) {
  std::vector<TAccountInfo> offered;
  for (const TAccountInfo& f : Found) {
    TAccountInfo a = f;
    // The copy is cleaned, not f, so the caller's found list keeps its raw texts.
    for (std::string* s : {&a.Name, &a.Email, &a.POP3Server, &a.SMTPServer, &a.SMTPUser, &a.HTTPMailServer,
                           &a.UserName, &a.DisplayName, &a.Profile})
      *s = CleanFoundField(*s);
    // The service address is not typed into an edit: it is only cleaned.
    a.HTTPMailServer = CleanFoundField(f.HTTPMailServer, 2048);
    // Out-of-range ports fall back to 110 and 25; the range is checked before the type filter, but
    // a skipped account is dropped anyway.
    if (a.POP3Port < 0 || a.POP3Port > 65535) a.POP3Port = 110;
    if (a.SMTPPort < 0 || a.SMTPPort > 65535) a.SMTPPort = 25;
    // Only types 1, 3 and 4 have a wizard path; any other found type is not offered.
    if (a.AccountType != 1 && a.AccountType != 3 && a.AccountType != 4) continue;
    // An account without an address is always offered, since there is nothing to match it against.
    if (!a.Email.empty() && List.EmailExists(a.Email)) continue;
    offered.push_back(std::move(a));
  }
  return offered;
}

// ---- the path ----

namespace {
// The mask bit of page P, e.g. Bit(napDialUp) is 1 << 7 = 0x80.
constexpr uint16_t Bit(int P) { return static_cast<uint16_t>(1u << P); }
}  // namespace

TNewAccountPath::TNewAccountPath(bool Found) {
  // With no found accounts the path starts at page 2 with pages 2 to 13 joined, minus 9, 11 and
  // 12. This leaves 2, 3, 4, 5, 6, 7, 8, 10 and 13.
  FirstPage = Found ? napExisting : napDescription;
  for (int p = FirstPage; p <= napDone; ++p) Join(p);
  Leave(napProfile);
  Leave(napInfo);
  Leave(napWebContacts);
  Page = FirstPage;
  BaseMask = PageMask;
}

void TNewAccountPath::Prepare(int Profiles, int PhoneEntries) {
  if (Profiles <= 0) Leave(napProfile);
  if (PhoneEntries <= 0) {
    DialMask = 0;
    Leave(napDialUp);
    Leave(napConnection);
  } else if (PhoneEntries == 1) {
    DialMask = Bit(napDialUp);
    Leave(napConnection);
  } else {
    DialMask = Bit(napDialUp) | Bit(napConnection);
  }
  // BaseMask is taken again after the dial and profile pages are trimmed, so TakeFound and
  // TakeOther reset to the machine's own path.
  BaseMask = PageMask;
}

void TNewAccountPath::SetShowInfo(bool B) {
  ShowInfo = B;
  if (B)
    Join(napInfo);
  else
    Leave(napInfo);
}

// Called again on each type change, so every case both joins its own pages and leaves the others'
// pages.
void TNewAccountPath::ApplyType(int NewType) {
  Type = NewType;
  switch (NewType) {
    case 3:
      for (int p : {napServers, napUserName, napDialUp, napConnection, napInfo, napWebContacts}) Leave(p);
      Join(napProfile);
      break;
    case 4:
      Leave(napServers);
      Leave(napProfile);
      Join(napUserName);
      Join(napWebContacts);
      // DialMask holds only the dial pages Prepare kept, so with no phone-book entries nothing
      // comes back here.
      PageMask |= DialMask;
      break;
    default:
      // Any unknown type is treated as standard.
      Type = 1;
      Leave(napProfile);
      Leave(napWebContacts);
      Join(napServers);
      Join(napUserName);
      PageMask |= DialMask;
      if (ShowInfo) Join(napInfo);
      break;
  }
}

void TNewAccountPath::TakeFound(int FoundType) {
  Type = (FoundType == 3 || FoundType == 4) ? FoundType : 1;
  PageMask = BaseMask;
  // A found account supplies pages 2 to 6 (description to user name), so these leave the path for
  // every found type.
  for (int p = napDescription; p <= napUserName; ++p) Leave(p);
  switch (Type) {
    case 3:
      for (int p : {napPassword, napServers, napUserName, napDialUp, napConnection, napWebContacts}) Leave(p);
      Join(napProfile);
      break;
    case 4:
      Leave(napServers);
      Leave(napProfile);
      Join(napPassword);
      Join(napWebContacts);
      break;
    default:
      Join(napPassword);
      Leave(napProfile);
      Leave(napWebContacts);
      break;
  }
}

void TNewAccountPath::TakeOther() {
  // Starts from BaseMask so the pages TakeFound removed return, then rebuilds the path of the type
  // last chosen.
  PageMask = BaseMask;
  Leave(napPassword);
  ApplyType(Type);
}

int TNewAccountPath::NextPage() const {
  for (int p = Page + 1; p < NewAccountPageCount; ++p)
    if (OnPath(p)) return p;
  return -1;
}

int TNewAccountPath::PreviousPage() const {
  // Stops at FirstPage, so with found accounts Back can reach page 0 but never goes below it.
  for (int p = Page - 1; p >= FirstPage; --p)
    if (OnPath(p)) return p;
  return -1;
}

// ---- Finish ----

std::unique_ptr<TAccount> BuildNewAccount(int Type, const TNewAccountAnswers& A) {
  std::unique_ptr<TAccount> account;
  if (Type == 1) {
    auto pop = std::make_unique<TPOP3Account>();
    pop->POP3Server = Trim(A.POP3Server);
    pop->SMTPInfo.Server = Trim(A.SMTPServer);
    // Ports are copied only from a found account; otherwise those of a new TPOP3Account stand.
    if (A.Found) {
      pop->POP3Port = A.Found->POP3Port;
      pop->SMTPInfo.Port = A.Found->SMTPPort;
    }
    pop->POP3UserName = Trim(A.UserName);
    const bool secure = HasHttpMailServerSuffix(pop->POP3Server);
    pop->SPA = secure;
    pop->SMTPInfo.SPA = secure;
    // A found account's own SMTP authentication setting wins; without one it follows the server
    // test above.
    pop->SMTPInfo.Auth = A.Found ? A.Found->SMTPAuth : secure;
    if (pop->SMTPInfo.Auth) {
      pop->SMTPInfo.AuthUser = pop->POP3UserName;
      pop->SMTPInfo.AuthPass = Trim(A.Password);
    }
    account = std::move(pop);
  } else if (Type == 3) {
    auto mapi = std::make_unique<TXMapiAccount>();
    mapi->Profile = A.Profile;
    account = std::move(mapi);
  } else if (Type == 4) {
    auto web = std::make_unique<THotmailAccount>();
    web->HttpIncoming =
        A.Found && !A.Found->HTTPMailServer.empty() ? A.Found->HTTPMailServer : HttpMailServiceFor(A.Email);
    web->HttpUserName = Trim(A.UserName);
    account = std::move(web);
  } else {
    return nullptr;
  }
  account->Description = Trim(A.Description);
  account->Name = Trim(A.Name);
  account->Email = Trim(A.Email);
  account->Password = ScramblePassword(A.Password);
  // Dialling applies only to standard accounts, and only when the machine has phone-book entries
  // and the box is checked.
  account->DialUp = A.PhoneEntries > 0 && A.DialUpChecked && Type == 1;
  if (account->DialUp) {
    account->Connection = A.Connection;
    account->RasUserName = A.RasUserName;
    account->RasPassword = A.RasPassword;
  }
  for (TEventRecord& e : account->Events) e.SoundEnabled = true;
  return account;
}

// ---- page checks ----

namespace {
TPageRefusal Refusal(const char* Message, const char* Field) { return {true, Message, Field}; }
// Whitespace-only counts as blank.
bool Blank(const std::string& S) { return Trim(S).empty(); }
}  // namespace

bool ValidWizardAddress(const std::string& Trimmed) {
  if (Trimmed.find('@') == std::string::npos) return false;
  // Rejects space and every control byte, e.g. "a b@c" is invalid while "a@b" passes.
  for (char c : Trimmed)
    if (static_cast<unsigned char>(c) <= ' ') return false;
  return true;
}

TPageRefusal CheckDescriptionPage(const std::string& Description, bool DescriptionTaken) {
  if (Blank(Description)) return Refusal(BlankFieldText, "edDescription");
  if (DescriptionTaken) return Refusal(DescriptionExistsText, "edDescription");
  return {};
}

TPageRefusal CheckNamePage(const std::string& Name, std::string& Email) {
  if (Blank(Name)) return Refusal(BlankFieldText, "edName");
  if (Blank(Email)) return Refusal(BlankFieldText, "edEmail");
  // Trimmed only after both blank checks pass, so a refused page leaves Email as typed.
  Email = Trim(Email);
  if (!ValidWizardAddress(Email)) return Refusal(InvalidAddressText, "edEmail");
  return {};
}

// Without "@", find returns npos and the whole address is returned.
std::string AddressLocalPart(const std::string& Email) { return Email.substr(0, Email.find('@')); }

// ---- the connection test ----

namespace {

// Hangs up what the test dialled, however the test ends.
class TDialScope {
public:
  explicit TDialScope(const TAccountTestHooks& Hooks) : hooks_(Hooks) {}
  // Runs on every return from RunAccountTest, including exceptions, but hangs up only after
  // Dialed().
  ~TDialScope() {
    if (!dialed_) return;
    try {
      hooks_.Progress("Hanging up...");
    } catch (...) {
    }
    AccountPlatform().HangUpDialed();
  }
  void Dialed() { dialed_ = true; }

private:
  const TAccountTestHooks& hooks_;
  bool dialed_ = false;
};

std::string LookupFailure(const char* Kind, const std::string& Host) {
  return std::string("Could not contact the ") + Kind + " server \"" + Host +
         "\". \r\rYou should check that this is the correct name.";
}

// One server of a standard account: looked up, logged in to and out of.
// Empty on success, else the failure's text.
std::string TestServer(TAccount& Account, const TAccountTestHooks& Hooks, bool Incoming, const std::string& Host) {
  const char* kind = Incoming ? "POP3" : "SMTP";
  Hooks.Progress(Format("Locating server %s...", Host.c_str()));
  // A missing look-up hook counts as a failed look-up.
  if (!Hooks.LookupHost || !Hooks.LookupHost(Host, TestLookupTimeout)) return LookupFailure(kind, Host);
  try {
    Hooks.Progress(Format("Logging in to %s...", Host.c_str()));
    if (Incoming)
      Account.LoginIncoming();
    else
      Account.LoginOutgoing();
    Hooks.Progress(Format("Logging out from %s...", Host.c_str()));
    if (Incoming)
      Account.LogoutIncoming();
    else
      Account.LogoutOutgoing();
  } catch (const std::exception& e) {
    // A failure at logout is reported the same way as one at login.
    return std::string("The ") + kind + " server reported an error:\r" + e.what();
  }
  return {};
}

}  // namespace

std::string RunAccountTest(TAccount& Account, const TAccountTestHooks& Hooks) {
  // Declared first so that it is destroyed after every other step; a failed dial returns before
  // Dialed(), so nothing is hung up.
  TDialScope dial(Hooks);
  // An already open connection is used as it is, and the test then never hangs it up.
  if (Account.AccountType != atXMapi && Account.DialUp && !AccountPlatform().DialUpConnected()) {
    Hooks.Progress("Dialing...");
    if (!AccountPlatform().DialEntry(Account.Connection, Account.RasUserName, Account.RasPassword))
      return TestDialFailedText;
    dial.Dialed();
  }
  if (auto* pop = dynamic_cast<TPOP3Account*>(&Account)) {
    std::string failure = TestServer(Account, Hooks, true, pop->POP3Server);
    // The SMTP server is tried only when the POP3 test passed, so only the first failure is shown.
    if (failure.empty()) failure = TestServer(Account, Hooks, false, pop->SMTPInfo.Server);
    if (!failure.empty()) return failure;
  } else {
    try {
      Hooks.Progress("Logging in...");
      Account.LoginIncoming();
      Hooks.Progress("Logging out...");
      Account.LogoutIncoming();
    } catch (const std::exception& e) {
      // For MAPI the exception text is replaced by a fixed message.
      if (Account.AccountType == atXMapi) return TestMapiRefusedText;
      return e.what();
    }
  }
  return TestSuccessText;
}

}  // namespace sievra
