// The the subject filter's property dialog. Win32.
#pragma once
#include "app/DlgFilterBase.h"

namespace sievra {

class TSubjectFltDlg : public TPatternFltDlg {
public:
  TSubjectFltDlg(TFilter& Filter, HWND Owner = nullptr);
  std::string FormName() const override { return "TSubjectFltDlg"; }
  TComboBox& cbSubject() { return *cbCondition; }
  TEdit& edSubject() { return *edPattern; }
};

}  // namespace sievra
