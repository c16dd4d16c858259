// A small host that opens one of the look-up, rescue and complaint dialogs
// on its own, so that a test in another process can drive it by its
// windows, as a user would, until the main window opens them. When the
// dialog is done the host writes what it ended with into a result file,
// one "name=value" line each, since another process cannot read the
// dialogs' list views. Its hidden window "SievraDialogHost" ends the
// program on WM_CLOSE, the way the application ends.
// Usage: SievraDialogHost.exe <dialog> <result file> [argument]
//   dns <host>        the domain look-up dialog
//   rescue-options    the rescue options over the accounts Work and Home
//   edit-complaint    the template editor on a template of its own
//   complain          the complaint dialog on a spam, over three templates
//   send-error        the sending progress of one complaint to a port that
//                     refuses, which then waits for "&Close"
//   send <port>       the sending progress of three complaints through the
//                     SMTP server on that port of 127.0.0.1
//   rescue <port>     the rescue progress of three killed messages through
//                     the SMTP server on that port of 127.0.0.1
#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "access/AccountList.h"
#include "access/POP3Account.h"
#include "app/DlgComplain.h"
#include "app/DlgDNS.h"
#include "app/DlgEditComplaints.h"
#include "app/DlgRescue.h"
#include "app/DlgRescueMsg.h"
#include "app/DlgSendComplaints.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "core/SvcString.h"
#include "rtl/Registry.h"
#include "rtl/SysUtils.h"
#include "tests/access/AccountScenarios.h"
#include "tests/app/DialogProbe.h"
#include "winlib/Application.h"

using namespace sievra;

