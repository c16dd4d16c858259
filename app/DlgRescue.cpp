/*
 * Shows the progress of a rescue. The constructor first saves the list's outgoing hooks in saved_,
 * then installs its own. Each hook updates the label, the message rows or the progress bar and
 * pumps messages, because the rescue runs on this thread and blocks the loop. Errors are stored
 * with the position of the message in progress. Unbind puts the saved hooks back when the dialog
 * hides or is destroyed. RescueWithProgress scopes the dialog around the rescue; RescueFailureText
 * turns the failures into text through Indexes and the Killed folder.
 */
#include "app/DlgRescue.h"

#include <algorithm>

#include "app/Boxes.h"
#include "app/DlgLayout.h"
#include "core/Emails.h"
#include "core/SvcString.h"
#include "core/SvcSystem.h"
#include "rtl/SysUtils.h"
#include "winlib/Application.h"

namespace sievra {

namespace {

TFormArgs RescueArgs(HWND Owner) {
  TFormArgs a = DialogArgs("Rescuing messages", 360, 270, Owner);
  a.SystemMenu = false;
  return a;
}

}  // namespace

// saved_ is built in the initializer list, before the body replaces the hooks, so it captures the
// earlier ones.
TRescueDlg::TRescueDlg(TAccountList& List, HWND Owner) : TForm(RescueArgs(Owner)), list_(List), saved_(List) {
  const int w = ClientWidth();
  gtMessages = std::make_unique<TGroupBox>(*this, At(8, 4, w - 16, 166, "Messages"));
  TListViewArgs lv;
  static_cast<TControlArgs&>(lv) = At(16, 22, w - 32, 140);
  lv.CheckBoxes = true;
  lvMessages = std::make_unique<TListView>(*this, lv);
  lvMessages->AddColumn("", 22);
  lvMessages->AddColumn("Sender", 200);
  TLabelArgs l;
  static_cast<TControlArgs&>(l) = At(8, 178, w - 16, 16, "Logging in...");
  lblProgress = std::make_unique<TLabel>(*this, l);
  pbProgress = std::make_unique<TProgressBar>(*this, At(8, 198, w - 16, 18));
  gtMessages->SendToBack();
  // Returning programChange_ lets the program's own selections and check marks pass and refuses
  // the user's clicks.
  lvMessages->OnChanging = [this] { return programChange_; };
  // Focus is handed back to the form, so the list never keeps the keyboard.
  lvMessages->OnEnter = [this] { ::SetFocus(Handle()); };
  OnHide = [this] { Unbind(); };

  list_.OnLoginOutgoing = [this](TAccount&) { lblProgress->SetCaption("Logging in..."); };
  list_.OnRescueProgress = [this](TAccount&, int Index, int Count) {
    // On the first message, the sender column takes the list width minus the check column, and
    // minus a scrollbar when Count exceeds the visible rows. For example, width 312 minus 22 gives
    // 290, and the result is never below 20.
    if (Index == 1) {
      int width = lvMessages->ClientWidth() - lvMessages->ColumnWidth(0);
      if (Count > lvMessages->VisibleRowCount()) width -= GetSystemMetrics(SM_CXVSCROLL);
      lvMessages->SetColumnWidth(1, std::max(width, 20));
      pbProgress->SetMax(std::max(Count, 0));
    }
    // Kept so an error reported next is charged to this message.
    position_ = Index;
    lblProgress->SetCaption("Preparing message...");
    // Pumping messages repaints the dialog while the rescue holds the thread.
    Application().ProcessMessages();
  };
  list_.OnSendingMessage = [this](TAccount&, TEmail& Mail, int, int) {
    lblProgress->SetCaption("Sending message...");
    std::string sender = ExtractEmailAddress(Mail.Headers.ValueOf("From"));
    if (Trim(sender).empty()) sender = "(Unknown sender)";
    programChange_ = true;
    const int row = lvMessages->AddItem("");
    lvMessages->SetSubItem(row, 1, sender);
    // Only the new row is selected; OnMessageSent later checks the selected row, so this selection
    // must come first.
    for (int i = 0; i < lvMessages->Count(); ++i) lvMessages->SetItemSelected(i, i == row);
    lvMessages->SetItemFocused(row);
    lvMessages->MakeVisible(row);
    programChange_ = false;
    Application().ProcessMessages();
  };
  list_.OnMessageSent = [this](TAccount&, TEmail&, int, int) {
    const int row = lvMessages->Selected();
    programChange_ = true;
    if (row >= 0) lvMessages->SetChecked(row, true);
    programChange_ = false;
    lblProgress->SetCaption("Message sent.");
    pbProgress->StepIt();
    Application().ProcessMessages();
  };
  list_.OnLogoutOutgoing = [this](TAccount&) { lblProgress->SetCaption("Logging out..."); };
  list_.OnOutgoingError = [this](TAccount&, const std::exception& E) {
    failures_.push_back({position_, E.what()});
    lblProgress->SetCaption("An error occurred.");
  };
}

TRescueDlg::~TRescueDlg() { Unbind(); }

void TRescueDlg::Unbind() { saved_.Restore(); }

void TRescueDlg::ShowProgress() {
  CentreOnOwner(*this);
  ShowWindow(Handle(), SW_SHOW);
  if (OnShow) OnShow();
  Application().ProcessMessages();
}

std::string RescueFailureText(const TAccount& Account, const std::vector<int>& Indexes,
                              const std::vector<TRescueDlg::TFailure>& Failures) {
  std::string text = "These messages were not rescued:\r";
  for (const TRescueDlg::TFailure& f : Failures) {
    // Position is 1-based. For example, Position 2 with Indexes {7,3} gives Killed[3]. An entry
    // that cannot be resolved shows "(Unknown sender)" and no subject.
    const size_t n = static_cast<size_t>(f.Position - 1);
    const TEmail* e = nullptr;
    if (f.Position >= 1 && n < Indexes.size() && Indexes[n] >= 0 &&
        static_cast<size_t>(Indexes[n]) < Account.Killed.Count())
      e = Account.Killed[static_cast<size_t>(Indexes[n])];
    // The header lines the rescue read again name it as stored.
    const std::string from = e ? (e->From.empty() ? e->Headers.ValueOf("From") : e->From) : std::string();
    const std::string subject = e ? Trim(e->Subject.empty() ? e->Headers.ValueOf("Subject") : e->Subject) : std::string();
    std::string sender = Trim(ExtractEmailAddress(from));
    if (sender.empty()) sender = "(Unknown sender)";
    text += "\r" + sender;
    if (!subject.empty()) text += ", \"" + subject + "\"";
    text += ": " + f.Reason;
  }
  return text;
}

int RescueWithProgress(TAccountList& List, TAccount& Account, const std::vector<int>& Indexes,
                       bool IncludeHeaders, const std::string& CopyTo, const TAccountSet& Accounts, HWND Owner) {
  std::vector<TRescueDlg::TFailure> failures;
  int sent = 0;
  {
    TRescueDlg dlg(List, Owner);
    dlg.ShowProgress();
    sent = List.RescueMessages(Account, Indexes, IncludeHeaders, CopyTo, Accounts);
    failures = dlg.Failures();
  }
  // The progress closes at once: what was not sent is told where it stays.
  if (!failures.empty()) ShowWarning(RescueFailureText(Account, Indexes, failures), Owner);
  return sent;
}

}  // namespace sievra
