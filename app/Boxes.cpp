/*
 * Shows each message box modally through one helper. The helper prepares the box, starts its close
 * timer only for the timed question, and turns every modal result into 1, 2 or 3. Only the timed
 * confirm sets the timer's interval, to ConfirmTimeout, before running.
 */
#include "app/Boxes.h"

#include "app/DlgMessage.h"

namespace sievra {

namespace {

int Run(TMessageDlg& Box, bool Timed) {
  Box.Prepare();
  if (Timed) Box.tmrClose.Start();
  const int r = Box.ShowModal();
  // Any result other than 1 or 3, such as a box closed another way, counts as 2.
  return r == 1 || r == 3 ? r : 2;
}

}  // namespace

void ShowMessageBox(const std::string& Text, HWND Owner) {
  TMessageDlg box(Text, Owner);
  Run(box, false);
}

int ShowConfirm(const std::string& Text, HWND Owner) {
  TConfirmDlg box(Text, Owner);
  return Run(box, false);
}

int ShowConfirmTimed(const std::string& Text, HWND Owner) {
  TConfirmDlg box(Text, Owner);
  box.tmrClose.SetInterval(ConfirmTimeout);
  return Run(box, true);
}

void ShowWarning(const std::string& Text, HWND Owner) {
  TWarningDlg box(Text, Owner);
  Run(box, false);
}

int ShowErrorBox(const std::string& Text, HWND Owner) {
  TWarningDlg box(Text, Owner, true);
  return Run(box, false);
}

}  // namespace sievra
