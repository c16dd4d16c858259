// "Account Properties", its events dialog and "Advanced options" on real
// windows under Wine. The dialog is driven as a user does, by keys posted
// to its controls and by its buttons, while its own modal loop runs; the
// sub-dialogs and message boxes are met through the answerer seam. The
// phone book is the stand-in rasapi32.dll's; the account is judged by what
// it saves into the registry after the dialog closed.
#include <gtest/gtest.h>

#include <windows.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "access/POP3Account.h"
#include "access/SvcRAS.h"
#include "access/WebMailAccount.h"
#include "access/XMapiAccount.h"
#include "app/DlgAccount.h"
#include "core/Globals.h"
#include "core/SvcString.h"
#include "core/SvcSystem.h"
#include "rtl/Registry.h"
#include "rtl/RegistryWin32.h"
#include "services/AddressBook.h"
#include "tests/support/TestSupport.h"
#include "winlib/Answerer.h"

namespace sievra::test {
namespace {

void ScriptRas(const char* Script) {
  HMODULE ras = GetModuleHandleA("RASAPI32.DLL");
  if (!ras) ras = LoadLibraryA("RASAPI32.DLL");
  auto script = reinterpret_cast<void(WINAPI*)(const char*)>(
      reinterpret_cast<void*>(GetProcAddress(ras, "StandinRasScript")));
  ASSERT_NE(nullptr, script) << "the stand-in rasapi32.dll is not in use";
  script(Script);
}

// ---- keys and clicks, posted so that the dialog's own loop handles them ----

// The key goes to C as the focused control.
void Key(TWinControl& C, WORD Vk) {
  if (C.CanFocus()) C.SetFocus();
  PostMessageA(C.Handle(), WM_KEYDOWN, Vk, 1);
  PostMessageA(C.Handle(), WM_KEYUP, Vk, static_cast<LPARAM>(0xC0000001u));
}
// Replaces the text of an edit as typing over a selection does.
void TypeOver(const TWinControl& Edit, const std::string& Text) {
  PostMessageA(Edit.Handle(), EM_SETSEL, 0, -1);
  PostMessageA(Edit.Handle(), WM_CHAR, VK_BACK, 1);
  for (char c : Text) PostMessageA(Edit.Handle(), WM_CHAR, static_cast<unsigned char>(c), 1);
}
void Click(const TWinControl& Button) { PostMessageA(Button.Handle(), BM_CLICK, 0, 0); }
// Functions run by the dialog's loop in the order given, each once the
// keys posted before it are handled. One step is posted at a time, and the
// next only when it has run: a step posted at once with the one before it
// would otherwise run before the keys that one posts.
constexpr UINT kStepMessage = WM_APP + 77;
std::deque<std::function<void()>>& Steps() {
  static std::deque<std::function<void()>> steps;
  return steps;
}
bool g_stepPosted = false;
HWND StepWindow();
void PostNextStep() {
  if (g_stepPosted || Steps().empty()) return;
  g_stepPosted = PostMessageA(StepWindow(), kStepMessage, 0, 0) != 0;
}
LRESULT CALLBACK StepProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == kStepMessage) {
    g_stepPosted = false;
    if (Steps().empty()) return 0;
    std::function<void()> run = std::move(Steps().front());
    Steps().pop_front();
    run();
    PostNextStep();
    return 0;
  }
  return DefWindowProcA(h, m, w, l);
}
HWND StepWindow() {
  static HWND h = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = StepProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "AccountDlgTestSteps";
    RegisterClassA(&wc);
    return CreateWindowA("AccountDlgTestSteps", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  }();
  return h;
}
void Then(std::function<void()> Run) {
  Steps().push_back(std::move(Run));
  PostNextStep();
}

std::string Caption(const TWinControl& C) { return C.Text(); }
int TabCount(const TPageControl& P) { return static_cast<int>(SendMessageA(P.Handle(), TCM_GETITEMCOUNT, 0, 0)); }
std::string TabCaption(const TPageControl& P, int Tab) {
  char text[64] = "";
  TCITEMA item{};
  item.mask = TCIF_TEXT;
  item.pszText = text;
  item.cchTextMax = sizeof text;
  SendMessageA(P.Handle(), TCM_GETITEMA, Tab, reinterpret_cast<LPARAM>(&item));
  return text;
}
std::vector<std::string> Tabs(const TPageControl& P) {
  std::vector<std::string> v;
  for (int i = 0; i < TabCount(P); ++i) v.push_back(TabCaption(P, i));
  return v;
}
int BoxState(const TWinControl& C) { return static_cast<int>(SendMessageA(C.Handle(), BM_GETCHECK, 0, 0)); }

