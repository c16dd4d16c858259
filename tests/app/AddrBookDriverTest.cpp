// The getting-started wizard of the real Sievra.exe driven from outside
// under Wine: the first start without an account shows it, the mail program
// the prefix names as the default suggests its kind of book, a Pegasus
// mailbox of two books is listed, the one chosen imported into
// "Filters.dat", the program stored as EmailClient, and the main window
// follows.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/Filters.h"
#include "rtl/SysUtils.h"
#include "tests/app/Driver.h"
#include "tests/standins/TrayHost.h"

using namespace sievra;
using namespace sievra::test;

namespace {

const char kProgram[] = "C:\\PMAIL\\winpm-32.exe";

void WriteDefault(HKEY Root, const std::string& Path, const std::string& Text) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyExA(Root, Path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(Text.c_str()),
                 static_cast<DWORD>(Text.size() + 1));
  RegCloseKey(key);
}

std::string Pmr(const std::vector<std::string>& Addresses) {
  std::string data(128, 'H');
  for (const std::string& a : Addresses) {
    std::string rec(458, '\0');
    rec.replace(342, a.size(), a);
    data += rec;
  }
  return data;
}

// The wizard's child showing Text, when it is shown (on the page shown).
constexpr auto Shown = &TSievra::ShownChildWithText;

// Clicks the wizard's shown, enabled control captioned Text, waiting for it
// a while (on a loaded machine a page comes a moment after the click that
// asked for it); false when none comes. A hidden page's control of the
// same caption is never clicked.
bool Press(HWND Wizard, const std::string& Text) {
  HWND h = nullptr;
  PumpUntil([&] { return (h = ShownChild(Wizard, Text)) != nullptr && IsWindowEnabled(h); }, 10000);
  if (!h || !IsWindowEnabled(h)) {
    fprintf(stderr, "no shown control \"%s\" in the wizard: %s\n", Text.c_str(), TSievra::BoxText(Wizard).c_str());
    SaveShot(Wizard, "addrbook-wizard-stuck");
    return false;
  }
  SendMessageA(h, BM_CLICK, 0, 0);
  return true;
}

BOOL CALLBACK FindListBox(HWND h, LPARAM lp) {
  char cls[32] = {};
  GetClassNameA(h, cls, sizeof cls);
  if (lstrcmpiA(cls, "ListBox") == 0 && IsWindowVisible(h)) {
    *reinterpret_cast<HWND*>(lp) = h;
    return FALSE;
  }
  return TRUE;
}

TEST(AddrBookDriver, TheFirstStartImportsTheChosenPegasusBookThenOpensTheMainWindow) {
  TTrayHost tray;
  TSievra app;
  SaveLoggingSettings(app.Folder());
  WriteDefault(HKEY_LOCAL_MACHINE, "Software\\Clients\\Mail", "Pegasus Test");
  WriteDefault(HKEY_LOCAL_MACHINE, "Software\\Clients\\Mail\\Pegasus Test\\shell\\open\\command", kProgram);
  const std::string mailbox = app.Folder() + "PMAIL";
  ASSERT_TRUE(ForceDirectories(mailbox + "\\Home"));
  ASSERT_TRUE(ForceDirectories(mailbox + "\\Office"));
  // Real top-level domains: the program checks them against its table.
  ASSERT_TRUE(WriteFileBytes(mailbox + "\\Home\\ADDRBOOK.PMR", Pmr({"mum@home.net", "dad@home.net"})));
  ASSERT_TRUE(WriteFileBytes(mailbox + "\\Office\\ADDRBOOK.PMR", Pmr({"boss@work.com"})));
  WriteDefault(HKEY_CURRENT_USER, "Software\\Pegasus Mail\\Mailbox", mailbox + "\\");

  const DWORD pid = app.Start();
  HWND wizard = app.WaitForForm(pid, "TEmailAddrBookDlg", 20000);
  ASSERT_TRUE(wizard) << app.Log();
  char caption[64] = {};
  GetWindowTextA(wizard, caption, sizeof caption);
  EXPECT_STREQ(caption, "Getting Started Wizard");
  EXPECT_FALSE(app.MainWindow(pid)) << "the main window waits for the wizard";

  ASSERT_TRUE(Press(wizard, "&Next >"));
  EXPECT_TRUE(Shown(wizard, "It appears that your e-mail program is Pegasus Test. Is this correct?"));
  ASSERT_TRUE(Press(wizard, "&Next >"));
  ASSERT_TRUE(Shown(wizard, "&Yes, I want to import my address book now."));
  ASSERT_TRUE(Press(wizard, "&Next >"));
  HWND pegasus = Shown(wizard, "&Pegasus Mail");
  ASSERT_TRUE(pegasus);
  EXPECT_EQ(SendMessageA(pegasus, BM_GETCHECK, 0, 0), BST_CHECKED) << "the default program's kind";
  ASSERT_TRUE(Press(wizard, "&Next >"));
  HWND list = nullptr;
  EnumChildWindows(wizard, &FindListBox, reinterpret_cast<LPARAM>(&list));
  ASSERT_TRUE(list) << "the book list";
  ASSERT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 2);
  // The second book (another process's list texts cannot be read here):
  // the result tells which one it was, and only it is imported.
  SendMessageA(list, LB_SETCURSEL, 1, 0);
  ASSERT_TRUE(Press(wizard, "&Next >"));
  const std::string one = "Sievra has added 1 new e-mail addresses to your Friends list.";
  const std::string two = "Sievra has added 2 new e-mail addresses to your Friends list.";
  ASSERT_TRUE(PumpUntil([&] { return Shown(wizard, one) || Shown(wizard, two); }, 10000))
      << TSievra::BoxText(wizard);
  const std::vector<std::string> expected =
      Shown(wizard, one) ? std::vector<std::string>{"boss@work.com"}
                         : std::vector<std::string>{"dad@home.net", "mum@home.net"};
  ASSERT_TRUE(Press(wizard, "&Next >"));
  ASSERT_TRUE(Press(wizard, "N&o, I will do this later."));
  EXPECT_EQ(SendMessageA(ShownChild(wizard, "N&o, I will do this later."), BM_GETCHECK, 0, 0), BST_CHECKED);
  ASSERT_TRUE(Press(wizard, "&Next >"));
  // No account asked for: the main window follows, not the account wizard.
  EXPECT_TRUE(app.WaitForMainWindow(pid, 30000))
      << app.Log() << (app.WaitForForm(pid, "TNewAccountDlg", 0) ? "\nthe new-account wizard opened" : "");
  EXPECT_TRUE(app.WaitForLog("[Init: Done]", 10000));

  TFilterList filters;
  filters.FileName = app.File("Filters.dat");
  filters.LoadFromFile();
  std::vector<std::string> friends;
  for (const TFilter* f : filters.TypeList(ftFriend)) friends.push_back(f->Pattern1 + "@" + f->Pattern2);
  std::sort(friends.begin(), friends.end());
  EXPECT_EQ(friends, expected);
  std::string client;
  ASSERT_TRUE(ReadSettingsValue("EmailClient", client));
  EXPECT_NE(client.find(kProgram), std::string::npos) << client;
  app.Kill(pid);
}

}  // namespace
