// Writes a PNG of every window of the user interface built so far into the
// folder named on the command line (tools/screenshots runs it under Wine):
// the tray pictures and the drawn controls in their states.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "access/AccountList.h"
#include "app/Boxes.h"
#include "app/DlgAbout.h"
#include "app/DlgCheckMail.h"
#include "app/DlgComplain.h"
#include "app/DlgDNS.h"
#include "app/DlgEditComplaints.h"
#include "app/DlgSendComplaints.h"
#include "app/DlgRescue.h"
#include "app/DlgRescueMsg.h"
#include "app/DlgMessage.h"
#include "app/DlgPassword.h"
#include "app/DlgPopUp.h"
#include "app/DlgWait.h"
#include "app/FmApplication.h"
#include "app/DlgCheckUpdates.h"
#include "app/PgUpdates.h"
#include "core/Filters.h"
#include "app/IconsWin32.h"
#include "core/Emails.h"
#include "core/Settings.h"
#include "core/SvcString.h"
#include "rtl/Registry.h"
#include "rtl/SysUtils.h"
#include "core/Globals.h"
#include "services/Templates.h"
#include "winlib/Answerer.h"
#include "winlib/Application.h"
#include "winlib/BarCtrls.h"
#include "winlib/CustomCtrls.h"
#include "winlib/StdCtrls.h"
#include "winlib/Forms.h"
#include "tests/app/ScreenCapture.h"

using namespace sievra;
using sievra::test::ScreenArea;
using sievra::test::WritePng;

namespace sievra {
// Each takes the output folder (ending in a separator), a function that shoots a window to a file
// and returns success, and the check that prints and counts each result.
void ShootFilterDialogs(const std::string& Dir, const std::function<bool(const std::string&, HWND)>& Shoot,
                        const std::function<void(bool, const char*)>& Check);
void ShootViewer(const std::string& Dir, const std::function<bool(const std::string&, HWND)>& Shoot,
                 const std::function<void(bool, const char*)>& Check);
void ShootMainWindow(const std::string& Dir, const std::function<bool(const std::string&, HWND)>& Shoot,
                     const std::function<void(bool, const char*)>& Check);
void ShootNewAccount(const std::string& Dir, const std::function<bool(const std::string&, HWND)>& Shoot,
                     const std::function<void(bool, const char*)>& Check);
void ShootAddrBook(const std::string& Dir, const std::function<bool(const std::string&, HWND)>& Shoot,
                   const std::function<void(bool, const char*)>& Check);
void ShootManagePages(const std::string& Dir, const std::function<bool(const std::string&, HWND)>& Shoot,
                      const std::function<void(bool, const char*)>& Check);
void ShootSettings(const std::string& Dir, const std::function<bool(const std::string&, HWND)>& Shoot,
                   const std::function<void(bool, const char*)>& Check);
void ShootAccountDlg(const std::string& Dir, const std::function<bool(const std::string&, HWND)>& Shoot,
                     const std::function<void(bool, const char*)>& Check);
}