TForm* running = nullptr;
void CALLBACK GiveUp(HWND, UINT, UINT_PTR, DWORD) {
  ADD_FAILURE() << "the dialog was still open";
  if (running) running->CloseModal(mrCancel);
}

class AccountDlgTest : public ::testing::Test {
protected:
  void SetUp() override {
    SetOSVersion(2, 6, 1);
    SetProgramFolder(folder.Path());
    SetAccountsRegistry(&Win32Registry());
    ScriptRas("entry|Provider|dialer|dialpw\nentry|Office|officeuser|\nentry|Broken|!\n");
    sources.Ras = &ras;
    sources.MapiProfiles = [this](bool WindowsNT) { return ListMAPIProfiles(profiles, WindowsNT); };
    TRegistry reg(profiles, TRootKey::CurrentUser);
    for (const char* p : {"Outlook", "Work"})
      reg.OpenKey(std::string("\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows Messaging Subsystem\\Profiles\\") + p,
                  true);
  }
  void TearDown() override {
    SetModalAnswerer(nullptr);
    TRegistry reg(Win32Registry());
    reg.DeleteKey(std::string(AccountsKey) + "\\0000000042");
    SetAccountsRegistry(nullptr);
    ResetOSVersion();
  }

  // Shows the dialog; Act runs once it is up (the keys it posts are then
  // handled by its loop), every other form is recorded and closed by Other.
  int Run(TAccountDlg& Dlg, const std::function<void()>& Act,
          const std::function<std::optional<int>(TForm&)>& Other = nullptr) {
    SetModalAnswerer([&](const TModalQuestion& q) -> std::optional<int> {
      auto* form = static_cast<TForm*>(q.Form);
      if (form == &Dlg) {
        if (asked++ == 0) Act();
        return std::nullopt;
      }
      forms.push_back(q.Name);
      if (!q.Text.empty()) boxes.push_back(q.Text);
      if (Other)
        if (auto r = Other(*form)) return r;
      return 1;
    });
    // A dialog left open by a failing step ends as cancelled.
    running = &Dlg;
    SetTimer(StepWindow(), 1, 20000, &GiveUp);
    const int r = Dlg.ShowModal();
    KillTimer(StepWindow(), 1);
    Steps().clear();  // steps a failure left refer to this test's objects
    running = nullptr;
    SetModalAnswerer(nullptr);
    return r;
  }

  // The key of what the account saved.
  std::unique_ptr<TRegistry> Saved(TAccount& A, const std::string& Sub = "") {
    A.Save();
    auto reg = std::make_unique<TRegistry>(Win32Registry());
    EXPECT_TRUE(reg->OpenKey(A.KeyPath() + Sub, false));
    return reg;
  }

  TempFolder folder;
  TRAS ras{"RASAPI32.DLL"};
  TMemoryRegistry profiles;
  TAccountDlgSources sources;
  int asked = 0;
  std::vector<std::string> forms, boxes;
};

std::unique_ptr<TPOP3Account> Pop3() {
  auto a = std::make_unique<TPOP3Account>();
  a->SetID(42);
  a->Description = "Home";
  a->Name = "Ann Smith";
  a->Email = "ann@home.example";
  a->POP3Server = "pop.home.example";
  a->POP3UserName = "ann";
  a->Password = ScramblePassword("secret");
  a->SMTPInfo.Server = "smtp.home.example";
  a->DialUp = true;
  a->ForceDial = true;
  a->Connection = "Office";
  a->RasUserName = "mine";
  a->RasPassword = "minepw";
  a->CheckTypes = 4 | 2;
  a->Events[aeSpam].SoundEnabled = true;
  return a;
}

