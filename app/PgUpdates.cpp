/*
 * Builds the Updates page: a caption, the update list over a splitter over the filter list, and a
 * column of two buttons on the right. Selecting an update refills the filter list with that
 * update's filters, and each refill ends in UpdateButtons, which enables the controls and tells
 * the host through OnButtonsChanged. The check and remove commands, whether from the buttons or
 * the Delete key, run through Command so that the host's OnUserAction can wrap them. Layout places
 * every control from the client size, the stored list height and the font's button size, and it
 * runs again on each resize.
 */
#include "app/PgUpdates.h"

#include <algorithm>
#include <vector>

#include "app/Boxes.h"
#include "app/BusyWindow.h"
#include "app/DlgCheckUpdates.h"
#include "app/DlgLayout.h"
#include "app/PageFonts.h"
#include "app/PgMessages.h"
#include "core/Filters.h"

namespace sievra {

namespace {

constexpr int kCaptionHeight = 22;
constexpr int kGap = 4;
constexpr int kButtonColumn = 124;

// Starts the page at the parent's client size, but never smaller than 200 by 200 pixels.
TControlArgs PageArgs(TWinControl& Parent) {
  TControlArgs a;
  a.Width = std::max(Parent.ClientWidth(), 200);
  a.Height = std::max(Parent.ClientHeight(), 200);
  a.TabStop = false;
  return a;
}

// A click on a column sorts by it; the same column again flips the order.
void SortBy(int Clicked, int& Column, bool& Descending) {
  // A click on a new column keeps the current direction; only a second click on the same column
  // flips it.
  if (Clicked == Column)
    Descending = !Descending;
  else
    Column = Clicked;
}

}  // namespace

TUpdatesPg::TUpdatesPg(TWinControl& Parent, TUpdates& Updates, TFilterList& Filters)
    : TPanel(Parent, PageArgs(Parent)), updates_(Updates), filters_(Filters) {
  TControlArgs c;
  c.Text = "    Updates";
  c.TabStop = false;
  pnlCaption = std::make_unique<TCaptionPanel>(*this, c);
  TButtonArgs b;
  // The buttons start at 112 by 25 pixels at the origin; Layout moves them and ApplyFont resizes
  // them.
  static_cast<TControlArgs&>(b) = At(0, 0, kButtonColumn - 12, 25, "Check for update");
  sbCheck = std::make_unique<TButton>(*this, b);
  static_cast<TControlArgs&>(b) = At(0, 0, kButtonColumn - 12, 25, "Remove");
  sbRemove = std::make_unique<TButton>(*this, b);
  TListViewArgs lv;
  static_cast<TControlArgs&>(lv) = At(8, 40, 100, 100);
  lvUpdates = std::make_unique<TListView>(*this, lv);
  for (const char* c : {"Date", "Additions", "Removals", "ID"}) lvUpdates->AddColumn(c, 80);
  // This is set after lvUpdates is built, so only lvFilters, made from these same arguments below,
  // allows several selected rows; the filter Remove walks those selections.
  lv.MultiSelect = true;
  TSplitterArgs sa;
  sa.Height = kGap;
  sa.MinSize = 50;
  splUpdates = std::make_unique<TSplitter>(*this, sa);
  // A drag of the splitter starts from the update list's current height.
  splUpdates->OnBeginDrag = [this] { return lvUpdates->Height(); };
  splUpdates->OnMoved = [this](int Size) {
    // The dragged size is held to the room the page has, then stored so later layouts and
    // ListHeight keep it; UpdateWindow repaints at once rather than at the next paint message.
    listHeight_ = FitListHeight(Size);
    Layout();
    UpdateWindow(Handle());
  };
  lvFilters = std::make_unique<TListView>(*this, lv);
  lvFilters->AddColumn("Type", 100);
  lvFilters->AddColumn("Filter", 200);

  sbCheck->OnClick = [this] { Command([this] { sbCheckClick(); }); };
  sbRemove->OnClick = [this] { Command([this] { sbRemoveClick(false); }); };
  lvUpdates->OnSelectItem = [this] { FillFilters(); };
  // The main window's Delete button follows the filters selected.
  lvFilters->OnSelectItem = [this] {
    if (OnButtonsChanged) OnButtonsChanged();
  };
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
    // Delete on the update list removes all of the selected update's filters; on the filter list,
    // below, it removes only the selected filters.
    if (Key == VK_DELETE) Command([this] { sbRemoveClick(false); });
  };
  lvFilters->OnKeyDown = [this](WORD Key) {
    if (Key == VK_DELETE) Command([this] { sbRemoveClick(true); });
  };
  Layout();
  FillUpdates();
}

