// The top-level window of the class layer.
#pragma once
#include "winlib/Controls.h"

namespace sievra {

enum class TFormBorderStyle { bsSizeable, bsDialog, bsToolWindow, bsNone };

struct TFormArgs : TControlArgs {
  TFormArgs() {
    Width = 400;
    Height = 300;
    Visible = false;
  }
  TFormBorderStyle BorderStyle = TFormBorderStyle::bsSizeable;
  // The window that owns this one (it stays above it and has no taskbar
  // button of its own); nullptr for none.
  HWND Owner = nullptr;
};

class TForm : public TWinControl {
public:
  explicit TForm(const TFormArgs& args = {});
  ~TForm() override;

  std::string Caption() const { return Text(); }
  void SetCaption(const std::string& caption) { SetText(caption); }
  // Shows the form and makes it the active window.
  void ShowAndActivate();
  // Asks the form to close (WM_CLOSE); a closed form is hidden.
  void Close();
  TNotifyEvent OnClose;

protected:
  LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;
};

}  // namespace sievra