TEST_F(AccountDlgTest, APop3AccountIsEditedByKeysRefusedPortsStayOpenAndOkStoresIt) {
  auto a = Pop3();
  TAccountDlg dlg(*a, nullptr, sources);
  bool onAdvanced = false, portFocused = false;
  const int r = Run(dlg, [&] {
    EXPECT_EQ((std::vector<std::string>{"General", "Servers", "Connection", "Checking", "Events", "Advanced"}),
              Tabs(*dlg.pcAccount));
    EXPECT_EQ(TAccountDlg::tsGeneral, dlg.pcAccount->ActivePage());
    EXPECT_EQ("secret", dlg.edPassword->Text()) << "shown plain";
    EXPECT_EQ("110", dlg.edPOP3Port->Text());
    EXPECT_EQ("10 &minutes", Caption(*dlg.lblMinutes));
    EXPECT_EQ("2 &hours", Caption(*dlg.lblHours));
    EXPECT_EQ(DurationText(60), Caption(*dlg.lblTimeouts));
    EXPECT_EQ(BST_INDETERMINATE, BoxState(*dlg.chkPlaySound)) << "one of four sounds on";
    EXPECT_EQ(BST_UNCHECKED, BoxState(*dlg.chkRunProgram));
    EXPECT_EQ(3, dlg.cbDialUsing->Count());
    EXPECT_EQ("Office", dlg.cbDialUsing->Text());
    EXPECT_TRUE(dlg.cbDialUsing->Enabled());
    // The entry stores a user and no password: the user is the entry's,
    // the password the one shown before.
    EXPECT_EQ("officeuser", dlg.edRasUser->Text());
    EXPECT_EQ("minepw", dlg.edRasPassword->Text());
    EXPECT_EQ("mine", a->RasUserName) << "nothing reaches the account before OK";

    // The form takes the focus as it becomes active; the field after that.
    Then([&] {
      dlg.edDescription->SetFocus();
      TypeOver(*dlg.edDescription, "  Office mail ");
    });
    Then([&] { dlg.pcAccount->SetActivePage(TAccountDlg::tsAdvanced); });
    Then([&] {
      TypeOver(*dlg.edPOP3Port, "65536");
      Key(*dlg.edPOP3Port, VK_RETURN);  // OK: refused
      Then([&] {
        onAdvanced = dlg.pcAccount->ActivePage() == TAccountDlg::tsAdvanced;
        portFocused = GetFocus() == dlg.edPOP3Port->Handle();
        TypeOver(*dlg.edPOP3Port, "995");
        // Keys go to controls of the page shown.
        Then([&] {
          dlg.pcAccount->SetActivePage(TAccountDlg::tsChecking);
          Key(*dlg.rbManual, VK_SPACE);
        });
        Then([&] {
          dlg.pcAccount->SetActivePage(TAccountDlg::tsEvents);
          Key(*dlg.chkPlaySound, VK_SPACE);  // grayed -> all four on
        });
        Then([&] {
          EXPECT_EQ(BST_CHECKED, BoxState(*dlg.chkPlaySound));
          Click(*dlg.btnOk);
        });
      });
    });
  });
  ASSERT_EQ(mrOk, r);
  EXPECT_EQ((std::vector<std::string>{"You must enter a number between 0 and 65535 in this field."}), boxes);
  EXPECT_TRUE(onAdvanced) << "the refused field's page is shown";
  EXPECT_TRUE(portFocused) << "and the field has the focus";
  auto reg = Saved(*a);
  EXPECT_EQ("Office mail", reg->ReadString("Description"));
  EXPECT_EQ(995, reg->ReadInteger("POP3Port"));
  EXPECT_EQ(ScramblePassword("secret"), reg->ReadString("Password"));
  EXPECT_EQ(itManual, reg->ReadInteger("IntervalType"));
  EXPECT_EQ(std::string(1, '\0'), reg->ReadBinary("CheckTypes")) << "manual checking stores no check types";
  EXPECT_EQ("Office", reg->ReadString("Connection"));
  EXPECT_EQ("officeuser", reg->ReadString("RasUserName"));
  EXPECT_EQ(ScramblePassword("minepw"), reg->ReadString("RasPassword"));
  for (int e = 0; e < AccountEventCount; ++e) {
    auto ev = Saved(*a, std::string("\\") + AccountEventKeys[e]);
    EXPECT_TRUE(ev->ReadBool("SoundEnabled")) << AccountEventKeys[e];
  }
}

