// Opening the new-mail window (20 accounts with 100 new messages each) and
// the check-progress dialog through a run of 50 accounts, beside the same
// controls made and filled by raw Win32 calls (the floor). The dialogs are
// driven by the account list's own hooks, as a run calls them, over the
// scripted account kind; no mail is fetched, so only the windows' work is
// timed. Prints the best of five of each and the ratio (the goal: within
// 1.5 times the floor). Run under Wine by tools/bench
// ("tools/bench bench_dialogs").
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "access/AccountList.h"
#include "app/DlgCheckMail.h"
#include "app/DlgPopUp.h"
#include "app/IconsWin32.h"
#include "core/Emails.h"
#include "core/SvcString.h"
#include "bench/wine/BenchClock.h"
#include "tests/access/AccountScenarios.h"
#include "tests/access/ScriptedAccount.h"
#include "winlib/Application.h"

using namespace sievra;
using namespace sievra::test;
using sievra::bench::NowMs;

namespace {

// Lets every window paint what it was given.
void Settle(HWND h) {
  // Invalidates the window and all its children and paints them at once, then drains the queue, so
  // a timing that ends after this includes the drawing.
  RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  Application().ProcessMessages();
}

// Returns the lowest of Rounds timings; the start value is only a ceiling that any real timing
// replaces, and it is what comes back when Rounds is zero.
double Best(int Rounds, const std::function<double()>& Once) {
  double best = 1e12;
  for (int i = 0; i < Rounds; ++i) best = std::min(best, Once());
  return best;
}

// Builds Count scripted POP3 accounts, each holding NewMessages messages. The order of the fields
// matters: kinds must be built before list, which takes it in its initializer.
struct TAccounts {
  TAccountKinds kinds;
  // A deque keeps earlier elements in place when it grows at the back, so the server each account
  // was handed stays where it was.
  std::deque<TScriptedServer> servers;
  TAccountList list{kinds};
  explicit TAccounts(TScenarioWorld& World, int Count, int NewMessages) {
    list.Initialize(&World.filters);
    for (int i = 0; i < Count; ++i) {
      servers.emplace_back();
      auto a = std::make_unique<TScriptedAccount>(servers.back());
      a->AccountType = atPOP3;
      a->Description = Format("Account %02d", i + 1);
      a->Email = Format("user%d@home.example", i + 1);
      for (int m = 0; m < NewMessages; ++m) {
        auto e = std::make_unique<TEmail>();
        e->Uid = Format("uid-%d-%d", i, m);
        e->From = Format("Sender %d <sender%d@example.com>", m, m);
        e->Subject = Format("Weekly figures, part %d", m);
        // Every tenth message (m = 0, 10, 20, ...) is marked possible spam, so 100 messages give
        // 10 of them per account.
        e->Status = m % 10 == 0 ? esPossibleSpam : esNew;
        a->Inbox.Add(std::move(e));
      }
      // The counts are set by hand to match the inbox; for the progress accounts, with NewMessages
      // 0, both are zero.
      a->NewCount = NewMessages;
      a->InboxCount = NewMessages;
      list.AddAccount(std::move(a));
    }
  }
};

// ---- the floor: the same controls by raw calls ----

HWND FloorWindow(const char* Caption, int W, int H) {
  // The class is registered once per process, on the first call.
  static bool registered = false;
  if (!registered) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = "SievraDialogFloor";
    RegisterClassA(&wc);
    registered = true;
  }
  // The window is made hidden; each caller shows it only after its controls exist.
  return CreateWindowExA(WS_EX_TOOLWINDOW, "SievraDialogFloor", Caption, WS_POPUP | WS_CAPTION, 600, 400, W, H,
                         nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
}

HWND FloorChild(const char* Class, HWND Parent, DWORD Style, int X, int Y, int W, int H, const char* Text = "") {
  HWND h = CreateWindowExA(0, Class, Text, WS_CHILD | WS_VISIBLE | Style, X, Y, W, H, Parent, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
  // The font is set without a redraw; all painting waits for Settle.
  SendMessageA(h, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
  return h;
}

// Times creating, filling, showing and painting the tree; DestroyWindow comes after the clock
// stops. There is one bold root per account and one child per inbox message.
double FloorPopUp(TAccountList& List, HIMAGELIST States) {
  const double t = NowMs();
  HWND w = FloorWindow("Tarvane Sievra", 380, 300);
  HWND tree = FloorChild(WC_TREEVIEWA, w, TVS_HASBUTTONS | TVS_HASLINES | TVS_SHOWSELALWAYS, 4, 4, 364, 220);
  FloorChild("BUTTON", w, BS_DEFPUSHBUTTON, 200, 232, 75, 23, "&Open");
  FloorChild("BUTTON", w, BS_PUSHBUTTON, 284, 232, 75, 23, "&Close");
  SendMessageA(tree, TVM_SETIMAGELIST, TVSIL_STATE, reinterpret_cast<LPARAM>(States));
  for (int i = 0; i < List.Count(); ++i) {
    TAccount& a = List[i];
    std::string text = PopUpAccountText(a);
    TVINSERTSTRUCTA ins{};
    ins.hInsertAfter = TVI_LAST;
    ins.item.mask = TVIF_TEXT | TVIF_STATE;
    ins.item.stateMask = TVIS_STATEIMAGEMASK | TVIS_BOLD;
    ins.item.state = INDEXTOSTATEIMAGEMASK(siAccount) | TVIS_BOLD;
    ins.item.pszText = text.data();
    // The handle TVM_INSERTITEMA returns becomes the parent of that account's message rows.
    HTREEITEM node = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&ins)));
    // Walks the inbox from the last message to the first; the post-decrement test stops at zero
    // without going below it, and an empty inbox gives no rows.
    for (size_t m = a.Inbox.Count(); m-- > 0;) {
      const TEmail& e = *a.Inbox[m];
      std::string line = e.From + ": " + e.Subject;
      TVINSERTSTRUCTA c{};
      c.hParent = node;
      c.hInsertAfter = TVI_LAST;
      c.item.mask = TVIF_TEXT | TVIF_STATE;
      c.item.stateMask = TVIS_STATEIMAGEMASK;
      c.item.state = INDEXTOSTATEIMAGEMASK(e.Status == esPossibleSpam ? siPossibleSpamMessage : siMessage);
      c.item.pszText = line.data();
      SendMessageA(tree, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&c));
    }
    SendMessageA(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(node));
  }
  // Selects the first root, the first account.
  SendMessageA(tree, TVM_SELECTITEM, TVGN_CARET, SendMessageA(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
  // Shown without activation, so the window does not take the focus while it is timed.
  ShowWindow(w, SW_SHOWNOACTIVATE);
  Settle(w);
  const double ms = NowMs() - t;
  DestroyWindow(w);
  return ms;
}

// The window is shown before any row is added, so each row goes into a visible list, as it does
// while a run is in progress.
double FloorProgress(TAccountList& List) {
  const double t = NowMs();
  HWND w = FloorWindow("Checking e-mail", 420, 260);
  HWND label = FloorChild("STATIC", w, SS_LEFT, 8, 8, 300, 16, "Logging in...");
  HWND bar = FloorChild(PROGRESS_CLASSA, w, 0, 8, 28, 396, 16);
  HWND lv = FloorChild(WC_LISTVIEWA, w, LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS, 8, 52, 396, 140);
  FloorChild("BUTTON", w, BS_PUSHBUTTON, 248, 200, 75, 23, "&Stop");
  FloorChild("BUTTON", w, BS_PUSHBUTTON, 330, 200, 75, 23, "&Errors >>");
  SendMessageA(lv, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT,
               LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
  const char* columns[] = {"", "Account", "Connection"};
  for (int c = 0; c < 3; ++c) {
    LVCOLUMNA col{};
    col.mask = LVCF_TEXT | LVCF_WIDTH;
    col.cx = c == 0 ? 24 : 180;
    col.pszText = const_cast<char*>(columns[c]);
    SendMessageA(lv, LVM_INSERTCOLUMNA, c, reinterpret_cast<LPARAM>(&col));
  }
  ShowWindow(w, SW_SHOWNOACTIVATE);
  for (int i = 0; i < List.Count(); ++i) {
    TAccount& a = List[i];
    LVITEMA it{};
    it.mask = LVIF_TEXT;
    it.iItem = i;
    it.pszText = const_cast<char*>("");
    const int row = static_cast<int>(SendMessageA(lv, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&it)));
    std::string d = a.Description, c = a.ConnectionName();
    ListView_SetItemText(lv, row, 1, d.data());
    ListView_SetItemText(lv, row, 2, c.data());
    // Index -1 clears the selection on every row, so that only the new row is left selected and
    // focused.
    ListView_SetItemState(lv, -1, 0, LVIS_SELECTED);
    ListView_SetItemState(lv, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ListView_EnsureVisible(lv, row, FALSE);
    // Drains the queue once per account, so each new row can be drawn before the next is added.
    Application().ProcessMessages();
    // The four labels stand for the four per-account hooks that RunProgress calls between login
    // and logout; each step sets the label and resets the bar.
    for (const char* phase : {"Checking for new messages...", "Retrieving message texts...",
                              "Filtering messages...", "Logging out..."}) {
      SetWindowTextA(label, phase);
      SendMessageA(bar, PBM_SETRANGE32, 0, 0);
      SendMessageA(bar, PBM_SETPOS, 0, 0);
    }
    // The check mark shows that the account's check is done.
    ListView_SetCheckState(lv, row, TRUE);
  }
  Settle(w);
  const double ms = NowMs() - t;
  DestroyWindow(w);
  return ms;
}

// ---- the dialogs ----

double OpenPopUp(TAccountList& List, TImageList& States) {
  const double t = NowMs();
  // Making the dialog is inside the timing. The dialog is destroyed only after the return value
  // has been computed, so its teardown is not timed.
  TPopUpDlg dlg(List, &States);
  // A fresh window has seen no run: everything the accounts hold is new.
  for (int i = 0; i < List.Count(); ++i) dlg.AccountChecked(List[i]);
  // Called once, after every account has been reported.
  dlg.RunDone();
  Settle(dlg.Handle());
  return NowMs() - t;
}

double RunProgress(TAccountList& List) {
  const double t = NowMs();
  TCheckMailDlg dlg(List);
  dlg.Reset();
  // Shown at the start of the run, before any hook fires, so every row arrives in a visible
  // dialog.
  dlg.ShowDuringRun(nullptr);
  for (int i = 0; i < List.Count(); ++i) {
    TAccount& a = List[i];
    // The hooks are called in the order a run calls them for each account.
    List.OnLoginIncoming(a);
    List.OnReadingList(a);
    List.OnReadingBodies(a);
    List.OnFiltering(a);
    List.OnLogoutIncoming(a);
  }
  Settle(dlg.Handle());
  const double ms = NowMs() - t;
  // Ends the run after the clock has stopped.
  dlg.RunEnded();
  return ms;
}

}  // namespace

int main() {
  try {
    // Registers the common control classes (tree view, list view, progress bar) that the floor
    // windows create by name.
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&icc);
    TScenarioWorld world;
    // The new-mail window is enabled and not hidden.
    world.Settings().ShowPopUp = true;
    world.Settings().HidePopup = false;
    TImageList states;
    FillStatusImages(states);
    TAccounts popUp(world, 20, 100);
    // The progress accounts carry no messages, since that dialog shows only one row per account.
    TAccounts progress(world, 50, 0);
    const int rounds = 5;
    printf("%-44s %10s %10s %8s\n", "window (best of 5)", "Sievra ms", "floor ms", "ratio");
    const double p = Best(rounds, [&] { return OpenPopUp(popUp.list, states); });
    // The floor gets the handle of the same image list, so both trees draw the same state images.
    const double pf = Best(rounds, [&] { return FloorPopUp(popUp.list, states.Handle()); });
    printf("%-44s %10.1f %10.1f %8.2f\n", "new-mail window, 20 accounts x 100 new", p, pf, p / pf);
    const double c = Best(rounds, [&] { return RunProgress(progress.list); });
    const double cf = Best(rounds, [&] { return FloorProgress(progress.list); });
    printf("%-44s %10.1f %10.1f %8.2f\n", "progress dialog through a run of 50 accounts", c, cf, c / cf);
    // The goal is met only if both ratios are at most 1.5.
    printf("goal: within 1.5 times the floor: %s\n", p <= 1.5 * pf && c <= 1.5 * cf ? "met" : "NOT met");
  } catch (const std::exception& e) {
    // Any exception makes the run exit with status 1.
    fprintf(stderr, "bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
