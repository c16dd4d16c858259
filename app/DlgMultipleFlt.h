// The reaction dialog for several filters at once: it edits the reaction
// and recipients of a template filter that the caller applies to all the
// selected filters. Win32.
#pragma once
#include "app/DlgFilterBase.h"

namespace sievra {

class TMultipleFltDlg : public TFilterDlg {
public:
  // Template: TFilter::CloneReaction of the first selected filter.
  TMultipleFltDlg(TFilter& Template, HWND Owner = nullptr);
  std::string FormName() const override { return "TMultipleFltDlg"; }

protected:
  void ReadFilter() override {}
  void StoreFilter() override {}
};

}  // namespace sievra
