/*
 * Builds the subject filter's dialog from the shared pattern filter dialog.
 */
#include "app/DlgSubjectFlt.h"

namespace sievra {

TSubjectFltDlg::TSubjectFltDlg(TFilter& Filter, HWND Owner)
    : TPatternFltDlg(Filter, "Subject filter", "If subject...", TConditionList::Subject, Owner) {}

}  // namespace sievra
