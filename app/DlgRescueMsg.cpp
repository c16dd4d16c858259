/*
 * Asks where a rescued message goes: to checked own accounts, to a copy address, or to both, with
 * or without headers. The list constructor passes only the descriptions on. FormShow refills the
 * check list on every show and pre-checks the given account. OK is enabled while an account is
 * checked or an address is typed. CloseQuery validates the choice and only then writes Accounts
 * (one bit per list position), CopyTo and IncludeHeaders.
 */
#include "app/DlgRescueMsg.h"

#include <algorithm>

#include "app/DlgLayout.h"
#include "app/Boxes.h"
#include "core/SvcString.h"
#include "rtl/SysUtils.h"

namespace sievra {

namespace {

std::vector<std::string> DescriptionsOf(const TAccountList& List) {
  std::vector<std::string> r;
  for (int i = 0; i < List.Count(); ++i) r.push_back(List[i].Description);
  return r;
}

}  // namespace

TRescueMsgDlg::TRescueMsgDlg(const TAccountList& List, int AccountIndex, HWND Owner)
    : TRescueMsgDlg(DescriptionsOf(List), AccountIndex, Owner) {}

TRescueMsgDlg::TRescueMsgDlg(std::vector<std::string> Descriptions, int AccountIndex, HWND Owner)
    : TForm(DialogArgs("Rescue message", 320, 312, Owner)), descriptions_(std::move(Descriptions)), accountIndex_(AccountIndex) {
  const int w = ClientWidth();
  gtAccounts = std::make_unique<TGroupBox>(*this, At(8, 4, w - 16, 158, "Own accounts"));
  TCheckListBoxArgs cl;
  static_cast<TControlArgs&>(cl) = At(16, 22, w - 32, 132);
  clbAccounts = std::make_unique<TCheckListBox>(*this, cl);
  gtCopyTo = std::make_unique<TGroupBox>(*this, At(8, 168, w - 16, 52, "Send copy to"));
  TEditArgs ed;
  static_cast<TControlArgs&>(ed) = At(16, 188, w - 32, 21);
  edCopyTo = std::make_unique<TEdit>(*this, ed);
  chkInclHeaders = std::make_unique<TCheckBox>(*this, At(12, 228, w - 24, 18, "&Include message headers"));
  AddOkCancel(*this, btnOk, btnCancel);
  gtAccounts->SendToBack();
  gtCopyTo->SendToBack();
  clbAccounts->OnClickCheck = [this] { UpdateOk(); };
  edCopyTo->OnChange = [this] { UpdateOk(); };
  OnShow = [this] { FormShow(); };
}

void TRescueMsgDlg::FormShow() {
  clbAccounts->Clear();
  // Only the first MaxRescueAccounts descriptions are listed, the same limit CloseQuery applies
  // when it sets bits.
  const int n = std::min(static_cast<int>(descriptions_.size()), MaxRescueAccounts);
  for (int i = 0; i < n; ++i) clbAccounts->Add(descriptions_[static_cast<size_t>(i)]);
  // The preselection happens only for an index inside the listed range; a negative index
  // preselects nothing.
  if (accountIndex_ >= 0 && accountIndex_ < n) {
    clbAccounts->SetItemIndex(accountIndex_);
    clbAccounts->SetChecked(accountIndex_, true);
  }
  UpdateOk();
}

void TRescueMsgDlg::UpdateOk() {
  bool any = false;
  for (int i = 0; i < clbAccounts->Count() && !any; ++i) any = clbAccounts->Checked(i);
  btnOk->SetEnabled(any || !Trim(edCopyTo->Text()).empty());
}

bool TRescueMsgDlg::CloseQuery(int Result) {
  if (Result != mrOk) return true;
  TAccountSet set;
  for (int i = 0; i < clbAccounts->Count() && i < MaxRescueAccounts; ++i)
    if (clbAccounts->Checked(i)) set.set(static_cast<size_t>(i));
  const std::string copy = Trim(edCopyTo->Text());
  // Enter reaches OK even while it is disabled: nothing to send to is no OK.
  if (set.none() && copy.empty()) return false;
  // The address is validated only when one is given; a bad one keeps the dialog open with focus on
  // the edit.
  if (!copy.empty() && !IsValidEmailAddress(copy)) {
    edCopyTo->SetFocus();
    ShowWarning("This is not a valid e-mail address.", Handle());
    return false;
  }
  // The results are written only on an accepted OK, so Cancel leaves the previous values.
  Accounts = set;
  CopyTo = copy;
  IncludeHeaders = chkInclHeaders->Checked();
  return true;
}

}  // namespace sievra
