// The new-account wizard and the account test window on real windows
// (Wine): the pages each start walks, the refusals of each page, Finish
// judged by the account key the list writes into the registry, "Test now"
// against Dovecot and aiosmtpd (AUTH LOGIN) on 127.0.0.1, an unknown host
// through the injected name look-up, and a dial-up account through the
// stand-in rasapi32.dll.
#include "app/DlgNewAccount.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "access/AccountList.h"
#include "access/AccountWin32.h"
#include "access/POP3Account.h"
#include "access/XMapiFuncs.h"
#include "access/XMapiStore.h"
#include "app/DlgTestAccount.h"
#include "core/SvcString.h"
#include "core/SvcSystem.h"
#include "rtl/Registry.h"
#include "rtl/RegistryWin32.h"
#include "rtl/SysUtils.h"
#include "tests/access/AccountScenarios.h"
#include "tests/access/XMapiStandinStore.h"
#include "tests/app/DialogProbe.h"
#include "tests/app/Driver.h"
#include "tests/servers/TestServer.h"
#include "tests/standins/TrayHost.h"
#include "winlib/Application.h"

namespace sievra::test {
namespace {

// BM_CLICK is sent, not posted, so the button's handler, and any modal window it opens, runs to
// its end before Click returns; the checks that follow see the page the click left.
void Click(const TWinControl& Button) { SendMessageA(Button.Handle(), BM_CLICK, 0, 0); }

// Scans every page by window visibility and returns the index of the one shown, or -1 when none
// is; two visible pages record a failure, and then the last visible index is returned.
int ShownPage(const TNewAccountDlg& d) {
  int shown = -1;
  for (int i = 0; i < NewAccountPageCount; ++i)
    if (IsWindowVisible(d.pcPages[i]->Handle())) {
      EXPECT_EQ(shown, -1) << "one page at a time";
      shown = i;
    }
  return shown;
}

TAccountInfo FoundPop(const std::string& Email, uint16_t Pop = 110, uint16_t Smtp = 25) {
  TAccountInfo f;
  f.AccountType = 1;
  f.Source = isInternetAccounts;
  f.Name = "Mail at home";
  f.Email = Email;
  f.DisplayName = "Ann Smith";
  f.POP3Server = "127.0.0.1";
  f.POP3Port = Pop;
  f.SMTPServer = "127.0.0.1";
  f.SMTPPort = Smtp;
  f.SMTPAuth = true;
  f.UserName = "ann";
  return f;
}

// The credentials callback always succeeds with "dialer" plus the entry's index and "dialpw", so
// the first phone entry dials as "dialer0".
std::unique_ptr<TNewAccountSources> Sources(std::vector<TAccountInfo> Found, std::vector<std::string> Profiles,
                                            std::vector<std::string> Phones) {
  auto s = std::make_unique<TNewAccountSources>();
  s->Found = std::move(Found);
  s->Profiles = std::move(Profiles);
  s->PhoneBook = std::move(Phones);
  s->EntryCredentials = [](int Index, std::string& User, std::string& Password) {
    User = "dialer" + std::to_string(Index);
    Password = "dialpw";
    return true;
  };
  return s;
}

// Each test shows the wizard modally; the answerer stands in for the user and for every message
// box, so nothing waits on a real click.
class NewAccountDlgTest : public ::testing::Test {
protected:
  TScenarioWorld world;
  TAccountList list;
  // The text of each message box shown, in order; cleared by a test to see what one click raised.
  std::vector<std::string> boxes;
  // What the user does once the wizard is shown.
  std::function<void(TNewAccountDlg&)> user;
  // Message boxes are recorded and answered 1, any other modal form is answered 2, and the wizard
  // gets the test's user function; the return value becomes the modal result.
  TAnswererScope answer{[this](const TModalQuestion& q) -> std::optional<int> {
    if (q.Name == "TMessageDlg") {
      boxes.push_back(q.Text);
      return 1;
    }
    if (q.Name != "TNewAccountDlg") return 2;
    auto& d = *dynamic_cast<TNewAccountDlg*>(static_cast<TForm*>(q.Form));
    if (user) {
      // The function is moved out and cleared before it runs, so a later question for the wizard
      // finds no user and only reports the result.
      auto f = std::move(user);
      user = nullptr;
      f(d);
    }
    // A user function that leaves the wizard open ends it as if cancelled.
    return d.ModalResult() != mrNone ? d.ModalResult() : mrCancel;
  }};

