// The real Sievra.exe with a page-reading web-mail account of the registry
// against the scripted service of tests/servers/webmail_scripted.py, which
// WinInet reaches as the proxy named by http_proxy (inherited by the
// program). The provider's host names come from the program's key: the
// service answers only its own names, the program's defaults are others.
// A check through the configured names leaves exactly the ham; a service
// that trickles leaves the window answering, and Stop ends the check.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "access/AccountList.h"
#include "access/WebMailAccount.h"
#include "core/Filters.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "rtl/Registry.h"
#include "rtl/RegistryWin32.h"
#include "rtl/SysUtils.h"
#include "tests/access/CorpusChecks.h"
#include "tests/access/MailServers.h"
#include "tests/app/Driver.h"
#include "tests/standins/TrayHost.h"
#include "tests/support/CorpusMail.h"
#include "tests/support/TestSupport.h"

using namespace sievra;
using namespace sievra::test;

namespace {

// The names the scripted service answers to (its defaults).
const std::vector<std::pair<const char*, const char*>> kServiceHosts = {
    {"PagesLoginHost", "login.pages.test"},
    {"PagesPortalHost", "portal.pages.test"},
    {"PagesStartPage", "http://start.pages.test"},
    {"PagesAddressBookHost", "ab.pages.test"},
    {"PagesExchanger", "mx.pages.test"},
};

class WebMailDriver : public ::testing::Test {
protected:
  WebMailDriver() {
    web.Start();
    smtp.Start();
    web.SetScenario("{}");
    const std::string proxy = "http://127.0.0.1:" + std::to_string(web.Port());
    for (const char* name : {"HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY", "all_proxy"})
      SetEnvironmentVariableA(name, nullptr);
    SetEnvironmentVariableA("http_proxy", proxy.c_str());
    SaveSettings();
    SetProgramFolder(app.Folder());
    TFilterList filters;
    filters.FileName = app.File("Filters.dat");
    SenderFilteredCorpus(filters, 2, 3, ham, spam);
    filters.Save();
    std::vector<std::pair<std::string, std::string>> box;
    for (size_t i = 0; i < std::max(ham.size(), spam.size()); ++i) {
      if (i < spam.size()) box.push_back({"spam" + std::to_string(i), WithCrLf(spam[i])});
      if (i < ham.size()) box.push_back({"ham" + std::to_string(i), WithCrLf(ham[i])});
    }
    for (const auto& [uid, text] : box) all.insert(uid);
    for (size_t i = 0; i < ham.size(); ++i) hamUids.insert("ham" + std::to_string(i));
    EXPECT_TRUE(WriteFileAtomic(web.Process().WorkPath("mailbox.json"), JMessages(box)));
  }
  ~WebMailDriver() override {
    TRegistry reg(Win32Registry());
    reg.DeleteKey(WebMailHostsKey);
  }

  // Every message judged, by its header alone.
  void SaveSettings() {
    SaveLoggingSettings(app.Folder(), [](TSettings& s) {
      s.Skip = false;
      s.ActiveFilters = 254 & ~(1 << ftText);
    });
  }
  static void ConfigureHosts() {
    TRegistry reg(Win32Registry());
    ASSERT_TRUE(reg.OpenKey(WebMailHostsKey, true));
    for (const auto& [name, value] : kServiceHosts) reg.WriteString(name, value);
    reg.CloseKey();
  }
  // The page-reading account as the account dialog leaves it.
  void AddPagesAccount(uint8_t CheckTypes) {
    SetAccountsRegistry(&Win32Registry());
    TFilterList filters;
    TAccountList list;
    list.Initialize(&filters);
    auto a = std::make_unique<TYahooAccount>();
    a->Description = "Pages";
    a->Name = "Me";
    a->Email = "me@home.example";
    a->HttpUserName = "me";
    a->Password = ScramblePassword("pw");
    a->CheckTypes = CheckTypes;
    a->IntervalType = itManual;
    a->UseSMTP = true;
    a->SMTPInfo.Server = "127.0.0.1";
    a->SMTPInfo.Port = smtp.Port();
    list.AddAccount(std::move(a));
  }
  // The uids the service still holds.
  std::set<std::string> Left() {
    std::string json;
    ReadFileBytes(web.Process().WorkPath("mailbox.json"), json);
    std::set<std::string> r;
    for (const std::string& key : {std::string("\"uid\": \""), std::string("\"uid\":\"")})
      for (size_t at = json.find(key); at != std::string::npos; at = json.find(key, at + 1)) {
        const size_t start = at + key.size();
        r.insert(json.substr(start, json.find('"', start) - start));
      }
    return r;
  }
  bool ServerLogged(const std::string& Text, int Ms) {
    return PumpUntil([&] { return web.Process().Log().find(Text) != std::string::npos; }, Ms);
  }