TEST_F(AccountDlgTest, CancelDiscardsPhoneBookEventAndAuthenticationChanges) {
  auto a = Pop3();
  a->Connection = "Nowhere";  // not in the phone book: the first entry is shown
  TAccountDlg dlg(*a, nullptr, sources);
  std::string shownEntry, shownUser, shownPassword;
  const int r = Run(
      dlg,
      [&] {
        shownEntry = dlg.cbDialUsing->Text();
        shownUser = dlg.edRasUser->Text();
        shownPassword = dlg.edRasPassword->Text();
        dlg.pcAccount->SetActivePage(TAccountDlg::tsConnection);
        Key(*dlg.cbDialUsing, VK_DOWN);  // "Office"
        Then([&] {
          EXPECT_EQ("Office", dlg.cbDialUsing->Text());
          EXPECT_EQ("officeuser", dlg.edRasUser->Text());
          EXPECT_EQ("mine", a->RasUserName);
          Key(*dlg.rbDirect, VK_SPACE);
        });
        Then([&] {
          EXPECT_FALSE(dlg.chkDialUsing->Enabled());
          EXPECT_FALSE(dlg.chkStayConnected->Enabled());
          EXPECT_FALSE(dlg.edRasUser->Enabled());
          Click(*dlg.btnAdvancedEvents);
        });
        Then([&] {
          EXPECT_EQ(BST_INDETERMINATE, BoxState(*dlg.chkRunProgram)) << "set again after the events dialog";
          Click(*dlg.btnAdvanced);
        });
        Then([&] { Key(*dlg.btnCancel, VK_ESCAPE); });
      },
      [&](TForm& f) -> std::optional<int> {
        if (auto* ev = dynamic_cast<TAccountEventsDlg*>(&f)) {
          SendMessageA(ev->Row(3).chkApp->Handle(), BM_CLICK, 0, 0);  // friendly mail
          EXPECT_TRUE(ev->Edited()[aeFriendlyMail].AppEnabled) << "Tag 3 is the friendly-mail record";
          EXPECT_TRUE(ev->Row(3).cbApp->Enabled());
          return mrOk;
        }
        if (auto* auth = dynamic_cast<TAuthSTMPDlg*>(&f)) {
          EXPECT_FALSE(auth->edUser->Enabled());
          SendMessageA(auth->chkAuthentication->Handle(), BM_CLICK, 0, 0);
          EXPECT_TRUE(auth->edUser->Enabled());
          auth->edUser->SetText("bob");
          return mrOk;
        }
        return std::nullopt;
      });
  EXPECT_EQ(mrCancel, r);
  EXPECT_EQ("Provider", shownEntry);
  EXPECT_EQ("dialer", shownUser);
  EXPECT_EQ("dialpw", shownPassword);
  EXPECT_EQ((std::vector<std::string>{"TAccountEventsDlg", "TAuthSTMPDlg"}), forms);
  EXPECT_TRUE(dlg.Events()[aeFriendlyMail].AppEnabled) << "the dialog's copy took the change";
  auto reg = Saved(*a);
  EXPECT_TRUE(reg->ReadBool("DialUp"));
  EXPECT_EQ("Nowhere", reg->ReadString("Connection"));
  EXPECT_EQ("mine", reg->ReadString("RasUserName"));
  EXPECT_FALSE(reg->ReadBool("SMTPAuth"));
  EXPECT_EQ("", reg->ReadString("SMTPAuthUser"));
  auto ev = Saved(*a, std::string("\\") + AccountEventKeys[aeFriendlyMail]);
  EXPECT_FALSE(ev->ReadBool("AppEnabled"));
}

