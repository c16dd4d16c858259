/*
 * Drives separate copies of the program's executable from a test. The constructor builds a private
 * temporary folder holding the executable and its data files. Start launches copies there and
 * keeps their process handles in processes_, keyed by process id, and the destructor ends any copy
 * still running and deletes the folder. Every wait goes through PumpUntil, which keeps dispatching
 * this thread's own messages while it polls a condition, so windows owned by the test thread keep
 * answering. A copy's windows are found by enumerating windows and matching process id, class,
 * visibility or text, input is posted as messages or synthetic mouse events, and free helpers walk
 * the setup wizards and read, write or seed the registry settings and accounts.
 */
#include "tests/app/Driver.h"

#include <commctrl.h>
#include <shlwapi.h>

#include <cstdio>
#include <stdexcept>
#include <vector>

#include "access/Account.h"
#include "access/AccountList.h"
#include "access/POP3Account.h"
#include "access/XMapiAccount.h"
#include "core/Filters.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "core/SvcString.h"
#include "rtl/RegistryWin32.h"
#include "rtl/SysUtils.h"
#include "tests/support/TestSupport.h"

namespace sievra::test {

namespace {

// The class and title together identify a copy's application window; Window and CountAppWindows
// both match on them.
const char* const kAppClass = "TAppWindow";
const char* const kAppTitle = "Tarvane Sievra";
// The message id the application window takes as the tray icon's callback; TrayCallback posts it
// with wParam 1 and the mouse message as lParam.
constexpr UINT kTrayCallback = 2024;

// Absolute paths get a Z: drive prefix and every slash is flipped, so /opt/b/app becomes
// Z:\opt\b\app, while a relative a/b only becomes a\b.
std::string HostPath(const std::string& unixPath) {
  std::string p = unixPath;
  if (!p.empty() && p[0] == '/') p = "Z:" + p;
  for (char& c : p)
    if (c == '/') c = '\\';
  return p;
}

// State shared with Match through the LPARAM of EnumWindows: the filters go in, and the first
// match and the match count come out.
struct TSearch {
  // A pid of 0 matches windows of any process.
  DWORD pid;
  const char* cls;
  const char* title;  // null: any
  // When false, hidden windows match too.
  bool visible;
  HWND found;
  int count;
};

// Never stops the enumeration, so count covers every window that passes all filters while found
// keeps the first one. Class and title are read into 64-byte buffers, so longer names are cut
// before they are compared.
BOOL CALLBACK Match(HWND h, LPARAM lp) {
  auto* s = reinterpret_cast<TSearch*>(lp);
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  if (s->pid && pid != s->pid) return TRUE;
  if (s->visible && !IsWindowVisible(h)) return TRUE;
  char cls[64] = {}, title[64] = {};
  GetClassNameA(h, cls, sizeof cls);
  if (lstrcmpA(cls, s->cls) != 0) return TRUE;
  GetWindowTextA(h, title, sizeof title);
  if (s->title && lstrcmpA(title, s->title) != 0) return TRUE;
  ++s->count;
  if (!s->found) s->found = h;
  return TRUE;
}

TSearch Find(DWORD pid, const char* cls, const char* title, bool visible) {
  TSearch s{pid, cls, title, visible, nullptr, 0};
  EnumWindows(&Match, reinterpret_cast<LPARAM>(&s));
  return s;
}

// Appends the text of each Static descendant to the string behind lp, joined with |, and skips
// empty texts. With caption X and statics A and B, BoxText gives X|A|B.
BOOL CALLBACK AddText(HWND h, LPARAM lp) {
  char cls[32] = {};
  GetClassNameA(h, cls, sizeof cls);
  if (lstrcmpiA(cls, "Static") == 0) {
    char text[1024] = {};
    GetWindowTextA(h, text, sizeof text);
    auto* out = reinterpret_cast<std::string*>(lp);
    if (*text) *out += (out->empty() ? "" : "|") + std::string(text);
  }
  return TRUE;
}

}  // namespace

// Drains the queue, tests Done, then sleeps until the next message or at most 20 ms. The condition
// is therefore polled about every 20 ms while messages are still handled promptly.
bool PumpUntil(const std::function<bool()>& Done, int ms) {
  const DWORD start = GetTickCount();
  for (;;) {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
    if (Done()) return true;
    // Unsigned subtraction keeps elapsed correct across a wrap of the tick count.
    const DWORD elapsed = GetTickCount() - start;
    // Done is asked once more at the deadline, so a condition that came true during the last wait
    // still counts.
    if (elapsed >= static_cast<DWORD>(ms)) return Done();
    MsgWaitForMultipleObjects(0, nullptr, FALSE, std::min<DWORD>(20, ms - elapsed), QS_ALLINPUT);
  }
}

// Counts windows across all processes and includes hidden ones.
int CountAppWindows() { return Find(0, kAppClass, kAppTitle, false).count; }

TSievra::TSievra() {
  // Counts the drivers made in this process, so two drivers in one test get folders ending -0 and
  // -1.
  static int serial = 0;
  const std::string build = EnvOr("SIEVRA_BUILD", "");
  if (build.empty()) throw std::runtime_error("SIEVRA_BUILD is not set");
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  folder_ = IncludeTrailingPathDelimiter(
      JoinPath(temp, Format("sievra-drive-%lu-%d", GetCurrentProcessId(), serial++)));
  // A leftover folder from an earlier process with the same id and serial is cleared, so each copy
  // starts from an empty folder.
  if (DirectoryExists(folder_)) RemoveTree(folder_);
  ForceDirectories(folder_);
  if (!CopyFileA(HostPath(build + "/app/Sievra.exe").c_str(), File("Sievra.exe").c_str(), FALSE))
    throw std::runtime_error("cannot copy Sievra.exe");
  const std::string data = JoinPath(SourceFolder(), "data");
  for (const auto& f : ListFiles(data, "*")) CopyFileA(JoinPath(data, f).c_str(), File(f).c_str(), FALSE);
  // Clears the registry key so that settings left by an earlier test do not carry over.
  RemoveProgramKey();
}

// A copy still running is terminated and given up to 5 s to end before its handle is closed. The
// folder is removed only afterwards, because a running executable's file cannot be deleted.
TSievra::~TSievra() {
  for (auto& [pid, h] : processes_) {
    if (WaitForSingleObject(h, 0) == WAIT_TIMEOUT) {
      TerminateProcess(h, 1);
      WaitForSingleObject(h, 5000);
    }
    CloseHandle(h);
  }
  RemoveTree(folder_);
}

DWORD TSievra::Start(const std::string& Args) {
  // The path is quoted so that a folder containing spaces stays one argument; CreateProcessA takes
  // a writable buffer, hence &cmd[0].
  std::string cmd = "\"" + File("Sievra.exe") + "\"" + (Args.empty() ? "" : " " + Args);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // The working directory is folder_, so relative files such as the log land beside the copied
  // executable.
  if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, folder_.c_str(), &si, &pi))
    throw std::runtime_error("cannot start " + cmd);
  // Only the process handle is kept; the thread handle is not needed.
  CloseHandle(pi.hThread);
  processes_[pi.dwProcessId] = pi.hProcess;
  return pi.dwProcessId;
}