  // Deletes the stored accounts from the real registry, so each test starts and ends with none;
  // SetUp points account storage at that registry first, and TearDown unhooks it only after the
  // delete.
  static void RemoveAccountsKey() {
    TRegistry reg(Win32Registry());
    reg.DeleteKey(AccountsKey);
  }
  void SetUp() override {
    SetAccountsRegistry(&Win32Registry());
    RemoveAccountsKey();
  }
  void TearDown() override {
    RemoveAccountsKey();
    SetAccountsRegistry(nullptr);
  }

  // Next on each page, recording the page shown, until Finish closes it.
  static std::vector<int> WalkToTheEnd(TNewAccountDlg& d, const std::function<void(TNewAccountDlg&, int)>& OnPage) {
    std::vector<int> pages;
    for (int guard = 0; guard < 20 && d.ModalResult() == mrNone; ++guard) {
      const int page = ShownPage(d);
      pages.push_back(page);
      EXPECT_EQ(page, d.CurrentPage());
      EXPECT_EQ(WindowText(*d.btnNext), page == napDone ? "&Finish" : "&Next >");
      if (OnPage) OnPage(d, page);
      Click(*d.btnNext);
    }
    return pages;
  }
  // The wizard's account added to the list (and so saved): its key.
  std::string Finish(TNewAccountDlg& d) {
    auto account = d.TakeAccount();
    if (!account) return "";
    TAccount* a = account.get();
    list.AddAccount(std::move(account));
    return AccountKeyName(a->ID);
  }
};

// Typed by the user on the pages that ask.
void TypeAnswers(TNewAccountDlg& d, int Page) {
  switch (Page) {
    case napDescription: d.edDescription->SetText("Home"); break;
    case napName:
      d.edName->SetText("Ann Smith");
      d.edEmail->SetText(" ann@example.org ");
      break;
    case napServers:
      d.edPOP3Server->SetText("pop.example.org");
      d.edSMTPServer->SetText("smtp.example.org");
      break;
    case napUserName: d.edPassword->SetText("secret"); break;
    case napPassword: d.edExistingPassword->SetText("found-pw"); break;
    default: break;
  }
}

// With nothing found, no profiles and no phone entries, Back is off on the first page and the MAPI
// choice is disabled; the stored POP3 user name is the address's local part.
TEST_F(NewAccountDlgTest, NothingFoundStartsWithTheDescriptionAndStoresAStandardAccount) {
  TNewAccountDlg d(list, nullptr, Sources({}, {}, {}));
  std::vector<int> pages;
  bool backOnFirst = true, mapiEnabled = true;
  user = [&](TNewAccountDlg& w) {
    backOnFirst = w.btnBack->Enabled();
    mapiEnabled = w.rbMAPI->Enabled();
    EXPECT_TRUE(w.edDescription->Focused());
    pages = WalkToTheEnd(w, TypeAnswers);
  };
  ASSERT_EQ(d.Execute(), mrOk);
  EXPECT_EQ(pages, (std::vector<int>{2, 3, 4, 5, 6, 10, 13}));
  EXPECT_FALSE(backOnFirst);
  EXPECT_FALSE(mapiEnabled) << "no MAPI profile";
  EXPECT_TRUE(boxes.empty());
  EXPECT_FALSE(d.WantsWebContacts());
  const std::string key = Finish(d);
  EXPECT_EQ(StoredAccountValue(key, "Type"), "1");
  EXPECT_EQ(StoredAccountValue(key, "Description"), "Home");
  EXPECT_EQ(StoredAccountValue(key, "Email"), "ann@example.org");
  EXPECT_EQ(StoredAccountValue(key, "POP3Server"), "pop.example.org");
  EXPECT_EQ(StoredAccountValue(key, "POP3UserName"), "ann") << "the address's local part";
  EXPECT_EQ(StoredAccountValue(key, "DialUp"), "0");
  EXPECT_EQ(UnscramblePassword(StoredAccountValue(key, "Password")), "secret");
}

// One found account and a single phone entry: the walk only chooses dial-up, yet the stored
// connection is that one entry, with the credentials of index 0.
TEST_F(NewAccountDlgTest, AFoundAccountAsksOnlyItsPasswordAndUsesTheOnlyPhoneEntry) {
  TNewAccountDlg d(list, nullptr, Sources({FoundPop("ann@example.org", 995, 587)}, {}, {"Work"}));
  std::vector<int> pages;
  std::string listed, emailShown;
  bool nextWithoutRow = true, nextWithOther = false;
  user = [&](TNewAccountDlg& w) {
    listed = Cell(*w.lvExisting, 0, 0) + " / " + Cell(*w.lvExisting, 0, 1);
    EXPECT_EQ(w.lvExisting->Selected(), 0) << "the top row is selected";
    // Next only while a row is selected or the own account is asked for.
    w.lvExisting->SetItemSelected(0, false);
    nextWithoutRow = w.btnNext->Enabled();
    Click(*w.chkOtherAccount);
    nextWithOther = w.btnNext->Enabled();
    Click(*w.chkOtherAccount);
    w.lvExisting->SetItemSelected(0, true);
    pages = WalkToTheEnd(w, [&](TNewAccountDlg& x, int page) {
      if (page == napPassword) emailShown = WindowText(*x.lblPasswordEmail);
      // Choosing dial-up here is what makes the stored DialUp "1".
      if (page == napDialUp) Click(*x.rbDialUp);
      TypeAnswers(x, page);
    });
  };
  ASSERT_EQ(d.Execute(), mrOk);
  EXPECT_EQ(listed, "Mail at home / Outlook or Outlook Express");
  EXPECT_FALSE(nextWithoutRow);
  EXPECT_TRUE(nextWithOther);
  EXPECT_EQ(pages, (std::vector<int>{0, 1, 7, 10, 13}));
  EXPECT_EQ(emailShown, "Email: ann@example.org");
  const std::string key = Finish(d);
  EXPECT_EQ(StoredAccountValue(key, "Description"), "Mail at home");
  EXPECT_EQ(StoredAccountValue(key, "POP3Port"), "995");
  EXPECT_EQ(StoredAccountValue(key, "DialUp"), "1");
  EXPECT_EQ(StoredAccountValue(key, "Connection"), "Work");
  EXPECT_EQ(StoredAccountValue(key, "RasUserName"), "dialer0");
  EXPECT_EQ(UnscramblePassword(StoredAccountValue(key, "Password")), "found-pw");
}

// The configured address differs only in case, yet the found account is left out and the wizard
// opens on the description page; cancelled, it holds no account.
TEST_F(NewAccountDlgTest, AFoundAddressAlreadyConfiguredIsNotOffered) {
  auto existing = std::make_unique<TPOP3Account>();
  existing->Description = "Old";
  existing->Email = "ANN@example.org";
  list.AddAccount(std::move(existing));
  TNewAccountDlg d(list, nullptr, Sources({FoundPop("ann@example.org")}, {}, {}));
  int first = -1;
  user = [&](TNewAccountDlg& w) { first = ShownPage(w); };
  EXPECT_EQ(d.Execute(), mrCancel);
  EXPECT_EQ(first, napDescription);
  EXPECT_EQ(d.Account(), nullptr);
}

// The existing "Home" makes " home " a duplicate, so descriptions are compared ignoring case and
// surrounding spaces.
TEST_F(NewAccountDlgTest, EachPageRefusesWhatIsMissingAndStays) {
  auto existing = std::make_unique<TPOP3Account>();
  existing->Description = "Home";
  list.AddAccount(std::move(existing));
  TNewAccountDlg d(list, nullptr, Sources({FoundPop("other@example.org")}, {}, {}));
  // page is where the step must be, type what it enters, box the one message expected (empty for
  // none), focus the control that must hold the focus afterwards (null to skip).
  struct Step {
    int page;
    std::function<void(TNewAccountDlg&)> type;
    std::string box;
    TWinControl* (*focus)(TNewAccountDlg&);
  };
  std::vector<std::string> log;
  user = [&](TNewAccountDlg& w) {
    // Asking for the own account and pressing Next leaves the found-accounts page before the steps
    // begin.
    Click(*w.chkOtherAccount);
    Click(*w.btnNext);
    // The steps run in order on the same wizard, each building on the field values the previous
    // ones left; a step with no box moves on to the next listed page.
    const std::vector<Step> steps = {
        {napDescription, [](TNewAccountDlg& x) { x.edDescription->SetText("  "); }, BlankFieldText,
         [](TNewAccountDlg& x) -> TWinControl* { return x.edDescription.get(); }},
        {napDescription, [](TNewAccountDlg& x) { x.edDescription->SetText(" home "); }, DescriptionExistsText,
         [](TNewAccountDlg& x) -> TWinControl* { return x.edDescription.get(); }},
        {napDescription, [](TNewAccountDlg& x) { x.edDescription->SetText("Work"); }, "", nullptr},
        {napName, [](TNewAccountDlg& x) { x.edEmail->SetText("ann@example.org"); }, BlankFieldText,
         [](TNewAccountDlg& x) -> TWinControl* { return x.edName.get(); }},
        {napName, [](TNewAccountDlg& x) { x.edName->SetText("Ann"); x.edEmail->SetText(""); }, BlankFieldText,
         [](TNewAccountDlg& x) -> TWinControl* { return x.edEmail.get(); }},
        {napName, [](TNewAccountDlg& x) { x.edEmail->SetText(" ann at example.org "); }, InvalidAddressText,
         [](TNewAccountDlg& x) -> TWinControl* { return x.edEmail.get(); }},
        // The found account named by the address fills the servers.
        {napName, [](TNewAccountDlg& x) { x.edEmail->SetText("Mail at home"); }, InvalidAddressText, nullptr},
        {napName, [](TNewAccountDlg& x) { x.edEmail->SetText("ann@example.org"); }, "", nullptr},
        {napType, [](TNewAccountDlg&) {}, "", nullptr},
        {napServers, [](TNewAccountDlg& x) { x.edPOP3Server->SetText(" "); }, BlankFieldText,
         [](TNewAccountDlg& x) -> TWinControl* { return x.edPOP3Server.get(); }},
        {napServers, [](TNewAccountDlg& x) { x.edPOP3Server->SetText("pop"); x.edSMTPServer->SetText(""); },
         BlankFieldText, [](TNewAccountDlg& x) -> TWinControl* { return x.edSMTPServer.get(); }},
        {napServers, [](TNewAccountDlg& x) { x.edSMTPServer->SetText("smtp"); }, "", nullptr},
        {napUserName, [](TNewAccountDlg&) {}, BlankFieldText,
         [](TNewAccountDlg& x) -> TWinControl* { return x.edPassword.get(); }},
        {napUserName, [](TNewAccountDlg& x) { x.edPassword->SetText("pw"); }, "", nullptr},
    };
    for (const Step& s : steps) {
      SCOPED_TRACE(testing::Message() << "page " << s.page << ", box " << s.box);
      ASSERT_EQ(ShownPage(w), s.page);
      boxes.clear();
      s.type(w);
      Click(*w.btnNext);
      // Exactly one box with the expected text, or none at all.
      EXPECT_EQ(boxes, s.box.empty() ? std::vector<std::string>{} : std::vector<std::string>{s.box});
      if (!s.box.empty()) {
        EXPECT_EQ(ShownPage(w), s.page) << "the page stays";
      }
      if (s.focus) {
        EXPECT_TRUE(s.focus(w)->Focused());
      }
    }
    // Read after the last step: the address as kept and the user name the wizard put in its field.
    log.push_back(WindowText(*w.edEmail));
    log.push_back(WindowText(*w.edUserName));
  };
  EXPECT_EQ(d.Execute(), mrCancel);
  EXPECT_EQ(log, (std::vector<std::string>{"ann@example.org", "ann"}));
}

// The found account's Name is an address; the typed address differs from it in case and a leading
// space and still finds it, so its server and user name fill the fields. The address's domain also
// checks the web-mail type.
TEST_F(NewAccountDlgTest, TheAddressLooksUpTheFoundAccountOnceAndTheWebMailDomainChoosesWebMail) {
  TAccountInfo named = FoundPop("x@example.org");
  named.Name = "ann@httpmail-provider.example";
  named.POP3Server = "pop.found.example";
  named.UserName = "found-user";
  TNewAccountDlg d(list, nullptr, Sources({named}, {"Outlook"}, {"Work", "Office"}));
  std::vector<int> pages;
  std::string server, userName;
  bool hotmail = false;
  user = [&](TNewAccountDlg& w) {
    Click(*w.chkOtherAccount);
    pages = WalkToTheEnd(w, [&](TNewAccountDlg& x, int page) {
      if (page == napName) {
        x.edName->SetText("Ann");
        x.edEmail->SetText(" Ann@HTTPMAIL-Provider.example");
      }
      if (page == napDescription) x.edDescription->SetText("Web");
      if (page == napType) hotmail = x.rbHotmail->Checked();
      if (page == napUserName) {
        userName = WindowText(*x.edUserName);
        server = WindowText(*x.edPOP3Server);
        x.edPassword->SetText("pw");
      }
      // Item 1 is the second of the two phone entries, chosen on the connection page.
      if (page == napConnection) x.cbConnection->SetItemIndex(1);
    });
  };
  ASSERT_EQ(d.Execute(), mrOk);
  EXPECT_TRUE(hotmail) << "checked from the address, as a click would";
  EXPECT_EQ(pages, (std::vector<int>{0, 2, 3, 4, 6, 7, 8, 10, 12, 13}));
  EXPECT_EQ(server, "pop.found.example");
  EXPECT_EQ(userName, "found-user");
  EXPECT_TRUE(d.WantsWebContacts());
  const std::string key = Finish(d);
  EXPECT_EQ(StoredAccountValue(key, "Type"), "4");
  EXPECT_EQ(StoredAccountValue(key, "HttpUserName"), "found-user");
  EXPECT_EQ(StoredAccountValue(key, "DialUp"), "0") << "web mail is stored as a direct account";
}

// Back from the done page steps through the test page to the profile page; the two Nexts return to
// done, and the walk's own click then finishes. Those moves happen inside one round, so the
// recorded pages do not show them.
TEST_F(NewAccountDlgTest, AMapiAccountTakesTheChosenProfileAndItsPassword) {
  TNewAccountDlg d(list, nullptr, Sources({}, {"Outlook", "Exchange"}, {"Work"}));
  d.SetShowInfo(true);
  std::vector<int> pages;
  user = [&](TNewAccountDlg& w) {
    pages = WalkToTheEnd(w, [&](TNewAccountDlg& x, int page) {
      TypeAnswers(x, page);
      if (page == napType) Click(*x.rbMAPI);
      if (page == napProfile) {
        x.cbProfile->SetItemIndex(1);
        x.edPasswordMAPI->SetText("mapi-pw");
      }
      if (page == napDone) {
        // Back goes the same way, not before the first page.
        Click(*x.btnBack);
        EXPECT_EQ(ShownPage(x), napTest);
        Click(*x.btnBack);
        EXPECT_EQ(ShownPage(x), napProfile);
        Click(*x.btnNext);
        Click(*x.btnNext);
      }
    });
  };
  ASSERT_EQ(d.Execute(), mrOk);
  EXPECT_EQ(pages, (std::vector<int>{2, 3, 4, 9, 10, 13}));
  const std::string key = Finish(d);
  EXPECT_EQ(StoredAccountValue(key, "Type"), "3");
  EXPECT_EQ(StoredAccountValue(key, "Profile"), "Exchange");
  EXPECT_EQ(UnscramblePassword(StoredAccountValue(key, "Password")), "mapi-pw");
}

// ---- Test now ----

// Presses the test window's Close once the test has ended, keeping what
// the window showed then.
struct TTestWatcher {
  static TTestWatcher* Current;
  std::string Text;
  bool AnimationStopped = false, WizardDisabled = false, Seen = false;
  HWND Wizard = nullptr;
  bool Terminate = false;
  UINT_PTR timer = 0;
  explicit TTestWatcher(HWND W, bool T = false) : Wizard(W), Terminate(T) {
    Current = this;
    timer = SetTimer(nullptr, 0, 50, &Tick);
  }
  ~TTestWatcher() {
    KillTimer(nullptr, timer);
    Current = nullptr;
  }
  // Acts once, and only when the test window exists with Close enabled, that is, once the test has
  // ended. It keeps the progress text and whether the animation is stopped and the wizard
  // disabled, then ends the application or posts a click on Close; posting lets the click be
  // handled after Tick returns.
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    TTestWatcher* w = Current;
    TTestAccountDlg* t = TestAccountDlg();
    if (!w || !t || w->Seen || !t->btnClose->Enabled()) return;
    w->Seen = true;
    w->Text = WindowText(*t->lblProgress);
    w->AnimationStopped = !t->animTest->Active() && TextOf(t->animTest->Handle()) == "stopped";
    w->WizardDisabled = !IsWindowEnabled(w->Wizard);
    if (w->Terminate)
      Application().Terminate();
    else
      PostMessageA(t->btnClose->Handle(), BM_CLICK, 0, 0);
  }
};
TTestWatcher* TTestWatcher::Current = nullptr;

// The two servers accept only "ann" with "secret", and the SMTP one refuses mail without
// authentication; looked collects each host name passed to the injected look-up, with its time
// argument.
class TestNowTest : public NewAccountDlgTest {
protected:
  TServerProcess pop3{"pop3_dovecot.py"};
  TServerProcess smtp{"smtp_aiosmtpd.py"};
  std::vector<std::string> looked;
  void SetUp() override {
    NewAccountDlgTest::SetUp();
    pop3.Start({"--user", "ann", "--password", "secret"});
    smtp.Start({"--user", "ann", "--password", "secret", "--require-auth"});
  }
  // Runs the wizard to the test page with a found account of the servers,
  // presses "Test now" and returns what the test window ended with.
  std::string TestNow(std::unique_ptr<TNewAccountSources> S, const std::string& Password,
                      const std::function<void(TNewAccountDlg&, int)>& OnPage = {}) {
    TNewAccountDlg d(list, nullptr, std::move(S));
    d.LookupHost = [this](const std::string& Host, unsigned Ms) {
      looked.push_back(Host + "/" + std::to_string(Ms));
      return Host == "127.0.0.1";
    };
    std::string text;
    user = [&](TNewAccountDlg& w) {
      // At most 10 Nexts reach the test page; the password is typed on the page that asks the
      // found account's.
      for (int guard = 0; guard < 10 && ShownPage(w) != napTest; ++guard) {
        if (ShownPage(w) == napPassword) w.edExistingPassword->SetText(Password);
        if (OnPage) OnPage(w, ShownPage(w));
        Click(*w.btnNext);
      }
      ASSERT_EQ(ShownPage(w), napTest);
      // The watcher exists before the click: Click returns only after the test window's wait is
      // over, so by then Tick has read the window and closed it.
      TTestWatcher watch(w.Handle());
      Click(*w.btnTest);
      EXPECT_TRUE(watch.Seen);
      EXPECT_TRUE(watch.AnimationStopped);
      EXPECT_TRUE(watch.WizardDisabled) << "the wizard waits for the test";
      EXPECT_TRUE(IsWindowEnabled(w.Handle())) << "and comes back after it";
      EXPECT_EQ(TestAccountDlg(), nullptr) << "the test window is freed";
      text = watch.Text;
    };
    // The user function never finishes the wizard, so it ends cancelled.
    EXPECT_EQ(d.Execute(), mrCancel);
    return text;
  }
  std::unique_ptr<TNewAccountSources> Servers(std::vector<std::string> Phones = {}) {
    return Sources({FoundPop("ann@example.org", pop3.Port(), smtp.Port())}, {}, std::move(Phones));
  }
};

// Each server is looked up once, with 10000 as the time argument, and the SMTP log shows the login
// accepted.
TEST_F(TestNowTest, SucceedsAgainstDovecotAndAiosmtpd) {
  EXPECT_EQ(TestNow(Servers(), "secret"), TestSuccessText);
  EXPECT_EQ(looked, (std::vector<std::string>{"127.0.0.1/10000", "127.0.0.1/10000"}));
  EXPECT_TRUE(smtp.WaitForLog("AUTH ann ok"));
}

// A refused POP3 login ends the test there, so the SMTP server is never looked up.
TEST_F(TestNowTest, ARefusedPasswordShowsTheServersError) {
  const std::string text = TestNow(Servers(), "wrong");
  EXPECT_EQ(text.rfind("The POP3 server reported an error:", 0), 0u) << text;
  EXPECT_EQ(looked.size(), 1u) << "the test ends at the first failure";
}

// The POP3 server resolves and the SMTP name does not; the error names the SMTP host.
TEST_F(TestNowTest, AnUnknownHostIsNamedWithoutARealLookUp) {
  TAccountInfo f = FoundPop("ann@example.org", pop3.Port(), smtp.Port());
  f.SMTPServer = "smtp.nowhere.invalid";
  const std::string text = TestNow(Sources({f}, {}, {}), "secret");
  // The label shows the two line breaks as the system draws them.
  EXPECT_EQ(text, "Could not contact the SMTP server \"smtp.nowhere.invalid\". \r\rYou should check that this "
                  "is the correct name.");
  EXPECT_EQ(looked, (std::vector<std::string>{"127.0.0.1/10000", "smtp.nowhere.invalid/10000"}));
}

// The stand-in rasapi32.dll, loaded in place of Wine's own.
void ScriptRas(const char* Script) {
  HMODULE ras = GetModuleHandleA("RASAPI32.DLL");
  if (!ras) ras = LoadLibraryA("RASAPI32.DLL");
  auto script = reinterpret_cast<void(WINAPI*)(const char*)>(
      reinterpret_cast<void*>(GetProcAddress(ras, "StandinRasScript")));
  ASSERT_NE(nullptr, script) << "the stand-in rasapi32.dll is not in use";
  script(Script);
}
// -1 when the export is absent, which fails any check for 0.
int RasOpenHandles() {
  auto open = reinterpret_cast<int(WINAPI*)()>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("RASAPI32.DLL"), "StandinRasOpenHandles")));
  return open ? open() : -1;
}
// Empty when the export is absent, so every search of the transcript fails.
std::string RasTranscript() {
  auto transcript = reinterpret_cast<const char*(WINAPI*)()>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("RASAPI32.DLL"), "StandinRasTranscript")));
  return transcript ? transcript() : "";
}

