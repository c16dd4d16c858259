// The real Sievra.exe driven from outside under Wine: the Friends, Filters
// and Accounts pages of the main window by their keys (Ctrl through
// SendInput) and buttons, with the friend editor, Find, the account dialog,
// the new-account wizard and the address-book wizard they open, judged by
// "Filters.dat", "Friends.dat", "Countries.dat" and the account keys of the
// registry.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <shlwapi.h>

#include <algorithm>
#include <string>
#include <vector>

#include "access/Account.h"
#include "core/Countries.h"
#include "core/Filters.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "core/SvcString.h"
#include "rtl/SysUtils.h"
#include "tests/app/Driver.h"
#include "tests/support/TestSupport.h"

using namespace sievra;
using namespace sievra::test;

namespace {

std::vector<std::string> FriendsIn(const std::string& File) {
  TFilterList l;
  l.FileName = File;
  l.LoadFromFile();
  std::vector<std::string> r;
  for (const TFilter* f : l.TypeList(ftFriend)) r.push_back(f->Pattern1 + "@" + f->Pattern2);
  return r;
}

size_t SendersIn(const std::string& File) {
  TFilterList l;
  l.FileName = File;
  l.LoadFromFile();
  return l.TypeList(ftSender).size();
}

std::vector<std::string> SenderDomainsIn(const std::string& File) {
  TFilterList l;
  l.FileName = File;
  l.LoadFromFile();
  std::vector<std::string> r;
  for (const TFilter* f : l.TypeList(ftSender)) r.push_back(f->Pattern2);
  std::sort(r.begin(), r.end());
  return r;
}

// The blocked marks of a country table, in its order.
// Adds the user's sender filters "equals Domain" to the filter file File.
void AddSenderFilters(const std::string& File, std::initializer_list<const char*> Domains) {
  TFilterList l;
  l.FileName = File;
  l.LoadFromFile();
  for (const char* d : Domains) {
    auto s = std::make_unique<TSenderFilter>();
    s->Condition2 = fcEquals;
    s->SetPattern2(d);
    s->Origin = foUser;
    l.Add(std::move(s));
  }
  l.Save();
}

std::vector<bool> MarksIn(const std::string& File) {
  TLandInfo c;
  try {
    c.LoadFromFile(File);
  } catch (const std::exception&) {
    return {};
  }
  return c.Blocked;
}

// The names of the account keys and one value of each as text ("(none)"
// when missing; numbers in decimal).
std::vector<std::string> AccountKeys() {
  std::vector<std::string> r;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, std::string(AccountsKey).substr(1).c_str(), 0, KEY_READ, &key) !=
      ERROR_SUCCESS)
    return r;
  char name[256];
  for (DWORD i = 0;; ++i) {
    DWORD n = sizeof name;
    if (RegEnumKeyExA(key, i, name, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    r.push_back(name);
  }
  RegCloseKey(key);
  std::sort(r.begin(), r.end());
  return r;
}

int ItemCount(HWND List) { return static_cast<int>(SendMessageA(List, LVM_GETITEMCOUNT, 0, 0)); }

HWND ShownWindowTitled(DWORD Pid, const char* Title) {
  HWND h = FindWindowA(nullptr, Title);
  DWORD p = 0;
  if (h) GetWindowThreadProcessId(h, &p);
  return h && p == Pid && IsWindowVisible(h) ? h : nullptr;
}

struct TFindClass {
  const char* cls;
  HWND found = nullptr;
};

BOOL CALLBACK FindClassProc(HWND h, LPARAM lp) {
  auto* f = reinterpret_cast<TFindClass*>(lp);
  char c[64] = {};
  GetClassNameA(h, c, sizeof c);
  if (lstrcmpiA(c, f->cls) == 0 && IsWindowVisible(h)) {
    f->found = h;
    return FALSE;
  }
  return TRUE;
}

// The first shown child of a window class.
HWND ChildOfClass(HWND Parent, const char* Class) {
  TFindClass f{Class};
  EnumChildWindows(Parent, FindClassProc, reinterpret_cast<LPARAM>(&f));
  return f.found;
}

// A key with the modifier held, as the keyboard sends them (the window
// reads Ctrl from the key state).
void SendChord(WORD Modifier, WORD Key) {
  INPUT in[4] = {};
  for (INPUT& i : in) i.type = INPUT_KEYBOARD;
  in[0].ki.wVk = Modifier;
  in[1].ki.wVk = Key;
  in[2].ki.wVk = Key;
  in[2].ki.dwFlags = KEYEVENTF_KEYUP;
  in[3].ki.wVk = Modifier;
  in[3].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(4, in, sizeof(INPUT));
}

void PostKey(HWND To, WORD Key) {
  PostMessageA(To, WM_KEYDOWN, Key, 1);
  PostMessageA(To, WM_KEYUP, Key, 0xC0000001);
}

void Type(HWND To, const std::string& Text) {
  for (char c : Text) PostMessageA(To, WM_CHAR, static_cast<unsigned char>(c), 1);
}

// Moves the mouse onto the middle of a window, as the user's hand does.
void HoverOver(HWND Window) {
  RECT r{};
  GetWindowRect(Window, &r);
  const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
  INPUT in[2]{};
  for (int i = 0; i < 2; ++i) {
    in[i].type = INPUT_MOUSE;
    in[i].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    // One pixel beside first: a move to where the mouse already is is none.
    in[i].mi.dx = MulDiv(x + 1 - i, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
    in[i].mi.dy = MulDiv(y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
  }
  SendInput(2, in, sizeof in[0]);
}

// Parks the mouse in the screen's corner, away from every control.
void ParkMouse() {
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  SendInput(1, &in, sizeof in);
}

class ManagePages : public ::testing::Test {
protected:
  ManagePages() {
    SaveLoggingSettings(app.Folder());
    TSeedAccount idle;
    idle.Active = false;
    AddPOP3Account(app.Folder(), idle);
    SetProgramFolder(app.Folder());
    TFilterList l;
    l.FileName = app.File("Filters.dat");
    auto s = std::make_unique<TSenderFilter>();
    s->Condition2 = fcEquals;
    s->SetPattern2("spam.example");
    s->Origin = foUser;
    l.Add(std::move(s));
    for (const char* a : {"ann@x.example", "bob@x.example", "cy@x.example"}) {
      auto f = std::make_unique<TFriendFilter>();
      f->SetPattern1(AddressUserPart(a));
      f->SetPattern2(AddressDomainPart(a));
      f->Origin = foUser;
      l.Add(std::move(f));
    }
    l.Save();
  }

  // Opens the main window (a second copy's request once the first runs)
  // and shows the Friends page by Alt+R.
  HWND OpenFriends(DWORD Pid) { return OpenPage(Pid, 'R', "    Friends"); }
  // The page of an Alt key, told by its caption.
  HWND OpenPage(DWORD Pid, char Key, const char* Caption) {
    HWND main = app.WaitForMainWindow(Pid, 10000);
    if (!main) return nullptr;
    PostMessageA(main, WM_SYSKEYDOWN, static_cast<WPARAM>(Key), 1 << 29);
    auto shown = [&] {
      HWND c = TSievra::ChildWithText(main, Caption);
      return c && IsWindowVisible(c);
    };
    return PumpUntil(shown, 5000) ? main : nullptr;
  }
  // A box of the program whose text holds Text, answered by the button
  // captioned Button; false when none came or the text differs.
  ::testing::AssertionResult Answer(DWORD Pid, const std::string& Text, const char* Button) {
    HWND box = app.WaitForBox(Pid, 10000);
    if (!box) return ::testing::AssertionFailure() << "no box for " << Text;
    const std::string shown = TSievra::BoxText(box);
    if (shown.find(Text) == std::string::npos) {
      TSievra::CloseBox(box);
      return ::testing::AssertionFailure() << shown;
    }
    if (HWND b = TSievra::ChildWithText(box, Button)) PostMessageA(b, BM_CLICK, 0, 0);
    else TSievra::CloseBox(box);
    if (!PumpUntil([&] { return !IsWindow(box) || !IsWindowVisible(box); }, 5000))
      return ::testing::AssertionFailure() << "the box stayed";
    return ::testing::AssertionSuccess();
  }
  // Closes the main window and waits until it is saved and gone.
  bool CloseMain(DWORD Pid, HWND Main) {
    PostMessageA(Main, WM_CLOSE, 0, 0);
    return PumpUntil([&] { return !app.MainWindow(Pid); }, 10000);
  }

  TSievra app;
};

TEST_F(ManagePages, FriendsAreAddedByInsertAndRemovedByCtrlAAndDelete) {
  const DWORD pid = app.StartRunning("/OPEN");
  HWND main = OpenFriends(pid);
  ASSERT_TRUE(main) << app.Log();
  HWND list = ChildOfClass(main, "SysListView32");
  ASSERT_TRUE(list);

  // Insert opens the friend editor; a refused address keeps it open.
  PostKey(list, VK_INSERT);
  HWND dlg = nullptr;
  ASSERT_TRUE(PumpUntil([&] { return (dlg = ShownWindowTitled(pid, "Friend Properties")) != nullptr; }, 5000));
  HWND edit = ChildOfClass(dlg, "Edit");
  ASSERT_TRUE(edit);
  Type(edit, "no-at-sign");
  PostKey(edit, VK_RETURN);
  HWND box = app.WaitForBox(pid, 5000);
  ASSERT_TRUE(box);
  EXPECT_NE(TSievra::BoxText(box).find("This is not a valid e-mail address."), std::string::npos);
  TSievra::CloseBox(box);
  ASSERT_TRUE(PumpUntil([&] { return !app.Box(pid); }, 5000));
  EXPECT_TRUE(IsWindowVisible(dlg)) << "the editor stays open";
  SendMessageA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
  Type(edit, "pal@club.example");
  PostKey(edit, VK_RETURN);
  ASSERT_TRUE(PumpUntil([&] { return !ShownWindowTitled(pid, "Friend Properties"); }, 5000));
  Pump(300);
  // Saved when the window closes.
  PostMessageA(main, WM_CLOSE, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return !app.MainWindow(pid); }, 10000));
  const std::vector<std::string> added = FriendsIn(app.File("Filters.dat"));
  EXPECT_EQ(added.size(), 4u);
  EXPECT_NE(std::find(added.begin(), added.end(), "pal@club.example"), added.end());

  // Opened again: Ctrl+A selects every friend, Delete asks, Yes removes
  // them and writes the file at once.
  app.Start("/OPEN");
  main = OpenFriends(pid);
  ASSERT_TRUE(main);
  list = ChildOfClass(main, "SysListView32");
  SetForegroundWindow(main);
  SetFocus(list);
  Pump(200);
  SendChord(VK_CONTROL, 'A');
  Pump(300);
  PostKey(list, VK_DELETE);
  box = app.WaitForBox(pid, 5000);
  ASSERT_TRUE(box);
  EXPECT_NE(TSievra::BoxText(box).find("Are you sure that you want to delete these filters?"), std::string::npos)
      << TSievra::BoxText(box);
  HWND yes = TSievra::ChildWithText(box, "&Yes");
  ASSERT_TRUE(yes);
  PostMessageA(yes, BM_CLICK, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return FriendsIn(app.File("Filters.dat")).empty(); }, 10000));
  EXPECT_EQ(SendersIn(app.File("Filters.dat")), 1u);
  PostMessageA(main, WM_CLOSE, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return !app.MainWindow(pid); }, 10000));
}

