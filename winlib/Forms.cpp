#include "winlib/Forms.h"

namespace sievra {

TForm::TForm(const TFormArgs& args) {
  DWORD style = WS_CLIPCHILDREN;
  DWORD exStyle = WS_EX_CONTROLPARENT;
  switch (args.BorderStyle) {
    case TFormBorderStyle::bsSizeable:
      style |= WS_OVERLAPPEDWINDOW;
      break;
    case TFormBorderStyle::bsDialog:
      style |= WS_POPUP | WS_CAPTION | WS_SYSMENU;
      exStyle |= WS_EX_DLGMODALFRAME;
      break;
    case TFormBorderStyle::bsToolWindow:
      style |= WS_POPUP | WS_CAPTION | WS_SYSMENU;
      exStyle |= WS_EX_TOOLWINDOW;
      break;
    case TFormBorderStyle::bsNone:
      style |= WS_POPUP;
      break;
  }
  CreateHandle(nullptr, nullptr, args, style, exStyle, args.Owner);
}

TForm::~TForm() { DestroyHandle(); }

void TForm::ShowAndActivate() {
  ShowWindow(Handle(), SW_SHOW);
  SetForegroundWindow(Handle());
}

void TForm::Close() {
  if (Handle()) SendMessageA(Handle(), WM_CLOSE, 0, 0);
}

LRESULT TForm::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_CLOSE) {
    if (OnClose) OnClose();
    Hide();
    return 0;
  }
  return TWinControl::WndProc(msg, wp, lp);
}

}  // namespace sievra
