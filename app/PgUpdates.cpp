#include "app/PgUpdates.h"

#include <algorithm>
#include <vector>

#include "app/Boxes.h"
#include "app/DlgCheckUpdates.h"
#include "app/DlgLayout.h"
#include "core/Filters.h"

namespace sievra {

namespace {

TFormArgs PageArgs(HWND Parent) {
  TFormArgs a = DialogArgs("    Updates", 480, 360, Parent);
  a.BorderStyle = TFormBorderStyle::bsSizeable;
  return a;
}

// A click on a column sorts by it; the same column again flips the order.
void SortBy(int Clicked, int& Column, bool& Descending) {
  if (Clicked == Column)
    Descending = !Descending;
  else
    Column = Clicked;
}

}  // namespace

TUpdatesPg::TUpdatesPg(TUpdates& Updates, TFilterList& Filters, HWND Parent)
    : TForm(PageArgs(Parent)), updates_(Updates), filters_(Filters) {
  TButtonArgs b;
  static_cast<TControlArgs&>(b) = At(8, 8, 120, 23, "Check for update");
  sbCheck = std::make_unique<TButton>(*this, b);
  static_cast<TControlArgs&>(b) = At(136, 8, 80, 23, "Remove");
  sbRemove = std::make_unique<TButton>(*this, b);
  TListViewArgs lv;
  static_cast<TControlArgs&>(lv) = At(8, 40, 100, 100);
  lvUpdates = std::make_unique<TListView>(*this, lv);
  for (const char* c : {"Date", "Additions", "Removals", "ID"}) lvUpdates->AddColumn(c, 80);
  lv.MultiSelect = true;
  lvFilters = std::make_unique<TListView>(*this, lv);
  lvFilters->AddColumn("Type", 100);
  lvFilters->AddColumn("Filter", 200);

  sbCheck->OnClick = [this] { sbCheckClick(); };
  sbRemove->OnClick = [this] { sbRemoveClick(false); };
  lvUpdates->OnSelectItem = [this] { FillFilters(); };
  lvUpdates->OnEnter = [this] {
    if (lvUpdates->Selected() < 0 && lvUpdates->Count() > 0) lvUpdates->SetItemSelected(0, true);
  };
  lvUpdates->OnColumnClick = [this] {
    SortBy(lvUpdates->ClickedColumn, UpdatesSortColumn, UpdatesDescending);
    FillUpdates();
  };
  lvFilters->OnColumnClick = [this] {
    SortBy(lvFilters->ClickedColumn, FiltersSortColumn, FiltersDescending);
    FillFilters();
  };
  lvUpdates->OnKeyDown = [this](WORD Key) {
    if (Key == VK_DELETE) sbRemoveClick(false);
  };
  lvFilters->OnKeyDown = [this](WORD Key) {
    if (Key == VK_DELETE) sbRemoveClick(true);
  };
  Layout();
  FillUpdates();
}

void TUpdatesPg::Layout() {
  const int w = ClientWidth(), h = ClientHeight();
  const int listsTop = 40, split = (h - listsTop) / 2;
  lvUpdates->SetBounds(8, listsTop, w - 16, split - 8);
  lvFilters->SetBounds(8, listsTop + split, w - 16, h - listsTop - split - 8);
  // The last columns take the rest of the width.
  const int inner = w - 16 - GetSystemMetrics(SM_CXVSCROLL) - 4;
  lvUpdates->SetColumnWidth(3, std::max(60, inner - 3 * 80));
  lvFilters->SetColumnWidth(1, std::max(60, inner - 100));
}

void TUpdatesPg::FillUpdates() {
  const TUpdate* was = nullptr;
  if (int i = lvUpdates->Selected(); i >= 0) was = static_cast<const TUpdate*>(lvUpdates->Data(i));
  lvUpdates->Clear();
  int select = 0;
  for (const TUpdateRow& r : UpdateListRows(updates_.Items(), UpdatesSortColumn, UpdatesDescending)) {
    const int row = lvUpdates->AddItem(r.Date, const_cast<TUpdate*>(r.Update));
    lvUpdates->SetSubItem(row, 1, r.Additions);
    lvUpdates->SetSubItem(row, 2, r.Removals);
    lvUpdates->SetSubItem(row, 3, r.ID);
    if (r.Update == was) select = row;
  }
  if (lvUpdates->Count() > 0) lvUpdates->SetItemSelected(select, true);
  FillFilters();
}

void TUpdatesPg::FillFilters() {
  lvFilters->Clear();
  const int sel = lvUpdates->Selected();
  if (sel >= 0) {
    const auto* u = static_cast<const TUpdate*>(lvUpdates->Data(sel));
    for (const TUpdateFilterRow& r : UpdateFilterRows(filters_, u->Number, FiltersSortColumn, FiltersDescending)) {
      const int row = lvFilters->AddItem(r.Type, r.Item);
      lvFilters->SetSubItem(row, 1, r.Filter);
    }
    if (lvFilters->Count() > 0) lvFilters->SetItemSelected(0, true);
  }
  UpdateButtons();
}

void TUpdatesPg::UpdateButtons() {
  lvUpdates->SetEnabled(lvUpdates->Count() > 0);
  lvFilters->SetEnabled(lvFilters->Count() > 0);
  sbRemove->SetEnabled(lvUpdates->Count() > 0 && lvFilters->Count() > 0);
}

void TUpdatesPg::sbCheckClick() {
  const std::string result = RunUpdateCheck(updates_, filters_, Handle(), OnRefreshFilters, OnRefilterInboxes);
  FillUpdates();
  ShowMessageBox(result, Handle());
}

void TUpdatesPg::sbRemoveClick(bool FiltersFocused) {
  const int sel = lvUpdates->Selected();
  if (sel < 0 || lvFilters->Count() == 0) return;
  if (!FiltersFocused) {
    if (ShowConfirm("Are you sure that you want to delete all filters from this update?", Handle()) != mrOk) return;
    DeleteUpdateFilters(filters_, static_cast<const TUpdate*>(lvUpdates->Data(sel))->Number);
  } else {
    std::vector<TFilter*> chosen;
    for (int i = lvFilters->NextSelected(-1); i >= 0; i = lvFilters->NextSelected(i))
      chosen.push_back(static_cast<TFilter*>(lvFilters->Data(i)));
    if (chosen.empty()) return;
    const char* question = chosen.size() == 1 ? "Are you sure that you want to delete this filter?"
                                              : "Are you sure that you want to delete these filters?";
    if (ShowConfirm(question, Handle()) != mrOk) return;
    std::vector<int> indexes;
    for (TFilter* f : chosen)
      if (int i = filters_.IndexOf(f); i >= 0) indexes.push_back(i);
    filters_.DeleteMany(indexes);
  }
  FillUpdates();
  if (OnRefreshFilters) OnRefreshFilters();
}

}  // namespace sievra
