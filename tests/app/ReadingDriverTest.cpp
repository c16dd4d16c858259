// What a user of the real Sievra.exe reads and sees, driven from outside
// under Wine with the scripted POP3 server: UTF-8 mail in the lists, the
// labels and the view, and the pages at the largest font size.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "access/AccountList.h"
#include "core/Emails.h"
#include "core/Filters.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "rtl/SysUtils.h"
#include "tests/access/MailServers.h"
#include "tests/app/Driver.h"
#include "tests/app/ProgramTest.h"
#include "tests/support/Clipboard.h"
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

class Reading : public TProgramTest {};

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
  SeedHandAccount(pop.Port());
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
  ASSERT_TRUE(TSievra::SelectRow(main, list, row));
  Pump(800);
  EXPECT_TRUE(ShownChild(main, "J\xfcrgen <home@home.example>")) << "the To label";
  EXPECT_TRUE(ShownChild(main, "J\xfcrgen M\xfcller <jm@example.de>")) << "the Reply to label";
  HWND view = ShownChildOfClass(main, "THTMLViewer");
  ASSERT_TRUE(view);
  SaveShot(main, "utf8-mail-in-the-inbox");
  ASSERT_TRUE(app.CopyView(pid, view));
  EXPECT_TRUE(PumpUntil([&] { return ClipboardUnicodeText().find("M\xfcnchen") != std::string::npos; }, 5000))
      << ClipboardUnicodeText();
  std::string hex;
  for (unsigned char c : ClipboardUnicodeText()) hex += Format("%02x ", c);
  // (The view shows the euro sign, as the review picture has it; its copy
  // to the clipboard is the viewer's and gives "?" for it.)
  EXPECT_NE(std::string::npos, ClipboardUnicodeText().find("Liebe Gr\xfc\xdf" "e aus M\xfcnchen, 5 "))
      << ClipboardUnicodeText() << "\n" << hex;

  // Ann's HTML, whose charset only its MIME header names, reads as such too.
  SetForegroundWindow(main);
  SetFocus(list);
  PostMessageA(list, WM_KEYDOWN, row == 0 ? VK_DOWN : VK_UP, 0);
  ASSERT_TRUE(PumpUntil([&] { return ShownChild(main, "Ann <ann@example.com>") ? true : false; }, 5000));
  Pump(800);
  SaveShot(main, "utf8-html-in-the-inbox");
  ASSERT_TRUE(app.CopyView(pid, view));
  EXPECT_TRUE(PumpUntil([&] { return ClipboardUnicodeText().find("Sch\xf6ne Gr\xfc\xdf" "e") != std::string::npos; }, 5000))
      << ClipboardUnicodeText();
  End(pid);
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

// Row Row's bounds in the client area of another process's list view.
RECT ListRowRect(DWORD Pid, HWND List, int Row) {
  RECT r{LVIR_BOUNDS, 0, 0, 0};
  HANDLE p = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, Pid);
  if (!p) return {};
  if (void* remote = VirtualAllocEx(p, nullptr, sizeof r, MEM_COMMIT, PAGE_READWRITE)) {
    WriteProcessMemory(p, remote, &r, sizeof r, nullptr);
    DWORD_PTR ok = 0;
    SendMessageTimeoutA(List, LVM_GETITEMRECT, static_cast<WPARAM>(Row), reinterpret_cast<LPARAM>(remote),
                        SMTO_ABORTIFHUNG, 5000, &ok);
    if (ok) ReadProcessMemory(p, remote, &r, sizeof r, nullptr);
    else r = {};
    VirtualFreeEx(p, remote, 0, MEM_RELEASE);
  }
  CloseHandle(p);
  return r;
}

