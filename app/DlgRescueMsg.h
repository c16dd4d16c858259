// The rescue options ("Rescue message"): the own accounts to send the
// killed messages back to, a copy address and whether the original header
// goes with them. The account set holds indexes 0..255, so the list offers
// the first 256 accounts only. Win32.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "access/AccountList.h"
#include "winlib/Forms.h"
#include "winlib/StdCtrls.h"

namespace sievra {

// The most accounts the dialog offers (the account set's size).
inline constexpr int MaxRescueAccounts = 256;

class TRescueMsgDlg : public TForm {
public:
  // Descriptions: the accounts' descriptions in list order; AccountIndex:
  // the account whose Killed folder is shown.
  TRescueMsgDlg(std::vector<std::string> Descriptions, int AccountIndex, HWND Owner = nullptr);
  TRescueMsgDlg(const TAccountList& List, int AccountIndex, HWND Owner = nullptr);
  std::string FormName() const override { return "TRescueMsgDlg"; }

  std::unique_ptr<TGroupBox> gtAccounts;
  std::unique_ptr<TCheckListBox> clbAccounts;
  std::unique_ptr<TGroupBox> gtCopyTo;
  std::unique_ptr<TEdit> edCopyTo;
  std::unique_ptr<TCheckBox> chkInclHeaders;
  std::unique_ptr<TButton> btnOk;
  std::unique_ptr<TButton> btnCancel;

  // The results, set when the dialog closes with OK.
  TAccountSet Accounts;
  std::string CopyTo;
  bool IncludeHeaders = false;

  void FormShow();
  // OK: an account checked, or none and a copy address.
  void UpdateOk();

protected:
  bool CloseQuery(int Result) override;

private:
  std::vector<std::string> descriptions_;
  int accountIndex_;
};

}  // namespace sievra