TUpdatesPg::~TUpdatesPg() {
  if (font_) DeleteObject(font_);
}

void TUpdatesPg::ApplyFont(int Size) {
  // The size is held to 6 to 24 points before the font is made.
  HFONT f = PageFont(std::clamp(Size, 6, 24));
  for (TWinControl* c : std::initializer_list<TWinControl*>{lvUpdates.get(), lvFilters.get(), sbCheck.get(),
                                                            sbRemove.get()})
    SendMessageA(c->Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(f), TRUE);
  // The old font is deleted only after every control has been switched to the new one, so no
  // control is left drawing with a freed font.
  if (font_) DeleteObject(font_);
  font_ = f;
  // The column grows to fit the captions in this font; the 12 pixels are the margins that Layout
  // takes off again, and Layout never lets the column fall below 124.
  buttonColumn_ = ButtonWidthFor(font_, {sbCheck->Caption(), sbRemove->Caption()}, kButtonColumn - 12) + 12;
  buttonHeight_ = ButtonHeightFor(font_, 25);
  Layout();
}

HWND TUpdatesPg::Over() const { return GetAncestor(Handle(), GA_ROOT); }

void TUpdatesPg::Command(const std::function<void()>& Run) {
  if (OnUserAction) OnUserAction(Run);
  else Run();
}

LRESULT TUpdatesPg::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
  // Every resize lays out the controls again before the default handling runs.
  if (msg == WM_SIZE) Layout();
  return TPanel::WndProc(msg, wp, lp);
}

void TUpdatesPg::RestoreSplit(int Saved) {
  // A saved height of 0 or less keeps the current one, so Layout picks its default; a positive one
  // is raised to at least 50.
  if (Saved > 0) listHeight_ = std::max(Saved, 50);
  Layout();
}

void TUpdatesPg::OnPageShow() {
  FillUpdates();  // the buttons too
}

int TUpdatesPg::FitListHeight(int Wanted) const {
  // This is the room for the list, the splitter and the filter list below the caption. Example: a
  // client height of 400 gives avail 370 and bounds of 50 to 316, so a wanted 500 becomes 316;
  // with avail 30 the bounds are 30 to 50.
  const int avail = std::max(ClientHeight() - kCaptionHeight - 2 * kGap, 0);
  return std::clamp(Wanted, std::min(50, avail), std::max(avail - kGap - 50, 50));
}

void TUpdatesPg::Layout() {
  // lvFilters is the last control the constructor makes, so its presence means that every control
  // used here exists.
  if (!lvFilters) return;  // still being built
  const int w = ClientWidth(), h = ClientHeight();
  pnlCaption->SetBounds(0, 0, w, kCaptionHeight);
  const int column = std::max(buttonColumn_, kButtonColumn);
  const int listW = std::max(w - column, 50);
  const int top = kCaptionHeight + kGap;
  // With no height set yet, the list takes half the room under the caption: a client height of 400
  // gives (400 - 26) / 2 = 187.
  if (listHeight_ <= 0) listHeight_ = std::max(h - top, 0) / 2;
  const int listH = FitListHeight(listHeight_);
  lvUpdates->SetBounds(0, top, listW, listH);
  splUpdates->SetBounds(0, top + listH, listW, kGap);
  const int filtersTop = top + listH + kGap;
  lvFilters->SetBounds(0, filtersTop, listW, std::max(h - filtersTop, 10));
  // The buttons sit 6 pixels inside the column on each side, and the second sits 4 pixels below
  // the first.
  sbCheck->SetBounds(listW + 6, top, column - 12, buttonHeight_);
  sbRemove->SetBounds(listW + 6, top + buttonHeight_ + 4, column - 12, buttonHeight_);
  // The last columns take the rest of the width.
  const int inner = listW - GetSystemMetrics(SM_CXVSCROLL) - 4;
  // Example: a list 500 wide with a 17-pixel scroll bar leaves 479, so the ID column gets 479 -
  // 240 = 239 and the filter text gets 379; neither falls below 60.
  lvUpdates->SetColumnWidth(3, std::max(60, inner - 3 * 80));
  lvFilters->SetColumnWidth(1, std::max(60, inner - 100));
}