// How tall the letters are in Pixels (W wide) between columns Left and
// Right and rows Top and Bottom: the rows holding pixels far from the
// area's commonest colour (the row's background, selected or not), from
// the first to the last; 0 when there are none.
int InkHeight(const std::vector<uint32_t>& Pixels, int W, int Left, int Top, int Right, int Bottom) {
  std::map<uint32_t, int> count;
  for (int y = Top; y < Bottom; ++y)
    for (int x = Left; x < Right; ++x) ++count[Pixels[static_cast<size_t>(y * W + x)] & 0xffffff];
  if (count.empty()) return 0;
  const uint32_t back =
      std::max_element(count.begin(), count.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
  auto inked = [&](uint32_t c) {
    int d = 0;
    for (int shift : {0, 8, 16}) d += std::abs(static_cast<int>((c >> shift) & 0xff) - static_cast<int>((back >> shift) & 0xff));
    return d > 200;
  };
  int first = -1, last = -1;
  for (int y = Top; y < Bottom; ++y)
    for (int x = Left; x < Right; ++x)
      if (inked(Pixels[static_cast<size_t>(y * W + x)] & 0xffffff)) {
        if (first < 0) first = y;
        last = y;
        break;
      }
  return first < 0 ? 0 : last - first + 1;
}

// How wide the ink is in Pixels (W by H): the columns holding pixels far
// from the commonest colour, from the first to the last; 0 when none.
int InkWidth(const std::vector<uint32_t>& Pixels, int W, int H) {
  std::vector<uint32_t> turned(Pixels.size());
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) turned[static_cast<size_t>(x * H + y)] = Pixels[static_cast<size_t>(y * W + x)];
  return InkHeight(turned, H, 0, 0, H, W);
}

// How tall Text is drawn in the pages' font of Points points.
int InkHeightAt(int Points, bool Bold, const std::string& Text) {
  HDC screen = GetDC(nullptr);
  const int h = -MulDiv(Points, GetDeviceCaps(screen, LOGPIXELSY), 72);
  HDC dc = CreateCompatibleDC(screen);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = 600;
  bi.bmiHeader.biHeight = -100;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  HGDIOBJ oldBmp = SelectObject(dc, bmp);
  HFONT f = CreateFontA(h, 0, 0, 0, Bold ? FW_BOLD : FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0,
                        "MS Sans Serif");
  HGDIOBJ oldFont = SelectObject(dc, f);
  RECT all{0, 0, 600, 100};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  TextOutA(dc, 4, 4, Text.c_str(), static_cast<int>(Text.size()));
  GdiFlush();
  const auto* p = static_cast<const uint32_t*>(bits);
  const int r = InkHeight(std::vector<uint32_t>(p, p + 600 * 100), 600, 0, 0, 600, 100);
  SelectObject(dc, oldFont);
  SelectObject(dc, oldBmp);
  DeleteObject(f);
  DeleteObject(bmp);
  DeleteDC(dc);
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
  End(pid);
}


