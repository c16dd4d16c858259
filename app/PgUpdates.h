// The Updates page ("    Updates") of the main window: the applied
// updates (lvUpdates) above the filters of the selected one (lvFilters),
// with the splitter between them, and "Check for update" and "Remove". The
// host sets the hooks: the Filters page's refresh, the refiltering of the
// Inbox folders, the guard around a command and the tool buttons. Win32.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "services/Updates.h"
#include "winlib/ComCtrls.h"
#include "winlib/Splitter.h"
#include "winlib/StdCtrls.h"

namespace sievra {

class TCaptionPanel;

class TUpdatesPg : public TPanel {
public:
  TUpdatesPg(TWinControl& Parent, TUpdates& Updates, TFilterList& Filters);
  ~TUpdatesPg() override;

  std::unique_ptr<TCaptionPanel> pnlCaption;
  std::unique_ptr<TListView> lvUpdates;
  std::unique_ptr<TSplitter> splUpdates;
  std::unique_ptr<TListView> lvFilters;
  std::unique_ptr<TButton> sbCheck;
  std::unique_ptr<TButton> sbRemove;

  // TFiltersPg.RefreshFilterLists and TMainWindow.RefilterInboxes(nil).
  std::function<void()> OnRefreshFilters;
  std::function<void()> OnRefilterInboxes;
  // Runs a command of the page inside the user's side of the guard; false
  // when it was refused. Unset: the command runs at once.
  std::function<bool(const std::function<void()>&)> OnUserAction;
  // The buttons changed: the main window's tool buttons follow.
  std::function<void()> OnButtonsChanged;

  // The update list's height from the saved splitter position (when not 0).
  void RestoreSplit(int Saved);
  // The update list's height as the splitter left it (saved at close).
  int ListHeight() const { return listHeight_; }
  // Showing the page: the update list filled and the buttons updated.
  void OnPageShow();
  // The lists and buttons in the pages' font of Size points, laid out for it.
  void ApplyFont(int Size);
  HFONT Font() const { return font_; }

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

protected:
  LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;

private:
  TUpdates& updates_;
  TFilterList& filters_;
  int listHeight_ = 0;
  HFONT font_ = nullptr;
  int buttonColumn_ = 0;  // the buttons' column, for their captions in the font
  int buttonHeight_ = 25;
  void Layout();
  int FitListHeight(int Wanted) const;
  void Command(const std::function<void()>& Run);
  HWND Over() const;  // the window the page's boxes and dialogs go over
};

}  // namespace sievra
