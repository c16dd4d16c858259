// The look-up, rescue and complaint dialogs driven from another process,
// as a user would: SievraDialogHost.exe opens one, this test finds it by
// its title, reads its labels and buttons with WM_GETTEXT, types into its
// fields, presses its buttons and keys, and judges by the result file the
// host writes when the dialog is done. The sending dialog's wait for
// "&Close" ends when the program ends. The rescue and sending progress run
// through aiosmtpd, which takes each message a little late, so that the
// run can be watched: labels, the progress bar's position and the rows'
// check marks are read by messages that carry no pointer.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/QStrings.h"
#include "core/SvcString.h"
#include "rtl/SysUtils.h"
#include "tests/app/Driver.h"
#include "tests/servers/TestServer.h"
#include "tests/support/TestSupport.h"

namespace sievra::test {
namespace {

struct TOther {
  DWORD Pid;
  HWND Except, Found;
};

BOOL CALLBACK FindOther(HWND W, LPARAM L) {
  auto* o = reinterpret_cast<TOther*>(L);
  DWORD pid = 0;
  GetWindowThreadProcessId(W, &pid);
  if (pid != o->Pid || W == o->Except || !IsWindowVisible(W)) return TRUE;
  o->Found = W;
  return FALSE;
}

std::string Joined(const std::vector<std::string>& Lines) {
  std::string r;
  for (const auto& l : Lines) r += l + "\n";
  return r;
}

class THost {
public:
  THost() : result_(folder_ / "result.txt") {}
  ~THost() {
    if (process_) {
      if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) TerminateProcess(process_, 9);
      CloseHandle(process_);
    }
  }
  const TempFolder& Folder() const { return folder_; }