TEST_F(ManagePages, ImportAddressesRunsTheWizardOverTheSavedFriendsList) {
  // "Friends.dat" in the program folder: one new friend twice, in two letter
  // cases, and a sender filter, which is no friend. Real top-level domains:
  // the program checks them against its table.
  TFilterList saved;
  saved.AutoSave = false;
  for (const char* a : {"dee@mates.org", "DEE@Mates.org"}) {
    auto f = std::make_unique<TFriendFilter>();
    f->SetPattern1(AddressUserPart(a));
    f->SetPattern2(AddressDomainPart(a));
    saved.Add(std::move(f));
  }
  auto s = std::make_unique<TSenderFilter>();
  s->Condition2 = fcEquals;
  s->SetPattern2("other.example");
  saved.Add(std::move(s));
  ASSERT_TRUE(WriteFileBytes(app.File("Friends.dat"), saved.SaveToString(0xff)));

  const DWORD pid = app.StartRunning("/OPEN");
  HWND main = OpenFriends(pid);
  ASSERT_TRUE(main) << app.Log();
  HWND list = ChildOfClass(main, "SysListView32");
  ASSERT_TRUE(list);
  EXPECT_EQ(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0), 3);
  HWND import = TSievra::ChildWithText(main, "Import addresses");
  ASSERT_TRUE(import);
  PostMessageA(import, BM_CLICK, 0, 0);
  HWND wizard = app.WaitForForm(pid, "TEmailAddrBookDlg", 10000);
  ASSERT_TRUE(wizard) << app.Log();
  char caption[64] = {};
  GetWindowTextA(wizard, caption, sizeof caption);
  EXPECT_STREQ(caption, "Address Book Wizard");
  EXPECT_FALSE(IsWindowEnabled(main)) << "the wizard is modal";

  HWND kind = TSievra::ChildWithText(wizard, "Saved &Friends list");
  ASSERT_TRUE(kind && IsWindowVisible(kind));
  SendMessageA(kind, BM_CLICK, 0, 0);
  HWND next = TSievra::ChildWithText(wizard, "&Next >");
  ASSERT_TRUE(next);
  PostMessageA(next, BM_CLICK, 0, 0);
  const std::string result = "Sievra has added 1 new e-mail addresses to your Friends list.";
  ASSERT_TRUE(PumpUntil([&] { return TSievra::ShownChildWithText(wizard, result) != nullptr; }, 10000))
      << TSievra::BoxText(wizard);
  // The merge saved the list at once.
  std::vector<std::string> friends = FriendsIn(app.File("Filters.dat"));
  std::sort(friends.begin(), friends.end());
  EXPECT_EQ(friends, (std::vector<std::string>{"ann@x.example", "bob@x.example", "cy@x.example", "dee@mates.org"}));
  EXPECT_EQ(SendersIn(app.File("Filters.dat")), 1u);

  HWND close = TSievra::ChildWithText(wizard, "&Close");
  ASSERT_TRUE(close);
  PostMessageA(close, BM_CLICK, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return !IsWindow(wizard) || !IsWindowVisible(wizard); }, 5000));
  // The page shows the new friend.
  EXPECT_TRUE(PumpUntil([&] { return SendMessageA(list, LVM_GETITEMCOUNT, 0, 0) == 4; }, 5000));
  EXPECT_TRUE(IsWindowEnabled(main));
  EXPECT_TRUE(FileExists(app.File("Friends.dat"))) << "the user's saved list is never deleted";
  PostMessageA(main, WM_CLOSE, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return !app.MainWindow(pid); }, 10000));
}

