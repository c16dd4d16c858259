/*
 * Shows the friend filters in an owner-data list view and offers adding, removing, editing,
 * importing and saving a copy. rows_, a TFriendRows, is built over the main window's filter list,
 * and the view reads each cell from it on demand. Every command ends in Reload, which rebuilds
 * rows_, sets the item count, selects again the friends it was handed by pointer and refreshes the
 * buttons. Adding and removing friends also asks the main window to refilter the inboxes. When the
 * host has no filter list, the page shows nothing and Add and Import are disabled.
 */
#include "app/PgFriends.h"

#include <algorithm>

#include "access/AccountList.h"
#include "app/Boxes.h"
#include "app/DlgVenner.h"
#include "app/FmMain.h"
#include "app/PgFiltersLogic.h"
#include "core/Filters.h"
#include "core/Globals.h"
#include "rtl/SysUtils.h"

namespace sievra {

TFriendsPg::TFriendsPg(TWinControl& Parent, TMainWindow& Main) : TManagePage(Parent, Main, "    Friends") {
  TListViewArgs la;
  la.MultiSelect = true;
  // With owner data the view stores only an item count and asks OnData for each text, so rows_
  // must be current before the count is set.
  la.OwnerData = true;
  lvFriends = std::make_unique<TListView>(*this, la);
  lvFriends->AddColumn("Address", 300);
  lvFriends->OnData = [this](int Item, int) { return rows_.Text(Item); };
  lvFriends->OnSelectItem = [this] { UpdateButtons(); };
  lvFriends->OnDblClick = [this] { main_.UserAction([&] { sbPropertiesClick(); }); };
  // The list has one column, so any header click just flips the direction. The selected filters
  // are captured as pointers before the rebuild renumbers the rows.
  lvFriends->OnColumnClick = [this] {
    main_.UserAction([&] {
      std::vector<const TFilter*> keep;
      for (int r : SelectedRows()) keep.push_back(rows_.Rows[static_cast<size_t>(r)]);
      rows_.Descending = !rows_.Descending;
      Reload(keep);
    });
  };
  sbAdd = ColumnButton("Add", &TFriendsPg::sbAddClick);
  sbRemove = ColumnButton("Remove", &TFriendsPg::sbRemoveClick);
  sbProperties = ColumnButton("Properties", &TFriendsPg::sbPropertiesClick);
  sbImport = ColumnButton("Import addresses", &TFriendsPg::sbImportClick);
  sbSaveCopy = ColumnButton("Save a copy", &TFriendsPg::sbSaveCopyClick);
  Layout();
  UpdateButtons();
}

// The result may be null; every command checks it before use.
TFilterList* TFriendsPg::filters() const { return main_.Host().Filters; }

void TFriendsPg::Layout() {
  TManagePage::Layout();
  if (!lvFriends) return;
  const RECT c = ContentRect();
  lvFriends->SetBounds(c.left, c.top, c.right - c.left, c.bottom - c.top);
  // The Address column stretches with the page.
  lvFriends->SetColumnWidth(0, std::max<int>(c.right - c.left - GetSystemMetrics(SM_CXVSCROLL) - 4, 60));
}

std::vector<int> TFriendsPg::SelectedRows() const {
  std::vector<int> rows;
  for (int i = lvFriends->NextSelected(-1); i >= 0; i = lvFriends->NextSelected(i)) rows.push_back(i);
  return rows;
}

void TFriendsPg::SelectRow(int Row) {
  lvFriends->SetItemSelected(-1, false);
  // -1 clears every row first; an out-of-range Row then leaves nothing selected.
  if (Row < 0 || static_cast<size_t>(Row) >= rows_.Rows.size()) return;
  lvFriends->SetItemSelected(Row, true);
  lvFriends->SetItemFocused(Row);
  lvFriends->MakeVisible(Row);
}

void TFriendsPg::Reload(const std::vector<const TFilter*>& Keep) {
  // The old selection is cleared before the rebuild, since the old row numbers will name other
  // friends afterwards.
  lvFriends->SetItemSelected(-1, false);
  if (TFilterList* f = filters()) rows_.Build(*f);
  else rows_.Rows.clear();
  lvFriends->SetItemCount(static_cast<int>(rows_.Rows.size()));
  int first = -1;
  for (const TFilter* k : Keep) {
    const int r = rows_.RowOf(k);
    if (r < 0) continue;
    lvFriends->SetItemSelected(r, true);
    // Focus and scrolling go to the lowest kept row, whatever the order of Keep.
    if (first < 0 || r < first) first = r;
  }
  if (first >= 0) {
    lvFriends->SetItemFocused(first);
    lvFriends->MakeVisible(first);
  }
  // The items hold no text of their own, so a full repaint makes the view ask rows_ again.
  InvalidateRect(lvFriends->Handle(), nullptr, TRUE);
  UpdateButtons();
}

void TFriendsPg::UpdateButtons() {
  const bool any = !rows_.Rows.empty();
  // Remove needs at least one selected row and Properties exactly one.
  const int sel = any ? lvFriends->SelCount() : 0;
  lvFriends->SetEnabled(any);
  sbRemove->SetEnabled(sel >= 1);
  sbProperties->SetEnabled(sel == 1);
  sbSaveCopy->SetEnabled(any);
  sbImport->SetEnabled(filters() != nullptr);
  sbAdd->SetEnabled(filters() != nullptr);
  main_.UpdateToolButtons();
}

void TFriendsPg::PageShown() {
  // Showing the page always returns to ascending order with the first row selected.
  rows_.Descending = false;
  Reload();
  SelectRow(0);
  UpdateButtons();
  if (lvFriends->CanFocus()) lvFriends->SetFocus();
}

void TFriendsPg::sbAddClick() {
  TFilterList* list = filters();
  // The Enabled check also covers the keyboard shortcut, which calls this directly.
  if (!list || !sbAdd->Enabled()) return;
  auto f = std::make_unique<TFriendFilter>();
  TDlgVennerArgs a;
  a.Filters = list;
  if (TAccountList* accounts = main_.Host().Accounts)
    a.OwnAddress = [accounts](const std::string& s) { return accounts->EmailExists(s); };
  a.Owner = main_.Handle();
  a.WarningOwner = main_.Handle();
  TDlgVenner dlg(*f, a);
  if (dlg.ShowModal() != mrOk) return;
  // The pointer is taken before ownership moves to the list and is used only to find the new row.
  TFilter* added = f.get();
  list->Add(std::move(f));
  Reload({added});
  main_.RefilterInboxes(nullptr);
}

void TFriendsPg::RemoveIfEnabled() {
  if (sbRemove->Enabled()) sbRemoveClick();
}

void TFriendsPg::sbRemoveClick() {
  TFilterList* list = filters();
  const std::vector<int> sel = SelectedRows();
  if (!list || sel.empty() || !sbRemove->Enabled()) return;
  // Any answer other than 1 cancels.
  if (ShowConfirm(DeleteFiltersQuestion(static_cast<int>(sel.size())), main_.Handle()) != 1) return;
  // SelectedRows walks the view in order, so front() is the lowest selected row.
  const int old = sel.front();
  // The destructor runs on return and also when a deletion throws, so the view never points at
  // deleted filters.
  struct TRefill {
    TFriendsPg* p;
    int old;
    ~TRefill() {
      // The list shows what the filter list holds now, also after a failure.
      p->Reload();
      p->SelectRow(RowAfterRemoval(old, p->rows_.Rows.size()));
      p->UpdateButtons();
    }
  } refill{this, old};
  // Rows are turned into list positions, and DeleteFiltersOnce writes the file once for the whole
  // batch.
  DeleteFiltersOnce(*list, ListIndexesOf(*list, rows_.Rows, sel));
  main_.RefilterInboxes(nullptr);
}

void TFriendsPg::PropertiesKey() {
  if (sbProperties->Enabled()) sbPropertiesClick();
}

void TFriendsPg::sbPropertiesClick() {
  TFilterList* list = filters();
  const std::vector<int> sel = SelectedRows();
  if (!list || sel.size() != 1) return;
  // rows_ is built from the friend type list only, so the downcast matches every row.
  auto* f = static_cast<TFriendFilter*>(rows_.Rows[static_cast<size_t>(sel.front())]);
  TDlgVennerArgs a;
  a.EditExisting = true;
  a.Filters = list;
  if (TAccountList* accounts = main_.Host().Accounts)
    a.OwnAddress = [accounts](const std::string& s) { return accounts->EmailExists(s); };
  a.Owner = main_.Handle();
  a.WarningOwner = main_.Handle();
  TDlgVenner dlg(*f, a);
  if (dlg.ShowModal() != mrOk) return;
  // The list is told which position changed.
  list->Changed(list->IndexOf(f));
  Reload({f});
}

void TFriendsPg::sbImportClick() {
  if (!OnImportAddresses) return;
  // The selection is saved as pointers before the wizard changes the list.
  std::vector<const TFilter*> keep;
  for (int r : SelectedRows()) keep.push_back(rows_.Rows[static_cast<size_t>(r)]);
  if (!OnImportAddresses()) return;
  Reload(keep);
}

void TFriendsPg::sbSaveCopyClick() {
  TFilterList* list = filters();
  if (!list || !sbSaveCopy->Enabled()) return;
  const std::string path = ProgramFolder() + "Friends.dat";
  if (FileExists(path) && ShowConfirm(ReplaceFileQuestion(path), main_.Handle()) != 1) return;
  // Written to a temporary file renamed over the old one: a failed write
  // leaves the old copy as it was.
  list->SaveToFile(1u << ftFriend, path);
  ShowMessageBox(FriendsSavedText, main_.Handle());
}

void TFriendsPg::SelectAll() {
  if (rows_.Rows.empty()) return;
  // Row -1 selects every row.
  lvFriends->SetItemSelected(-1, true);
  UpdateButtons();
}

}  // namespace sievra
