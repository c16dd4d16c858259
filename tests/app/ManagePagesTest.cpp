// The real Sievra.exe driven from outside under Wine: the Friends page of
// the main window by its keys (Ctrl through SendInput), the friend editor
// and the import through the address-book wizard, judged by "Filters.dat".
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/Filters.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "core/SvcString.h"
#include "rtl/SysUtils.h"
#include "tests/app/Driver.h"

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
  HWND OpenFriends(DWORD Pid) {
    HWND main = app.WaitForMainWindow(Pid, 10000);
    if (!main) return nullptr;
    PostMessageA(main, WM_SYSKEYDOWN, 'R', 1 << 29);
    auto shown = [&] {
      HWND c = TSievra::ChildWithText(main, "    Friends");
      return c && IsWindowVisible(c);
    };
    return PumpUntil(shown, 5000) ? main : nullptr;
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
  ASSERT_TRUE(PumpUntil(
      [&] {
        HWND h = TSievra::ChildWithText(wizard, result);
        return h && IsWindowVisible(h);
      },
      10000))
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

}  // namespace
