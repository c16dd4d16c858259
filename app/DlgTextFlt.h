// The the message text filter's property dialog. Win32.
#pragma once
#include "app/DlgFilterBase.h"

namespace sievra {

class TTextFltDlg : public TPatternFltDlg {
public:
  TTextFltDlg(TFilter& Filter, HWND Owner = nullptr);
  std::string FormName() const override { return "TTextFltDlg"; }
  TComboBox& cbText() { return *cbCondition; }
  TEdit& edText() { return *edPattern; }
};

}  // namespace sievra