  void Start(const std::string& Dialog, const std::string& Argument = {}) {
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, sizeof self);
    const std::string exe = ExtractFilePath(self) + "SievraDialogHost.exe";
    std::string cmd = "\"" + exe + "\" " + Dialog + " \"" + result_ + "\"";
    if (!Argument.empty()) cmd += " \"" + Argument + "\"";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessA(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        << exe;
    CloseHandle(pi.hThread);
    process_ = pi.hProcess;
    pid_ = pi.dwProcessId;
  }
  // The host's shown window with that title, once it is up.
  HWND WaitForWindow(const char* Title, int Ms = 15000) const {
    HWND found = nullptr;
    PumpUntil([&] { return (found = ShownWindow(pid_, Title)) != nullptr; }, Ms);
    return found;
  }
  // A shown window of the host other than Except, or null.
  HWND OtherWindow(HWND Except) const {
    TOther o{pid_, Except, nullptr};
    EnumWindows(&FindOther, reinterpret_cast<LPARAM>(&o));
    return o.Found;
  }
  // The host's hidden window, whose WM_CLOSE ends the program.
  HWND HostWindow() const {
    for (HWND w = FindWindowExA(nullptr, nullptr, "SievraDialogHost", nullptr); w;
         w = FindWindowExA(nullptr, w, "SievraDialogHost", nullptr)) {
      DWORD pid = 0;
      GetWindowThreadProcessId(w, &pid);
      if (pid == pid_) return w;
    }
    return nullptr;
  }
  // Waits for the host to end; its exit code, or -1 when it did not.
  int WaitForExit(int Ms = 15000) const {
    if (!PumpUntil([&] { return WaitForSingleObject(process_, 0) == WAIT_OBJECT_0; }, Ms)) return -1;
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return static_cast<int>(code);
  }
  // The result file's lines.
  std::vector<std::string> Result() const {
    std::string text;
    ReadFileBytes(result_, text);
    TStringList lines;
    lines.SetText(text);
    return lines.Items();
  }

private:
  TempFolder folder_;
  std::string result_;
  HANDLE process_ = nullptr;
  DWORD pid_ = 0;
};

// Waits until W's text is Text.
bool WaitForText(HWND W, const std::string& Text, int Ms = 15000) {
  return PumpUntil([&] { return WindowText(W) == Text; }, Ms);
}

void PressKey(HWND W, WPARAM Key) {
  PostMessageA(W, WM_KEYDOWN, Key, 1);
  PostMessageA(W, WM_KEYUP, Key, 0xC0000001);
}

int RowCount(HWND List) { return static_cast<int>(SendMessageA(List, LVM_GETITEMCOUNT, 0, 0)); }
bool RowChecked(HWND List, int Row) {
  return ((SendMessageA(List, LVM_GETITEMSTATE, static_cast<WPARAM>(Row), LVIS_STATEIMAGEMASK) >> 12) & 0xF) == 2;
}

// What a progress dialog showed while it ran, sampled until it closed.
struct TWatched {
  std::vector<std::string> labels;  // each label text once, in order
  std::vector<int> positions;       // each progress position once, in order
  int rows = 0;
  bool closed = false;
};

// Watches Dialog (label, progress bar, list) until it is gone; Step is
// called on each sample with what was seen so far.
TWatched WatchProgress(HWND Dialog, const std::function<void(HWND List, const TWatched&)>& Step, int Ms = 30000) {
  TWatched w;
  HWND label = FindWindowExA(Dialog, nullptr, "Static", nullptr);
  HWND bar = FindWindowExA(Dialog, nullptr, PROGRESS_CLASSA, nullptr);
  HWND list = FindWindowExA(Dialog, nullptr, WC_LISTVIEWA, nullptr);
  if (!label || !bar || !list) return w;
  w.closed = PumpUntil(
      [&] {
        if (!IsWindow(Dialog) || !IsWindowVisible(Dialog)) return true;
        const std::string text = WindowText(label);
        if (!text.empty() && (w.labels.empty() || w.labels.back() != text)) w.labels.push_back(text);
        const int pos = static_cast<int>(SendMessageA(bar, PBM_GETPOS, 0, 0));
        if (w.positions.empty() || w.positions.back() != pos) w.positions.push_back(pos);
        w.rows = std::max(w.rows, RowCount(list));
        if (Step) Step(list, w);
        return false;
      },
      Ms);
  return w;
}

bool Has(const std::vector<std::string>& Lines, const std::string& Line) {
  return std::find(Lines.begin(), Lines.end(), Line) != Lines.end();
}

TEST(DialogDriverTest, TheDomainLookUpRunsAndEscapeClosesItWhenDone) {
  THost host;
  ASSERT_TRUE(WriteFileBytes(host.Folder() / "Lookups.txt", "www.\r\n"));
  host.Start("dns", "127.0.0.1");
  HWND dlg = host.WaitForWindow("Domain Lookup");
  ASSERT_TRUE(dlg);
  HWND button = FindWindowExA(dlg, nullptr, "Button", nullptr);
  while (button && WindowText(button) != "&Cancel" && WindowText(button) != "&Close")
    button = FindWindowExA(dlg, button, "Button", nullptr);
  ASSERT_TRUE(button);
  // The look-ups end by themselves; the button then reads "&Close".
  ASSERT_TRUE(WaitForText(button, "&Close"));
  EXPECT_TRUE(ChildWindow(dlg, "Static", "Done."));
  PressKey(button, VK_ESCAPE);
  ASSERT_EQ(host.WaitForExit(), 0);
  const std::vector<std::string> r = host.Result();
  ASSERT_GE(r.size(), 5u);
  EXPECT_EQ(r[0], "modal=1");
  EXPECT_EQ(r[1], "host=localhost");  // the address became its name
  EXPECT_EQ(r[2], "cancelled=0");
  EXPECT_EQ(r[3], "status=Done.");
  // Answered: a round-trip time in ms, not "No reply".
  const std::string row = "row=localhost|127.0.0.1|";
  ASSERT_EQ(r[4].rfind(row, 0), 0u) << r[4];
  const std::string time = r[4].substr(row.size());
  EXPECT_TRUE(time.size() > 3 && time.compare(time.size() - 3, 3, " ms") == 0 &&
              IsAllDigits(time.substr(0, time.size() - 3)))
      << time;
}

TEST(DialogDriverTest, TheRescueOptionsTakeATypedCopyAddressAndEscapeCancels) {
  struct Case {
    const char* typed;
    bool escape;
    std::vector<std::string> result;
  } cases[] = {
      {" copy@else.example ", false, {"modal=1", "copy=copy@else.example", "headers=1", "accounts=1"}},
      {"", true, {"modal=2", "copy=", "headers=0", "accounts="}},
  };
  for (const Case& c : cases) {
    THost host;
    host.Start("rescue-options");
    HWND dlg = host.WaitForWindow("Rescue message");
    ASSERT_TRUE(dlg);
    HWND ok = ChildWindow(dlg, "Button", "OK");
    HWND headers = ChildWindow(dlg, "Button", "&Include message headers");
    HWND edit = FindWindowExA(dlg, nullptr, "Edit", nullptr);
    ASSERT_TRUE(ok && headers && edit);
    // The account shown is checked: OK is on from the start.
    EXPECT_TRUE(IsWindowEnabled(ok));
    if (c.escape) {
      PressKey(edit, VK_ESCAPE);
    } else {
      SendMessageA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(c.typed));
      PostMessageA(headers, BM_CLICK, 0, 0);
      PostMessageA(ok, BM_CLICK, 0, 0);
    }
    ASSERT_EQ(host.WaitForExit(), 0) << c.typed;
    EXPECT_EQ(host.Result(), c.result) << c.typed;
  }
}

