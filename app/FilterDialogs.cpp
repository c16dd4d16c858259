/*
 * Maps a filter's FilterType to its dialog, built over that filter and owner. Only the sender
 * dialog takes NewFilter, and any other type gives nullptr.
 */
#include "app/FilterDialogs.h"

#include "app/DlgHeaderFlt.h"
#include "app/DlgSenderFlt.h"
#include "app/DlgSubjectFlt.h"
#include "app/DlgTextFlt.h"

namespace sievra {

std::unique_ptr<TFilterDlg> CreateFilterDialog(TFilter& Filter, bool NewFilter, HWND Owner) {
  switch (Filter.FilterType) {
    case ftSender: return std::make_unique<TSenderFltDlg>(Filter, NewFilter, Owner);
    case ftSubject: return std::make_unique<TSubjectFltDlg>(Filter, Owner);
    case ftText: return std::make_unique<TTextFltDlg>(Filter, Owner);
    case ftHeader: return std::make_unique<THeaderFltDlg>(Filter, Owner);
    default: return nullptr;
  }
}

}  // namespace sievra