void TUpdatesPg::FillUpdates() {
  const TUpdate* was = nullptr;
  // The selected update is remembered by its pointer, which each row keeps as its data, so the
  // same update stays selected after a re-sort.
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
  // If the remembered update is gone, or nothing was selected, row 0 is selected instead.
  if (lvUpdates->Count() > 0) lvUpdates->SetItemSelected(select, true);
  FillFilters();
}

void TUpdatesPg::FillFilters() {
  lvFilters->Clear();
  const int sel = lvUpdates->Selected();
  if (sel >= 0) {
    const auto* u = static_cast<const TUpdate*>(lvUpdates->Data(sel));
    // Rows come from the selected update's Number in the chosen order; each row's Item is stored
    // as its data, which sbRemoveClick reads back as a TFilter.
    for (const TUpdateFilterRow& r : UpdateFilterRows(filters_, u->Number, FiltersSortColumn, FiltersDescending)) {
      const int row = lvFilters->AddItem(r.Type, r.Item);
      lvFilters->SetSubItem(row, 1, r.Filter);
    }
    if (lvFilters->Count() > 0) lvFilters->SetItemSelected(0, true);
  }
  // This runs even when no update is selected, so the buttons follow an emptied filter list.
  UpdateButtons();
}

void TUpdatesPg::UpdateButtons() {
  lvUpdates->SetEnabled(lvUpdates->Count() > 0);
  lvFilters->SetEnabled(lvFilters->Count() > 0);
  // Remove needs a selected update with at least one filter shown.
  sbRemove->SetEnabled(lvUpdates->Count() > 0 && lvFilters->Count() > 0);
  if (OnButtonsChanged) OnButtonsChanged();
}

void TUpdatesPg::sbCheckClick() {
  // The list shows the hourglass while the check runs.
  struct TBusyCursor {
    TListView& list;
    explicit TBusyCursor(TListView& l) : list(l) {
      list.SetClientCursor(LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_WAIT)));
    }
    ~TBusyCursor() { list.SetClientCursor(nullptr); }
  };
  std::string result;
  {
    TBusyWindow busy(Over());
    TBusyCursor cursor(*lvUpdates);
    result = RunUpdateCheck(updates_, filters_, Over(), OnRefreshFilters, OnRefilterInboxes);
  }
  if (result.empty()) return;  // one was running already
  FillUpdates();
  ShowMessageBox(result, Over());
}

void TUpdatesPg::sbRemoveClick(bool FiltersFocused) {
  const int sel = lvUpdates->Selected();
  // Nothing happens with no update selected or no filters listed, so Delete on an empty list asks
  // no question.
  if (sel < 0 || lvFilters->Count() == 0) return;
  if (!FiltersFocused) {
    if (ShowConfirm("Are you sure that you want to delete all filters from this update?", Over()) != mrOk) return;
    DeleteUpdateFilters(filters_, static_cast<const TUpdate*>(lvUpdates->Data(sel))->Number);
  } else {
    std::vector<TFilter*> chosen;
    // Walks the selected rows in order: NextSelected(-1) gives the first, and a negative answer
    // ends the loop.
    for (int i = lvFilters->NextSelected(-1); i >= 0; i = lvFilters->NextSelected(i))
      chosen.push_back(static_cast<TFilter*>(lvFilters->Data(i)));
    if (chosen.empty()) return;
    const char* question = chosen.size() == 1 ? "Are you sure that you want to delete this filter?"
                                              : "Are you sure that you want to delete these filters?";
    if (ShowConfirm(question, Over()) != mrOk) return;
    std::vector<int> indexes;
    for (TFilter* f : chosen)
      if (int i = filters_.IndexOf(f); i >= 0) indexes.push_back(i);
    filters_.DeleteMany(indexes);
  }
  // Both lists are refilled first, and then the Filters page is told.
  FillUpdates();
  if (OnRefreshFilters) OnRefreshFilters();
}

}  // namespace sievra
