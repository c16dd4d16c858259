/*
 * Shows a window that stays open without blocking while an account sends its complaint queue, and
 * lets the account list's outgoing hooks drive it. The constructor points five of the list's hooks
 * at lambdas. Each mail being sent adds a selected row, each mail sent ticks the last row and
 * steps the bar, and an error fills the memo and turns Stop into Close. saved_ keeps the hooks the
 * list had before, and Unbind puts them back; the destructor, CanClose and the guard in
 * SendComplaintsWithProgress all call it. SendComplaintsWithProgress shows the dialog and then
 * runs the send on the same thread. The hooks pump messages so the window stays live, and CanClose
 * keeps pumping after a stop or an error until Close is pressed.
 */
#include "app/DlgSendComplaints.h"

#include <algorithm>

#include "app/DlgLayout.h"
#include "core/Emails.h"
#include "core/SvcSystem.h"
#include "winlib/Application.h"

namespace sievra {

namespace {

// Bottom edge of the progress bar in client coordinates. The memo starts 10 below it, and the
// folded form's client area ends 10 below it.
constexpr int kProgressBottom = 196;

}  // namespace

TSendComplaintsDlg::TSendComplaintsDlg(TAccountList& List, TAccount& Account, HWND Owner)
    : TForm(DialogArgs("Sending complaints", 400, 240, Owner)), list_(List), account_(Account), saved_(List) {
  gbComplaints = std::make_unique<TGroupBox>(*this, At(8, 4, 292, 150, "Complaints"));
  TListViewArgs lv;
  static_cast<TControlArgs&>(lv) = At(16, 22, 276, 124);
  lv.CheckBoxes = true;
  lvComplaints = std::make_unique<TListView>(*this, lv);
  lvComplaints->AddColumn("", 22);
  lvComplaints->AddColumn("Recipient", 200);
  TLabelArgs l;
  static_cast<TControlArgs&>(l) = At(8, 160, 292, 16, "Logging in...");
  lblProgress = std::make_unique<TLabel>(*this, l);
  pbProgress = std::make_unique<TProgressBar>(*this, At(8, 178, 376, kProgressBottom - 178));
  TMemoArgs m;
  static_cast<TControlArgs&>(m) = At(8, kProgressBottom + 10, 376, 100);
  memErrors = std::make_unique<TMemo>(*this, m);
  TButtonArgs b;
  static_cast<TControlArgs&>(b) = At(308, 10, 76, 23, "&Stop");
  b.Default = true;
  btnStop = std::make_unique<TButton>(*this, b);
  TButtonArgs e;
  static_cast<TControlArgs&>(e) = At(308, 40, 76, 23, "Show &errors");
  btnShowErrors = std::make_unique<TButton>(*this, e);
  gbComplaints->SendToBack();
  btnStop->OnClick = [this] { btnStopClick(); };
  btnShowErrors->OnClick = [this] { btnShowErrorsClick(); };
  // Changes to the list view go through only while programChange_ is set, which happens only
  // inside the hooks below; the user's clicks on the check boxes are refused.
  lvComplaints->OnChanging = [this] { return programChange_; };
  // The list only displays progress, so focus that lands on it is handed to the Stop button.
  lvComplaints->OnEnter = [this] { btnStop->SetFocus(); };

  list_.OnLoginOutgoing = [this](TAccount&) {
    lblProgress->SetCaption("Logging in...");
    // The hooks run inside the blocking send; pumping here repaints the label and keeps the
    // buttons clickable.
    PumpAndSleep(1);
  };
  list_.OnSendingMessage = [this](TAccount&, TEmail& Mail, int, int) {
    lblProgress->SetCaption("Sending messages...");
    programChange_ = true;
    // One row per mail, showing the first To address or nothing if the mail has none; the loop
    // after it leaves only this row selected.
    const int row = lvComplaints->AddItem("");
    lvComplaints->SetSubItem(row, 1, Mail.ToList.Empty() ? std::string() : Mail.ToList[0]);
    for (int i = 0; i < lvComplaints->Count(); ++i) lvComplaints->SetItemSelected(i, i == row);
    lvComplaints->SetItemFocused(row);
    lvComplaints->MakeVisible(row);
    programChange_ = false;
    PumpAndSleep(1);
  };
  list_.OnMessageSent = [this](TAccount&, TEmail&, int, int) {
    programChange_ = true;
    // The mail just sent is taken to be the last row added by OnSendingMessage, so that row gets
    // its check mark.
    if (lvComplaints->Count() > 0) lvComplaints->SetChecked(lvComplaints->Count() - 1, true);
    programChange_ = false;
    pbProgress->StepIt();
    PumpAndSleep(1);
  };
  list_.OnLogoutOutgoing = [this](TAccount&) {
    lblProgress->SetCaption("Logging out...");
    PumpAndSleep(1);
  };
  // Setting Stopping makes CanClose wait for the user to press Close, so the error lines copied
  // from the list's ErrorList can be read.
  list_.OnOutgoingError = [this](TAccount&, const std::exception&) {
    Stopping = true;
    lblProgress->SetCaption("An error occurred.");
    memErrors->SetLines(list_.ErrorList.Items());
    btnStop->SetCaption("&Close");
    PumpAndSleep(1);
  };
}

// The hooks point at this object, so the list must get its old hooks back before the dialog goes.
TSendComplaintsDlg::~TSendComplaintsDlg() { Unbind(); }

void TSendComplaintsDlg::Unbind() { saved_.Restore(); }

void TSendComplaintsDlg::SetErrorMessages() {
  SetCaption("Sending error messages");
  gbComplaints->SetText("Error messages");
}

void TSendComplaintsDlg::ShowProgress() {
  list_.ErrorList.Clear();
  // Column 1 takes the width left after the check column, minus a scroll bar's width when there
  // are more mails than visible rows, and never less than 20.
  int width = lvComplaints->ClientWidth() - lvComplaints->ColumnWidth(0);
  const int queued = static_cast<int>(account_.ComplaintQueue.Count());
  if (queued > lvComplaints->VisibleRowCount()) width -= GetSystemMetrics(SM_CXVSCROLL);
  lvComplaints->SetColumnWidth(1, std::max(width, 20));
  // The bar gets one step per queued mail, from OnMessageSent.
  pbProgress->SetMax(queued);
  // Set to true so the toggle just after it flips it to false, which folds the memo away and sizes
  // the form to end below the bar.
  ErrorsShown = true;
  btnShowErrorsClick();
  CentreOnOwner(*this);
  // Shown without a modal loop, because the caller runs the send right after this returns;
  // ProcessMessages lets the window paint first.
  ShowWindow(Handle(), SW_SHOW);
  if (OnShow) OnShow();
  Application().ProcessMessages();
}

// First press: aborts the account's send and calls Close, which waits in CanClose because Stopping
// is now set. A second press, on the button now captioned Close, sets Closing and ends that wait.
void TSendComplaintsDlg::btnStopClick() {
  if (Stopping) {
    Closing = true;
    return;
  }
  Stopping = true;
  lblProgress->SetCaption("Aborting...");
  account_.SetAbort(true);
  lblProgress->SetCaption("Aborted.");
  btnStop->SetCaption("&Close");
  Close();
}

void TSendComplaintsDlg::btnShowErrorsClick() {
  ErrorsShown = !ErrorsShown;
  // Unfolded, the client area ends 10 below the memo; folded, it ends 10 below the bar.
  const int bottom = ErrorsShown ? memErrors->Top() + memErrors->Height() : kProgressBottom;
  SetBounds(Left(), Top(), Width(), OuterHeight(Handle(), bottom + 10));
  btnShowErrors->SetCaption(ErrorsShown ? "Hide &errors" : "Show &errors");
}

bool TSendComplaintsDlg::CanClose() {
  // The hooks are dropped first so nothing writes to the dialog while it waits or closes.
  Unbind();
  // After a stop or an error the user reads the dialog first; the
  // program's end ends the wait too.
  while (Stopping && !Closing && !Application().Terminated() && IsWindow(Handle())) PumpAndSleep(1);
  return true;
}

void SendComplaintsWithProgress(TAccountList& List, TAccount& Account, TEmailList& SourceList, bool ErrorMessages,
                                HWND Owner) {
  // An empty queue shows no dialog and sends nothing.
  if (Account.ComplaintQueue.Count() == 0) return;
  TSendComplaintsDlg dlg(List, Account, Owner);
  if (ErrorMessages) dlg.SetErrorMessages();
  dlg.ShowProgress();
  // The guard is declared after dlg, so it runs before dlg is destroyed, and it runs even when
  // SendComplaintsAndMark throws. Close may wait for the user, and Unbind returns the hooks.
  struct TEnd {
    TSendComplaintsDlg& d;
    ~TEnd() {
      // However sending ended: the wait for "&Close" when it must, the hooks gone.
      if (d.Visible()) d.Close();
      d.Unbind();
    }
  } end{dlg};
  Account.SendComplaintsAndMark(SourceList);
}

}  // namespace sievra
