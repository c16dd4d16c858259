// What a user of the real Sievra.exe reads and sees, driven from outside
// under Wine with the scripted POP3 server: UTF-8 mail in the lists, the
// labels and the view, and the pages at the largest font size.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Settings.h"
#include "rtl/SysUtils.h"
#include "tests/access/MailServers.h"
#include "tests/app/Driver.h"
#include "tests/support/TestSupport.h"
#include "tests/standins/TrayHost.h"

using namespace sievra;
using namespace sievra::test;

namespace {

// A cell of another process's list view, read through memory of that process.
std::string ListCell(DWORD Pid, HWND List, int Row, int Column) {
  HANDLE p = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, Pid);
  if (!p) return "(no access)";
  constexpr size_t kText = 1024;
  char* remote = static_cast<char*>(VirtualAllocEx(p, nullptr, sizeof(LVITEMA) + kText, MEM_COMMIT, PAGE_READWRITE));
  std::string r;
  if (remote) {
    LVITEMA it{};
    it.iSubItem = Column;
    it.pszText = remote + sizeof(LVITEMA);
    it.cchTextMax = kText;
    WriteProcessMemory(p, remote, &it, sizeof it, nullptr);
    DWORD_PTR n = 0;
    SendMessageTimeoutA(List, LVM_GETITEMTEXTA, static_cast<WPARAM>(Row), reinterpret_cast<LPARAM>(remote),
                        SMTO_ABORTIFHUNG, 5000, &n);
    char buf[kText] = {};
    ReadProcessMemory(p, remote + sizeof(LVITEMA), buf, kText - 1, nullptr);
    r = buf;
    VirtualFreeEx(p, remote, 0, MEM_RELEASE);
  }
  CloseHandle(p);
  return r;
}

// The text of the clipboard, its characters as the program put them
// (Unicode), in Windows-1252 for the comparisons.
std::string ClipboardText() {
  std::wstring w;
  if (!OpenClipboard(nullptr)) return {};
  if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
    if (const wchar_t* t = static_cast<const wchar_t*>(GlobalLock(h))) {
      w = t;
      GlobalUnlock(h);
    }
  }
  CloseClipboard();
  std::string r(w.size() * 2 + 1, '\0');
  const int n = WideCharToMultiByte(1252, 0, w.c_str(), static_cast<int>(w.size()), r.data(),
                                    static_cast<int>(r.size()), "?", nullptr);
  r.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return r;
}

class Reading : public ::testing::Test {
protected:
  void Seed(const std::function<void(TSettings&)>& Change = {}) {
    SaveLoggingSettings(app.Folder(), [&](TSettings& s) {
      s.Skip = false;
      if (Change) Change(s);
    });
  }
  void SeedAccount(uint16_t Port) {
    TSeedAccount a;
    a.Port = Port;
    a.CheckTypes = 0;
    AddPOP3Account(app.Folder(), a);
  }
  void End(DWORD Pid, HWND Main) {
    if (Main && IsWindow(Main)) {
      PostMessageA(Main, WM_CLOSE, 0, 0);
      PumpUntil([&] { return !app.MainWindow(Pid); }, 10000);
    }
    if (HWND w = app.Window(Pid)) PostMessageA(w, WM_CLOSE, 0, 0);
    if (!app.WaitForExit(Pid, 15000)) app.Kill(Pid);
  }

  std::unique_ptr<TTrayHost> trayHost = std::make_unique<TTrayHost>();
  TSievra app;
};