  TTrayHost tray;
  TSievra app;
  TScriptedMailServer web{"webmail_scripted.py"};
  TScriptedMailServer smtp{"smtp_scripted.py"};
  std::vector<std::string> ham, spam;
  std::set<std::string> all, hamUids;
};

// "/ONCE" with the account checked at start-up: with the host names stored
// under the program's key the check reaches the service and kills exactly
// the spam; without them the placeholder names are asked, the service
// knows none of them, and nothing is deleted.
TEST_F(WebMailDriver, APageReadingAccountChecksThroughTheConfiguredHostNames) {
  for (bool configured : {false, true}) {
    SCOPED_TRACE(configured ? "configured" : "defaults");
    if (configured) ConfigureHosts();
    web.SetScenario("{}");  // a log of this pass alone
    RemoveFile(app.File("Sievra.log"));
    AddPagesAccount(1 << 0);
    const DWORD pid = app.Start("/ONCE");
    DWORD code = 99;
    ASSERT_TRUE(app.WaitForExit(pid, 60000, &code)) << app.Log();
    EXPECT_EQ(code, 0u);
    const std::string log = web.Process().Log();
    if (!configured) {
      EXPECT_EQ(Left(), all);
      EXPECT_NE(log.find("PROPFIND http://" + WebMailHosts().PagesLoginHost + "/config/login?.done=" +
                         WebMailHosts().PagesStartPage + "/%FF&login=me&passwd="),
                std::string::npos)
          << log;
      EXPECT_EQ(log.find("pages.test"), std::string::npos) << log;
    } else {
      EXPECT_EQ(Left(), hamUids) << app.Log() << log;
      EXPECT_NE(log.find("PROPFIND http://login.pages.test/config/login?.done=http://start.pages.test/%FF&login=me"),
                std::string::npos)
          << log;
      EXPECT_NE(log.find("GET http://mail7.pages.test/ym/ShowLetter?bodyPart=HEADER"), std::string::npos) << log;
      EXPECT_EQ(log.find(WebMailHosts().PagesLoginHost), std::string::npos) << "a default name was asked";
    }
    RemoveProgramKey();
    SaveSettings();
  }
}

// A listing that comes a byte at a time: while the check waits for it the
// program answers at once, and Stop in the progress window ends the check
// (the service sees the connection closed); nothing is deleted.
TEST_F(WebMailDriver, WhileTheServiceTricklesTheWindowAnswersAndStopEndsTheCheck) {
  ConfigureHosts();
  AddPagesAccount(0);  // by hand only
  web.WriteScenario(R"({"trickle": 0.3, "trickle_paths": ["/ym/ShowFolder"]})");
  const DWORD pid = app.StartRunning();
  HWND w = app.Window(pid);
  ASSERT_TRUE(w);
  ASSERT_TRUE(app.PickTrayMenu(pid, 'O'));
  HWND main = app.WaitForMainWindow(pid, 10000);
  ASSERT_TRUE(main);
  ASSERT_TRUE(app.PickTrayMenu(pid, 'l'));  // Check All
  ASSERT_TRUE(ServerLogged("TRICKLE /ym/ShowFolder", 30000)) << app.Log() << web.Process().Log();
  Pump(1000);  // well inside the listing's minute
  for (HWND target : {w, main}) {
    DWORD_PTR r = 0;
    const DWORD before = GetTickCount();
    EXPECT_TRUE(SendMessageTimeoutA(target, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 3000, &r));
    EXPECT_LT(GetTickCount() - before, 1500u);
  }
  HWND progress = nullptr;
  ASSERT_TRUE(PumpUntil([&] { return (progress = ShownWindow(pid, "Checking e-mail")) != nullptr; }, 5000));
  HWND stop = ChildWindow(progress, "Button", "&Stop");
  ASSERT_TRUE(stop);
  const DWORD asked = GetTickCount();
  PostMessageA(stop, BM_CLICK, 0, 0);
  EXPECT_TRUE(ServerLogged("TRICKLE CLOSED /ym/ShowFolder", 10000)) << web.Process().Log();
  EXPECT_TRUE(PumpUntil([&] { return TSievra::ChildWithText(progress, "Aborted.") != nullptr; }, 10000));
  EXPECT_LT(GetTickCount() - asked, 10000u) << "the trickle was waited out";
  EXPECT_EQ(Left(), all);
  EXPECT_TRUE(app.Running(pid));
  web.WriteScenario("{}");
  PostMessageA(main, WM_CLOSE, 0, 0);
  PumpUntil([&] { return !app.MainWindow(pid); }, 5000);
}

}  // namespace