// False both for an id this driver never started and for a copy that has ended.
bool TSievra::Running(DWORD Pid) const {
  auto it = processes_.find(Pid);
  return it != processes_.end() && WaitForSingleObject(it->second, 0) == WAIT_TIMEOUT;
}

// Polls the handle while pumping messages. It returns false for an unknown id or a timeout, and in
// either case *Code is left untouched.
bool TSievra::WaitForExit(DWORD Pid, int Ms, DWORD* Code) {
  auto it = processes_.find(Pid);
  if (it == processes_.end()) return false;
  if (!PumpUntil([&] { return WaitForSingleObject(it->second, 0) != WAIT_TIMEOUT; }, Ms)) return false;
  if (Code) GetExitCodeProcess(it->second, Code);
  return true;
}

// Waits up to 5 s for the termination to take effect; the handle stays in processes_ for the
// destructor.
void TSievra::Kill(DWORD Pid) {
  auto it = processes_.find(Pid);
  if (it == processes_.end()) return;
  TerminateProcess(it->second, 1);
  PumpUntil([&] { return WaitForSingleObject(it->second, 0) != WAIT_TIMEOUT; }, 5000);
}

HWND TSievra::Window(DWORD Pid) const { return Find(Pid, kAppClass, kAppTitle, false).found; }

HWND TSievra::WaitForWindow(DWORD Pid, int Ms) const {
  HWND h = nullptr;
  PumpUntil([&] { return (h = Window(Pid)) != nullptr; }, Ms);
  return h;
}

// Rereads the whole file on every call, so polling sees new lines as the copy writes them.
std::string TSievra::Log() const {
  std::string text;
  ReadFileBytes(File("Sievra.log"), text);
  return text;
}