// "Jürgen Müller / Grüße aus München" in UTF-8 (encoded words of both kinds
// and a quoted-printable body) reads as such in the Inbox list, the
// address labels and the view.
TEST_F(Reading, Utf8MailReadsInTheListLabelsAndView) {
  TScriptedMailServer pop("pop3_scripted.py");
  pop.Start();
  pop.SetScenario(JObj(
      {{"messages",
        JMessages({{"uid-1", Lines({"From: =?UTF-8?Q?J=C3=BCrgen_M=C3=BCller?= <jm@example.de>",
                                    "To: =?UTF-8?B?SsO8cmdlbg==?= <home@home.example>",
                                    "Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe_aus_M=C3=BCnchen?=",
                                    "MIME-Version: 1.0", "Content-Type: text/plain; charset=UTF-8",
                                    "Content-Transfer-Encoding: quoted-printable", "",
                                    "Liebe Gr=C3=BC=C3=9Fe aus M=C3=BCnchen, 5 =E2=82=AC."})},
                   {"uid-2", Lines({"From: Ann <ann@example.com>",
                                    "Subject: =?UTF-8?B?w5xiZXJzaWNodCDDvGJlciBkaWUgV29jaGU=?=",
                                    "MIME-Version: 1.0", "Content-Type: text/html; charset=utf-8",
                                    "Content-Transfer-Encoding: quoted-printable", "",
                                    "<p>Sch=C3=B6ne Gr=C3=BC=C3=9Fe</p>"})}})}}));
  Seed();
  SeedAccount(pop.Port());
  const DWORD pid = app.StartRunning("/OPEN");
  HWND main = app.WaitForMainWindow(pid, 10000);
  ASSERT_TRUE(main);
  Pump(500);
  TSievra::Alt(main, 'C');
  ASSERT_TRUE(PumpUntil([&] { return pop.Process().Log().find("QUIT") != std::string::npos; }, 20000));
  ASSERT_TRUE(PumpUntil([&] { return IsWindowEnabled(main) != 0; }, 20000));
  ASSERT_TRUE(TSievra::ShowPage(main, 'M', "    Live Mail  (2 messages)"));
  HWND list = ShownChildOfClass(main, "SysListView32");
  ASSERT_TRUE(list);
  std::vector<std::string> subjects, senders;
  for (int row = 0; row < 2; ++row) {
    senders.push_back(ListCell(pid, list, row, 1));
    subjects.push_back(ListCell(pid, list, row, 2));
  }
  std::sort(subjects.begin(), subjects.end());
  EXPECT_EQ((std::vector<std::string>{"Gr\xfc\xdf" "e aus M\xfcnchen", "\xdc" "bersicht \xfc" "ber die Woche"}),
            subjects);
  EXPECT_TRUE(std::find(senders.begin(), senders.end(), "J\xfcrgen M\xfcller") != senders.end())
      << senders[0] << " / " << senders[1];

  // The row of Jürgen's message selected: the labels and the view.
  const int row = senders[0] == "J\xfcrgen M\xfcller" ? 0 : 1;
  SetForegroundWindow(main);
  SetFocus(list);
  PostMessageA(list, WM_KEYDOWN, VK_HOME, 0);
  if (row == 1) PostMessageA(list, WM_KEYDOWN, VK_DOWN, 0);
  ASSERT_TRUE(PumpUntil([&] { return SendMessageA(list, LVM_GETSELECTEDCOUNT, 0, 0) == 1; }, 5000));
  Pump(800);
  EXPECT_TRUE(ShownChild(main, "J\xfcrgen <home@home.example>")) << "the To label";
  EXPECT_TRUE(ShownChild(main, "J\xfcrgen M\xfcller <jm@example.de>")) << "the Reply to label";
  HWND view = ShownChildOfClass(main, "THTMLViewer");
  ASSERT_TRUE(view);
  SaveShot(main, "utf8-mail-in-the-inbox");
  ASSERT_TRUE(app.PickContextMenu(pid, view, 'l'));  // Select All
  ASSERT_TRUE(app.PickContextMenu(pid, view, 'C'));  // Copy
  EXPECT_TRUE(PumpUntil([&] { return ClipboardText().find("M\xfcnchen") != std::string::npos; }, 5000))
      << ClipboardText();
  std::string hex;
  for (unsigned char c : ClipboardText()) hex += Format("%02x ", c);
  // (The view shows the euro sign, as the review picture has it; its copy
  // to the clipboard is the viewer's and gives "?" for it.)
  EXPECT_NE(std::string::npos, ClipboardText().find("Liebe Gr\xfc\xdf" "e aus M\xfcnchen, 5 "))
      << ClipboardText() << "\n" << hex;

  // Ann's HTML, whose charset only its MIME header names, reads as such too.
  SetForegroundWindow(main);
  SetFocus(list);
  PostMessageA(list, WM_KEYDOWN, row == 0 ? VK_DOWN : VK_UP, 0);
  ASSERT_TRUE(PumpUntil([&] { return ShownChild(main, "Ann <ann@example.com>") ? true : false; }, 5000));
  Pump(800);
  SaveShot(main, "utf8-html-in-the-inbox");
  ASSERT_TRUE(app.PickContextMenu(pid, view, 'l'));
  ASSERT_TRUE(app.PickContextMenu(pid, view, 'C'));
  EXPECT_TRUE(PumpUntil([&] { return ClipboardText().find("Sch\xf6ne Gr\xfc\xdf" "e") != std::string::npos; }, 5000))
      << ClipboardText();
  End(pid, main);
}