// The unread rows of the Inbox and Killed lists, drawn in bold, take the
// list's font when the user changes the font size: after the lists were
// drawn at "Normal", "Very large" chosen in the settings dialog draws the
// unread row's letters as tall as the read row's, and as the pages' font of
// 14 points draws them.
TEST_F(Reading, UnreadRowsTakeTheLargerFontChosenInTheSettings) {
  TScriptedMailServer pop("pop3_scripted.py");
  pop.Start();
  pop.SetScenario(JObj({{"messages", JMessages({{"uid-1", Lines({"From: Offers <offers@example.com>",
                                                                 "Subject: Unread offer", "", "An offer."})},
                                                {"uid-2", Lines({"From: Offers <offers@example.com>",
                                                                 "Subject: Read offer", "", "An offer."})}})}}));
  Seed([](TSettings& s) {
    s.FontSize = 8;      // "Normal"
    s.AutoRead = false;  // the selected unread row stays unread
  });
  SeedHandAccount(pop.Port());
  // One read and one unread killed copy.
  {
    SetProgramFolder(app.Folder());
    TFilterList filters;
    TAccountList list;
    list.Initialize(&filters);
    ASSERT_EQ(1, list.Count());
    TEmailList& killed = list[0].Killed;
    for (bool read : {false, true}) {
      auto m = std::make_unique<TEmail>();
      m->Headers.Add("From: Offers <offers@example.com>");
      m->Headers.Add("To: home@home.example");
      m->Headers.Add(std::string("Subject: ") + (read ? "Read offer" : "Unread offer"));
      m->Headers.Add("X-Sievra-UID: killed-" + std::string(read ? "1" : "2"));
      if (read) m->Headers.Add(std::string(hnRead) + ": Y");
      m->Read = read;
      m->Text = {"An offer."};
      m->TextState = tsFetched;
      m->TextLoaded = true;
      const int k = killed.Add(std::move(m));
      killed[static_cast<size_t>(k)]->Save();
    }
  }
  const DWORD pid = app.StartRunning("/OPEN");
  HWND main = app.WaitForMainWindow(pid, 10000);
  ASSERT_TRUE(main);
  SetWindowPos(main, nullptr, 0, 0, 900, 700, SWP_NOZORDER);
  Pump(800);
  // The check brings both messages into the Inbox, unread; the one about
  // "Read offer" is marked read from the list's menu.
  TSievra::Alt(main, 'C');
  ASSERT_TRUE(PumpUntil([&] { return pop.Process().Log().find("QUIT") != std::string::npos; }, 20000));
  ASSERT_TRUE(PumpUntil([&] { return IsWindowEnabled(main) != 0; }, 20000));
  ASSERT_TRUE(TSievra::ShowPage(main, 'M', "    Live Mail  (2 messages)")) << app.Log();
  {
    HWND list = ShownChildOfClass(main, "SysListView32");
    ASSERT_TRUE(list);
    const int row = ListCell(pid, list, 0, 2) == "Read offer" ? 0 : 1;
    ASSERT_TRUE(TSievra::SelectRow(main, list, row));
    Pump(300);
    ASSERT_TRUE(app.PickContextMenu(pid, list, 'R'));  // Mark as Read
    Pump(500);
  }
  // The height and width of the message's letters in the shown page's
  // view, its picture saved as Shot.
  auto bodyInk = [&](const std::string& Shot) -> std::pair<int, int> {
    HWND view = ShownChildOfClass(main, "THTMLViewer");
    EXPECT_TRUE(view) << "no message view";
    if (!view) return {-1, -1};
    // Inside the frame, short of the scroll bar.
    RECT v{};
    GetWindowRect(view, &v);
    const RECT area{v.left + 2, v.top + 2, v.right - 24, v.bottom - 2};
    const std::vector<uint32_t> pixels = ScreenArea(area);
    const int w = area.right - area.left, h = area.bottom - area.top;
    EXPECT_EQ(static_cast<size_t>(std::max(w, 0)) * static_cast<size_t>(std::max(h, 0)), pixels.size());
    if (w <= 0 || h <= 0 || pixels.size() != static_cast<size_t>(w) * static_cast<size_t>(h)) return {-1, -1};
    WritePng(JoinPath(ReviewFolder(), Shot + ".png"), pixels, w, h);
    return {InkHeight(pixels, w, 0, 0, w, h), InkWidth(pixels, w, h)};
  };
  // The message's letters by page.
  std::map<char, std::pair<int, int>> body;
  // The letters' heights in the read and the unread row of the page of
  // Key, its picture saved as Shot; the view's into body.
  auto heights = [&](char Key, const char* Caption, const std::string& Shot) -> std::pair<int, int> {
    int unread = -1, read = -1;
    EXPECT_TRUE(TSievra::ShowPage(main, Key, Caption));
    Pump(500);
    body[Key] = bodyInk(Shot + "-view");
    HWND list = ShownChildOfClass(main, "SysListView32");
    EXPECT_TRUE(list);
    if (!list) return {read, unread};
    RECT client{};
    GetClientRect(list, &client);
    POINT origin{0, 0};
    ClientToScreen(list, &origin);
    const RECT area{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
    const std::vector<uint32_t> pixels = ScreenArea(area);
    EXPECT_EQ(static_cast<size_t>(client.right) * static_cast<size_t>(client.bottom), pixels.size());
    if (pixels.size() != static_cast<size_t>(client.right) * static_cast<size_t>(client.bottom)) return {read, unread};
    SaveShot(main, Shot);
    for (int row = 0; row < 2; ++row) {
      // Past the icon column, short of the row's ends and its focus frame.
      const RECT r = ListRowRect(pid, list, row);
      EXPECT_GT(r.bottom - r.top, 8) << "row " << row;
      const int h = InkHeight(pixels, client.right, 40, std::max<int>(r.top + 2, 0),
                              std::min<int>(r.right, client.right) - 6, std::min<int>(r.bottom - 2, client.bottom));
      (ListCell(pid, list, row, 2) == "Unread offer" ? unread : read) = h;
    }
    return {read, unread};
  };
  const std::pair<char, const char*> pages[] = {{'M', "    Live Mail  (2 messages)"},
                                                {'K', "    Killed Mail  (2 messages)"}};
  // Both lists drawn at "Normal" first.
  for (auto [key, caption] : pages) {
    SCOPED_TRACE(caption);
    const auto [read, unread] = heights(key, caption, std::string("normal-unread-") + key);
    EXPECT_GT(read, 0);
    EXPECT_NEAR(unread, read, 1);
    EXPECT_GT(body[key].first, 5) << "the message is shown in the view";
    EXPECT_GT(body[key].second, 30) << "the message is shown in the view";
  }
  const std::map<char, std::pair<int, int>> bodyAtNormal = body;
  // "Very large" from the settings dialog.
  TSievra::Alt(main, 'T');
  HWND settings = nullptr;
  ASSERT_TRUE(PumpUntil([&] { return (settings = ShownWindow(pid, "Settings")) != nullptr; }, 10000));
  HWND font = ChildWindow(settings, "ComboBox", "Normal");
  ASSERT_TRUE(font);
  SendMessageA(font, CB_SETCURSEL, 3, 0);
  SendMessageA(GetParent(font), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(font), CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(font));
  ASSERT_EQ("Very large", WindowText(font));
  PostMessageA(ChildWindow(settings, "Button", "OK"), BM_CLICK, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return !ShownWindow(pid, "Settings"); }, 10000));
  Pump(500);
  const int reference = InkHeightAt(14, false, "Unread offer");
  ASSERT_GT(reference, InkHeightAt(8, false, "Unread offer") + 3) << "14 points draw taller letters than 8";
  for (auto [key, caption] : pages) {
    SCOPED_TRACE(caption);
    const auto [read, unread] = heights(key, caption, std::string("very-large-unread-") + key);
    EXPECT_NEAR(read, reference, 2) << "the read row is not in the 14-point font";
    EXPECT_NEAR(unread, read, 1) << "the unread (bold) row is not in the list's font";
    // The page's size is its lists', labels' and buttons': the message
    // keeps the size it is shown in, in the view as it was and shown anew
    // (the other row, the same text).
    EXPECT_EQ(bodyAtNormal.at(key), body[key]) << "the message's letters changed size";
    HWND list = ShownChildOfClass(main, "SysListView32");
    ASSERT_TRUE(list);
    const int was = static_cast<int>(SendMessageA(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    ASSERT_GE(was, 0);
    SetForegroundWindow(main);
    SetFocus(list);
    PostMessageA(list, WM_KEYDOWN, was == 0 ? VK_DOWN : VK_UP, 0);
    ASSERT_TRUE(PumpUntil([&] {
      return SendMessageA(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED) == (was == 0 ? 1 : 0);
    }, 5000));
    Pump(500);
    EXPECT_EQ(bodyAtNormal.at(key), bodyInk(std::string("very-large-shown-anew-") + key))
        << "the message shown anew changed size";
  }
  End(pid);
}

}  // namespace
