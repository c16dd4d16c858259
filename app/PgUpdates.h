// The Updates page ("    Updates"): the applied updates (lvUpdates) and
// the filters of the selected one (lvFilters), "Check for update" and
// "Remove". Built as a form of its own until the main window hosts its
// pages; the Filters page's refresh and the refiltering of the Inbox
// folders are hooks the host sets. Win32.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "services/Updates.h"
#include "winlib/ComCtrls.h"
#include "winlib/Forms.h"
#include "winlib/StdCtrls.h"

namespace sievra {

class TUpdatesPg : public TForm {
public:
  TUpdatesPg(TUpdates& Updates, TFilterList& Filters, HWND Parent = nullptr);
  std::string FormName() const override { return "TUpdatesPg"; }

  std::unique_ptr<TListView> lvUpdates;
  std::unique_ptr<TListView> lvFilters;
  std::unique_ptr<TButton> sbCheck;
  std::unique_ptr<TButton> sbRemove;

  // TFiltersPg.RefreshFilterLists and TMainWindow.RefilterInboxes(nil).
  std::function<void()> OnRefreshFilters;
  std::function<void()> OnRefilterInboxes;

  // Fills the update list (sorted as chosen) and selects the first row.
  void FillUpdates();
  // Fills the filter list with the selected update's filters.
  void FillFilters();
  void UpdateButtons();
  // The check by hand with its progress dialog; the result in a box.
  void sbCheckClick();
  // Remove (also the Delete key): the whole update's filters, or with the
  // filter list focused its selected filters, after the question.
  void sbRemoveClick(bool FiltersFocused);

  int UpdatesSortColumn = 0;
  bool UpdatesDescending = true;
  int FiltersSortColumn = 0;
  bool FiltersDescending = false;

private:
  TUpdates& updates_;
  TFilterList& filters_;
  void Layout();
};

}  // namespace sievra