// The width of Text in the pages' font of Points points (the same font the
// program makes, measured here: one prefix, one set of fonts).
int TextWidthAt(int Points, const std::string& Text) {
  HDC dc = GetDC(nullptr);
  HFONT f = CreateFontA(-MulDiv(Points, GetDeviceCaps(dc, LOGPIXELSY), 72), 0, 0, 0, FW_NORMAL, 0, 0, 0,
                        DEFAULT_CHARSET, 0, 0, 0, 0, "MS Sans Serif");
  HGDIOBJ old = SelectObject(dc, f);
  SIZE sz{};
  GetTextExtentPoint32A(dc, Text.c_str(), static_cast<int>(Text.size()), &sz);
  SelectObject(dc, old);
  DeleteObject(f);
  ReleaseDC(nullptr, dc);
  return sz.cx;
}

RECT RectOf(HWND W) {
  RECT r{};
  GetWindowRect(W, &r);
  return r;
}

// At "Very large" every page's buttons show their captions whole, and the
// Inbox page's "Reply to:" row lies above the view, not under it.
TEST_F(Reading, ThePagesAtVeryLargeKeepTheirCaptionsWhole) {
  Seed([](TSettings& s) { s.FontSize = 14; });
  TSeedAccount idle;
  idle.Port = 1;
  idle.CheckTypes = 0;
  AddPOP3Account(app.Folder(), idle);
  const DWORD pid = app.StartRunning("/OPEN");
  HWND main = app.WaitForMainWindow(pid, 10000);
  ASSERT_TRUE(main);
  SetWindowPos(main, nullptr, 0, 0, 900, 700, SWP_NOZORDER);
  Pump(800);
  struct TPage {
    char Key;
    const char* Caption;
    std::vector<std::string> Buttons;
  } pages[] = {
      {'M', "    Live Mail", {"Add a filter", "Add a friend", "Send an error", "Send complaint", "View details"}},
      {'K', "    Killed Mail", {"Add a filter", "Send an error", "Send complaint", "Rescue message", "View details"}},
      {'F', "    Filters", {"Add", "Remove", "Properties", "Find filter", "Your filters", "Standard filters"}},
      {'U', "    Updates", {"Check for update", "Remove"}},
  };
  for (const TPage& p : pages) {
    SCOPED_TRACE(p.Caption);
    ASSERT_TRUE(TSievra::ShowPage(main, p.Key, p.Caption));
    Pump(300);
    for (const std::string& caption : p.Buttons) {
      HWND b = ShownChild(main, caption);
      ASSERT_TRUE(b) << caption;
      const RECT r = RectOf(b);
      EXPECT_GE(r.right - r.left, TextWidthAt(14, caption) + 8) << caption << " is cut";
    }
    SaveShot(main, std::string("very-large-") + std::string(1, p.Key));
  }
  ASSERT_TRUE(TSievra::ShowPage(main, 'M', "    Live Mail"));
  HWND reply = ShownChild(main, "Reply to:");
  HWND view = ShownChildOfClass(main, "THTMLViewer");
  ASSERT_TRUE(reply);
  ASSERT_TRUE(view);
  EXPECT_LE(RectOf(reply).bottom, RectOf(view).top) << "the Reply to row lies under the view";
  End(pid, main);
}

}  // namespace
