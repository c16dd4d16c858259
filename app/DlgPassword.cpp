/*
 * Asks for the access password in a small fixed-size dialog with a masked edit and OK/Cancel
 * buttons. OK can only be pressed while something is typed. When OK is pressed, CloseQuery
 * compares the text with the unscrambled stored password. On a mismatch it shows an error, empties
 * the edit and keeps the dialog open, so the modal loop lasts until the right password or Cancel.
 * AskAccessPassword wraps this into a single yes/no call.
 */
#include "app/DlgPassword.h"

#include "app/Boxes.h"
#include "core/SvcString.h"

namespace sievra {

namespace {
TFormArgs PasswordArgs(HWND Owner) {
  TFormArgs a;
  a.Text = "Tarvane Sievra";
  a.BorderStyle = TFormBorderStyle::bsDialog;
  a.Owner = Owner;
  a.Width = 280;
  a.Height = 120;
  return a;
}
}  // namespace

TPasswordDlg::TPasswordDlg(const std::string& Stored, HWND Owner) : TForm(PasswordArgs(Owner)), stored_(Stored) {
  TLabelArgs l;
  l.Left = 12;
  l.Top = 16;
  l.Width = 64;
  l.Height = 16;
  l.Text = "&Password:";
  l.NoPrefix = false;
  lblPassword = std::make_unique<TLabel>(*this, l);
  TEditArgs e;
  e.Left = 80;
  e.Top = 12;
  // The edit runs from x=80 to 12 pixels short of the right edge, so its width is ClientWidth
  // minus 80 minus 12.
  e.Width = ClientWidth() - 92;
  e.Password = true;
  edPassword = std::make_unique<TEdit>(*this, e);
  TButtonArgs ok;
  ok.Text = "OK";
  ok.Default = true;
  ok.ModalResult = mrOk;
  ok.Top = ClientHeight() - 31;
  // Two 75-wide buttons with a 6-pixel gap sit 8 pixels from the right edge; OK is the left one.
  ok.Left = ClientWidth() - 8 - 75 - 6 - 75;
  ok.Enabled = false;
  btnOk = std::make_unique<TButton>(*this, ok);
  TButtonArgs cancel;
  cancel.Text = "Cancel";
  cancel.Cancel = true;
  cancel.ModalResult = mrCancel;
  cancel.Top = ok.Top;
  cancel.Left = ClientWidth() - 8 - 75;
  btnCancel = std::make_unique<TButton>(*this, cancel);
  // OK starts disabled and follows the edit: empty text disables it again.
  edPassword->OnChange = [this] { btnOk->SetEnabled(!edPassword->Text().empty()); };
  OnShow = [this] {
    RECT work;
    // Centres on the work area, not on the owner. For example, a work area 0..1920 wide and a form
    // 280 wide gives left = 820.
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    SetBounds((work.left + work.right - Width()) / 2, (work.top + work.bottom - Height()) / 2, Width(), Height());
    SetForegroundWindow(Handle());
    edPassword->SetFocus();
  };
}

bool TPasswordDlg::CloseQuery(int Result) {
  if (Result != mrOk) return true;
  // The stored value is scrambled, so it is unscrambled before the compare; returning false keeps
  // the modal loop running.
  if (edPassword->Text() == UnscramblePassword(stored_)) return true;
  ShowErrorBox(PasswordIncorrectText, Handle());
  edPassword->SetText("");
  edPassword->SetFocus();
  return false;
}

bool AskAccessPassword(const std::string& Stored, HWND Owner) {
  TPasswordDlg dlg(Stored, Owner);
  return dlg.ShowModal() == mrOk;
}

}  // namespace sievra
