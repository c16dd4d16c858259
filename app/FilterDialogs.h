// Picks a filter's property dialog by its kind (what the main window's
// CreateFilterDialog does). Win32.
#pragma once
#include <memory>

#include "app/DlgFilterBase.h"

namespace sievra {

// The dialog for Filter's kind (sender, subject, text, header), nullptr
// for a kind without one. NewFilter: the filter is not in the list yet.
std::unique_ptr<TFilterDlg> CreateFilterDialog(TFilter& Filter, bool NewFilter, HWND Owner = nullptr);

}  // namespace sievra