TEST(DialogDriverTest, TheTemplateEditorWritesBackWhatWasTypedAndRefusesABlankSubject) {
  THost host;
  host.Start("edit-complaint");
  HWND dlg = host.WaitForWindow("Complaint Message");
  ASSERT_TRUE(dlg);
  HWND ok = ChildWindow(dlg, "Button", "OK");
  HWND headers = ChildWindow(dlg, "Button", "Include original &headers");
  ASSERT_TRUE(ok && headers);
  std::vector<HWND> edits;
  for (HWND e = FindWindowExA(dlg, nullptr, "Edit", nullptr); e; e = FindWindowExA(dlg, e, "Edit", nullptr))
    edits.push_back(e);
  HWND name = nullptr, subject = nullptr, cc = nullptr;
  for (HWND e : edits) {
    const std::string t = WindowText(e);
    if (t == "Old name") name = e;
    else if (t == "Old subject") subject = e;
    else if (t.empty() && !(GetWindowLongA(e, GWL_STYLE) & ES_MULTILINE)) cc = e;
  }
  ASSERT_TRUE(name && subject && cc);
  // A blank subject: OK is refused with a warning, the dialog stays.
  SendMessageA(subject, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
  PostMessageA(ok, BM_CLICK, 0, 0);
  Pump(500);
  EXPECT_EQ(host.WaitForExit(300), -1) << "a blank subject closed the editor";
  // The warning is a window of its own.
  HWND warning = nullptr;
  EXPECT_TRUE(PumpUntil([&] { return (warning = host.OtherWindow(dlg)) != nullptr; }, 5000));
  if (warning) PostMessageA(warning, WM_CLOSE, 0, 0);
  Pump(300);
  SendMessageA(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("New name"));
  SendMessageA(subject, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("New subject"));
  SendMessageA(cc, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("boss@home.example"));
  PostMessageA(headers, BM_CLICK, 0, 0);
  PostMessageA(ok, BM_CLICK, 0, 0);
  ASSERT_EQ(host.WaitForExit(), 0);
  EXPECT_EQ(host.Result(), (std::vector<std::string>{"modal=1", "name=New name", "subject=New subject",
                                                      "cc=boss@home.example", "headers=1"}));
}

TEST(DialogDriverTest, TheComplaintDialogsOtherPageRefusesAnInvalidAddressAndTakesAValidOne) {
  THost host;
  host.Start("complain");
  HWND dlg = host.WaitForWindow("Complain");
  ASSERT_TRUE(dlg);
  HWND tabs = FindWindowExA(dlg, nullptr, WC_TABCONTROLA, nullptr);
  HWND add = ChildWindow(dlg, "Button", "&Add");
  HWND ok = ChildWindow(dlg, "Button", "OK");
  HWND edit = FindWindowExA(dlg, nullptr, "Edit", nullptr);
  ASSERT_TRUE(tabs && add && ok && edit);
  // Nothing chosen yet: no OK.
  EXPECT_FALSE(IsWindowEnabled(ok));
  // The arrow keys on the tabs go to "Other", the third page.
  SendMessageA(tabs, WM_SETFOCUS, 0, 0);
  for (int i = 0; i < 2; ++i) {
    PressKey(tabs, VK_RIGHT);
    Pump(100);
  }
  ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(edit) != 0; }, 5000)) << "the Other page did not open";
  SendMessageA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("not an address"));
  ASSERT_TRUE(PumpUntil([&] { return IsWindowEnabled(add) != 0; }, 5000));
  PostMessageA(add, BM_CLICK, 0, 0);
  HWND warning = nullptr;
  ASSERT_TRUE(PumpUntil([&] { return (warning = host.OtherWindow(dlg)) != nullptr; }, 5000)) << "no warning";
  EXPECT_TRUE(ChildWindow(warning, "Static", "This is not a valid e-mail address."));
  PostMessageA(warning, WM_CLOSE, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return host.OtherWindow(dlg) == nullptr; }, 5000));
  SendMessageA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(" Me@Else-Site.example "));
  PostMessageA(add, BM_CLICK, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return IsWindowEnabled(ok) != 0; }, 5000)) << "no row was added";
  EXPECT_EQ(WindowText(edit), "");
  PostMessageA(ok, BM_CLICK, 0, 0);
  ASSERT_EQ(host.WaitForExit(), 0);
  EXPECT_EQ(host.Result(),
            (std::vector<std::string>{"modal=1", "other=Me@Else-Site.example|Standard administrator complaint"}));
}