// Eudora installed (as the registry names the mail programs) with a book in
// its folder, and a stale book left in C:\Eudora: the wizard opened from
// the Friends page imports the installed program's book, not the stale one.
TEST_F(ManagePages, ImportAddressesTakesTheInstalledEudorasBookBeforeAStaleOne) {
  const std::string installed = app.File("Eudora Mail");
  ASSERT_TRUE(ForceDirectories(installed));
  ASSERT_TRUE(WriteFileBytes(installed + "\\EUDORA.INI", "[Settings]\r\n"));
  ASSERT_TRUE(WriteFileBytes(installed + "\\nndbase.txt", "alias fresh fresh@mates.org\r\n"));
  const std::string stale = "C:\\Eudora";
  const bool staleExisted = DirectoryExists(stale);
  ASSERT_FALSE(FileExists(stale + "\\EUDORA.INI"));
  ASSERT_TRUE(ForceDirectories(stale));
  const char kEudoraKey[] = "Software\\Clients\\Mail\\Eudora";
  struct TCleanup {
    std::string stale;
    bool existed;
    const char* key;
    ~TCleanup() {
      RemoveFile(stale + "\\EUDORA.INI");
      RemoveFile(stale + "\\nndbase.txt");
      if (!existed) RemoveEmptyDirectory(stale);
      SHDeleteKeyA(HKEY_LOCAL_MACHINE, key);
    }
  } cleanup{stale, staleExisted, kEudoraKey};
  ASSERT_TRUE(WriteFileBytes(stale + "\\EUDORA.INI", "[Settings]\r\n"));
  ASSERT_TRUE(WriteFileBytes(stale + "\\nndbase.txt", "alias stale stale@oldmates.org\r\n"));
  HKEY key;
  const std::string command = installed + "\\Eudora.exe /m";
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, (std::string(kEudoraKey) + "\\shell\\open\\command").c_str(), 0,
                            nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                 static_cast<DWORD>(command.size() + 1));
  RegCloseKey(key);

  const DWORD pid = app.StartRunning("/OPEN");
  HWND main = OpenFriends(pid);
  ASSERT_TRUE(main) << app.Log();
  HWND import = TSievra::ChildWithText(main, "Import addresses");
  ASSERT_TRUE(import);
  PostMessageA(import, BM_CLICK, 0, 0);
  HWND wizard = app.WaitForForm(pid, "TEmailAddrBookDlg", 10000);
  ASSERT_TRUE(wizard) << app.Log();
  HWND kind = TSievra::ChildWithText(wizard, "Qualcomm &Eudora");
  ASSERT_TRUE(kind && IsWindowVisible(kind));
  SendMessageA(kind, BM_CLICK, 0, 0);
  Pump(300);
  SaveShot(wizard, "addrbook-eudora-kind");
  HWND next = TSievra::ChildWithText(wizard, "&Next >");
  ASSERT_TRUE(next);
  PostMessageA(next, BM_CLICK, 0, 0);
  const std::string result = "Sievra has added 1 new e-mail addresses to your Friends list.";
  ASSERT_TRUE(PumpUntil([&] { return TSievra::ShownChildWithText(wizard, result) != nullptr; }, 10000))
      << TSievra::BoxText(wizard) << (app.Box(pid) ? "\nbox: " + TSievra::BoxText(app.Box(pid)) : "");
  Pump(300);
  SaveShot(wizard, "addrbook-eudora-done");
  std::vector<std::string> friends = FriendsIn(app.File("Filters.dat"));
  std::sort(friends.begin(), friends.end());
  EXPECT_EQ(friends, (std::vector<std::string>{"ann@x.example", "bob@x.example", "cy@x.example", "fresh@mates.org"}));

  HWND close = TSievra::ChildWithText(wizard, "&Close");
  ASSERT_TRUE(close);
  PostMessageA(close, BM_CLICK, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return !IsWindow(wizard) || !IsWindowVisible(wizard); }, 5000));
  ASSERT_TRUE(CloseMain(pid, main));
}

