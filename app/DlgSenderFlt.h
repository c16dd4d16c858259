// The sender filter's property dialog: conditions on the user name and the
// domain name, and the headers looked in (folded away at first). Win32.
#pragma once
#include "app/DlgFilterBase.h"

namespace sievra {

class TSenderFltDlg : public TFilterDlg {
public:
  // NewFilter: the header list starts from "StdSenderHeaders.dat" in the
  // program folder instead of the filter's own headers.
  TSenderFltDlg(TFilter& Filter, bool NewFilter, HWND Owner = nullptr);
  std::string FormName() const override { return "TSenderFltDlg"; }

  std::unique_ptr<TGroupBox> grpUser, grpDomain, grpLookIn;
  std::unique_ptr<TComboBox> cbUser, cbDomain;
  std::unique_ptr<TEdit> edUser, edDomain;
  std::unique_ptr<TCheckListBox> clbHeaders;
  std::unique_ptr<TButton> btnMore;

  // The header set the list is ticked from.
  THeaderKinds HeaderSet() const { return headers_; }
  bool Unfolded() const { return unfolded_; }
  // As the user does: picks a condition, ticks a header.
  void ChooseUserCondition(int Code);
  void ChooseDomainCondition(int Code);
  void ClickHeader(THeaderKind Kind);

protected:
  void ReadFilter() override;
  std::optional<TRefusal> Check() override;
  void StoreFilter() override;
  TWinControl* FieldControl(TDlgField Field) override;

private:
  bool newFilter_;
  bool unfolded_ = false;
  THeaderKinds headers_ = 0;
  int foldedHeight_ = 0, unfoldedHeight_ = 0;
  int UserCondition() const;
  int DomainCondition() const;
  THeaderKinds Ticks() const;
  void TickFrom(THeaderKinds Set);
  void ConditionChanged(int Chosen);
  void HeaderClicked();
  void SetFolded(bool Folded);
  TSenderValues Values() const;
};

}  // namespace sievra
