// Small helpers the dialogs share for laying out their controls. Win32.
#pragma once
#include <windows.h>

#include <memory>

#include "winlib/Forms.h"
#include "winlib/StdCtrls.h"

namespace sievra {

// Placement (and text) of a control in its form's client area.
inline TControlArgs At(int Left, int Top, int Width, int Height, const char* Text = "") {
  TControlArgs a;
  a.Left = Left;
  a.Top = Top;
  a.Width = Width;
  a.Height = Height;
  a.Text = Text;
  return a;
}

// A fixed dialog frame of the given outer size, owned by Owner.
inline TFormArgs DialogArgs(const char* Caption, int Width, int Height, HWND Owner) {
  TFormArgs a;
  a.Text = Caption;
  a.BorderStyle = TFormBorderStyle::bsDialog;
  a.Owner = Owner;
  a.Width = Width;
  a.Height = Height;
  return a;
}

// The window's height for a client area of Height.
inline int OuterHeight(HWND h, int Height) {
  RECT r{0, 0, 100, Height};
  AdjustWindowRectEx(&r, GetWindowLongA(h, GWL_STYLE), FALSE, GetWindowLongA(h, GWL_EXSTYLE));
  return r.bottom - r.top;
}

// Centres Form over the window that owns it (when it has one).
inline void CentreOnOwner(TForm& Form) {
  if (HWND o = GetWindow(Form.Handle(), GW_OWNER)) {
    RECT r;
    GetWindowRect(o, &r);
    Form.SetBounds(r.left + (r.right - r.left - Form.Width()) / 2, r.top + (r.bottom - r.top - Form.Height()) / 2,
                   Form.Width(), Form.Height());
  }
}

// "OK" (default, result OK) and "Cancel" (Escape, result Cancel) in the
// bottom right corner.
inline void AddOkCancel(TForm& Form, std::unique_ptr<TButton>& Ok, std::unique_ptr<TButton>& Cancel) {
  const int w = Form.ClientWidth(), top = Form.ClientHeight() - 33;
  TButtonArgs ok;
  static_cast<TControlArgs&>(ok) = At(w - 166, top, 75, 23, "OK");
  ok.Default = true;
  ok.ModalResult = mrOk;
  Ok = std::make_unique<TButton>(Form, ok);
  TButtonArgs cancel;
  static_cast<TControlArgs&>(cancel) = At(w - 83, top, 75, 23, "Cancel");
  cancel.Cancel = true;
  cancel.ModalResult = mrCancel;
  Cancel = std::make_unique<TButton>(Form, cancel);
}

}  // namespace sievra
