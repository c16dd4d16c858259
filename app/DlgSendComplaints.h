// The sending progress of complaints or error messages ("Sending
// complaints"): one row per mail with a check mark once sent, a progress
// bar, the errors in a folding memo and a Stop button. It follows five of
// the account list's hooks, which it gives back when it closes or goes.
// After a stop or an error it stays until "&Close" is pressed (or the
// program ends). Win32.
#pragma once
#include <memory>
#include <string>

#include "access/AccountList.h"
#include "app/OutgoingHooks.h"
#include "winlib/ComCtrls.h"
#include "winlib/Forms.h"
#include "winlib/StdCtrls.h"

namespace sievra {

class TSendComplaintsDlg : public TForm {
public:
  TSendComplaintsDlg(TAccountList& List, TAccount& Account, HWND Owner = nullptr);
  ~TSendComplaintsDlg() override;
  std::string FormName() const override { return "TSendComplaintsDlg"; }

  std::unique_ptr<TGroupBox> gbComplaints;
  std::unique_ptr<TListView> lvComplaints;
  std::unique_ptr<TLabel> lblProgress;
  std::unique_ptr<TProgressBar> pbProgress;
  std::unique_ptr<TMemo> memErrors;
  std::unique_ptr<TButton> btnStop;
  std::unique_ptr<TButton> btnShowErrors;

  bool Stopping = false;
  bool Closing = false;
  bool ErrorsShown = false;

  // For error messages: the caption and heading say so.
  void SetErrorMessages();
  // Shows the dialog without waiting: the list's error lines emptied, the
  // bar's maximum the number of queued mails, the errors folded.
  void ShowProgress();
  void btnStopClick();
  void btnShowErrorsClick();
  void Unbind();
  bool Bound() const { return !saved_.Restored(); }

protected:
  bool CanClose() override;

private:
  TAccountList& list_;
  TAccount& account_;
  TSavedOutgoingHooks saved_;  // the hooks the list had before
  bool programChange_ = false;
};

// Sends Account's queue with the dialog over Owner, marking the messages
// of SourceList it concerns; the dialog waits for "&Close" after a stop or
// an error, and its hooks are gone however it ends.
void SendComplaintsWithProgress(TAccountList& List, TAccount& Account, TEmailList& SourceList, bool ErrorMessages,
                                HWND Owner = nullptr);

}  // namespace sievra
