// The rescue progress ("Rescuing messages"): follows TAccountList's
// rescue through six of its hooks, one row per message sent with a check
// mark once it went. The hooks are the dialog's only while it lives; the
// ones it found are put back when it closes or goes. Win32.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "access/AccountList.h"
#include "app/OutgoingHooks.h"
#include "winlib/ComCtrls.h"
#include "winlib/Forms.h"
#include "winlib/StdCtrls.h"

namespace sievra {

class TRescueDlg : public TForm {
public:
  explicit TRescueDlg(TAccountList& List, HWND Owner = nullptr);
  ~TRescueDlg() override;
  std::string FormName() const override { return "TRescueDlg"; }

  std::unique_ptr<TGroupBox> gtMessages;
  std::unique_ptr<TListView> lvMessages;
  std::unique_ptr<TLabel> lblProgress;
  std::unique_ptr<TProgressBar> pbProgress;

  // Shows the dialog without waiting.
  void ShowProgress();
  // The messages the rescue reported as not sent: their position in the
  // rescue (1 for the first) and the reason.
  struct TFailure {
    int Position = 0;
    std::string Reason;
  };
  const std::vector<TFailure>& Failures() const { return failures_; }
  // Gives the list its hooks back (closing does it too).
  void Unbind();
  bool Bound() const { return !saved_.Restored(); }

private:
  TAccountList& list_;
  TSavedOutgoingHooks saved_;  // the hooks the list had before
  // The program's own selection and check marks pass; the user's are refused.
  bool programChange_ = false;
  int position_ = 0;  // of the message being rescued
  std::vector<TFailure> failures_;
};

// What the user is told of the messages a rescue did not send: one line
// per message (its sender and subject) and the reason.
std::string RescueFailureText(const TAccount& Account, const std::vector<int>& Indexes,
                              const std::vector<TRescueDlg::TFailure>& Failures);

// Rescues the Killed messages of Account at Indexes with a progress
// dialog over Owner: the dialog's hooks are bound for the rescue only and
// removed however it ends. Returns the number sent; messages passed over
// (a text that cannot be read) are named to the user in a warning once
// the dialog is gone; a failure that ends the rescue is raised again then
// (the dialog showed "An error occurred.").
int RescueWithProgress(TAccountList& List, TAccount& Account, const std::vector<int>& Indexes,
                       bool IncludeHeaders, const std::string& CopyTo, const TAccountSet& Accounts,
                       HWND Owner = nullptr);

}  // namespace sievra
