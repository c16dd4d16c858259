/*
 * Runs a single modeless "Testing account" window kept in a function-local slot. ShowTestAccount
 * creates and shows it, TestAccountProgress updates its label, and EndTestAccount calls Finish,
 * then pumps messages until the user closes it or the application terminates. FreeTestAccount
 * empties the slot and destroys the window without waiting.
 */
#include "app/DlgTestAccount.h"

#include "app/BoxLogic.h"
#include "winlib/Application.h"
#include "winlib/Sockets.h"

namespace sievra {

namespace {

// Holds at most one window; an empty pointer means no test is showing.
std::unique_ptr<TTestAccountDlg>& Slot() {
  static std::unique_ptr<TTestAccountDlg> dlg;
  return dlg;
}

TFormArgs TestArgs(HWND Owner) {
  TFormArgs a;
  a.Text = "Testing account";
  a.WindowClass = "TTestAccountDlg";
  a.BorderStyle = TFormBorderStyle::bsDialog;
  a.Owner = Owner;
  a.Width = 360;
  a.Height = 230;
  return a;
}

}  // namespace

TTestAccountDlg::TTestAccountDlg(HWND Owner) : TForm(TestArgs(Owner)) {
  const int w = ClientWidth();
  TAnimateArgs an;
  an.Left = (w - 272) / 2;
  an.Top = 12;
  animTest = std::make_unique<TAnimate>(*this, an);
  TLabelArgs l;
  l.Left = 16;
  l.Top = 84;
  l.Width = w - 32;
  l.Height = 72;
  l.WordWrap = true;
  lblProgress = std::make_unique<TLabel>(*this, l);
  TButtonArgs b;
  b.Text = "Close";
  b.Left = (w - 75) / 2;
  b.Top = ClientHeight() - 35;
  b.Enabled = false;
  b.Default = true;
  btnClose = std::make_unique<TButton>(*this, b);
  // Done() turns true here, which ends EndTestAccount's wait loop.
  btnClose->OnClick = [this] {
    done_ = true;
    Hide();
  };
  DefaultButton = btnClose.get();
}

TTestAccountDlg::~TTestAccountDlg() = default;

void TTestAccountDlg::Progress(const std::string& Text) {
  lblProgress->SetCaption(Text);
  UpdateWindow(lblProgress->Handle());
}

void TTestAccountDlg::Finish(const std::string& Text) {
  finished_ = true;
  animTest->Stop();
  lblProgress->SetCaption(Text);
  btnClose->SetEnabled(true);
  btnClose->SetFocus();
}

bool TTestAccountDlg::CanClose() {
  // While the test runs the window stays; afterwards closing it is Close.
  if (!finished_) return false;
  // After Finish, closing by the close box also counts as done.
  done_ = true;
  return true;
}

TTestAccountDlg* TestAccountDlg() { return Slot().get(); }

void ShowTestAccount(HWND Owner) {
  auto& dlg = Slot();
  // Assigning over the slot destroys any earlier window before the new one shows.
  dlg = std::make_unique<TTestAccountDlg>(Owner);
  RECT o;
  // With no owner, or if its rectangle cannot be read, the dialog is centred over the desktop work
  // area.
  if (!Owner || !GetWindowRect(Owner, &o)) SystemParametersInfoA(SPI_GETWORKAREA, 0, &o, 0);
  int x = 0, y = 0;
  CentreOver({o.left, o.top, o.right, o.bottom}, dlg->Width(), dlg->Height(), x, y);
  dlg->SetBounds(x, y, dlg->Width(), dlg->Height());
  dlg->animTest->Play();
  ShowWindow(dlg->Handle(), SW_SHOW);
  UpdateWindow(dlg->Handle());
  Application().ProcessMessages();
}

void TestAccountProgress(const std::string& Text) {
  if (auto* dlg = TestAccountDlg()) dlg->Progress(Text);
}

void EndTestAccount(const std::string& Text) {
  auto& dlg = Slot();
  if (!dlg) return;
  dlg->Finish(Text);
  // The loop re-reads the slot each pass, because FreeTestAccount, run by a handled message, can
  // empty it during ProcessMessages.
  while (dlg && !dlg->Done() && !Application().Terminated()) {
    Application().ProcessMessages();
    // SocketWait(50) between passes keeps the wait from spinning without pause.
    if (dlg && !dlg->Done()) SocketWait(50);
  }
  FreeTestAccount();
}

void FreeTestAccount() {
  auto& dlg = Slot();
  if (!dlg) return;
  // Moved out first: a message handled while it goes finds no window.
  std::unique_ptr<TTestAccountDlg> gone = std::move(dlg);
  // Hiding comes before destruction, which happens when gone leaves scope at the end of the
  // function.
  gone->Hide();
}

}  // namespace sievra