TEST_F(ManagePages, SaveACopyWritesFriendsDatAndAsksBeforeReplacingIt) {
  const DWORD pid = app.StartRunning("/OPEN");
  HWND main = OpenFriends(pid);
  ASSERT_TRUE(main) << app.Log();
  HWND save = TSievra::ChildWithText(main, "Save a copy");
  ASSERT_TRUE(save);
  PostMessageA(save, BM_CLICK, 0, 0);
  ASSERT_TRUE(Answer(pid, "Your Friends list has been saved in the file \"Friends.dat\".", "OK"));
  EXPECT_EQ(FriendsIn(app.File("Friends.dat")),
            (std::vector<std::string>{"ann@x.example", "bob@x.example", "cy@x.example"}));
  EXPECT_EQ(SendersIn(app.File("Friends.dat")), 0u) << "friends only";
  // The copy exists now: No keeps it as it is, Yes replaces it.
  const std::string path = app.File("Friends.dat");
  std::string before;
  ASSERT_TRUE(ReadFileBytes(path, before));
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  ASSERT_TRUE(WriteFileAtomic(path, "damaged"));
  PostMessageA(save, BM_CLICK, 0, 0);
  ASSERT_TRUE(Answer(pid, "Friends.dat\" already exists.", "&No"));
  std::string now;
  ASSERT_TRUE(ReadFileBytes(path, now));
  EXPECT_EQ(now, "damaged");
  PostMessageA(save, BM_CLICK, 0, 0);
  ASSERT_TRUE(Answer(pid, "Friends.dat\" already exists.", "&Yes"));
  ASSERT_TRUE(Answer(pid, "Your Friends list has been saved", "OK"));
  ASSERT_TRUE(ReadFileBytes(path, now));
  EXPECT_EQ(now, before);
  // "Import addresses" opens the address-book wizard; Cancel leaves the
  // Friends list as it was.
  HWND import = TSievra::ChildWithText(main, "Import addresses");
  ASSERT_TRUE(import);
  PostMessageA(import, BM_CLICK, 0, 0);
  HWND wizard = app.WaitForForm(pid, "TEmailAddrBookDlg", 10000);
  ASSERT_TRUE(wizard) << "the address-book wizard";
  HWND cancel = TSievra::ChildWithText(wizard, "Cancel");
  ASSERT_TRUE(cancel);
  PostMessageA(cancel, BM_CLICK, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return !IsWindow(wizard) || !IsWindowVisible(wizard); }, 5000));
  EXPECT_TRUE(CloseMain(pid, main));
  EXPECT_EQ(FriendsIn(app.File("Filters.dat")).size(), 3u);
}