namespace {

// Copies a screen rectangle after letting the window paint.
bool ShootRect(const std::string& file, RECT r) {
  // Twenty rounds of pumping messages with 10 ms pauses, about 200 ms in all, let pending paint
  // and layout messages run before the pixels are copied.
  for (int i = 0; i < 20; ++i) {
    Application().ProcessMessages();
    Sleep(10);
  }
  // A failed capture returns an empty vector, which WritePng rejects because its size does not
  // match width times height.
  return WritePng(file, ScreenArea(r), r.right - r.left, r.bottom - r.top);
}

// Shoots a shown window as the user sees it, frame included.
bool ShootShown(const std::string& file, HWND h) {
  // Topmost keeps other windows from covering the area being copied, and SWP_NOACTIVATE shows the
  // window without taking focus from whatever has it.
  SetWindowPos(h, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW | SWP_NOACTIVATE);
  // RDW_UPDATENOW paints the window, its frame and all children before returning, so ShootRect
  // starts from a fully drawn window.
  RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  RECT r;
  // The window rectangle is in screen coordinates and includes the frame, which is what ScreenArea
  // copies.
  GetWindowRect(h, &r);
  return ShootRect(file, r);
}

// The form is hidden after the shot whether or not it succeeded, so the next picture is not
// covered by a topmost leftover.
bool Shoot(const std::string& file, TForm& form) {
  bool ok = ShootShown(file, form.Handle());
  form.Hide();
  return ok;
}

// A fixed dialog frame at 40, 40; callers change BorderStyle where they need a sizeable window.
TFormArgs Form(const char* caption, int w, int h) {
  TFormArgs a;
  a.Text = caption;
  a.Left = 40;
  a.Top = 40;
  a.Width = w;
  a.Height = h;
  a.BorderStyle = TFormBorderStyle::bsDialog;
  return a;
}

// A four-image glyph strip of 32 x 32 squares: normal, hot, pressed, disabled.
HBITMAP GlyphStrip() {
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP bmp = CreateCompatibleBitmap(screen, 128, 32);
  HGDIOBJ old = SelectObject(mem, bmp);
  RECT all{0, 0, 128, 32};
  HBRUSH magenta = CreateSolidBrush(RGB(255, 0, 255));
  // The whole strip is filled magenta first, so everything outside the four circles has that
  // colour.
  FillRect(mem, &all, magenta);
  DeleteObject(magenta);
  const COLORREF colours[4] = {RGB(40, 90, 200), RGB(60, 140, 255), RGB(20, 50, 140), RGB(150, 150, 150)};
  for (int i = 0; i < 4; ++i) {
    HBRUSH b = CreateSolidBrush(colours[i]);
    HGDIOBJ ob = SelectObject(mem, b);
    Ellipse(mem, i * 32 + 3, 3, i * 32 + 29, 29);
    // Each brush is selected out before it is deleted, and the original bitmap is put back before
    // the DC goes, so the returned bitmap is no longer selected anywhere.
    SelectObject(mem, ob);
    DeleteObject(b);
  }
  SelectObject(mem, old);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  return bmp;
}

// The menu shown at the moment: shot by a timer inside the menu's own loop,
// then closed.
struct TMenuShot {
  // File is the picture to write; Ok stays false unless the timer found a visible menu and wrote
  // it.
  std::string File;
  bool Ok = false;
};
// A timer callback gets no user data, so the open shot is reached through this pointer; it is set
// only while the tray menu is up.
TMenuShot* g_menuShot = nullptr;

void CALLBACK ShootOpenMenu(HWND, UINT, UINT_PTR Id, DWORD) {
  // Killed at once so the callback runs a single time even if the menu loop keeps pumping.
  KillTimer(nullptr, Id);
  // The open popup menu is looked up by its window class, since the menu call gives no handle to
  // it.
  HWND menu = FindWindowA("#32768", nullptr);
  RECT r;
  if (g_menuShot && menu && IsWindowVisible(menu) && GetWindowRect(menu, &r)) g_menuShot->Ok = ShootRect(g_menuShot->File, r);
  // Ending the menu happens whether or not the shot worked, so the Popup call in main returns
  // instead of waiting for a user.
  EndMenu();
}

// Each modal box as it comes up, then closed.
void ShootBoxes(const std::string& dir, const std::function<void(bool, const char*)>& check) {
  // name is captured by reference and set before each box, so the one answerer writes each box to
  // its own file.
  std::string name;
  SetModalAnswerer([&](const TModalQuestion& q) -> std::optional<int> {
    check(ShootShown(dir + name, static_cast<TForm*>(q.Form)->Handle()), name.c_str());
    // Answering 1 closes each box at once after its picture is taken.
    return 1;
  });
  name = "box-message.png";
  ShowMessageBox("The filters were saved.");
  name = "box-confirm.png";
  ShowConfirm("Do you want to delete the selected messages?\rThey cannot be restored.");
  name = "box-warning.png";
  ShowWarning("There is no password entered for some of your email accounts.\r\rPlease go to Accounts, "
              "Properties and enter the correct password \rfor these accounts:\r\rWork\rHome");
  name = "box-error.png";
  ShowErrorBox("The password is incorrect.\rPlease try again.");
  name = "box-long-line.png";
  ShowMessageBox("A very long single line that cannot fit into the box, so it is cut off with three dots at "
                 "the place where the buttons end, never wider");
  // Clearing the answerer restores normal modal behaviour for later code.
  SetModalAnswerer(nullptr);
}

// The domain look-up dialog: a real run on loopback (running, then done),
// and the rows of every kind of answer.
void ShootLookups(const std::string& dir, const std::function<void(bool, const char*)>& check) {
  // This answerer gives no answer, so the look-up dialog is closed only by the Close click that
  // OnFinished posts.
  SetModalAnswerer([](const TModalQuestion&) -> std::optional<int> { return std::nullopt; });
  {
    TDNSDlg dlg;
    dlg.Host = "127.0.0.1";
    // Called for every row added, each time overwriting dns-running.png, so the file left behind
    // shows the list at the last row reported.
    dlg.OnRowAdded = [&](int) {
      // The list is drawn in batches while the look-ups run; the picture
      // shows it as the screen does once the row is drawn.
      SendMessageA(dlg.lvDNS->Handle(), WM_SETREDRAW, TRUE, 0);
      check(ShootShown(dir + "dns-running.png", dlg.Handle()), "dns-running.png");
    };
    dlg.OnFinished = [&] {
      check(ShootShown(dir + "dns-done.png", dlg.Handle()), "dns-done.png");
      // Posted rather than sent, so the click is handled by the dialog's modal loop after
      // OnFinished has returned.
      PostMessageA(dlg.btnClose->Handle(), BM_CLICK, 0, 0);
    };
    dlg.ShowModal();
  }
  SetModalAnswerer(nullptr);
  // A second dialog that never runs a look-up: its rows, status and button are filled in by hand
  // to show each kind of answer.
  TDNSDlg rows;
  // Moves the dialog to 60, 60 while keeping its own size.
  rows.SetBounds(60, 60, rows.Width(), rows.Height());
  struct Row {
    const char* name;
    const char* address;
    const char* time;
  } table[] = {{"relay7.spam-host.example.com", "192.0.2.7", "38 ms"}, {"www.spam-host.example.com", "192.0.2.8", "No reply"},
               {"mail.spam-host.example.com", "Unknown", ""}, {"smtp.\"odd\"&<name>.example", "Unknown", ""}};
  for (const Row& r : table) {
    int i = rows.lvDNS->AddItem(r.name);
    rows.lvDNS->SetSubItem(i, 1, r.address);
    rows.lvDNS->SetSubItem(i, 2, r.time);
  }
  rows.lblStatus->SetCaption("Aborted.");
  rows.btnClose->SetCaption("&Close");
  ShowWindow(rows.Handle(), SW_SHOWNOACTIVATE);
  check(Shoot(dir + "dns-rows.png", rows), "dns-rows.png");
}

// The rescue options with the shown account checked, and the progress
// half-way through, driven through the list's hooks.
// The progress of a check for updates by hand, in the middle of a download.
void ShootCheckUpdates(const std::string& dir, const std::function<void(bool, const char*)>& check) {
  TCheckUpdatesDlg progress;
  // Shown without ShowModal, so Status can be set from here and the dialog drawn as it would look
  // mid-run.
  progress.SetBounds(60, 60, progress.Width(), progress.Height());
  progress.Show();
  progress.Status("Downloading number 2 of 3 updates.");
  check(ShootShown(dir + "check-updates.png", progress.Handle()), "check-updates.png");
  progress.Hide();

  // The Updates page with two applied updates, the first one's filters shown.
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  const std::string folder = std::string(temp) + "sievra-shot-updates";
  // The folder lives under the temp path and is reused across runs.
  ForceDirectories(folder);
  TFilterList filters;
  // With AutoSave off, applying updates changes only this list in memory.
  filters.AutoSave = false;
  filters.FileName = folder + "\\Filters.dat";
  // Builds the text of an update file: one sender filter per user, matching that exact user with
  // an address ending in Domain; the first file holds three filters, the second one.
  auto file = [](std::initializer_list<const char*> Users, const char* Domain) {
    TFilterList l;
    l.AutoSave = false;
    for (const char* u : Users) {
      auto f = std::make_unique<TSenderFilter>();
      f->Condition1 = fcEquals;
      f->SetPattern1(u);
      f->Condition2 = fcEndsWith;
      f->SetPattern2(Domain);
      l.Add(std::move(f));
    }
    return l.SaveToString(0xff);
  };
  WriteFileBytes(folder + "\\" + UpdateFileName(71), file({"offers", "deals", "winner"}, "junk.example"));
  WriteFileBytes(folder + "\\" + UpdateFileName(72), file({"pills"}, "spam.example"));
  RemoveFile(folder + "\\Updates.log");  // a log of an earlier run would keep the files from applying
  TUpdates updates(folder);
  // The two update files are applied into filters, giving the page its two applied updates.
  updates.ApplyAll(filters);
  TFormArgs fa;
  fa.Text = "Updates";
  fa.Left = 60;
  fa.Top = 60;
  fa.Width = 560;
  fa.Height = 380;
  TForm host(fa);
  TUpdatesPg page(host, updates, filters);
  // The page fills the whole client area of its host form.
  page.SetBounds(0, 0, host.ClientWidth(), host.ClientHeight());
  host.Show();
  check(ShootShown(dir + "updates-page.png", host.Handle()), "updates-page.png");
  host.Hide();
}

void ShootRescue(const std::string& dir, const std::function<void(bool, const char*)>& check, TAccountList& list,
                 std::vector<std::unique_ptr<TAccount>>& accounts) {
  // The answerer shoots the options dialog as it opens, then again with a copy address typed and
  // the header box checked, and cancels so nothing is rescued.
  SetModalAnswerer([&](const TModalQuestion& q) -> std::optional<int> {
    auto* d = static_cast<TRescueMsgDlg*>(q.Form);
    check(ShootShown(dir + "rescue-options.png", d->Handle()), "rescue-options.png");
    d->edCopyTo->SetText("copy@else.example");
    d->chkInclHeaders->SetChecked(true);
    check(ShootShown(dir + "rescue-options-copy.png", d->Handle()), "rescue-options-copy.png");
    return mrCancel;
  });
  {
    TRescueMsgDlg options(std::vector<std::string>{"Work", "Home", "Club mailbox"}, 1);
    options.ShowModal();
  }
  SetModalAnswerer(nullptr);
  TRescueDlg progress(list);
  progress.SetBounds(60, 60, progress.Width(), progress.Height());
  // The progress dialog is shown first, then fed through the list's hooks; it is driven only by
  // those calls, with no mail server involved.
  progress.ShowProgress();
  TAccount& a = *accounts[0];
  // The empty sender gives a message with no From header at all, since the loop adds a header only
  // for a non-empty string.
  const char* senders[] = {"From: Alice <alice@ok.example>", "", "From: \"Shop\" <news@shop.example>"};
  list.OnLoginOutgoing(a);
  for (int i = 0; i < 3; ++i) {
    list.OnRescueProgress(a, i + 1, 5);
    TEmail mail;
    if (*senders[i]) mail.Headers.Add(senders[i]);
    list.OnSendingMessage(a, mail, i + 1, 5);
    // The first two messages are reported as sent and the third only as being sent, so the picture
    // shows message 3 of 5 in flight.
    if (i < 2) list.OnMessageSent(a, mail, i + 1, 5);
  }
  check(ShootShown(dir + "rescue-progress.png", progress.Handle()), "rescue-progress.png");
  progress.Hide();
}

// The template editor filled in, and the sending progress running and
// after an error with its errors shown.
void ShootComplaints(const std::string& dir, const std::function<void(bool, const char*)>& check, TAccountList& list,
                     std::vector<std::unique_ptr<TAccount>>& accounts) {
  TTemplate t;
  t.Name = "Standard administrator complaint";
  t.Subject = "Unsolicited commercial e-mail from your network";
  t.Cc = "me@home.example";
  t.Text = {"Dear administrator,", "", "the message below reached me unasked from a host of your network.",
            "Please see that it stops.", "", "Thank you."};
  // The answerer below shoots the editor with this template filled in and cancels, so the template
  // is not changed.
  t.InclHeaders = true;
  SetModalAnswerer([&](const TModalQuestion& q) -> std::optional<int> {
    check(ShootShown(dir + "edit-complaint.png", static_cast<TForm*>(q.Form)->Handle()), "edit-complaint.png");
    return mrCancel;
  });
  {
    TEditComplaintDlg edit(t);
    edit.ShowModal();
  }
  SetModalAnswerer(nullptr);
  TAccount& a = *accounts[0];
  // Four queued complaints make the totals read "of 4"; the loop then reports three, of which two
  // are sent.
  for (int i = 0; i < 4; ++i) a.ComplaintQueue.Add(std::make_unique<TEmail>());
  TSendComplaintsDlg send(list, a);
  send.SetBounds(60, 60, send.Width(), send.Height());
  send.ShowProgress();
  const char* to[] = {"abuse@spam.example", "postmaster@spam.example", "abuse@relay.example"};
  list.OnLoginOutgoing(a);
  for (int i = 0; i < 3; ++i) {
    TEmail mail;
    mail.ToList.Add(to[i]);
    list.OnSendingMessage(a, mail, i + 1, 4);
    if (i < 2) list.OnMessageSent(a, mail, i + 1, 4);
  }
  check(ShootShown(dir + "send-complaints-running.png", send.Handle()), "send-complaints-running.png");
  // The error text is placed in the list before the error hook runs, so the dialog has lines to
  // show when the errors are opened.
  list.ErrorList.Add("Account: \"Work\"");
  list.ErrorList.Add("Error: The SMTP server refused the recipient (550).");
  list.ErrorList.Add("");
  list.OnOutgoingError(a, Exception("550"));
  // Opens the error part of the dialog for the second picture.
  send.btnShowErrorsClick();
  check(ShootShown(dir + "send-complaints-error.png", send.Handle()), "send-complaints-error.png");
  send.Unbind();
  send.Stopping = false;
  send.Hide();
  // The queue is emptied again, leaving the account as ShootDialogs built it.
  a.ComplaintQueue.Clear();
}

// The complaint dialog on a spam message: the Domains page with rows
// chosen, the Users page and the Recent page.
void ShootComplain(const std::string& dir, const std::function<void(bool, const char*)>& check) {
  char temp[MAX_PATH] = {};
  GetTempPathA(sizeof temp, temp);
  const std::string folder = std::string(temp) + "sievra-shots\\";
  // The program folder is pointed at the temp folder, so the complaint templates and recent
  // complaints used here are read and written there.
  SetProgramFolder(folder);
  ForceDirectories(ComplaintsFolder());
  // A run before this one left its templates: each run starts from none.
  for (const auto& f : ListFiles(ComplaintsFolder(), "*")) RemoveFile(ComplaintsFolder() + f);
  LoadDomainLists(std::string(temp));  // none: every domain counts
  TTemplates templates;
  for (const char* n : {"Standard administrator complaint", "Standard user complaint", "Short note"}) {
    auto t = std::make_unique<TTemplate>();
    t->Name = n;
    t->Subject = n;
    templates.Add(std::move(t));
  }
  TRecentComplaints recent;
  // The earlier complaint added here is what the Recent page shows.
  recent.Load();
  TComplaint earlier;
  earlier.Subject = "Your account will be closed";
  earlier.UserRecipients = {"support@bank-notice.example"};
  earlier.UserTemplates = {"Standard user complaint"};
  recent.AddComplaint(earlier);
  recent.Release();
  TEmail spam;
  spam.Headers.Add("Received: from relay7.spam-host.example ([192.0.2.7]) by mx.home.example");
  spam.Headers.Add("From: Sales <sales@spam-host.example>");
  spam.Headers.Add("Reply-To: <orders@shop-site.example>");
  spam.Headers.Add("Subject: Cheap offer");
  // Parsing fills the header fields from the added lines; the dialog reads the domains and users
  // from them.
  spam.ParseHeaderFields();
  spam.Text = {"Visit http://www.shop-site.example/ now, or write to deals@shop-site.example."};
  spam.TextLoaded = true;
  // The text is marked as loaded and fetched, so its link and address count along with the
  // headers.
  spam.TextState = tsFetched;
  TComplaint c;
  c.SetMessage(&spam);
  SetModalAnswerer([&](const TModalQuestion& q) -> std::optional<int> {
    // Any other modal box that comes up during the run is answered with 1; only the complaint
    // dialog is worked on.
    if (q.Name != "TComplainDlg") return 1;
    auto* d = static_cast<TComplainDlg*>(q.Form);
    // Checks the first row in columns 0 and 1, then SelectDomain and Add take those choices before
    // the Domains page is shot.
    d->Model.SetChecked(0, 0, true);
    d->Model.SetChecked(0, 1, true);
    d->SelectDomain();
    d->Add();
    d->pcComplain->SetActivePage(TComplainDlg::pgDomains);
    check(ShootShown(dir + "complain-domains.png", d->Handle()), "complain-domains.png");
    d->pcComplain->SetActivePage(TComplainDlg::pgUsers);
    d->lvUsers->SetItemSelected(0, true);
    // Selecting the first user row alone does not refresh the buttons; UpdateActions brings them
    // up to date before the shot.
    d->UpdateActions();
    check(ShootShown(dir + "complain-users.png", d->Handle()), "complain-users.png");
    d->pcComplain->SetActivePage(TComplainDlg::pgRecent);
    check(ShootShown(dir + "complain-recent.png", d->Handle()), "complain-recent.png");
    // Cancelling leaves the templates and the recent list as set up above.
    return mrCancel;
  });
  {
    TComplainDlg dlg(c, templates, recent);
    dlg.ShowModal();
  }
  SetModalAnswerer(nullptr);
}

void ShootDialogs(const std::string& dir, const std::function<void(bool, const char*)>& check) {
  TMemoryRegistry registry;
  TSettings settings(registry, ".\\");
  settings.ShowPopUp = true;
  settings.HidePopup = false;
  // The global settings point at this local object; they are cleared at the end of ShootDialogs,
  // before settings goes out of scope.
  SetProgramSettings(&settings);
  ShootBoxes(dir, check);

  {  // The wait box over a form.
    TFormArgs fa = Form("Main window", 420, 300);
    fa.BorderStyle = TFormBorderStyle::bsSizeable;
    TForm owner(fa);
    owner.Show();
    // The wait box is shot as it stands over a shown owner form and hidden again before the owner
    // is destroyed.
    ShowWait(owner.Handle());
    check(ShootShown(dir + "wait-box.png", WaitDlg()->Handle()), "wait-box.png");
    HideWait();
  }

  {  // The password dialog, empty and typed.
    SetModalAnswerer([&](const TModalQuestion& q) -> std::optional<int> {
      auto* dlg = static_cast<TPasswordDlg*>(q.Form);
      check(ShootShown(dir + "password-empty.png", dlg->Handle()), "password-empty.png");
      dlg->edPassword->SetText("secret");
      check(ShootShown(dir + "password-typed.png", dlg->Handle()), "password-typed.png");
      // The dialog is shot empty, then with text typed, before the answerer closes it.
      return 2;
    });
    AskAccessPassword(ScramblePassword("other"));
    SetModalAnswerer(nullptr);
  }

  {  // The About box.
    SetModalAnswerer([&](const TModalQuestion& q) -> std::optional<int> {
      check(ShootShown(dir + "about.png", static_cast<TForm*>(q.Form)->Handle()), "about.png");
      return 1;
    });
    ShowAbout(nullptr, false);
    SetModalAnswerer(nullptr);
  }

  // The progress dialog and the pop-up, driven through the list's hooks.
  TAccountList list;
  TImageList status;
  FillStatusImages(status);
  TCheckMailDlg progress(list);
  TPopUpDlg popUp(list, &status);
  std::vector<std::unique_ptr<TAccount>> accounts;
  const char* names[] = {"Work", "Home", "Club mailbox"};
  for (const char* n : names) {
    accounts.push_back(std::make_unique<TAccount>());
    accounts.back()->Description = n;
    // IDs come from the vector's size after each push: 1, 2 and 3.
    accounts.back()->ID = static_cast<int32_t>(accounts.size());
  }
  accounts[2]->DialUp = true;
  accounts[2]->Connection = "Office line";
  // One run of an account: log in, an inbox of 12, seven message steps, then optionally an error,
  // then log out.
  auto cycle = [&](TAccount& a, bool fail) {
    list.OnLoginIncoming(a);
    a.InboxCount = 12;
    list.OnReadingList(a);
    for (int i = 0; i < 7; ++i) list.OnMessageStep(a);
    if (fail) {
      // Current is set only around the error report and cleared again, so later hooks see no
      // account in progress.
      list.Current = &a;
      Exception e("The POP3 server refused the password.");
      list.AddRunError(e);
      list.OnIncomingError(a, e);
      list.Current = nullptr;
    }
    list.OnLogoutIncoming(a);
  };
  progress.Reset();
  progress.SetBounds(60, 60, progress.Width(), progress.Height());
  // First run: account 0 completes, account 1 stops five steps into its 12 messages for the
  // running picture, then account 2 fails.
  progress.ShowDuringRun(nullptr);
  cycle(*accounts[0], false);
  list.OnLoginIncoming(*accounts[1]);
  accounts[1]->InboxCount = 12;
  list.OnReadingList(*accounts[1]);
  for (int i = 0; i < 5; ++i) list.OnMessageStep(*accounts[1]);
  check(ShootShown(dir + "checkmail-running.png", progress.Handle()), "checkmail-running.png");
  list.OnLogoutIncoming(*accounts[1]);
  cycle(*accounts[2], true);
  progress.RunEnded();
  check(ShootShown(dir + "checkmail-errors.png", progress.Handle()), "checkmail-errors.png");
  // The same button is pressed once after the errors picture, giving the folded picture.
  progress.btnShowErrorsClick();
  check(ShootShown(dir + "checkmail-errors-folded.png", progress.Handle()), "checkmail-errors-folded.png");
  // Second run: a stop is pressed while account 0 is logging in, so the run ends as aborted.
  progress.Reset();
  progress.ShowDuringRun(nullptr);
  list.OnLoginIncoming(*accounts[0]);
  progress.btnStopClick();
  list.OnLogoutIncoming(*accounts[0]);
  progress.RunEnded();
  check(ShootShown(dir + "checkmail-aborted.png", progress.Handle()), "checkmail-aborted.png");
  progress.Hide();

  // New mail in two accounts.
  auto message = [](TEmailList& folder, const char* from, const char* subject, TEmailStatus status) {
    auto e = std::make_unique<TEmail>();
    e->From = from;
    e->Subject = subject;
    e->Status = status;
    folder.Add(std::move(e));
  };
  TAccount& work = *accounts[0];
  message(work.Inbox, "Alice <alice@ok.example>", "Lunch on Friday", esChecked);
  message(work.Inbox, "Shop <news@shop.example>", "A bargain for you", esPossibleSpam);
  message(work.Inbox, "Bob <bob@friends.example>", "Photos of the trip", esFriend);
  message(work.Killed, "Spammer <spam@spam.example>", "Cheap pills, today only", esSpam);
  // Four new messages: three in the inbox and one among the killed, of which one counts as spam.
  work.NewCount = 4;
  work.NewSpam = 1;
  TAccount& home = *accounts[1];
  message(home.Inbox, "Carol <carol@ok.example>", "Re: the garden", esChecked);
  home.NewCount = 1;
  list.OnAccountChecked(work);
  list.OnAccountChecked(home);
  // The accounts are reported checked and the run done before the pop-up is shot.
  list.OnDone(list);
  popUp.SetBounds(60, 60, popUp.Width(), popUp.Height());
  check(ShootShown(dir + "popup.png", popUp.Handle()), "popup.png");
  popUp.Hide();
  ShootLookups(dir, check);
  // The rescue and complaint shots reuse this list and account 0; each stays inside one call, so
  // their order can change.
  ShootRescue(dir, check, list, accounts);
  ShootCheckUpdates(dir, check);
  ShootComplaints(dir, check, list, accounts);
  ShootComplain(dir, check);
  // Cleared before settings goes out of scope at the end of this function.
  SetProgramSettings(nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  // The platform is installed before any window or dialog is built.
  InstallWin32Platform();
  std::string dir = argc > 1 ? argv[1] : ".";
  // A separator is added only when missing: "out" becomes "out\", while an empty argument stays
  // empty and the files land in the current folder.
  if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir += '\\';
  int failures = 0;
  // Prints each result and counts failures; the exit code is 1 if any picture failed.
  auto check = [&](bool ok, const char* name) {
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", name);
    if (!ok) ++failures;
  };
  // SIEVRA_SHOTS=viewer takes the viewer's pictures alone.
  if (const char* only = std::getenv("SIEVRA_SHOTS"); only && std::string(only) == "viewer") {
    ShootViewer(dir, [](const std::string& file, HWND h) { return ShootShown(file, h); }, check);
    return failures ? 1 : 0;
  }

  {  // The six tray pictures, normal to checking, drawn on a form.
    // Width 6 * 24 + 24 = 168: icon tag t is drawn 16 pixels wide at x = 12 + (t - 1) * 24, so tag
    // 6 sits at 132 to 148.
    TForm form(Form("Tray icons", 6 * 24 + 24, 80));
    form.Show();
    // The icons are drawn straight onto the window's DC, not in a paint handler.
    HDC dc = GetDC(form.Handle());
    for (int tag = 1; tag <= 6; ++tag) {
      HICON icon = MakeTrayIcon(tag);
      DrawIconEx(dc, 12 + (tag - 1) * 24, 12, icon, 16, 16, 0, nullptr, DI_NORMAL);
      DestroyIcon(icon);
    }
    ReleaseDC(form.Handle(), dc);
    RECT r;
    GetWindowRect(form.Handle(), &r);
    // ShootShown is not used here: its redraw with RDW_ERASE would repaint the form and wipe out
    // the icons drawn onto the DC.
    SetWindowPos(form.Handle(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    check(ShootRect(dir + "tray-icons.png", r), "tray-icons.png");
  }

  {  // The drawn controls.
    TForm form(Form("Custom controls", 420, 330));
    TGradientCaptionArgs gc;
    gc.Left = 8;
    gc.Top = 8;
    gc.Width = 396;
    gc.Text = "Gradient caption";
    TGradientCaption caption(form, gc);
    TGradientArgs ga;
    ga.Left = 8;
    ga.Top = 34;
    ga.Width = 190;
    TGradient horizontal(form, ga);
    ga.Left = 214;
    ga.Direction = 0;
    TGradient vertical(form, ga);
    HBITMAP strip = GlyphStrip();
    THotButtonArgs hb;
    hb.Top = 76;
    hb.TextColor = RGB(0, 0, 0);
    hb.Left = 8;
    hb.Text = "Inbox";
    THotButton normal(form, hb);
    hb.Left = 76;
    hb.Text = "Disabled";
    THotButton disabled(form, hb);
    // Both buttons share one glyph strip; the second is disabled after the glyph is set.
    normal.SetGlyph(strip);
    disabled.SetGlyph(strip);
    disabled.SetEnabled(false);
    DeleteObject(strip);
    TSpeedPopUpArgs sp;
    sp.Left = 150;
    sp.Top = 90;
    sp.Width = 100;
    TSpeedPopUp popUp(form, sp);
    TButtonBarArgs bb;
    bb.Left = 300;
    bb.Top = 40;
    bb.Width = 100;
    bb.Height = 220;
    TButtonBar bar(form, bb);
    std::vector<std::unique_ptr<THotButton>> pages;
    const char* names[] = {"Inbox", "Killed", "Accounts", "Filters", "Friends", "Updates"};
    HBITMAP pageGlyph = GlyphStrip();
    for (int i = 0; i < 6; ++i) {
      THotButtonArgs a;
      a.Left = 16;
      // Six buttons placed 62 pixels apart reach y = 310, past the 220-pixel bar, so the bar can
      // scroll.
      a.Top = i * 62;
      a.Text = names[i];
      pages.push_back(std::make_unique<THotButton>(bar.Panel(), a));
      pages.back()->SetGlyph(pageGlyph);
    }
    DeleteObject(pageGlyph);
    bar.Realign();
    TControlArgs tb;
    tb.Left = 8;
    tb.Top = 160;
    tb.Width = 250;
    tb.Height = 30;
    TNarrowTrackBar track(form, tb);
    track.SetRange(0, 10);
    track.SetPosition(3);
    TGrip grip(form);
    check(Shoot(dir + "custom-controls.png", form), "custom-controls.png");
    // Scrolls the bar to the end of its range for the second picture; Shoot hid the form, and
    // ShootShown shows it again.
    bar.SetPosition(bar.Layout().Range);
    check(Shoot(dir + "button-bar-scrolled.png", form), "button-bar-scrolled.png");
  }
  {  // The tray menu of a fresh application window: no accounts, so the
     // checks are greyed.
    TMemoryRegistry registry;
    TAppWindow app({}, registry);
    TMenuShot shot{dir + "tray-menu.png"};
    g_menuShot = &shot;
    // The timer is set before Popup because Popup does not return until the menu closes;
    // ShootOpenMenu fires inside that loop.
    SetTimer(nullptr, 0, 300, &ShootOpenMenu);
    app.mnMenu.Popup(app.Handle(), 300, 200);
    // Cleared once the menu has closed, so the pointer never outlives shot.
    g_menuShot = nullptr;
    check(shot.Ok, "tray-menu.png");
  }
  {  // The bar controls: up-down in its edit, track bar, status bar, a hint.
    TFormArgs fa = Form("Bar controls", 420, 230);
    fa.BorderStyle = TFormBorderStyle::bsSizeable;
    TForm form(fa);
    auto at = [](int left, int top, int width, int height) {
      TLabelArgs a;
      a.Left = left;
      a.Top = top;
      a.Width = width;
      a.Height = height;
      return a;
    };
    TLabelArgs la = at(12, 15, 90, 16);
    la.Text = "Check every";
    TLabel every(form, la);
    TEditArgs ea;
    ea.Left = 104;
    ea.Top = 12;
    ea.Width = 60;
    TEdit minutes(form, ea);
    TUpDownArgs ua;
    ua.Min = 1;
    ua.Max = 60;
    ua.Position = 15;
    // The up-down is tied to the edit, which shows its position of 15 within 1 to 60.
    ua.Associate = &minutes;
    TUpDown upDown(form, ua);
    la = at(172, 15, 60, 16);
    la.Text = "minutes";
    TLabel unit(form, la);
    la = at(12, 52, 90, 16);
    la.Text = "Sensitivity";
    TLabel sensitivity(form, la);
    TTrackBarArgs ta;
    ta.Left = 100;
    ta.Top = 46;
    ta.Width = 200;
    ta.Max = 10;
    ta.Position = 7;
    TTrackBar track(form, ta);
    TButtonArgs ba;
    ba.Left = 12;
    ba.Top = 100;
    ba.Width = 110;
    ba.Height = 25;
    ba.Text = "Check Now";
    TButton button(form, ba);
    TStatusBar status(form);
    status.SetPanels({150, 110, -1});
    status.SetPanelText(0, "3 new messages");
    status.SetPanelText(1, "2 killed");
    status.SetPanelText(2, "Next check 10:45");
    status.Realign();
    THintWindow hints(form);
    hints.AddTool(button, "Checks every account now and shows what was killed.");
    hints.SetDelays(0, 30000);
    form.Show();
    RECT br;
    GetWindowRect(button.Handle(), &br);
    // The cursor goes to the button's centre on screen, while WM_MOUSEMOVE carries the same point
    // in the button's client coordinates, half its width and height.
    SetCursorPos((br.left + br.right) / 2, (br.top + br.bottom) / 2);
    POINT inside{(br.right - br.left) / 2, (br.bottom - br.top) / 2};
    // Three moves with message pumping in between let the hint window register the mouse over the
    // button before Popup is called.
    for (int i = 0; i < 3; ++i) {
      SendMessageA(button.Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(inside.x, inside.y));
      Application().ProcessMessages();
      Sleep(30);
    }
    hints.Popup();
    check(ShootShown(dir + "bar-controls.png", form.Handle()), "bar-controls.png");
    // The hint is turned off and the status bar switched to one simple panel for the second
    // picture.
    hints.SetActive(false);
    status.SetSimpleText("Checking account Work (2 of 5)...");
    status.SetSimplePanel(true);
    upDown.SetPosition(99);
    track.SetPosition(0);
    check(Shoot(dir + "bar-controls-simple.png", form), "bar-controls-simple.png");
  }
  // The rest of the pictures follow, each set shot through ShootShown and reported through the
  // same check.
  ShootDialogs(dir, check);
  ShootFilterDialogs(dir, [](const std::string& file, HWND h) { return ShootShown(file, h); }, check);
  ShootViewer(dir, [](const std::string& file, HWND h) { return ShootShown(file, h); }, check);
  ShootMainWindow(dir, [](const std::string& file, HWND h) { return ShootShown(file, h); }, check);
  ShootNewAccount(dir, [](const std::string& file, HWND h) { return ShootShown(file, h); }, check);
  ShootAddrBook(dir, [](const std::string& file, HWND h) { return ShootShown(file, h); }, check);
  ShootManagePages(dir, [](const std::string& file, HWND h) { return ShootShown(file, h); }, check);
  ShootSettings(dir, [](const std::string& file, HWND h) { return ShootShown(file, h); }, check);
  ShootAccountDlg(dir, [](const std::string& file, HWND h) { return ShootShown(file, h); }, check);
  return failures ? 1 : 0;
}