bool TSievra::WaitForLog(const std::string& Text, int Ms) const {
  return PumpUntil([&] { return Log().find(Text) != std::string::npos; }, Ms);
}

// The start-up counts as done once the log shows [Init: Done] within 20 s; otherwise the exception
// carries the whole log so the failure can be read.
DWORD TSievra::StartRunning(const std::string& Args) {
  const DWORD pid = Start(Args);
  if (!WaitForLog("[Init: Done]", 20000)) throw std::runtime_error("the start-up did not end:\n" + Log());
  return pid;
}

void TSievra::TrayCallback(HWND App, UINT Mouse) { PostMessageA(App, kTrayCallback, 1, Mouse); }

// Each poll scans every window of class #32768 and keeps the last visible one of Pid that is not
// Except. With a sub-menu open and its parent passed as Except, the sub-menu is returned.
HWND TSievra::WaitForMenu(DWORD Pid, HWND Except, int Ms) const {
  HWND menu = nullptr;
  PumpUntil([&] {
    for (HWND h = FindWindowExA(nullptr, nullptr, "#32768", nullptr); h;
         h = FindWindowExA(nullptr, h, "#32768", nullptr)) {
      DWORD owner = 0;
      GetWindowThreadProcessId(h, &owner);
      if (owner == Pid && h != Except && IsWindowVisible(h)) menu = h;
    }
    return menu != nullptr;
  }, Ms);
  return menu;
}

bool TSievra::WaitForMenusClosed(DWORD Pid, int Ms) const {
  return PumpUntil([&] { return !Find(Pid, "#32768", nullptr, true).found; }, Ms);
}

// A right-button-down through the tray callback opens the menu. Null when the copy has no
// application window or no menu shows within 5 s.
HWND TSievra::OpenTrayMenu(DWORD Pid) {
  HWND app = Window(Pid);
  if (!app) return nullptr;
  TrayCallback(app, WM_RBUTTONDOWN);
  return WaitForMenu(Pid, nullptr, 5000);
}

bool TSievra::PickTrayMenu(DWORD Pid, char Mnemonic) {
  HWND menu = OpenTrayMenu(Pid);
  if (!menu) return false;
  // The mnemonic goes to the menu window as WM_CHAR, as a key typed while the menu is open would.
  PostMessageA(menu, WM_CHAR, static_cast<WPARAM>(Mnemonic), 0);
  // The menu closes once the pick is taken.
  return WaitForMenusClosed(Pid, 5000);
}

// A message form wins over the About box when both are shown.
HWND TSievra::Box(DWORD Pid) const {
  HWND h = Find(Pid, "TMessageForm", nullptr, true).found;
  return h ? h : Find(Pid, "TAboutBox", nullptr, true).found;
}

HWND TSievra::MainWindow(DWORD Pid) const { return Find(Pid, "TMainWindow", nullptr, true).found; }

HWND TSievra::WaitForForm(DWORD Pid, const char* Class, int Ms) const {
  HWND h = nullptr;
  PumpUntil([&] { return (h = Find(Pid, Class, nullptr, true).found) != nullptr; }, Ms);
  return h;
}

HWND TSievra::WaitForMainWindow(DWORD Pid, int Ms) const {
  HWND h = nullptr;
  PumpUntil([&] { return (h = MainWindow(Pid)) != nullptr; }, Ms);
  return h;
}

namespace {
struct TTextSearch {
  const std::string* text;
  HWND found;
};
// Stops at the first window whose text equals the target exactly. EnumChildWindows walks all
// descendants, hidden ones included, and texts beyond 511 characters are cut before the
// comparison.
BOOL CALLBACK MatchText(HWND h, LPARAM lp) {
  auto* s = reinterpret_cast<TTextSearch*>(lp);
  char buf[512] = {};
  SendMessageA(h, WM_GETTEXT, sizeof buf, reinterpret_cast<LPARAM>(buf));
  if (*s->text == buf) {
    s->found = h;
    return FALSE;
  }
  return TRUE;
}
}  // namespace