// Properties on several filters at once: the "Multiple filters" dialog,
// whose action goes to every selected filter and into "Filters.dat".
TEST_F(ManagePages, PropertiesOnSeveralFiltersSetsTheActionOfEach) {
  AddSenderFilters(app.File("Filters.dat"), {"junk.example", "promo.example"});
  auto actions = [&] {
    TFilterList l;
    l.FileName = app.File("Filters.dat");
    l.LoadFromFile();
    std::vector<int> r;
    for (const TFilter* f : l.TypeList(ftSender)) r.push_back(f->Action);
    return r;
  };
  ASSERT_EQ(actions(), (std::vector<int>{faKill, faKill, faKill}));
  const DWORD pid = app.StartRunning("/OPEN");
  HWND main = OpenPage(pid, 'F', "    Filters");
  ASSERT_TRUE(main) << app.Log();
  HWND senders = ChildOfClass(main, "SysListView32");
  ASSERT_TRUE(senders);
  ASSERT_EQ(ItemCount(senders), 3);
  SetForegroundWindow(main);
  SetFocus(senders);
  Pump(200);
  SendChord(VK_CONTROL, 'A');
  ASSERT_TRUE(PumpUntil([&] { return SendMessageA(senders, LVM_GETSELECTEDCOUNT, 0, 0) == 3; }, 5000));
  HWND properties = ShownChild(main, "Properties");
  ASSERT_TRUE(properties && IsWindowEnabled(properties));
  PostMessageA(properties, BM_CLICK, 0, 0);
  HWND dlg = nullptr;
  ASSERT_TRUE(PumpUntil([&] { return (dlg = ShownWindowTitled(pid, "Multiple filters")) != nullptr; }, 10000));
  HWND action = ChildOfClass(dlg, "ComboBox");
  ASSERT_TRUE(action);
  EXPECT_EQ(WindowText(action), "Kill");
  PostKey(action, VK_UP);  // "Mark, but do not kill"
  ASSERT_TRUE(PumpUntil([&] { return SendMessageA(action, CB_GETCURSEL, 0, 0) == faMark - 1; }, 5000));
  HWND ok = TSievra::ChildWithText(dlg, "OK");
  ASSERT_TRUE(ok);
  PostMessageA(ok, BM_CLICK, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return !IsWindow(dlg) || !IsWindowVisible(dlg); }, 5000));
  EXPECT_TRUE(PumpUntil([&] { return actions() == std::vector<int>{faMark, faMark, faMark}; }, 10000));
  EXPECT_EQ(SendMessageA(senders, LVM_GETSELECTEDCOUNT, 0, 0), 3) << "the filters stay selected";
  EXPECT_TRUE(CloseMain(pid, main));
  EXPECT_EQ(actions(), (std::vector<int>{faMark, faMark, faMark}));
}

