// The progress of a check for filter updates by hand ("Checking for
// updates..."): an animation, the download's status texts in lblStatus and a Cancel
// button that raises the cancel flag the download polls (and that ends a
// transfer waiting on the network at once). Win32.
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "services/Updates.h"
#include "winlib/Animate.h"
#include "winlib/Forms.h"
#include "winlib/StdCtrls.h"

namespace sievra {

class TCheckUpdatesDlg : public TForm, public TUpdatesProgress {
public:
  explicit TCheckUpdatesDlg(HWND Owner = nullptr);
  std::string FormName() const override { return "TCheckUpdatesDlg"; }

  std::unique_ptr<TAnimate> animUpdates;  // plays from Show on
  std::unique_ptr<TLabel> lblStatus;
  std::unique_ptr<TButton> btnCancel;

  // TUpdatesProgress: shown modeless; each status text goes into the label
  // and the pending messages are processed, so Cancel can be pressed.
  void Show() override;
  void Status(const std::string& Text) override;
  bool Cancelled() override { return cancel_; }
  const std::atomic<bool>* CancelFlag() override { return &cancel_; }
  bool ProcessMessages() override { return true; }

protected:
  LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;

private:
  std::atomic<bool> cancel_{false};
};

// The check by hand: the progress dialog over Owner while Updates
// downloads, then (under the wait box) the apply and the rest of
// FinishUpdateCheck. Returns the text the message box shows.
std::string RunUpdateCheck(TUpdates& Updates, TFilterList& Filters, HWND Owner,
                           const std::function<void()>& RefreshFilters,
                           const std::function<void()>& RefilterInboxes);

}  // namespace sievra