HWND TSievra::ChildWithText(HWND Parent, const std::string& Text) {
  TTextSearch s{&Text, nullptr};
  EnumChildWindows(Parent, &MatchText, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

// Only the first match that ChildWithText returns is checked for visibility; ShownChild instead
// skips hidden windows during the search itself.
HWND TSievra::ShownChildWithText(HWND Parent, const std::string& Text) {
  HWND h = ChildWithText(Parent, Text);
  return h && IsWindowVisible(h) ? h : nullptr;
}

// Reads the focus of the window's GUI thread, which works across processes; null when that thread
// has no focused window.
HWND TSievra::FocusIn(HWND Window) {
  GUITHREADINFO gi{};
  gi.cbSize = sizeof gi;
  GetGUIThreadInfo(GetWindowThreadProcessId(Window, nullptr), &gi);
  return gi.hwndFocus;
}

HWND TSievra::WaitForBox(DWORD Pid, int Ms) const {
  HWND h = nullptr;
  PumpUntil([&] { return (h = Box(Pid)) != nullptr; }, Ms);
  return h;
}

// The caption comes first, then the static texts in enumeration order; a caption over 255
// characters is cut.
std::string TSievra::BoxText(HWND Box) {
  char caption[256] = {};
  GetWindowTextA(Box, caption, sizeof caption);
  std::string text = caption;
  EnumChildWindows(Box, &AddText, reinterpret_cast<LPARAM>(&text));
  return text;
}

// Asks the box to close as its OK command would; posting keeps the test from blocking on the box's
// own thread.
void TSievra::CloseBox(HWND Box) { PostMessageA(Box, WM_COMMAND, IDOK, 0); }

namespace {
// Stops at the first visible tooltip window of the pid held in the pair's first member and stores
// it in the second.
BOOL CALLBACK MatchToolTip(HWND W, LPARAM L) {
  auto* f = reinterpret_cast<std::pair<DWORD, HWND>*>(L);
  DWORD pid = 0;
  GetWindowThreadProcessId(W, &pid);
  char cls[64] = {};
  GetClassNameA(W, cls, sizeof cls);
  if (pid != f->first || lstrcmpiA(cls, "tooltips_class32") != 0 || !IsWindowVisible(W)) return TRUE;
  f->second = W;
  return FALSE;
}
}  // namespace

bool ShootScreen(const std::string& File, const RECT& Area) {
  // Width and height come from the rectangle in screen coordinates, so {10,20,110,70} captures 100
  // by 50 pixels.
  return WritePng(File, ScreenArea(Area), Area.right - Area.left, Area.bottom - Area.top);
}

bool SaveShot(HWND Window, const std::string& Name) {
  // Only the part on the screen: a maximised window's frame lies a few
  // pixels off it, and a capture reaching past the screen comes out black.
  RECT r{};
  const RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  // False when the window is gone or lies wholly off the screen, because IntersectRect then fails
  // and nothing is written.
  return GetWindowRect(Window, &r) && IntersectRect(&r, &r, &screen) &&
         ShootScreen(JoinPath(ReviewFolder(), Name + ".png"), r);
}

HWND ShownToolTip(DWORD Pid) {
  std::pair<DWORD, HWND> f{Pid, nullptr};
  EnumWindows(MatchToolTip, reinterpret_cast<LPARAM>(&f));
  return f.second;
}

void ClickAt(HWND Window, int X, int Y) {
  POINT p{X, Y};
  ClientToScreen(Window, &p);
  // The cursor is moved first because the synthesized down and up events carry no coordinates and
  // land wherever the cursor is.
  SetCursorPos(p.x, p.y);
  INPUT in[2]{};
  in[0].type = in[1].type = INPUT_MOUSE;
  in[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  in[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  SendInput(2, in, sizeof in[0]);
}

namespace {
// One struct serves both searches: a non-null cls selects by class, otherwise text is compared
// with the window text.
struct TChildSearch {
  const std::string* text;
  const char* cls;
  HWND found = nullptr;
};
BOOL CALLBACK MatchShownChild(HWND H, LPARAM L) {
  auto* f = reinterpret_cast<TChildSearch*>(L);
  // Hidden descendants are skipped before either test, so a hidden control with the same text on
  // another page cannot shadow the shown one.
  if (!IsWindowVisible(H)) return TRUE;
  if (f->cls) {
    char cls[64] = {};
    GetClassNameA(H, cls, sizeof cls);
    if (lstrcmpiA(cls, f->cls) != 0) return TRUE;
  } else if (WindowText(H) != *f->text) {
    return TRUE;
  }
  f->found = H;
  return FALSE;
}
}  // namespace

HWND ShownChild(HWND Parent, const std::string& Text) {
  TChildSearch f{&Text, nullptr};
  EnumChildWindows(Parent, &MatchShownChild, reinterpret_cast<LPARAM>(&f));
  return f.found;
}

HWND ShownChildOfClass(HWND Parent, const char* Class) {
  TChildSearch f{nullptr, Class};
  EnumChildWindows(Parent, &MatchShownChild, reinterpret_cast<LPARAM>(&f));
  return f.found;
}

size_t Occurrences(const std::string& Text, const std::string& What) {
  size_t n = 0;
  // The search restarts one past each hit, so overlapping matches count: "aa" in "aaa" gives 2. An
  // empty What matches at every position, giving Text's length plus one.
  for (size_t at = Text.find(What); at != std::string::npos; at = Text.find(What, at + 1)) ++n;
  return n;
}

bool HandOverToAccountWizard(HWND Start) {
  auto visible = [&](const char* Text) { return TSievra::ShownChildWithText(Start, Text); };
  // Each round declines the address-book import when that choice shows, then takes the account
  // choice if it is there, or else moves on with Next; at most 10 pages are tried.
  for (int step = 0; step < 10; ++step) {
    if (HWND no = visible("N&o, I do not want to import my address book now.")) SendMessageA(no, BM_CLICK, 0, 0);
    if (HWND account = visible("&Yes, I want to enter my e-mail account now.")) {
      SendMessageA(account, BM_CLICK, 0, 0);
      HWND next = visible("&Next >");  // in the first run its last page goes on
      if (!next) return false;
      // Posted, not sent: a sent click would not return while the account wizard it opens runs its
      // modal loop.
      PostMessageA(next, BM_CLICK, 0, 0);
      return true;
    }
    HWND next = visible("&Next >");
    if (!next) return false;
    // Sent, so the page has handled the click before the next round looks for its controls.
    SendMessageA(next, BM_CLICK, 0, 0);
  }
  return false;
}

HWND TSievra::OpenFromTray(DWORD Pid) {
  // 'O' is picked in the tray menu, then the main window is given up to 10 s to show.
  if (!PickTrayMenu(Pid, 'O')) return nullptr;
  return WaitForMainWindow(Pid, 10000);
}

bool TSievra::CloseMain(DWORD Pid, HWND Main) {
  PostMessageA(Main, WM_CLOSE, 0, 0);
  // Waits up to 10 s until the copy has no visible main window left.
  return PumpUntil([&] { return !MainWindow(Pid); }, 10000);
}

void TSievra::Alt(HWND Main, char Key) {
  SetForegroundWindow(Main);
  // Bit 29 of lParam is the context code that marks the key as pressed with Alt held, so the
  // window takes it as an Alt shortcut.
  PostMessageA(Main, WM_SYSKEYDOWN, static_cast<WPARAM>(Key), 1 << 29);
}

bool TSievra::SelectRow(HWND Main, HWND List, int Row) {
  SetForegroundWindow(Main);
  SetFocus(List);
  PostMessageA(List, WM_KEYDOWN, VK_HOME, 0);
  // Row 2 posts Home, Down, Down. Success means exactly one row is selected within 5 s, which does
  // not confirm that it is row Row.
  for (int i = 0; i < Row; ++i) PostMessageA(List, WM_KEYDOWN, VK_DOWN, 0);
  return PumpUntil([&] { return SendMessageA(List, LVM_GETSELECTEDCOUNT, 0, 0) == 1; }, 5000);
}

bool TSievra::PageShown(HWND Main, const std::string& Caption) {
  HWND c = ChildWithText(Main, Caption);
  return c && IsWindowVisible(c);
}

bool TSievra::ShowPage(HWND Main, char Key, const std::string& Caption) {
  Alt(Main, Key);
  return PumpUntil([&] { return PageShown(Main, Caption); }, 5000);
}

bool TSievra::PickContextMenu(DWORD Pid, HWND Control, char Mnemonic) {
  // Earlier menus must be closed first, or WaitForMenu could return a menu that is still closing.
  if (!WaitForMenusClosed(Pid, 5000)) return false;
  // Coordinates of -1,-1 mark a context menu opened from the keyboard, so the control places the
  // menu itself.
  PostMessageA(GetParent(Control), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(Control), MAKELPARAM(-1, -1));
  HWND menu = WaitForMenu(Pid, nullptr, 5000);
  if (!menu) return false;
  Pump(200);  // the menu's loop has started
  PostMessageA(menu, WM_CHAR, static_cast<WPARAM>(Mnemonic), 0);
  return WaitForMenusClosed(Pid, 5000);
}

bool TSievra::CopyView(DWORD Pid, HWND View) {
  if (OpenClipboard(nullptr)) {
    EmptyClipboard();
    CloseClipboard();
  }
  // Each letter is picked in its own opening of the context menu, because a pick closes the menu.
  return PickContextMenu(Pid, View, 'L') && PickContextMenu(Pid, View, 'C');
}

bool UpdatesFrom(TSievra& App, uint16_t Port) {
  std::string branding;
  if (!ReadFileBytes(App.File("Branding.dat"), branding)) return false;
  // The update keys are appended after the existing lines of the branding file; false when it
  // cannot be read or written back.
  branding += "\r\nUPDATEHOST=127.0.0.1\r\nUPDATEPORT=" + std::to_string(Port) + "\r\nUPDATEDOMAIN=example.test\r\n";
  return WriteFileBytes(App.File("Branding.dat"), branding);
}

std::string AccountFolder(const std::string& Kind) {
  WIN32_FIND_DATAA d;
  // Returns the first account subfolder, in the order FindFirstFileA lists them, that contains
  // Kind; empty when none does or the folder cannot be listed.
  HANDLE h = FindFirstFileA((AccountsFolder() + "*").c_str(), &d);
  if (h == INVALID_HANDLE_VALUE) return {};
  std::string found;
  do {
    const std::string id = d.cFileName;
    if (id != "." && id != ".." && DirectoryExists(AccountsFolder() + id + PathDelim + Kind))
      found = AccountsFolder() + id + PathDelim + Kind;
  } while (found.empty() && FindNextFileA(h, &d));
  FindClose(h);
  return found;
}

bool WalkAccountWizard(HWND Wizard, const std::map<std::string, TWizardAnswer>& Answers,
                       std::vector<std::string>* Seen, const std::function<bool()>& Done) {
  // Every page of the wizard by a text only it shows: between two pages
  // none shows, and the walk waits.
  static const std::pair<const char*, const char*> kPages[] = {
      {"existing", "Tarvane Sievra has detected the following email accounts:"},
      {"password", "Please enter your existing password for this email account:"},
      {"description", "Start by entering a description for this account. You can type anything you want here."},
      {"name", "Your &name:"},
      {"type", "Sievra supports multiple types of e-mail:"},
      {"servers", "&Incoming mail (POP3) server:"},
      {"user", "&User name:"},
      {"dialup", "How do you connect to the Internet?"},
      {"connection", "&Choose the dial-up connection to use:"},
      {"profile", "&Log on using:"},
      {"test", "&Test now"},
      {"info", "&Tell me more"},
      {"contacts", "&Yes, I want to import my online address book."},
      {"done", "You have successfully entered the required information for your account."},
  };
  // The walk counts as ended when the wizard window is destroyed or hidden, or when Done reports
  // true.
  auto ended = [&] { return !IsWindow(Wizard) || !IsWindowVisible(Wizard) || (Done && Done()); };
  // An ended wizard outranks any marker. Otherwise the page is the first entry whose marker is on
  // a shown child, and an empty name means the wizard is between pages.
  auto page = [&]() -> std::string {
    if (ended()) return "end";
    for (const auto& [name, marker] : kPages)
      if (TSievra::ShownChildWithText(Wizard, marker)) return name;
    return "";
  };
  auto fail = [&](const std::string& Why) {
    fprintf(stderr, "the account wizard: %s\n", Why.c_str());
    SaveShot(Wizard, "account-wizard-stuck");
    return false;
  };
  // The page's first field: its shown, enabled edit boxes come in the order
  // the page tabs through them. Not the keyboard focus: a test sharing the
  // display with others may see the wizard lose the activation, and with
  // it the focus, to another test's window.
  auto firstField = [&]() -> HWND {
    HWND f = nullptr;
    // Waits up to 10 s for the first shown Edit, in enumeration order, to be enabled.
    PumpUntil([&] { return (f = ShownChildOfClass(Wizard, "Edit")) != nullptr && IsWindowEnabled(f); }, 10000);
    return f && IsWindowEnabled(f) ? f : nullptr;
  };
  std::string now;
  // Up to 15 s for any page to appear at all.
  if (!PumpUntil([&] { return !(now = page()).empty(); }, 15000)) return fail("no page of the wizard is shown");
  // Twenty steps bound the walk, so a wizard that keeps changing pages still ends in a failure.
  for (int step = 0; step < 20; ++step) {
    if (now == "end") return true;
    if (Seen) Seen->push_back(now);
    auto answer = Answers.find(now);
    // A page with no answer, or one with neither Before nor texts, is clicked through untouched.
    if (answer != Answers.end() && (answer->second.Before || !answer->second.Typed.empty())) {
      HWND f = firstField();
      if (!f) return fail("no field shows on the page \"" + now + "\"");
      if (answer->second.Before) answer->second.Before(f);
      // Each text after the first goes to the next tab stop after the previous field, so Typed {a,
      // b} puts a in the first field and b in the field after it.
      for (size_t k = 0; k < answer->second.Typed.size(); ++k) {
        if (k > 0) {
          HWND n = GetNextDlgTabItem(GetParent(f), f, FALSE);
          if (!n || n == f) return fail("no field after the focused one on the page \"" + now + "\"");
          f = n;
        }
        // WM_SETTEXT replaces the field's whole text rather than typing keys into it.
        SendMessageA(f, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(answer->second.Typed[k].c_str()));
      }
    }
    HWND next = TSievra::ChildWithText(Wizard, "&Next >");
    // Finish is taken when Next is missing or hidden.
    if (!next || !IsWindowVisible(next)) next = TSievra::ChildWithText(Wizard, "&Finish");
    if (!next) return fail("no Next or Finish button on the page \"" + now + "\"");
    // Posted as a real click is: the modal loop sees it end the wizard.
    PostMessageA(next, BM_CLICK, 0, 0);
    // The next page whole (or the end) before anything more is typed or
    // clicked: a second click on a slow page would pass over the page after
    // it, and text typed into a page half shown would go astray.
    const std::string was = now;
    if (!PumpUntil([&] { return (now = page()) != was && !now.empty(); }, 15000))
      return fail("the page \"" + was + "\" stayed after its button was clicked");
  }
  return fail("more pages than the wizard has");
}

bool WalkPop3Wizard(HWND Wizard, const TPop3Answers& Answers, std::vector<std::string>* Seen,
                    std::string* ShownUser) {
  // Answers follow each page's tab order: servers fills the server into both of its first two
  // fields, and user takes the user name, then the password.
  std::map<std::string, TWizardAnswer> answers = {
      {"description", {{Answers.Description}, {}}},
      {"name", {{Answers.Name, Answers.Email}, {}}},
      {"servers", {{Answers.Server, Answers.Server}, {}}},
      {"user", {{Answers.User, Answers.Password}, {}}},
  };
  // Before reads the user name the page offers, before the answer overwrites it.
  if (ShownUser) answers["user"].Before = [&](HWND Focused) { *ShownUser = WindowText(Focused); };
  std::vector<std::string> met;
  const bool ok = WalkAccountWizard(Wizard, answers, &met);
  // The pages of our questions, as the tests that read them know them.
  if (Seen)
    for (const std::string& p : met)
      if (p == "description" || p == "name" || p == "servers" || p == "user" || p == "done") Seen->push_back(p);
  return ok;
}

std::string WindowText(HWND W) {
  char buf[512] = {};
  DWORD_PTR n = 0;
  // Waits at most 2 s and gives up early on a hung window; the buffer starts zeroed, so a failed
  // read gives an empty string, and texts over 511 characters are cut.
  SendMessageTimeoutA(W, WM_GETTEXT, sizeof buf, reinterpret_cast<LPARAM>(buf), SMTO_ABORTIFHUNG, 2000, &n);
  return buf;
}

namespace {
struct TTitled {
  DWORD Pid;
  const std::string* Title;
  HWND Found;
};
// Stops at the first visible top-level window of Pid whose text equals Title.
BOOL CALLBACK MatchTitled(HWND W, LPARAM L) {
  auto* f = reinterpret_cast<TTitled*>(L);
  DWORD pid = 0;
  GetWindowThreadProcessId(W, &pid);
  if (pid == f->Pid && IsWindowVisible(W) && WindowText(W) == *f->Title) {
    f->Found = W;
    return FALSE;
  }
  return TRUE;
}
}  // namespace

HWND ShownWindow(DWORD Pid, const std::string& Title) {
  TTitled f{Pid, &Title, nullptr};
  EnumWindows(&MatchTitled, reinterpret_cast<LPARAM>(&f));
  return f.Found;
}

HWND ChildWindow(HWND Parent, const char* Class, const std::string& Text) {
  // FindWindowExA walks only Parent's direct children, unlike the EnumChildWindows searches.
  for (HWND c = FindWindowExA(Parent, nullptr, Class, nullptr); c; c = FindWindowExA(Parent, c, Class, nullptr))
    if (WindowText(c) == Text) return c;
  return nullptr;
}

// Deletes the key together with every subkey below it; the result is ignored, so an absent key is
// no error.
void RemoveProgramKey() { SHDeleteKeyA(HKEY_CURRENT_USER, "Software\\Tarvane\\Sievra"); }

void SaveLoggingSettings(const std::string& ProgramFolder, const std::function<void(TSettings&)>& Change) {
  // Loads the current settings from the registry, forces logging on and update checks off, lets
  // Change override them, and writes everything back.
  TSettings s(Win32Registry(), ProgramFolder);
  s.Logging = true;
  // The daily check for filter updates would reach for the vendor's server;
  // the tests of that check turn it on and point it at their own.
  s.AutoCheckUpdates = false;
  if (Change) Change(s);
  s.SaveAll();
}

bool ReadSettingsValue(const std::string& Name, std::string& Data) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Tarvane\\Sievra\\Settings", 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  DWORD type = 0, size = 0;
  // The first query only learns the size; the second reads into a buffer of that size, which is
  // then trimmed to the size actually returned.
  bool ok = RegQueryValueExA(key, Name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS;
  if (ok) {
    Data.assign(size, '\0');
    ok = RegQueryValueExA(key, Name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&Data[0]), &size) ==
         ERROR_SUCCESS;
    Data.resize(size);
  }
  RegCloseKey(key);
  return ok;
}

// Does nothing when the key cannot be opened for writing.
void DeleteSettingsValue(const std::string& Name) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Tarvane\\Sievra\\Settings", 0, KEY_SET_VALUE, &key) !=
      ERROR_SUCCESS)
    return;
  RegDeleteValueA(key, Name.c_str());
  RegCloseKey(key);
}

std::string StoredAccountValue(const std::string& Key, const char* Name) {
  HKEY key = nullptr;
  // The first character of AccountsKey is dropped before Key is appended; the path is opened under
  // HKEY_CURRENT_USER.
  const std::string path = std::string(AccountsKey).substr(1) + "\\" + Key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "(no key)";
  BYTE data[1024] = {};
  DWORD size = sizeof data - 1, type = 0;  // room for the terminator
  std::string r = "(none)";
  if (RegQueryValueExA(key, Name, nullptr, &type, data, &size) == ERROR_SUCCESS) {
    if (type == REG_SZ) {
      r = reinterpret_cast<char*>(data);
    } else {
      uint32_t v = 0;
      // Non-string data is read as a little-endian number from at most its first four bytes, so
      // bytes 01 02 give 513.
      for (DWORD i = 0; i < size && i < 4; ++i) v |= static_cast<uint32_t>(data[i]) << (8 * i);
      r = std::to_string(v);
    }
  }
  RegCloseKey(key);
  return r;
}

namespace {

// Gives the account Seed's common settings and saves it, as the account
// dialogs leave it.
void AddSeeded(const std::string& ProgramFolder, const TSeedAccount& Seed, std::unique_ptr<TAccount> a) {
  // The account list makes the folders below the data folder it knows.
  SetProgramFolder(ProgramFolder);
  // The program folder and registry are set before the list is built, since Initialize works from
  // them.
  SetAccountsRegistry(&Win32Registry());
  TFilterList filters;
  TAccountList list;
  list.Initialize(&filters);
  a->Description = Seed.Description;
  a->Name = Seed.Description + " User";
  a->Email = LowerCase(Seed.Description) + "@home.example";
  a->Active = Seed.Active;
  a->CheckTypes = Seed.CheckTypes;
  // A negative DailyAt means manual checks only; 0.5 sets a daily check at noon.
  if (Seed.DailyAt >= 0) {
    a->IntervalType = itDaily;
    a->DailyTime = Seed.DailyAt;
  } else {
    a->IntervalType = itManual;
  }
  a->Password = ScramblePassword(Seed.Password);
  // The list takes ownership of the account.
  list.AddAccount(std::move(a));
}

}  // namespace

void AddPOP3Account(const std::string& ProgramFolder, const TSeedAccount& Seed) {
  auto a = std::make_unique<TPOP3Account>();
  a->POP3Server = "127.0.0.1";
  a->POP3Port = Seed.Port;
  a->POP3UserName = Seed.User;
  a->Timeout = 10;
  a->SMTPInfo.Server = "127.0.0.1";
  a->SMTPInfo.Port = Seed.SmtpPort;
  AddSeeded(ProgramFolder, Seed, std::move(a));
}

void AddXMapiAccount(const std::string& ProgramFolder, const TSeedAccount& Seed, const std::string& Profile) {
  auto a = std::make_unique<TXMapiAccount>();
  a->DialUp = false;
  a->Profile = Profile;
  AddSeeded(ProgramFolder, Seed, std::move(a));
}

}  // namespace sievra::test
