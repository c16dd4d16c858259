/*
 * Shows the progress of a filter update check started by hand and runs that check. RunUpdateCheck
 * creates the dialog and sets it as Updates.Progress for the length of Download, then clears that
 * pointer before the dialog is destroyed. Show and Status process pending messages, so a click on
 * Cancel registers while the download is still running. A cancelled or failed download goes
 * straight to FinishUpdateCheck with no callbacks. Otherwise the wait box covers the rest of
 * FinishUpdateCheck and is hidden on every way out.
 */
#include "app/DlgCheckUpdates.h"

#include "app/DlgLayout.h"
#include "app/DlgWait.h"
#include "winlib/Application.h"

namespace sievra {

namespace {

TFormArgs CheckUpdatesArgs(HWND Owner) {
  TFormArgs a = DialogArgs("Checking for updates...", 320, 190, Owner);
  a.SystemMenu = false;
  return a;
}

}  // namespace

TCheckUpdatesDlg::TCheckUpdatesDlg(HWND Owner) : TForm(CheckUpdatesArgs(Owner)) {
  const int w = ClientWidth();
  TAnimateArgs an;
  // Centres the animation from the default width that TAnimateArgs carries.
  an.Left = (w - an.Width) / 2;
  an.Top = 12;
  animUpdates = std::make_unique<TAnimate>(*this, an);
  TLabelArgs l;
  static_cast<TControlArgs&>(l) = At(16, 84, w - 32, 16, "Locating updates server...");
  lblStatus = std::make_unique<TLabel>(*this, l);
  TButtonArgs b;
  static_cast<TControlArgs&>(b) = At((w - 75) / 2, ClientHeight() - 35, 75, 23, "Cancel");
  btnCancel = std::make_unique<TButton>(*this, b);
  // The handler only raises the flag that the download reads through Cancelled and CancelFlag.
  // Disabling the button makes a second click do nothing.
  btnCancel->OnClick = [this] {
    cancel_ = true;
    btnCancel->SetEnabled(false);
  };
  // The form's cancel key reaches this same handler.
  CancelButton = btnCancel.get();
}

void TCheckUpdatesDlg::Show() {
  animUpdates->Play();
  if (!Visible()) ShowAndActivate();
  Application().ProcessMessages();
}

void TCheckUpdatesDlg::Status(const std::string& Text) {
  lblStatus->SetCaption(Text);
  Application().ProcessMessages();
}

LRESULT TCheckUpdatesDlg::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
  // Losing activation while shown brings the dialog back to the front: the
  // check runs behind it and the user must see its progress.
  if (msg == WM_ACTIVATE && LOWORD(wp) == WA_INACTIVE && Visible() && !cancel_)
    ::SetWindowPos(Handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  return TForm::WndProc(msg, wp, lp);
}

std::string RunUpdateCheck(TUpdates& Updates, TFilterList& Filters, HWND Owner,
                           const std::function<void()>& RefreshFilters,
                           const std::function<void()>& RefilterInboxes) {
  bool downloaded = false;
  {
    TCheckUpdatesDlg progress(Owner);
    // Declared after progress, so it is destroyed first: Updates.Progress is cleared before the
    // dialog goes away, even when Download throws.
    struct TDetach {
      TUpdates& u;
      ~TDetach() { u.Progress = nullptr; }
    } detach{Updates};
    Updates.Progress = &progress;
    downloaded = Updates.Download();
  }
  // Any other outcome passes no callbacks, so no filter list is refreshed or refiltered.
  if (Updates.Cancelled || !downloaded) return FinishUpdateCheck(Updates, downloaded, Filters, nullptr, nullptr);
  ShowWait(Owner);
  // Hides the wait box whether FinishUpdateCheck returns or throws.
  struct THide {
    ~THide() { HideWait(); }
  } hide;
  return FinishUpdateCheck(Updates, downloaded, Filters, RefreshFilters, RefilterInboxes);
}

}  // namespace sievra