TEST_F(AccountDlgTest, AnHttpMailAccountNeedsItsOutgoingServerOnlyWhenUsedAndKeeps24Hours) {
  THotmailAccount a;
  a.SetID(42);
  a.Description = "Web";
  a.Name = "Ann";
  a.Email = "ann@web.example";
  a.HttpIncoming = "http://in.example/";
  a.HttpUserName = "ann";
  a.Password = ScramblePassword("pw");
  {
    TAccountDlg dlg(a, nullptr, sources);
    const int r = Run(
        dlg,
        [&] {
          EXPECT_EQ((std::vector<std::string>{"General", "Servers", "Connection", "Checking", "Events"}),
                    Tabs(*dlg.pcAccount));
          EXPECT_FALSE(dlg.edHttpOutgoing->Enabled());
          dlg.pcAccount->SetActivePage(TAccountDlg::tsHttp);
          Key(*dlg.chkHttpUseSMTP, VK_SPACE);
          Then([&] {
            EXPECT_TRUE(dlg.edHttpOutgoing->Enabled());
            EXPECT_TRUE(dlg.btnHttpAdvanced->Enabled());
            Click(*dlg.btnOk);  // no outgoing server: refused
          });
          Then([&] {
            EXPECT_EQ(dlg.edHttpOutgoing->Handle(), GetFocus());
            TypeOver(*dlg.edHttpOutgoing, " smtp.web.example ");
            Click(*dlg.btnHttpAdvanced);
          });
          Then([&] {
            dlg.pcAccount->SetActivePage(TAccountDlg::tsChecking);
            Key(*dlg.rbHours, VK_SPACE);
            Key(*dlg.tbHours, VK_END);
            Key(*dlg.chkOnConnection, VK_SPACE);  // a direct connection drops it
          });
          Then([&] {
            EXPECT_EQ("24 &hours", Caption(*dlg.lblHours));
            Click(*dlg.btnOk);
          });
        },
        [&](TForm& f) -> std::optional<int> {
          if (auto* auth = dynamic_cast<TAuthSTMPDlg*>(&f)) {
            SendMessageA(auth->chkAuthentication->Handle(), BM_CLICK, 0, 0);
            auth->edUser->SetText(" bob ");
            auth->edPassword->SetText("bobpw");
            return mrOk;
          }
          return std::nullopt;
        });
    ASSERT_EQ(mrOk, r);
    EXPECT_EQ((std::vector<std::string>{"You cannot leave this field blank."}), boxes);
  }
  auto reg = Saved(a);
  EXPECT_TRUE(reg->ReadBool("HttpUseSMTP"));
  EXPECT_EQ("smtp.web.example", reg->ReadString("SMTPServer"));
  EXPECT_TRUE(reg->ReadBool("SMTPAuth"));
  EXPECT_EQ("bob", reg->ReadString("SMTPAuthUser"));
  EXPECT_EQ(ScramblePassword("bobpw"), reg->ReadString("SMTPAuthPass"));
  EXPECT_EQ(itHours, reg->ReadInteger("IntervalType"));
  EXPECT_DOUBLE_EQ(1.0, reg->ReadDateTime("Time")) << "24 hours as one whole day";
  // On start-up (as the new account had it) and on schedule; the ticked
  // "on connection" is dropped for a direct connection.
  EXPECT_EQ(std::string(1, '\5'), reg->ReadBinary("CheckTypes"));

  // Loaded again, the interval shows as 24 hours.
  THotmailAccount again;
  TRegistry load(Win32Registry());
  ASSERT_TRUE(load.OpenKey(a.KeyPath(), false));
  again.LoadFromRegistry(load);
  TAccountDlg dlg(again, nullptr, sources);
  asked = 0;
  Run(dlg, [&] {
    EXPECT_TRUE(dlg.rbHours->Checked());
    EXPECT_EQ(24, dlg.tbHours->Position());
    EXPECT_EQ("24 &hours", Caption(*dlg.lblHours));
    Click(*dlg.btnCancel);
  });
}

TEST_F(AccountDlgTest, MapiAndPageReadingAccountsShowTheirPagesOnly) {
  TXMapiAccount mapi;
  mapi.SetID(42);
  mapi.Description = "Exchange";
  mapi.Name = "Ann";
  mapi.Email = "ann@corp.example";
  mapi.Profile = "Gone";
  {
    TAccountDlg dlg(mapi, nullptr, sources);
    const int r = Run(dlg, [&] {
      EXPECT_EQ((std::vector<std::string>{"General", "Settings", "Connection", "Checking", "Events"}),
                Tabs(*dlg.pcAccount));
      EXPECT_EQ(2, dlg.cbMAPIProfile->Count());
      EXPECT_EQ("Outlook", dlg.cbMAPIProfile->Text()) << "a profile not in the list shows the first";
      dlg.pcAccount->SetActivePage(TAccountDlg::tsMAPI);
      Key(*dlg.cbMAPIProfile, VK_DOWN);
      TypeOver(*dlg.edMAPIPassword, "mapipw");
      Then([&] { Click(*dlg.btnOk); });
    });
    ASSERT_EQ(mrOk, r);
  }
  auto reg = Saved(mapi);
  EXPECT_EQ("Work", reg->ReadString("Profile"));
  EXPECT_EQ(ScramblePassword("mapipw"), reg->ReadString("Password"));

  TYahooAccount pages;
  pages.SetID(42);
  TAccountDlg dlg(pages, nullptr, sources);
  asked = 0;
  const int r = Run(dlg, [&] {
    EXPECT_EQ((std::vector<std::string>{"General", "Connection", "Checking", "Events"}), Tabs(*dlg.pcAccount));
    Click(*dlg.btnOk);  // nothing is checked for this kind
  });
  EXPECT_EQ(mrOk, r);
}

