// The check-progress dialog: follows a check run through the account
// list's hooks (one row per account with its connection, the phase and a
// progress bar, the run's errors in a folding panel) and lets the user stop
// the run. One instance lives from start-up to shutdown; the application
// window resets it when a run starts and ends it when the run ends. Win32.
#pragma once
#include <memory>
#include <string>

#include "winlib/ComCtrls.h"
#include "winlib/Forms.h"
#include "winlib/StdCtrls.h"

namespace sievra {

class TAccount;
class TAccountList;

class TCheckMailDlg : public TForm {
public:
  // Binds the list's account hooks to this dialog (and lets go of them
  // when destroyed).
  explicit TCheckMailDlg(TAccountList& List);
  ~TCheckMailDlg() override;
  std::string FormName() const override { return "TCheckMailDlg"; }

  std::unique_ptr<TGroupBox> gbAccounts;
  std::unique_ptr<TListView> lvAccounts;
  std::unique_ptr<TLabel> lblProgress;
  std::unique_ptr<TProgressBar> pbProgress;
  std::unique_ptr<TGroupBox> gbErrors;
  std::unique_ptr<TMemo> mmErrors;
  std::unique_ptr<TButton> btnStop;
  std::unique_ptr<TButton> btnShowErrors;

  // The account being checked and the flags of the run.
  TAccount* Account = nullptr;
  bool AccountError = false;
  bool Stopped = false;
  bool RunErrors = false;
  bool ErrorsShown = false;
  // Between Reset and RunEnded.
  bool RunActive = false;

  // A run starts: flags cleared, "&Stop", the errors folded, "Logging
  // in...", progress 0, list and memo cleared.
  void Reset();
  // Shows the dialog (over the main window) without waiting.
  void ShowDuringRun(HWND Owner);
  // Owner goes away: hidden and owned by no window when Owner owns it.
  void LetGoOfOwner(HWND Owner);
  // The run ended: hidden when it had neither errors nor a stop, else left
  // with "Aborted." or the error state and "&Close".
  void RunEnded();
  void btnStopClick();
  void btnShowErrorsClick();
  // The Connection column takes what the other columns leave.
  void FitColumns();

protected:
  bool CanClose() override;

private:
  TAccountList& list_;
  int RowOf(TAccount& A);
  void SetPhase(const char* Text, int Max = -1);
};

}  // namespace sievra