// Dialling runs through the Win32 account platform for these cases and is set back to the
// scenario's machine after them. Each script names the entry "Work" with its credentials and the
// result its dial returns.
TEST_F(TestNowTest, ADialUpAccountDialsItsEntryAndHangsUpOnEveryPath) {
  TWin32AccountPlatform machine;
  SetAccountPlatform(&machine);
  struct Case {
    const char* dial;  // the stand-in's result of the dial
    const char* password;
    const char* text;  // the start of what the window ends with
  };
  const Case cases[] = {
      {"0", "secret", TestSuccessText},
      {"0", "wrong", "The POP3 server reported an error:"},
      {"678", "secret", TestDialFailedText},  // no answer
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dial + std::string("/") + c.password);
    ScriptRas((std::string("entry|Work|dialer|dialpw\ndial|Work|") + c.dial + "\n").c_str());
    // The phone book as the system gives it.
    auto s = SystemNewAccountSources();
    // The phone book is read through the loaded rasapi32.dll, so it holds exactly the entry the
    // script gave.
    ASSERT_EQ(s->PhoneBook, std::vector<std::string>{"Work"});
    s->Found = {FoundPop("ann@example.org", pop3.Port(), smtp.Port())};
    looked.clear();
    const std::string text = TestNow(std::move(s), c.password, [](TNewAccountDlg& w, int page) {
      if (page == napDialUp) Click(*w.rbDialUp);
    });
    EXPECT_EQ(text.rfind(c.text, 0), 0u) << text;
    const std::string transcript = RasTranscript();
    EXPECT_NE(transcript.find("RasDialA entry=Work user=dialer password=dialpw"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("RasHangUpA"), std::string::npos) << transcript;
    EXPECT_EQ(RasOpenHandles(), 0) << "nothing dialled is left up\n" << transcript;
    // A failed dial stops the test before any server name is looked up.
    if (text == TestDialFailedText) {
      EXPECT_TRUE(looked.empty()) << "no server is tried without the connection";
    }
  }
  SetAccountPlatform(&world.machine);
}

