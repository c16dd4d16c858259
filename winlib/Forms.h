// The top-level window of the class layer, shown modeless or modal. A modal
// form first asks the answerer seam (tests answer there), then runs its own
// message loop until a result closes it; Enter presses the default button,
// Escape the cancel button.
#pragma once
#include "winlib/Controls.h"

namespace sievra {

// bsFrameOnly: a dialog frame without a caption bar.
enum class TFormBorderStyle { bsSizeable, bsDialog, bsToolWindow, bsNone, bsFrameOnly };

// Results of a modal form.
inline constexpr int mrNone = 0;
inline constexpr int mrOk = 1;
inline constexpr int mrCancel = 2;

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
  bool StayOnTop = false;
  // The caption bar's close box (dialog and tool-window borders).
  bool SystemMenu = true;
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
  // ShowModal: OnBeforeShow while the form is still hidden (filling lists
  // there costs no drawing), OnShow once it is shown.
  TNotifyEvent OnBeforeShow;
  TNotifyEvent OnShow;
  TNotifyEvent OnHide;

  // ---- modal ----
  // Shows the form modally: the other windows of the program are disabled
  // until a result closes it; returns that result. The answerer is asked
  // first, and again after each result the form refused.
  int ShowModal();
  bool Modal() const { return modal_; }
  int ModalResult() const { return modalResult_; }
  // Closes a modal form with Result unless CloseQuery refuses it.
  void CloseModal(int Result);
  // The button Enter presses and the one Escape presses (BM_CLICK).
  TWinControl* DefaultButton = nullptr;
  TWinControl* CancelButton = nullptr;
  // What the answerer is told: the form's class name and its text.
  virtual std::string FormName() const { return "TForm"; }
  virtual std::string QuestionText() const { return {}; }

  // The root form of a control, nullptr when it has none.
  static TForm* Of(TWinControl& Control);

protected:
  LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;
  // Whether a modal form may close with Result (the password dialog checks
  // what was typed); true by default.
  virtual bool CloseQuery(int Result) { return true; }
  // Whether a modeless form may close on WM_CLOSE; true by default.
  virtual bool CanClose() { return true; }

private:
  bool modal_ = false;
  int modalResult_ = mrNone;
  // ShowModal: a form left at the screen's corner goes over its owner.
  void PlaceOverOwner();
};

// The active window of this thread, nullptr when none of its windows is.
HWND ActiveWindowOfThread();
// After a window of this thread closed that had the activation (a modal
// form, a progress or wait window): when the system handed the activation
// to another program's window because the owner was disabled or hidden
// at that moment, Previous (the window active before, when it takes input
// again) becomes active again, so the user's keys go where they went.
void ReturnActivation(HWND Previous);

}  // namespace sievra
