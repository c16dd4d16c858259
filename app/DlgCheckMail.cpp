/*
 * Shows the progress of a mail check over the accounts of a list. The constructor builds the
 * controls and sets hooks on the list. Those hooks add a row per account as it logs in, carry the
 * label and progress bar through each phase, tick the row on a clean logout and collect errors.
 * Reset readies the dialog for a run, and ShowDuringRun shows it modelessly over an owner.
 * RunEnded hides it after a clean run, or else leaves it open with "Aborted." or the errors. The
 * hooks and buttons share the Stopped, RunErrors, AccountError and RunActive flags, and the
 * destructor clears the hooks so the list keeps no callbacks into the dialog.
 */
#include "app/DlgCheckMail.h"

#include <algorithm>

#include "access/AccountList.h"
#include "app/DlgLayout.h"
#include "core/SvcString.h"
#include "winlib/Application.h"

namespace sievra {

namespace {

constexpr int kWidth = 388;
// The folded bottom edge: the progress bar ends here (18 pixels tall from 170), and hiding the
// errors shrinks the window to this plus a 12-pixel margin.
constexpr int kProgressBottom = 188;
constexpr int kErrorsTop = 200;

TFormArgs CheckMailArgs() {
  TFormArgs a;
  a.Text = "Checking e-mail";
  a.BorderStyle = TFormBorderStyle::bsDialog;
  a.Width = kWidth;
  a.Height = 240;
  return a;
}

}  // namespace

TCheckMailDlg::TCheckMailDlg(TAccountList& List) : TForm(CheckMailArgs()), list_(List) {
  gbAccounts = std::make_unique<TGroupBox>(*this, At(8, 4, 284, 144, "Accounts"));
  TListViewArgs lv;
  static_cast<TControlArgs&>(lv) = At(16, 22, 268, 118);
  lv.CheckBoxes = true;
  lvAccounts = std::make_unique<TListView>(*this, lv);
  lvAccounts->AddColumn("", 22);
  lvAccounts->AddColumn("Description", 120);
  lvAccounts->AddColumn("Connection", 100);
  TLabelArgs l;
  static_cast<TControlArgs&>(l) = At(8, 154, 284, 14, "Logging in...");
  lblProgress = std::make_unique<TLabel>(*this, l);
  pbProgress = std::make_unique<TProgressBar>(*this, At(8, 170, 364, kProgressBottom - 170));
  gbErrors = std::make_unique<TGroupBox>(*this, At(8, kErrorsTop, 364, 112, "Errors"));
  TMemoArgs m;
  static_cast<TControlArgs&>(m) = At(16, kErrorsTop + 18, 348, 86);
  mmErrors = std::make_unique<TMemo>(*this, m);
  TButtonArgs b;
  static_cast<TControlArgs&>(b) = At(300, 10, 72, 23, "&Stop");
  b.Default = true;
  btnStop = std::make_unique<TButton>(*this, b);
  TButtonArgs e;
  static_cast<TControlArgs&>(e) = At(300, 40, 72, 23, "Show &errors");
  btnShowErrors = std::make_unique<TButton>(*this, e);
  // The group boxes go behind the list and memo that sit inside their frames.
  gbAccounts->SendToBack();
  gbErrors->SendToBack();
  btnStop->OnClick = [this] { btnStopClick(); };
  btnShowErrors->OnClick = [this] { btnShowErrorsClick(); };
  lvAccounts->OnEnter = [this] { btnStop->SetFocus(); };
  OnShow = [this] { FitColumns(); };

  // The account hooks of the list.
  list_.OnLoginIncoming = [this](TAccount& a) {
    Account = &a;
    AccountError = false;
    // Each login adds a row, left unticked until a clean logout ticks it.
    const int row = lvAccounts->AddItem("", &a);
    lvAccounts->SetChecked(row, false);
    lvAccounts->SetSubItem(row, 1, a.Description);
    lvAccounts->SetSubItem(row, 2, a.ConnectionName());
    // Only the new row stays selected.
    for (int i = 0; i < lvAccounts->Count(); ++i) lvAccounts->SetItemSelected(i, i == row);
    lvAccounts->SetItemFocused(row);
    lvAccounts->MakeVisible(row);
    SetPhase("Logging in...", -1);
    pbProgress->SetPosition(0);
    // Lets the new row and the label paint while the check is still running.
    Application().ProcessMessages();
  };
  // A negative InboxCount is clamped, so -1 gives the bar a range of 0.
  list_.OnReadingList = [this](TAccount& a) { SetPhase("Checking for new messages...", std::max(a.InboxCount, 0)); };
  list_.OnReadingBodies = [this](TAccount& a) {
    SetPhase("Retrieving message texts...", static_cast<int>(a.Inbox.Count()));
    pbProgress->SetPosition(0);
  };
  list_.OnFiltering = [this](TAccount& a) {
    SetPhase("Filtering messages...", static_cast<int>(a.Inbox.Count()));
    pbProgress->SetPosition(0);
  };
  list_.OnMessageStep = [this](TAccount&) { pbProgress->StepIt(); };
  list_.OnLogoutIncoming = [this](TAccount& a) {
    SetPhase("Logging out...");
    const int row = RowOf(a);
    // The tick means the account finished without an error and without a stop.
    if (row >= 0 && !AccountError && !Stopped) lvAccounts->SetChecked(row, true);
  };
  list_.OnIncomingError = [this](TAccount&, const std::exception&) {
    AccountError = true;
    // After a stop the account ends with the abort it was asked for: the
    // dialog says "Aborted.", not an error.
    if (Stopped) return;
    RunErrors = true;
    SetPhase("An error occurred.");
    mmErrors->SetLines(list_.ErrorList.Items());
  };
}

TCheckMailDlg::~TCheckMailDlg() {
  list_.OnLoginIncoming = nullptr;
  list_.OnReadingList = nullptr;
  list_.OnReadingBodies = nullptr;
  list_.OnFiltering = nullptr;
  list_.OnMessageStep = nullptr;
  list_.OnLogoutIncoming = nullptr;
  list_.OnIncomingError = nullptr;
}

// Searches from the newest row and returns -1 when no row holds the account.
int TCheckMailDlg::RowOf(TAccount& A) {
  for (int i = lvAccounts->Count() - 1; i >= 0; --i)
    if (lvAccounts->Data(i) == &A) return i;
  return -1;
}

// A negative Max keeps the bar's current range and changes only the label.
void TCheckMailDlg::SetPhase(const char* Text, int Max) {
  lblProgress->SetCaption(Text);
  if (Max >= 0) pbProgress->SetMax(Max);
}

void TCheckMailDlg::Reset() {
  Account = nullptr;
  AccountError = Stopped = RunErrors = false;
  RunActive = true;
  btnStop->SetCaption("&Stop");
  // Set to true so that the toggle below always folds the errors away.
  ErrorsShown = true;  // folded by the toggle, whatever it was
  btnShowErrorsClick();
  SetPhase("Logging in...");
  pbProgress->SetPosition(0);
  lvAccounts->Clear();
  mmErrors->SetText("");
}

void TCheckMailDlg::ShowDuringRun(HWND Owner) {
  // Owning the window by Owner keeps it above that window.
  if (Owner) SetWindowLongPtrA(Handle(), GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(Owner));
  if (Owner) {
    RECT o;
    GetWindowRect(Owner, &o);
    // Centres the dialog on the owner: an owner spanning 100 to 900 with a width of 388 gives left
    // = 100 + (800 - 388) / 2 = 306.
    SetBounds(o.left + (o.right - o.left - Width()) / 2, o.top + (o.bottom - o.top - Height()) / 2, Width(), Height());
  }
  ShowWindow(Handle(), SW_SHOW);
  if (OnShow) OnShow();
}

void TCheckMailDlg::LetGoOfOwner(HWND Owner) {
  // Detaches only from the owner it actually has.
  if (!Handle() || !Owner || GetWindow(Handle(), GW_OWNER) != Owner) return;
  Hide();
  SetWindowLongPtrA(Handle(), GWLP_HWNDPARENT, 0);
}

void TCheckMailDlg::RunEnded() {
  RunActive = false;
  Account = nullptr;
  // A clean run closes the dialog with no further notice.
  if (!RunErrors && !Stopped) {
    Hide();
    return;
  }
  if (Stopped) {
    SetPhase("Aborted.");
  } else {
    SetPhase("An error occurred.");
    mmErrors->SetLines(list_.ErrorList.Items());
    // Errors after the run unfold the error pane if it was folded.
    if (!ErrorsShown) btnShowErrorsClick();
  }
  btnStop->SetCaption("&Close");
}

void TCheckMailDlg::btnStopClick() {
  // After the run (or after a stop) the button closes at once.
  if (!RunActive || Stopped) {
    Hide();
    return;
  }
  Stopped = true;
  SetPhase("Aborting...");
  list_.Abort();
  SetPhase("Aborted.");
  btnStop->SetCaption("&Close");
}

void TCheckMailDlg::btnShowErrorsClick() {
  ErrorsShown = !ErrorsShown;
  const int bottom = ErrorsShown ? mmErrors->Top() + mmErrors->Height() : kProgressBottom;
  SetBounds(Left(), Top(), Width(), OuterHeight(Handle(), bottom + 12));
  btnShowErrors->SetCaption(ErrorsShown ? "Hide &errors" : "Show &errors");
}

void TCheckMailDlg::FitColumns() {
  // The rows expected are the selection, or else the active set, and never fewer than the rows
  // already listed. If they reach the visible row count a scroll bar is assumed, and the last
  // column gives up its width, down to at least 20.
  int run = SetMemberCount(list_.Selection);
  if (run == 0) run = SetMemberCount(list_.GetActiveSet());
  run = std::max(run, lvAccounts->Count());
  int width = lvAccounts->ClientWidth() - lvAccounts->ColumnWidth(0) - lvAccounts->ColumnWidth(1);
  if (run >= lvAccounts->VisibleRowCount()) width -= GetSystemMetrics(SM_CXVSCROLL);
  lvAccounts->SetColumnWidth(2, std::max(width, 20));
}

// Closing is refused while a run is active and not stopped.
bool TCheckMailDlg::CanClose() { return Stopped || !RunActive; }

}  // namespace sievra