// A MAPI account logs on to the stand-in mapi32.dll's profile: no look-up,
// no dialling; a wrong password gives the refusal's text.
TEST_F(NewAccountDlgTest, TestNowLogsOnToTheMapiProfile) {
  // The store installed here answers the profile "Outlook" to the password "pw"; the look-up
  // records a failure if any host is asked for.
  TStandinStore store;  // the profile "Outlook" with the password "pw"
  InstallXMapiStore();
  for (const char* password : {"pw", "wrong"}) {
    SCOPED_TRACE(password);
    TNewAccountDlg d(list, nullptr, Sources({}, {"Outlook"}, {"Work"}));
    d.LookupHost = [](const std::string& Host, unsigned) -> bool {
      ADD_FAILURE() << "looked up " << Host;
      return false;
    };
    std::string text;
    user = [&](TNewAccountDlg& w) {
      // CurrentPage drives this walk; the profile page takes the case's password.
      for (int guard = 0; guard < 10 && w.CurrentPage() != napTest; ++guard) {
        TypeAnswers(w, w.CurrentPage());
        if (w.CurrentPage() == napType) Click(*w.rbMAPI);
        if (w.CurrentPage() == napProfile) w.edPasswordMAPI->SetText(password);
        Click(*w.btnNext);
      }
      TTestWatcher watch(w.Handle());
      Click(*w.btnTest);
      text = watch.Text;
    };
    EXPECT_EQ(d.Execute(), mrCancel);
    EXPECT_EQ(text, std::string(password) == "pw" ? TestSuccessText : TestMapiRefusedText);
  }
  SetXMapiStoreFactory(nullptr);
  UnbindXMapi();
}

