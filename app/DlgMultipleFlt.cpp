#include "app/DlgMultipleFlt.h"

namespace sievra {

TMultipleFltDlg::TMultipleFltDlg(TFilter& Template, HWND Owner)
    : TFilterDlg(Template, "Multiple filters", 380, 124, Owner) {
  MakeReaction(8, "Action", false);
  MakeButtons();
}

}  // namespace sievra