namespace {

std::vector<std::string> g_result;
void Put(const std::string& Name, const std::string& Value) { g_result.push_back(Name + "=" + Value); }

LRESULT CALLBACK HostProc(HWND W, UINT Msg, WPARAM Wp, LPARAM Lp) {
  if (Msg == WM_CLOSE) {
    Application().Terminate();
    return 0;
  }
  return DefWindowProcA(W, Msg, Wp, Lp);
}

HWND MakeHostWindow() {
  WNDCLASSA c{};
  c.lpfnWndProc = &HostProc;
  c.hInstance = GetModuleHandleA(nullptr);
  c.lpszClassName = "SievraDialogHost";
  RegisterClassA(&c);
  return CreateWindowA("SievraDialogHost", "SievraDialogHost", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                       c.hInstance, nullptr);
}

void RunDns(const std::string& Host) {
  TDNSDlg dlg;
  dlg.Host = Host;
  Put("modal", IntToStr(dlg.ShowModal()));
  Put("host", dlg.Host);
  Put("cancelled", dlg.Cancelled ? "1" : "0");
  Put("status", dlg.lblStatus->Caption());
  for (int i = 0; i < dlg.lvDNS->Count(); ++i)
    Put("row", test::Cell(*dlg.lvDNS, i, 0) + "|" + test::Cell(*dlg.lvDNS, i, 1) + "|" + test::Cell(*dlg.lvDNS, i, 2));
}

void RunRescueOptions() {
  TRescueMsgDlg dlg(std::vector<std::string>{"Work", "Home"}, 1);
  Put("modal", IntToStr(dlg.ShowModal()));
  Put("copy", dlg.CopyTo);
  Put("headers", dlg.IncludeHeaders ? "1" : "0");
  std::string accounts;
  for (size_t i = 0; i < 2; ++i)
    if (dlg.Accounts.test(i)) accounts += IntToStr(static_cast<int>(i));
  Put("accounts", accounts);
}

void RunEditComplaint() {
  TTemplate t;
  t.Name = "Old name";
  t.Subject = "Old subject";
  t.Text.SetText("Old text.");
  TEditComplaintDlg dlg(t);
  Put("modal", IntToStr(dlg.ShowModal()));
  Put("name", t.Name);
  Put("subject", t.Subject);
  Put("cc", t.Cc);
  Put("headers", t.InclHeaders ? "1" : "0");
}

void RunComplain() {
  // The settings name the templates each kind of recipient starts with.
  TMemoryRegistry registry;
  TSettings settings(registry, ProgramFolder());
  settings.AdminComplaint = "Standard administrator complaint";
  settings.UserComplaint = "Standard user complaint";
  SetProgramSettings(&settings);
  struct TUnset {
    ~TUnset() { SetProgramSettings(nullptr); }
  } unset;
  ForceDirectories(ComplaintsFolder());
  char temp[MAX_PATH] = {};
  GetTempPathA(sizeof temp, temp);
  LoadDomainLists(std::string(temp));  // none: every domain counts
  TTemplates templates;
  for (const char* n : {"Standard administrator complaint", "Standard user complaint"}) {
    auto t = std::make_unique<TTemplate>();
    t->Name = n;
    t->Subject = n;
    templates.Add(std::move(t));
  }
  TRecentComplaints recent;
  TEmail spam;
  spam.Headers.Add("Received: from relay7.spam-host.example ([192.0.2.7]) by mx.home.example");
  spam.Headers.Add("From: Sales <sales@spam-host.example>");
  spam.Headers.Add("Subject: Cheap offer");
  spam.ParseHeaderFields();
  spam.Text = {"Visit http://www.shop-site.example/ now."};
  spam.TextLoaded = true;
  spam.TextState = tsFetched;
  TComplaint c;
  c.SetMessage(&spam);
  TComplainDlg dlg(c, templates, recent);
  Put("modal", IntToStr(dlg.ShowModal()));
  for (size_t i = 0; i < c.OtherRecipients.Count(); ++i)
    Put("other", c.OtherRecipients[i] + "|" + (i < c.OtherTemplates.Count() ? c.OtherTemplates[i] : std::string()));
}

// One complaint in the account's queue, to To; marked as an automatic one
// when AutoReply is set, so the receiving server's copy can be told apart.
void QueueComplaint(TPOP3Account& Account, const char* To, bool AutoReply) {
  auto m = std::make_unique<TEmail>();
  m->ToList.Add(To);
  m->Headers.Add("Subject: Complaint about spam");
  if (AutoReply) m->Headers.Add("X-Sievra-AutoReply: 40000012");
  m->Text = {"Please stop this spam."};
  m->TextLoaded = true;
  Account.ComplaintQueue.Add(std::move(m));
}

void RunSendError() {
  test::TScenarioWorld world;
  world.platform.OnPump = [] { Application().ProcessMessages(); };
  // A port that nothing listens on: the log-in fails at once.
  SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof a;
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  closesocket(s);
  TAccountList list;
  TPOP3Account& account = test::AddSendingAccount(list, ntohs(a.sin_port));
  QueueComplaint(account, "abuse@spam.example.com", false);
  TEmailList source(false);
  try {
    SendComplaintsWithProgress(list, account, source, false);
  } catch (const std::exception& e) {
    Put("raised", e.what());
  }
  Put("terminated", Application().Terminated() ? "1" : "0");
  Put("hooks", list.OnOutgoingError ? "left" : "given back");
}

// The rows of a progress dialog's list: "sender or recipient|checked".
void PutRows(const TListView& List) {
  for (int i = 0; i < List.Count(); ++i) Put("row", test::Cell(List, i, 1) + "|" + (List.Checked(i) ? "1" : "0"));
}

void RunSend(const std::string& Port) {
  test::TScenarioWorld world;
  world.platform.OnPump = [] { Application().ProcessMessages(); };
  TAccountList list;
  TPOP3Account& account = test::AddSendingAccount(list, static_cast<uint16_t>(StrToIntDef(Port, 0)));
  int sent = 0;
  list.OnMessageSent = [&](TAccount&, TEmail&, int, int) { ++sent; };  // the caller's own hook
  for (const char* to : {"abuse@spam.example.com", "postmaster@spam.example.com", "abuse@relay.example.net"})
    QueueComplaint(account, to, true);
  TEmailList source(false);
  try {
    SendComplaintsWithProgress(list, account, source, false);
  } catch (const std::exception& e) {
    Put("raised", e.what());
  }
  Put("queued", IntToStr(static_cast<int>(account.ComplaintQueue.Count())));
  Put("errors", IntToStr(static_cast<int>(list.ErrorList.Count())));
  // The dialog is gone and the caller's hook is back: a call reaches it.
  TEmail mail;
  if (list.OnMessageSent) list.OnMessageSent(account, mail, 1, 1);
  Put("hooks", sent == 1 && !list.OnSendingMessage && !list.OnOutgoingError ? "given back" : "left");
}

void RunRescue(const std::string& Port) {
  test::TScenarioWorld world;
  world.platform.OnPump = [] { Application().ProcessMessages(); };
  TAccountList list;
  TPOP3Account& account = test::AddSendingAccount(list, static_cast<uint16_t>(StrToIntDef(Port, 0)));
  const std::vector<std::vector<std::string>> killed = {
      {"From: Sender <sender@far.example>", "Subject: Wanted after all"},
      {"Subject: No sender"},
      {"From: news@list.example", "Subject: The newsletter"},
  };
  for (const auto& headers : killed) {
    auto m = std::make_unique<TEmail>();
    m->Headers.Add("To: me@home.example.com");
    for (const auto& h : headers) m->Headers.Add(h);
    m->Headers.Add("X-Sievra-UID: u" + IntToStr(static_cast<int>(account.Killed.Count())));
    m->Text = {"The text of a good message."};
    m->TextState = tsFetched;
    m->TextLoaded = true;
    const int k = account.Killed.Add(std::move(m));
    account.Killed[static_cast<size_t>(k)]->Save();
    account.Killed[static_cast<size_t>(k)]->UnloadText();
  }
  // The dialog, shown as RescueWithProgress shows it, is kept to read its
  // rows at the end.
  TRescueDlg dlg(list);
  dlg.ShowProgress();
  try {
    Put("rescued", IntToStr(list.RescueMessages(account, {0, 1, 2}, false, "", TAccountSet().set(0))));
  } catch (const std::exception& e) {
    Put("raised", e.what());
  }
  Put("status", dlg.lblProgress->Caption());
  Put("progress", IntToStr(dlg.pbProgress->Position()) + "/" + IntToStr(dlg.pbProgress->Max()));
  PutRows(*dlg.lvMessages);
  dlg.Close();
  Put("hooks", !list.OnRescueProgress && !list.OnSendingMessage ? "given back" : "left");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: SievraDialogHost <dialog> <result file> [argument]\n");
    return 2;
  }
  InstallWin32Platform();
  WSADATA wsa;
  WSAStartup(MAKEWORD(1, 1), &wsa);
  const std::string dialog = argv[1], result = argv[2], arg = argc > 3 ? argv[3] : "";
  SetProgramFolder(ExtractFilePath(result));
  MakeHostWindow();
  int code = 0;
  try {
    if (dialog == "dns") RunDns(arg);
    else if (dialog == "rescue-options") RunRescueOptions();
    else if (dialog == "edit-complaint") RunEditComplaint();
    else if (dialog == "complain") RunComplain();
    else if (dialog == "send-error") RunSendError();
    else if (dialog == "send") RunSend(arg);
    else if (dialog == "rescue") RunRescue(arg);
    else {
      std::fprintf(stderr, "unknown dialog %s\n", dialog.c_str());
      return 2;
    }
  } catch (const std::exception& e) {
    Put("error", e.what());
    code = 1;
  }
  std::string text;
  for (const auto& l : g_result) text += l + "\r\n";
  if (!WriteFileBytes(result, text)) return 3;
  return code;
}