// The wizard reads the MAPI profiles under the key of the platform the
// program runs on (the registry of this test's own prefix).
TEST(NewAccountSources, TheProfilesComeFromThePlatformsKey) {
  const std::string nt = "\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows Messaging Subsystem\\Profiles";
  const std::string old = "\\Software\\Microsoft\\Windows Messaging Subsystem\\Profiles";
  {
    TRegistry reg(Win32Registry(), TRootKey::CurrentUser);
    reg.OpenKey(nt + "\\Current", true);
    TRegistry reg9x(Win32Registry(), TRootKey::CurrentUser);
    reg9x.OpenKey(old + "\\Former", true);
  }
  struct Case {
    unsigned Platform, Major, Minor;
    const char* Profile;
  } cases[] = {{2, 5, 1, "Current"}, {1, 4, 10, "Former"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Profile);
    SetOSVersion(c.Platform, c.Major, c.Minor);
    EXPECT_EQ(SystemNewAccountSources()->Profiles, std::vector<std::string>{c.Profile});
  }
  ResetOSVersion();
  TRegistry(Win32Registry(), TRootKey::CurrentUser).DeleteKey(nt + "\\Current");
  TRegistry(Win32Registry(), TRootKey::CurrentUser).DeleteKey(old + "\\Former");
}