TEST_F(ManagePages, FindSelectsWhatDeleteRemovesAndTheCountryTabKeepsItsMarks) {
  AddSenderFilters(app.File("Filters.dat"), {"junk.example", "promo.example"});
  const std::vector<bool> marks = MarksIn(app.File("Countries.dat"));
  ASSERT_GT(marks.size(), 10u);
  const DWORD pid = app.StartRunning("/OPEN");
  HWND main = OpenPage(pid, 'F', "    Filters");
  ASSERT_TRUE(main) << app.Log();
  HWND senders = ChildOfClass(main, "SysListView32");
  ASSERT_TRUE(senders);
  EXPECT_EQ(ItemCount(senders), 3);

  // "Find filter": the text, a hit, then none after it.
  HWND find = TSievra::ChildWithText(main, "Find filter");
  ASSERT_TRUE(find);
  PostMessageA(find, BM_CLICK, 0, 0);
  HWND dlg = nullptr;
  ASSERT_TRUE(PumpUntil([&] { return (dlg = ShownWindow(pid, " Find filter")) != nullptr; }, 5000));
  HWND text = ChildOfClass(dlg, "Edit");
  HWND next = TSievra::ChildWithText(dlg, "&Find next");
  ASSERT_TRUE(text && next);
  EXPECT_FALSE(IsWindowEnabled(next)) << "nothing to find yet";
  Type(text, "PROMO");
  ASSERT_TRUE(PumpUntil([&] { return IsWindowEnabled(next) != 0; }, 5000));
  PostMessageA(next, BM_CLICK, 0, 0);
  HWND fromTop = TSievra::ChildWithText(dlg, "&Search from top of list");
  ASSERT_TRUE(fromTop);
  ASSERT_TRUE(PumpUntil([&] { return SendMessageA(fromTop, BM_GETCHECK, 0, 0) == BST_UNCHECKED; }, 5000))
      << "a hit unticks searching from the top";
  const int hit = static_cast<int>(SendMessageA(senders, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
  EXPECT_GE(hit, 0);
  EXPECT_EQ(SendMessageA(senders, LVM_GETSELECTEDCOUNT, 0, 0), 1) << "the hit alone is selected";
  PostMessageA(next, BM_CLICK, 0, 0);
  ASSERT_TRUE(Answer(pid, "Could not find 'PROMO'.", "OK"));
  PostKey(text, VK_ESCAPE);
  ASSERT_TRUE(PumpUntil([&] { return !IsWindowVisible(dlg); }, 5000));
  // Delete removes the filter Find selected, after the question.
  EXPECT_EQ(SendMessageA(senders, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), hit);
  PostKey(senders, VK_DELETE);
  ASSERT_TRUE(Answer(pid, "Are you sure that you want to delete this filter?", "&Yes"));
  ASSERT_TRUE(PumpUntil([&] { return ItemCount(senders) == 2; }, 5000));
  // Several deletions are written at once; the window closes.
  ASSERT_TRUE(CloseMain(pid, main));
  EXPECT_EQ(SenderDomainsIn(app.File("Filters.dat")), (std::vector<std::string>{"junk.example", "spam.example"}));

  // The Country tab: the space bar flips the first country's mark, Ctrl+A
  // marks every country; each is written to "Countries.dat" at once.
  app.Start("/OPEN");
  main = OpenPage(pid, 'F', "    Filters");
  ASSERT_TRUE(main);
  HWND tabs = ChildOfClass(main, "SysTabControl32");
  ASSERT_TRUE(tabs);
  for (int i = 0; i < 3; ++i) PostKey(tabs, VK_RIGHT);
  HWND countries = nullptr;
  // The country list is the one shown with a row per country.
  ASSERT_TRUE(PumpUntil([&] {
    countries = ChildOfClass(main, "SysListView32");
    return countries && static_cast<size_t>(ItemCount(countries)) == marks.size();
  }, 5000)) << "the Country tab";
  PostKey(countries, VK_HOME);
  PostKey(countries, VK_SPACE);
  std::vector<bool> flipped = marks;
  flipped[0] = !flipped[0];
  EXPECT_TRUE(PumpUntil([&] { return MarksIn(app.File("Countries.dat")) == flipped; }, 5000));
  // Ctrl+A once the refiltering's wait box is gone and the window takes
  // keys again: on a loaded machine the refiltering outlasts the writing
  // of the mark, and a key sent to the disabled window is lost.
  EXPECT_TRUE(PumpUntil([&] { return IsWindowEnabled(main) != 0; }, 10000)) << "the refiltering did not end";
  SetForegroundWindow(main);
  Pump(200);
  SendChord(VK_CONTROL, 'A');
  EXPECT_TRUE(PumpUntil([&] { return MarksIn(app.File("Countries.dat")) == std::vector<bool>(marks.size(), true); },
                        5000))
      << "Ctrl+A marks every country";
  EXPECT_TRUE(CloseMain(pid, main));
}

TEST_F(ManagePages, AccountsAreEditedAddedAndRemovedFromTheirPage) {
  ASSERT_EQ(AccountKeys().size(), 1u);
  const std::string home = AccountKeys().front();
  const DWORD pid = app.StartRunning("/OPEN");
  HWND main = OpenPage(pid, 'A', "    Accounts");
  ASSERT_TRUE(main) << app.Log();
  HWND list = ChildOfClass(main, "SysListView32");
  ASSERT_TRUE(list);
  EXPECT_EQ(ItemCount(list), 1);

  // The space bar ticks the idle account's Active box: saved at once.
  PostKey(list, VK_SPACE);
  EXPECT_TRUE(PumpUntil([&] { return StoredAccountValue(home, "Active") == "1"; }, 5000)) << StoredAccountValue(home, "Active");

  // Ctrl+Enter: the account dialog on it; OK stores the new description.
  SetForegroundWindow(main);
  Pump(200);
  SendChord(VK_CONTROL, VK_RETURN);
  HWND dlg = nullptr;
  ASSERT_TRUE(PumpUntil([&] { return (dlg = ShownWindow(pid, "Account Properties")) != nullptr; }, 10000))
      << "Ctrl+Enter opens the account dialog";
  HWND description = TSievra::ChildWithText(dlg, "Home");
  HWND ok = TSievra::ChildWithText(dlg, "OK");
  ASSERT_TRUE(description && ok);
  SendMessageA(description, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("Work"));
  PostMessageA(ok, BM_CLICK, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return !IsWindow(dlg) || !IsWindowVisible(dlg); }, 5000));
  EXPECT_TRUE(PumpUntil([&] { return StoredAccountValue(home, "Description") == "Work"; }, 5000));
  EXPECT_TRUE(PumpUntil([&] { return TSievra::ChildWithText(main, "Work") != nullptr; }, 5000))
      << "the account selector names the renamed account";

  // Insert: the new-account wizard; Finish adds a second account.
  PostKey(list, VK_INSERT);
  HWND wizard = app.WaitForForm(pid, "TNewAccountDlg", 10000);
  ASSERT_TRUE(wizard) << "Insert opens the new-account wizard";
  ASSERT_TRUE(WalkPop3Wizard(wizard, {"Office", "Ann Smith", "ann@office.example"}));
  ASSERT_TRUE(PumpUntil([&] { return ItemCount(list) == 2; }, 5000)) << "the new account is listed";
  std::vector<std::string> keys = AccountKeys();
  ASSERT_EQ(keys.size(), 2u);
  const std::string office = keys[0] == home ? keys[1] : keys[0];
  EXPECT_EQ(StoredAccountValue(office, "Description"), "Office");
  EXPECT_EQ(StoredAccountValue(office, "Email"), "ann@office.example");

  // Delete removes the selected (new) account after the question; the
  // other stays selected.
  PostKey(list, VK_DELETE);
  ASSERT_TRUE(Answer(pid, "Are you sure that you want to delete this account?", "&Yes"));
  ASSERT_TRUE(PumpUntil([&] { return ItemCount(list) == 1; }, 5000));
  EXPECT_EQ(AccountKeys(), std::vector<std::string>{home});
  EXPECT_EQ(SendMessageA(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 0);
  EXPECT_EQ(StoredAccountValue(home, "Description"), "Work");
  // Removing the last account leaves an empty, disabled list and no
  // account to choose in the main window.
  PostKey(list, VK_DELETE);
  ASSERT_TRUE(Answer(pid, "Are you sure that you want to delete this account?", "&Yes"));
  ASSERT_TRUE(PumpUntil([&] { return ItemCount(list) == 0; }, 5000));
  EXPECT_TRUE(AccountKeys().empty());
  EXPECT_TRUE(PumpUntil([&] { return !IsWindowEnabled(list); }, 5000));
  EXPECT_TRUE(TSievra::ChildWithText(main, "(No accounts)"));
  EXPECT_TRUE(CloseMain(pid, main));
}

}  // namespace

