/*
 * Shows the account list as a check-box list view, one row per account, with the account pointer
 * as each row's data. Fill rebuilds every row from the list in the chosen sort order and reselects
 * an account by pointer. Rows are tied back to list positions by ListIndexOf. Add, Remove and
 * Properties change the list through the main window's hooks and then refill through scope guards,
 * which also run when a step throws. Each refill also updates the buttons and the main window's
 * account selector.
 */
#include "app/PgAccounts.h"

#include <algorithm>

#include "access/Account.h"
#include "access/AccountList.h"
#include "app/Boxes.h"
#include "app/DlgWait.h"
#include "app/FmMain.h"
#include "app/PgFiltersLogic.h"
#include "app/PgFriends.h"
#include "rtl/SysUtils.h"

namespace sievra {

TAccountsPg::TAccountsPg(TWinControl& Parent, TMainWindow& Main) : TManagePage(Parent, Main, "    Accounts") {
  TListViewArgs la;
  la.CheckBoxes = true;
  lvAccounts = std::make_unique<TListView>(*this, la);
  lvAccounts->AddColumn("Active", 50);
  lvAccounts->AddColumn("Description", 150);
  lvAccounts->AddColumn("Type", 100);
  lvAccounts->AddColumn("Connection", 120);
  lvAccounts->OnSelectItem = [this] {
    // Fill's own AddItem and SetChecked calls raise these events; filling_ keeps them from being
    // read back as user changes.
    if (filling_) return;
    ActiveBoxChanged();
    UpdateButtons();
  };
  lvAccounts->OnDblClick = [this] { main_.UserAction([&] { sbPropertiesClick(); }); };
  lvAccounts->OnColumnClick = [this] {
    main_.UserAction([&] {
      SortColumnClick(lvAccounts->ClickedColumn, SortColumn, Descending);
      // The selected account is taken before the refill so it stays selected in the new order.
      Fill(SelectedAccount());
    });
  };
  sbAdd = ColumnButton("Add", &TAccountsPg::sbAddClick);
  sbRemove = ColumnButton("Remove", &TAccountsPg::sbRemoveClick);
  sbProperties = ColumnButton("Properties", &TAccountsPg::sbPropertiesClick);
  Layout();
}

TAccountList* TAccountsPg::accounts() const { return main_.Host().Accounts; }

int TAccountsPg::ListIndexOf(const TAccount* Account) const {
  TAccountList* list = accounts();
  if (!list || !Account) return -1;
  for (int i = 0; i < list->Count(); ++i)
    if (&(*list)[i] == Account) return i;
  return -1;
}

void TAccountsPg::Layout() {
  TManagePage::Layout();
  if (!lvAccounts) return;
  const RECT c = ContentRect();
  const int w = c.right - c.left;
  lvAccounts->SetBounds(c.left, c.top, w, c.bottom - c.top);
  // Description, Type and Connection share what the Active column leaves.
  const int rest = std::max(w - 50 - GetSystemMetrics(SM_CXVSCROLL) - 4, 90);
  lvAccounts->SetColumnWidth(1, rest * 2 / 5);
  lvAccounts->SetColumnWidth(2, rest / 4);
  lvAccounts->SetColumnWidth(3, rest - rest * 2 / 5 - rest / 4);
}

void TAccountsPg::Fill(const TAccount* Select) {
  TAccountList* list = accounts();
  filling_ = true;
  struct TDone {
    bool& f;
    ~TDone() { f = false; }
  } done{filling_};
  lvAccounts->Clear();
  std::vector<TAccountRow> rows;
  if (list)
    for (int i = 0; i < list->Count(); ++i) {
      TAccount& a = (*list)[i];
      TAccountRow r;
      r.Position = i;
      r.Description = a.Description;
      a.TypeName(r.Type);
      r.Connection = a.ConnectionName();
      rows.push_back(std::move(r));
    }
  int selectRow = -1;
  // SortAccountRows yields indexes into rows in display order; Position leads back to the account.
  // With no list, rows is empty and the list is never dereferenced.
  for (size_t at : SortAccountRows(rows, SortColumn, Descending)) {
    TAccount& a = (*list)[rows[at].Position];
    const int item = lvAccounts->AddItem("", &a);
    lvAccounts->SetSubItem(item, 1, rows[at].Description);
    lvAccounts->SetSubItem(item, 2, rows[at].Type);
    lvAccounts->SetSubItem(item, 3, rows[at].Connection);
    lvAccounts->SetChecked(item, a.Active);
    if (&a == Select) selectRow = item;
  }
  if (selectRow >= 0) {
    lvAccounts->SetItemSelected(selectRow, true);
    lvAccounts->SetItemFocused(selectRow);
    lvAccounts->MakeVisible(selectRow);
  }
  filling_ = false;
  UpdateButtons();
}

TAccount* TAccountsPg::SelectedAccount() const {
  const int r = lvAccounts->Selected();
  return r < 0 ? nullptr : static_cast<TAccount*>(lvAccounts->Data(r));
}

void TAccountsPg::UpdateButtons() {
  const bool any = lvAccounts->Count() > 0;
  lvAccounts->SetEnabled(any);
  const bool sel = any && lvAccounts->SelCount() > 0;
  sbRemove->SetEnabled(sel);
  sbProperties->SetEnabled(sel);
  main_.UpdateToolButtons();
  // A renamed, added or removed account shows in the selector at once.
  if (main_.PageIndex() == mpAccounts) main_.FillAccountsCombo();
}

// Every row's check box is compared with its account, and only accounts whose flag differs are
// saved.
void TAccountsPg::ActiveBoxChanged() {
  bool changed = false;
  for (int i = 0; i < lvAccounts->Count(); ++i) {
    auto* a = static_cast<TAccount*>(lvAccounts->Data(i));
    const bool box = lvAccounts->Checked(i);
    if (!a || a->Active == box) continue;
    a->Active = box;
    a->Save();
    changed = true;
  }
  if (changed) main_.FillAccountsCombo();
}

void TAccountsPg::PageShown() {
  Fill();
  if (lvAccounts->Count() > 0) {
    // After showing, the first row is selected whatever was selected before.
    lvAccounts->SetItemSelected(0, true);
    lvAccounts->SetItemFocused(0);
  }
  UpdateButtons();
  main_.FillAccountsCombo();
  if (lvAccounts->CanFocus()) lvAccounts->SetFocus();
}

void TAccountsPg::sbAddClick() {
  TAccountList* list = accounts();
  if (!list || !OnNewAccount) return;
  bool importContacts = false;
  std::unique_ptr<TAccount> made = OnNewAccount(importContacts);
  if (!made) return;
  TAccount* a = made.get();
  // Ownership passes to the list; a stays valid as the list's element.
  list->AddAccount(std::move(made));
  // The new account is listed and selected also when its import fails.
  struct TRefill {
    TAccountsPg* p;
    TAccount* a;
    ~TRefill() {
      p->Fill(a);
      p->main_.FillAccountsCombo();
    }
  } refill{this, a};
  if (importContacts && OnImportContacts) {
    ShowWait(main_.Handle(), "Importing address book, please wait...");
    int added = 0;
    {
      struct THide {
        // The wait window is hidden even if the import or the Friends reload throws.
        ~THide() { HideWait(); }
      } hide;
      added = OnImportContacts(*a);
      if (TFriendsPg* f = main_.FriendsPage()) f->Reload();
    }
    ShowMessageBox(added > 0 ? Format("Sievra has added %d new e-mail addresses to your Friends list.", added)
                             : std::string("No new e-mail addresses were found."),
                   main_.Handle());
  }
}

// For keyboard use: acts only when the button would.
void TAccountsPg::RemoveIfEnabled() {
  if (sbRemove->Enabled()) sbRemoveClick();
}

void TAccountsPg::sbRemoveClick() {
  TAccountList* list = accounts();
  const int row = lvAccounts->Selected();
  if (!list || row < 0 || !sbRemove->Enabled()) return;
  const int index = ListIndexOf(static_cast<TAccount*>(lvAccounts->Data(row)));
  if (index < 0) return;
  // Only a result of 1 from the confirmation goes on; the refill guard below is declared after it,
  // so declining changes nothing.
  if (ShowConfirm("Are you sure that you want to delete this account?", main_.Handle()) != 1) return;
  struct TRefill {
    TAccountsPg* p;
    int row;
    ~TRefill() {
      p->Fill();
      const int r = RowAfterRemoval(row, static_cast<size_t>(p->lvAccounts->Count()));
      if (r >= 0) {
        p->lvAccounts->SetItemSelected(r, true);
        p->lvAccounts->SetItemFocused(r);
      }
      p->UpdateButtons();
      p->main_.FillAccountsCombo();
    }
  } refill{this, row};
  list->RemoveAccount(index);
}

void TAccountsPg::PropertiesKey() {
  if (sbProperties->Enabled()) sbPropertiesClick();
}

void TAccountsPg::sbPropertiesClick() {
  TAccountList* list = accounts();
  TAccount* a = SelectedAccount();
  if (!list || !a || !sbProperties->Enabled() || !OnAccountDialog) return;
  // A false result leaves the list untouched; only then is the account's position looked up and
  // updated.
  if (!OnAccountDialog(*a)) return;
  const int index = ListIndexOf(a);
  if (index >= 0) list->UpdateAccount(index);
  Fill(a);
  main_.UpdateStatusBar();
}

}  // namespace sievra