// ---- the first run, from outside ----

// The real Sievra.exe started on a fresh machine: its wizard, answered
// through the fields that have the keyboard focus and its buttons, adds the
// account (judged by its key) and the main window opens.
TEST(NewAccountFirstRun, TheWizardOfAFreshStartAddsItsAccountBeforeTheMainWindow) {
  TRegistry(Win32Registry()).DeleteKey(AccountsKey);
  TTrayHost tray;
  TSievra app;
  SaveLoggingSettings(app.Folder());
  const DWORD pid = app.Start();
  // The getting-started wizard comes first: no address book now, then
  // "enter my account" on its last page hands over to the account wizard.
  HWND start = app.WaitForForm(pid, "TEmailAddrBookDlg", 20000);
  ASSERT_TRUE(start) << app.Log();
  ASSERT_TRUE(HandOverToAccountWizard(start)) << "the getting-started wizard's last page";
  HWND wizard = app.WaitForForm(pid, "TNewAccountDlg", 20000);
  ASSERT_TRUE(wizard) << app.Log();
  EXPECT_FALSE(app.MainWindow(pid));
  std::vector<std::string> seen;
  std::string shownUser;
  ASSERT_TRUE(WalkPop3Wizard(wizard, {"Home", "Ann Smith", "ann@example.org"}, &seen, &shownUser));
  EXPECT_EQ(shownUser, "ann") << "the address's local part, focused";
  EXPECT_EQ(seen, (std::vector<std::string>{"description", "name", "servers", "user", "done"}));
  EXPECT_TRUE(app.WaitForMainWindow(pid, 10000)) << app.Log();
  EXPECT_EQ(StoredAccountValue("0000000001", "Type"), "1");
  EXPECT_EQ(StoredAccountValue("0000000001", "Description"), "Home");
  EXPECT_EQ(StoredAccountValue("0000000001", "Email"), "ann@example.org");
  EXPECT_EQ(StoredAccountValue("0000000001", "POP3Server"), "127.0.0.1");
  EXPECT_EQ(UnscramblePassword(StoredAccountValue("0000000001", "Password")), "secret");
  app.Kill(pid);
  TRegistry(Win32Registry()).DeleteKey(AccountsKey);
}

