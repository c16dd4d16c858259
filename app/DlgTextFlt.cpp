/*
 * Builds the message text filter's dialog from the shared pattern filter dialog.
 */
#include "app/DlgTextFlt.h"

namespace sievra {

TTextFltDlg::TTextFltDlg(TFilter& Filter, HWND Owner)
    : TPatternFltDlg(Filter, "Message text filter", "If message text...", TConditionList::Text, Owner) {}

}  // namespace sievra
