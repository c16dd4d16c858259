/*
 * Keeps the one wait box in a function-local slot and pairs each ShowWait with one HideWait.
 * ShowWait creates, places and shows the box only when none exists, then pushes one entry onto
 * each of the box's two parallel stacks: the owner it disabled and the control that had the focus.
 * HideWait pops one entry from each, re-enables that owner and gives the focus back, and frees the
 * box once the stacks are empty. Calls must therefore come in matched pairs.
 */
#include "app/DlgWait.h"

#include "app/BoxLogic.h"

namespace sievra {

namespace {

// The static holder is shared by WaitDlg, ShowWait and HideWait; resetting it destroys the box.
std::unique_ptr<TWaitDlg>& Slot() {
  static std::unique_ptr<TWaitDlg> box;
  return box;
}

TFormArgs WaitArgs() {
  TFormArgs a;
  a.Text = " Tarvane Sievra";
  a.BorderStyle = TFormBorderStyle::bsToolWindow;
  a.SystemMenu = false;
  a.StayOnTop = true;
  a.Width = 240;
  a.Height = 80;
  return a;
}

}  // namespace

TWaitDlg::TWaitDlg() : TForm(WaitArgs()) {
  TLabelArgs l;
  l.Left = 16;
  l.Top = 16;
  l.Width = ClientWidth() - 32;
  l.Height = 16;
  l.Text = "Please wait...";
  lblWait = std::make_unique<TLabel>(*this, l);
}

TWaitDlg* WaitDlg() { return Slot().get(); }

void ShowWait(HWND Owner, const char* Text) {
  auto& box = Slot();
  // Only the first level creates, positions and shows the box; a nested call only changes the
  // text.
  const bool reused = box != nullptr;
  if (!reused) box = std::make_unique<TWaitDlg>();
  if (Text) box->lblWait->SetCaption(Text);
  if (!reused) {
    RECT o;
    // With no owner, or when its rectangle cannot be read, the box is centred on the work area.
    if (!Owner || !GetWindowRect(Owner, &o)) SystemParametersInfoA(SPI_GETWORKAREA, 0, &o, 0);
    int x = 0, y = 0;
    CentreOver({o.left, o.top, o.right, o.bottom}, box->Width(), box->Height(), x, y);
    box->SetBounds(x, y, box->Width(), box->Height());
    ShowWindow(box->Handle(), SW_SHOWNOACTIVATE);
  }
  UpdateWindow(box->Handle());
  // An owner is disabled once, by the first level that names it.
  HWND disabled = nullptr, focused = nullptr;
  // An owner that is already disabled, by an earlier level or by another dialog, is pushed as
  // nullptr, so the matching HideWait does not enable it too early.
  if (Owner && IsWindowEnabled(Owner)) {
    const HWND f = GetFocus();
    if (f && (f == Owner || IsChild(Owner, f))) focused = f;
    EnableWindow(Owner, FALSE);
    disabled = Owner;
  }
  box->Disabled.push_back(disabled);
  box->Focused.push_back(focused);
}

void HideWait() {
  auto& box = Slot();
  if (!box) return;
  HWND owner = box->Disabled.empty() ? nullptr : box->Disabled.back();
  HWND focused = box->Focused.empty() ? nullptr : box->Focused.back();
  if (!box->Disabled.empty()) box->Disabled.pop_back();
  if (!box->Focused.empty()) box->Focused.pop_back();
  if (owner && IsWindow(owner)) {
    EnableWindow(owner, TRUE);
    if (focused && !GetFocus() && IsWindow(focused) && IsWindowVisible(focused) && IsWindowEnabled(focused))
      SetFocus(focused);
  }
  // Outer levels are still open, so the box stays shown.
  if (!box->Disabled.empty()) return;
  box->Hide();
  box.reset();
}

}  // namespace sievra
