// The Friends page ("    Friends"): an owner-data list of the friend
// filters by description, add, remove, properties (the friend editor),
// importing an address book and saving a copy as "Friends.dat". Win32.
#pragma once
#include <functional>
#include <memory>

#include "app/PgFiltersBase.h"
#include "app/PgFriendsLogic.h"
#include "winlib/ComCtrls.h"

namespace sievra {

class TFilter;
class TFilterList;

class TFriendsPg : public TManagePage {
public:
  TFriendsPg(TWinControl& Parent, TMainWindow& Main);

  std::unique_ptr<TListView> lvFriends;
  std::unique_ptr<TButton> sbAdd, sbRemove, sbProperties, sbImport, sbSaveCopy;

  // The address-book wizard over the filter list; true on OK. Set by the
  // main window (until it is, Import does nothing).
  std::function<bool()> OnImportAddresses;

  const TFriendRows& Rows() const { return rows_; }
  // Rebuilds the list; the friends of Keep (or the rows of Rows) stay
  // selected.
  void Reload(const std::vector<const TFilter*>& Keep = {});
  std::vector<int> SelectedRows() const;
  void SelectRow(int Row);
  void UpdateButtons();

  // ---- commands ----
  void sbAddClick();
  void sbRemoveClick();
  void sbPropertiesClick();
  void sbImportClick();
  void sbSaveCopyClick();
  void SelectAll();

  void PageShown() override;
  bool HasSelection() const override { return lvFriends->SelCount() > 0; }
  void RemoveIfEnabled() override;
  void Layout() override;

protected:
  void AddKey() override { sbAddClick(); }
  void PropertiesKey() override;
  void SelectAllKey() override { SelectAll(); }

private:
  TFriendRows rows_;
  TFilterList* filters() const;
};

}  // namespace sievra