// ---- the test window on its own ----

TEST(TestAccountWindow, ShowsPlayingTakesStepsAndStaysUntilTheEnd) {
  // With no owner the test window opens playing its animation, its Close button off until the test
  // ends.
  ShowTestAccount(nullptr);
  TTestAccountDlg* t = TestAccountDlg();
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(IsWindowVisible(t->Handle()));
  EXPECT_EQ(WindowText(*t), "Testing account");
  EXPECT_TRUE(t->animTest->Active());
  EXPECT_FALSE(t->btnClose->Enabled());
  TestAccountProgress("Logging in...");
  EXPECT_EQ(WindowText(*t->lblProgress), "Logging in...");
  // The window stays while the test runs.
  SendMessageA(t->Handle(), WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindowVisible(t->Handle()));
  FreeTestAccount();
  EXPECT_EQ(TestAccountDlg(), nullptr);
  // After FreeTestAccount no window exists, and progress goes nowhere.
  TestAccountProgress("nothing shown");  // no window: nothing happens
}

// Last of the program: the application ends while the test window waits
// for its Close button; the window goes and the wizard ends too.
TEST(TestAccountWindow, ZTheWaitAndTheWizardEndWhenTheApplicationTerminates) {
  // The failing look-up makes the POP3 server the first contact to fail; the watcher ends the
  // application instead of pressing Close.
  TScenarioWorld world;
  TAccountList list;
  TNewAccountDlg d(list, nullptr, Sources({FoundPop("ann@example.org")}, {}, {}));
  d.LookupHost = [](const std::string&, unsigned) { return false; };
  bool seen = false;
  TAnswererScope answer([&](const TModalQuestion& q) -> std::optional<int> {
    // Only the first question for the wizard is answered; returning nullopt leaves the form to its
    // own modal loop, which the termination then ends.
    if (q.Name != "TNewAccountDlg" || seen) return std::nullopt;
    seen = true;
    d.edExistingPassword->SetText("pw");
    for (int guard = 0; guard < 10 && d.CurrentPage() != napTest; ++guard) Click(*d.btnNext);
    TTestWatcher watch(d.Handle(), true);
    Click(*d.btnTest);
    EXPECT_TRUE(watch.Seen);
    EXPECT_EQ(watch.Text.rfind("Could not contact the POP3 server", 0), 0u) << watch.Text;
    return std::nullopt;  // the wizard's own loop goes on
  });
  // After termination the wizard ends cancelled, the test window is freed and the wizard is
  // enabled again.
  EXPECT_EQ(d.Execute(), mrCancel);
  EXPECT_TRUE(seen);
  EXPECT_TRUE(Application().Terminated());
  EXPECT_EQ(TestAccountDlg(), nullptr);
  EXPECT_TRUE(IsWindowEnabled(d.Handle()));
}

}  // namespace
}  // namespace sievra::test
