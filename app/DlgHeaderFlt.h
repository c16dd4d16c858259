// The header filter's property dialog: a header named in an editable list,
// a condition on its value, and filtering on the address part. Win32.
#pragma once
#include "app/DlgFilterBase.h"

namespace sievra {

class THeaderFltDlg : public TFilterDlg {
public:
  THeaderFltDlg(TFilter& Filter, HWND Owner = nullptr);
  std::string FormName() const override { return "THeaderFltDlg"; }

  std::unique_ptr<TGroupBox> grpHeader;
  std::unique_ptr<TComboBox> cbHeader;
  std::unique_ptr<TComboBox> cbCondition;
  std::unique_ptr<TEdit> edCondition;
  std::unique_ptr<TCheckBox> chkOnAddress;

  void ChooseCondition(int Code);
  // Types a header name as the user does.
  void TypeHeader(const std::string& Name);

protected:
  void ReadFilter() override;
  std::optional<TRefusal> Check() override;
  void StoreFilter() override;
  TWinControl* FieldControl(TDlgField Field) override;

private:
  int Condition() const;
  void ConditionChanged();
  void HeaderChanged();
  THeaderValues Values() const;
};

}  // namespace sievra