namespace {

// The hint of a control of the main window: the page shown by its Alt key
// (0: the page the window opens on), the control by its text (none: the
// account selector's list).
struct THintCase {
  char key;
  const char* caption;
  const char* control;
  const char* hint;
};

const THintCase kHints[] = {
    {0, nullptr, ">", "Select next account"},
    {0, nullptr, nullptr, "Select e-mail account"},
    {0, nullptr, "&Filters", "Add, edit and remove message filters"},
    {0, nullptr, "Se&ttings", "Change the program's settings"},
    {'F', "    Filters", "Add", "Add a message filter"},
    {'R', "    Friends", "Import addresses", "Import an address book"},
    {'R', "    Friends", "Save a copy", "Save a copy of your friends list"},
    {'U', "    Updates", "Check for update", "Check for new filter updates"},
    {'A', "    Accounts", "Add", "Add an e-mail account"},
};

}  // namespace

TEST_F(ManagePages, ControlsShowTheirHintsPerTheSetting) {
  // Two active accounts (never checked): the selector's buttons step.
  for (const char* name : {"One", "Two"}) {
    TSeedAccount a;
    a.Description = name;
    a.CheckTypes = 0;
    AddPOP3Account(app.Folder(), a);
  }
  const DWORD pid = app.StartRunning("/OPEN");
  HWND main = app.WaitForMainWindow(pid, 10000);
  ASSERT_TRUE(main) << app.Log();
  SetForegroundWindow(main);
  bool shot = false;
  for (const THintCase& c : kHints) {
    SCOPED_TRACE(c.hint);
    if (c.key) ASSERT_TRUE(OpenPage(pid, c.key, c.caption));
    HWND control = c.control ? ShownChild(main, c.control) : ChildOfClass(main, "ComboBox");
    ASSERT_TRUE(control);
    ASSERT_TRUE(IsWindowEnabled(control));
    ParkMouse();
    ASSERT_TRUE(PumpUntil([&] { return !ShownToolTip(pid); }, 5000));
    HoverOver(control);
    HWND tip = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (tip = ShownToolTip(pid)) != nullptr; }, 5000)) << "no hint shown";
    EXPECT_EQ(WindowText(tip), c.hint);
    if (!shot) {
      // The hint as the user sees it, over the main window.
      Pump(300);
      RECT t{}, m{};
      GetWindowRect(tip, &t);
      GetWindowRect(main, &m);
      RECT area{std::min(t.left, m.left), std::min(t.top, m.top), std::max(t.right, m.right),
                std::max(t.bottom, m.bottom)};
      const std::string file = JoinPath(ReviewFolder(), "main-window-hint.png");
      EXPECT_TRUE(ShootScreen(file, area));
      std::printf("review: %s\n", file.c_str());
      shot = true;
    }
  }
  ParkMouse();
  ASSERT_TRUE(CloseMain(pid, main));
  app.Kill(pid);

  // With hints off, the same hover shows none.
  SaveLoggingSettings(app.Folder(), [](TSettings& s) { s.ShowHints = false; });
  const DWORD quiet = app.StartRunning("/OPEN");
  main = OpenPage(quiet, 'R', "    Friends");
  ASSERT_TRUE(main) << app.Log();
  SetForegroundWindow(main);
  HWND import = ShownChild(main, "Import addresses");
  ASSERT_TRUE(import);
  HoverOver(import);
  EXPECT_FALSE(PumpUntil([&] { return ShownToolTip(quiet) != nullptr; }, 2500)) << WindowText(ShownToolTip(quiet));
  ParkMouse();
  ASSERT_TRUE(CloseMain(quiet, main));
}
