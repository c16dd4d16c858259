// The Accounts page ("    Accounts"): the mail accounts with their Active
// boxes, sorted by a column, and the commands that add (the new-account
// wizard), remove and edit (the account dialog) them. The two dialogs are
// reached through hooks the main window sets. Win32.
#pragma once
#include <functional>
#include <memory>

#include "app/PgFiltersBase.h"
#include "app/PgFriendsLogic.h"
#include "winlib/ComCtrls.h"

namespace sievra {

class TAccount;
class TAccountList;

class TAccountsPg : public TManagePage {
public:
  TAccountsPg(TWinControl& Parent, TMainWindow& Main);

  std::unique_ptr<TListView> lvAccounts;
  std::unique_ptr<TButton> sbAdd, sbRemove, sbProperties;
  int SortColumn = 0;
  bool Descending = false;

  // The new-account wizard: the account made (nullptr on Cancel);
  // ImportContacts is set when the web-mail contacts are to be imported.
  std::function<std::unique_ptr<TAccount>(bool& ImportContacts)> OnNewAccount;
  // The account dialog on an account; true on OK.
  std::function<bool(TAccount&)> OnAccountDialog;
  // Imports the web-mail contacts of a new account into the Friends list;
  // the number of addresses added.
  std::function<int(TAccount&)> OnImportContacts;

  // One row per account in the sorted order; Select (or nothing) selected.
  void Fill(const TAccount* Select = nullptr);
  TAccount* SelectedAccount() const;
  void UpdateButtons();

  void sbAddClick();
  void sbRemoveClick();
  void sbPropertiesClick();
  // A row's box changed: the account's Active flag follows and is saved.
  void ActiveBoxChanged();

  void PageShown() override;
  bool HasSelection() const override { return lvAccounts->SelCount() > 0; }
  void RemoveIfEnabled() override;
  void Layout() override;

protected:
  void AddKey() override { sbAddClick(); }
  void PropertiesKey() override;
  void SelectAllKey() override {}

private:
  bool filling_ = false;
  TAccountList* accounts() const;
  int ListIndexOf(const TAccount* Account) const;
};

}  // namespace sievra