// No profile and no phone-book entry can be read at the moment: the lists
// are empty, and OK after a change of the interval keeps the stored
// profile and dial-up entry.
TEST_F(AccountDlgTest, OkWithAnEmptyProfileListAndPhoneBookKeepsTheStoredNames) {
  ScriptRas("");
  sources.MapiProfiles = [](bool) { return TStringList(); };
  TXMapiAccount mapi;
  mapi.SetID(42);
  mapi.Description = "Exchange";
  mapi.Name = "Ann";
  mapi.Email = "ann@corp.example";
  mapi.Profile = "Work";
  mapi.DialUp = true;
  mapi.Connection = "Office";
  mapi.IntervalType = itMinutes;
  mapi.MinutesInterval = 10.0 / (24 * 60);
  TAccountDlg dlg(mapi, nullptr, sources);
  const int r = Run(dlg, [&] {
    EXPECT_EQ(0, dlg.cbMAPIProfile->Count());
    EXPECT_EQ(0, dlg.cbDialUsing->Count());
    dlg.pcAccount->SetActivePage(TAccountDlg::tsChecking);
    Key(*dlg.tbMinutes, VK_RIGHT);
    Then([&] { Click(*dlg.btnOk); });
  });
  ASSERT_EQ(mrOk, r) << ::testing::PrintToString(boxes);
  auto reg = Saved(mapi);
  EXPECT_EQ("Work", reg->ReadString("Profile"));
  EXPECT_EQ("Office", reg->ReadString("Connection"));
}

// The profiles are read under the key of the platform the program runs on.
TEST_F(AccountDlgTest, TheProfilesComeFromThePlatformsKey) {
  TRegistry reg(profiles, TRootKey::CurrentUser);
  reg.OpenKey("\\Software\\Microsoft\\Windows Messaging Subsystem\\Profiles\\Old", true);
  struct Case {
    int Platform, Major, Minor;
    std::vector<std::string> Shown;
  } cases[] = {{2, 6, 1, {"Outlook", "Work"}}, {1, 4, 10, {"Old"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Platform);
    SetOSVersion(c.Platform, c.Major, c.Minor);
    TXMapiAccount mapi;
    mapi.SetID(42);
    mapi.Profile = "Old";
    TAccountDlg dlg(mapi, nullptr, sources);
    std::vector<std::string> shown;
    for (int i = 0; i < dlg.cbMAPIProfile->Count(); ++i) shown.push_back(dlg.cbMAPIProfile->Item(i));
    EXPECT_EQ(c.Shown, shown);
  }
}

TEST_F(AccountDlgTest, DamagedAccountKeysOpenWithClampedValues) {
  {
    TRegistry reg(Win32Registry());
    ASSERT_TRUE(reg.OpenKey(std::string(AccountsKey) + "\\0000000042", true));
    reg.WriteInteger("ID", 42);
    reg.WriteInteger("Type", atPOP3);
    reg.WriteInteger("IntervalType", 9);
    reg.WriteString("Time", "noon");
    reg.WriteInteger("POP3Port", 99999);
    reg.WriteInteger("SMTPPort", -7);
    reg.WriteString("Timeout", "long");
    reg.WriteInteger("CheckTypes", 12345);
    reg.WriteString("Description", std::string(300, 'd'));
  }
  TPOP3Account a;
  TRegistry load(Win32Registry());
  ASSERT_TRUE(load.OpenKey(std::string(AccountsKey) + "\\0000000042", false));
  a.LoadFromRegistry(load);
  a.Timeout = 7;  // a value the bar cannot show
  TAccountDlg dlg(a, nullptr, sources);
  Run(dlg, [&] {
    EXPECT_TRUE(dlg.rbManual->Checked());
    EXPECT_EQ("65535", dlg.edPOP3Port->Text());
    EXPECT_EQ("0", dlg.edSMTPPort->Text());
    EXPECT_EQ(TimeoutLow, dlg.tbTimeouts->Position());
    Click(*dlg.btnCancel);
  });
  EXPECT_EQ(99999, a.POP3Port) << "Cancel writes nothing back";
}

}  // namespace
}  // namespace sievra::test