namespace {

struct TShownButton {
  HWND found = nullptr;
};
BOOL CALLBACK MatchShownAdd(HWND h, LPARAM lp) {
  char t[64] = {};
  GetWindowTextA(h, t, sizeof t);
  if (lstrcmpA(t, "Add") != 0 || !IsWindowVisible(h)) return TRUE;
  reinterpret_cast<TShownButton*>(lp)->found = h;
  return FALSE;
}

std::vector<std::string> FriendsOf(const std::string& File) {
  TFilterList l;
  l.FileName = File;
  l.LoadFromFile();
  std::vector<std::string> r;
  for (const TFilter* f : l.TypeList(ftFriend)) r.push_back(f->Pattern1 + "@" + f->Pattern2);
  return r;
}

}  // namespace

// Add on the Accounts page: the new-account wizard makes an HTTPMail
// account for an address of the provider and, as it offers by default, the
// service's online address book joins the Friends list, but for the
// account's own address; the page tells how many addresses were added.
TEST_F(WebMailDriver, AnAddedWebMailAccountImportsItsContactsIntoTheFriendsList) {
  web.WriteScenario(R"({"hosts": {"service": "services.httpmail-provider.example"},
                        "user": "ann@httpmail-provider.example", "password": "pw",
                        "contacts": ["dee@mates.org", "eve@club.net", "ann@httpmail-provider.example"]})");
  TSeedAccount idle;
  idle.Active = false;
  AddPOP3Account(app.Folder(), idle);
  const DWORD pid = app.StartRunning("/OPEN");
  HWND main = app.WaitForMainWindow(pid, 10000);
  ASSERT_TRUE(main) << app.Log();
  PostMessageA(main, WM_SYSKEYDOWN, 'A', 1 << 29);
  ASSERT_TRUE(PumpUntil([&] { return TSievra::ShownChildWithText(main, "    Accounts") != nullptr; }, 5000));
  TShownButton add;  // the Accounts page's (the hidden pages have theirs)
  EnumChildWindows(main, &MatchShownAdd, reinterpret_cast<LPARAM>(&add));
  ASSERT_TRUE(add.found);
  PostMessageA(add.found, BM_CLICK, 0, 0);
  HWND wizard = app.WaitForForm(pid, "TNewAccountDlg", 10000);
  ASSERT_TRUE(wizard);
  std::vector<std::string> seen;
  // Up to Finish; the import's report comes after it.
  ASSERT_TRUE(WalkAccountWizard(wizard,
                                {{"description", {{"Web"}, {}}},
                                 {"name", {{"Ann", "ann@httpmail-provider.example"}, {}}},
                                 {"user", {{"ann@httpmail-provider.example", "pw"}, {}}}},
                                &seen, [&] { return app.Box(pid) != nullptr; }));
  const bool offered = std::find(seen.begin(), seen.end(), "contacts") != seen.end();
  EXPECT_TRUE(offered) << "the wizard offers the import";
  HWND box = app.WaitForBox(pid, 20000);
  ASSERT_TRUE(box) << app.Log() << web.Process().Log();
  EXPECT_NE(TSievra::BoxText(box).find("Sievra has added 2 new e-mail addresses to your Friends list."),
            std::string::npos)
      << TSievra::BoxText(box);
  TSievra::CloseBox(box);
  EXPECT_TRUE(ServerLogged("PROPFIND http://mbox.test/contacts/", 1000)) << web.Process().Log();
  PostMessageA(main, WM_CLOSE, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return !app.MainWindow(pid); }, 10000));
  const std::vector<std::string> friends = FriendsOf(app.File("Filters.dat"));
  EXPECT_NE(std::find(friends.begin(), friends.end(), "dee@mates.org"), friends.end());
  EXPECT_NE(std::find(friends.begin(), friends.end(), "eve@club.net"), friends.end());
  EXPECT_EQ(std::find(friends.begin(), friends.end(), "ann@httpmail-provider.example"), friends.end())
      << "the account's own address is no friend";
}