TEST(DialogDriverTest, TheSendingDialogsWaitForCloseEndsWhenTheProgramEnds) {
  THost host;
  host.Start("send-error");
  HWND dlg = host.WaitForWindow("Sending complaints");
  ASSERT_TRUE(dlg);
  // After the failure the dialog waits for the user: "&Close".
  HWND label = nullptr;
  ASSERT_TRUE(PumpUntil([&] { return (label = ChildWindow(dlg, "Static", "An error occurred.")) != nullptr; }, 15000));
  HWND close = ChildWindow(dlg, "Button", "&Close");
  ASSERT_TRUE(close);
  EXPECT_EQ(host.WaitForExit(500), -1) << "the dialog did not wait";
  // The program ends (not the dialog's button): the wait ends with it.
  HWND app = host.HostWindow();
  ASSERT_TRUE(app);
  PostMessageA(app, WM_CLOSE, 0, 0);
  ASSERT_EQ(host.WaitForExit(), 0) << "the wait outlived the program";
  const std::vector<std::string> r = host.Result();
  EXPECT_NE(std::find(r.begin(), r.end(), "terminated=1"), r.end()) << Joined(r);
  EXPECT_NE(std::find(r.begin(), r.end(), "hooks=given back"), r.end()) << Joined(r);
}

// A rescue of three killed messages, each taken by aiosmtpd 0.3 s late:
// the dialog (no close box) shows every step, and neither Escape nor the
// user's keys on its list (up to the sent row, Space) stop the run or
// change a mark; every message arrives, marked as rescued.
TEST(DialogDriverTest, TheRescueProgressShowsEachMessageAndTheUsersKeysChangeNothing) {
  TServerProcess smtp("smtp_aiosmtpd.py");
  smtp.Start({"--delay", "0.3"});
  THost host;
  host.Start("rescue", IntToStr(smtp.Port()));
  HWND dlg = host.WaitForWindow("Rescuing messages");
  ASSERT_TRUE(dlg);
  EXPECT_EQ(GetWindowLongA(dlg, GWL_STYLE) & WS_SYSMENU, 0) << "the progress has a close box";
  bool pressed = false, firstChecked = false;
  const TWatched w = WatchProgress(dlg, [&](HWND list, const TWatched&) {
    // The second message under way, the first one sent: the user tries.
    if (pressed || RowCount(list) != 2 || !RowChecked(list, 0)) return;
    firstChecked = true;
    PressKey(dlg, VK_ESCAPE);
    PressKey(list, VK_UP);
    PressKey(list, VK_SPACE);
    PressKey(list, VK_HOME);
    PressKey(list, VK_SPACE);
    pressed = true;
  });
  EXPECT_TRUE(w.closed) << "the rescue did not end";
  EXPECT_TRUE(firstChecked) << "the first row was never seen sent while the second was under way";
  EXPECT_EQ(w.rows, 3);
  // "Message sent." lasts only until the next message is prepared: the
  // result file shows it as the last.
  EXPECT_TRUE(Has(w.labels, "Sending message...")) << Joined(w.labels);
  // The bar moved one message at a time (the last step and the close may
  // fall between two looks).
  EXPECT_NE(std::find(w.positions.begin(), w.positions.end(), 1), w.positions.end());
  EXPECT_NE(std::find(w.positions.begin(), w.positions.end(), 2), w.positions.end());
  ASSERT_EQ(host.WaitForExit(), 0);
  EXPECT_EQ(host.Result(), (std::vector<std::string>{"rescued=3", "status=Message sent.", "progress=3/3",
                                                     "row=sender@far.example|1", "row=(Unknown sender)|1",
                                                     "row=news@list.example|1", "hooks=given back"}));
  ASSERT_TRUE(smtp.WaitForLog("MAIL 3"));
  for (int k = 1; k <= 3; ++k) {
    std::string eml;
    ASSERT_TRUE(ReadFileBytes(smtp.WorkPath("mail-" + IntToStr(k) + ".eml"), eml));
    EXPECT_NE(eml.find("X-Sievra-Forwarded: "), std::string::npos) << eml;
    EXPECT_NE(eml.find("The text of a good message."), std::string::npos) << eml;
  }
}

// Three complaints sent through aiosmtpd: each gets its row, ticked when
// sent, the user's keys on the list change nothing, "Show &errors" opens
// the (empty) error list, and with no error the dialog closes by itself
// and the program's own hooks are back.
TEST(DialogDriverTest, ASuccessfulSendingRunTicksEveryRowAndClosesByItself) {
  TServerProcess smtp("smtp_aiosmtpd.py");
  smtp.Start({"--delay", "0.3"});
  THost host;
  host.Start("send", IntToStr(smtp.Port()));
  HWND dlg = host.WaitForWindow("Sending complaints");
  ASSERT_TRUE(dlg);
  HWND stop = ChildWindow(dlg, "Button", "&Stop");
  HWND errors = ChildWindow(dlg, "Button", "Show &errors");
  ASSERT_TRUE(stop && errors);
  RECT before{};
  GetWindowRect(dlg, &before);
  bool pressed = false;
  std::string shown;
  int taller = 0;
  const TWatched w = WatchProgress(dlg, [&](HWND list, const TWatched&) {
    if (pressed || RowCount(list) != 2 || !RowChecked(list, 0)) return;
    PressKey(list, VK_UP);
    PressKey(list, VK_SPACE);
    PostMessageA(errors, BM_CLICK, 0, 0);
    pressed = true;
    PumpUntil([&] { return WindowText(errors) == "Hide &errors"; }, 5000);
    shown = WindowText(errors);
    RECT after{};
    GetWindowRect(dlg, &after);
    taller = (after.bottom - after.top) - (before.bottom - before.top);
    EXPECT_TRUE(RowChecked(list, 0)) << "the user's Space unticked a sent complaint";
  });
  EXPECT_TRUE(w.closed) << "the dialog did not close after a run without errors";
  EXPECT_TRUE(pressed) << "the first row was never seen ticked while the second was under way";
  EXPECT_EQ(shown, "Hide &errors");
  EXPECT_GT(taller, 50) << "the error list did not open";
  EXPECT_EQ(w.rows, 3);
  EXPECT_TRUE(Has(w.labels, "Sending messages...")) << Joined(w.labels);
  EXPECT_NE(std::find(w.positions.begin(), w.positions.end(), 1), w.positions.end());
  ASSERT_EQ(host.WaitForExit(), 0);
  const std::vector<std::string> r = host.Result();
  EXPECT_TRUE(Has(r, "errors=0")) << Joined(r);
  EXPECT_TRUE(Has(r, "hooks=given back")) << Joined(r);
  EXPECT_FALSE(std::any_of(r.begin(), r.end(), [](const std::string& l) { return l.rfind("raised=", 0) == 0; }))
      << Joined(r);
  ASSERT_TRUE(smtp.WaitForLog("MAIL 3"));
  std::vector<std::string> recipients;
  for (int k = 1; k <= 3; ++k) {
    std::string eml, env;
    ASSERT_TRUE(ReadFileBytes(smtp.WorkPath("mail-" + IntToStr(k) + ".eml"), eml));
    ASSERT_TRUE(ReadFileBytes(smtp.WorkPath("mail-" + IntToStr(k) + ".env"), env));
    EXPECT_NE(eml.find("X-Sievra-AutoReply: 40000012\r\n"), std::string::npos) << eml;
    EXPECT_NE(eml.find("Please stop this spam."), std::string::npos) << eml;
    TStringList lines;
    lines.SetText(env);
    if (lines.Count() >= 2) recipients.push_back(lines[1]);
  }
  std::sort(recipients.begin(), recipients.end());
  EXPECT_EQ(recipients, (std::vector<std::string>{"abuse@relay.example.net", "abuse@spam.example.com",
                                                  "postmaster@spam.example.com"}));
}

}  // namespace
}  // namespace sievra::test
