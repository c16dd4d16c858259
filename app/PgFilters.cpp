/*
 * Builds and runs the Filters page: a tab control whose six pages hold four owner-data filter
 * lists, a check-box country list with an action combo, and the Other tab's four combo and pop-up
 * rows for built-in filters. Each filter list is a view over one rows_ entry, rebuilt from the
 * host's filter list under mask_. kind_ follows the active tab and decides which list the buttons,
 * menu, keys and Find act on. Edits go through the filter list (Add, DeleteMany, Changed,
 * SetReactionMany), and most are followed by a request to the main window to refilter the inboxes.
 * selecting_ and filling_ mute the controls' own notices while the page changes selection or
 * refills the countries.
 */
#include "app/PgFilters.h"

#include <algorithm>
#include <windowsx.h>

#include "app/Boxes.h"
#include "app/DlgFilterBase.h"
#include "app/DlgFind.h"
#include "app/DlgMultipleFlt.h"
#include "app/FmMain.h"
#include "core/Countries.h"
#include "core/Filters.h"
#include "core/GlobalsWin32.h"
#include "rtl/SysUtils.h"

namespace sievra {

namespace {
// kTabs and kTabKinds are indexed in TTab order, so a tab's position picks both its caption and
// its kind.
constexpr const char* kTabs[] = {"Sender", "Subject", "Message text", "Country", "Header", "Other"};
constexpr int kTabKinds[] = {ftSender, ftSubject, ftText, ftCountry, ftHeader, 1};
constexpr const char* kOtherLabels[] = {"Is an invalid address:", "Is not the reply address:",
                                        "Equals recipient address:", "Is not your address:"};

// Converts the ints from OtherTabActions into TFilterAction values for FillActionCombo, keeping
// their order.
std::vector<TFilterAction> Actions(const std::vector<int>& A) {
  std::vector<TFilterAction> r;
  for (int a : A) r.push_back(static_cast<TFilterAction>(a));
  return r;
}
}  // namespace

// A tab outside 0..TabCount-1 gives -1, which ListOfKind and RowsOfKind answer with nullptr.
int TFiltersPg::KindOfTab(int Tab) { return Tab >= 0 && Tab < TabCount ? kTabKinds[Tab] : -1; }

TFiltersPg::TFiltersPg(TWinControl& Parent, TMainWindow& Main) : TManagePage(Parent, Main, "    Filters") {
  // Each rows_ slot takes the kind at the same position in ListedKinds; the lists below are made
  // in the same order, so list i shows rows_[i].
  for (size_t i = 0; i < rows_.size(); ++i) rows_[i].Kind = ListedKinds[i];
  TControlArgs pa;
  pa.TabStop = true;
  pcFilters = std::make_unique<TPageControl>(*this, pa);
  for (const char* t : kTabs) pcFilters->AddPage(t);
  // Registers a control with a tab page, so the page control shows it only while that tab is
  // active.
  auto on = [this](int Tab, TWinControl& C) { pcFilters->Pages[static_cast<size_t>(Tab)].push_back(&C); };

  // The four filter lists.
  std::unique_ptr<TListView>* lists[] = {&lvSender, &lvSubject, &lvText, &lvHeader};
  const int listTabs[] = {tsSender, tsSubject, tsText, tsHeader};
  for (size_t i = 0; i < 4; ++i) {
    TListViewArgs la;
    la.MultiSelect = true;
    la.OwnerData = true;
    auto& lv = *lists[i];
    lv = std::make_unique<TListView>(*this, la);
    // Case columns get 44 pixels and Hits 50 pixels, right-aligned (the third argument is true
    // only for Hits); every other column gets 100.
    for (const std::string& c : FilterColumns(ListedKinds[i])) lv->AddColumn(c, c == "Case" ? 44 : c == "Hits" ? 50 : 100, c == "Hits");
    TFilterRows* rows = &rows_[i];
    // Owner data: the view holds only an item count and asks the rows for each cell's text when it
    // paints.
    lv->OnData = [rows](int Item, int Column) { return rows->Text(Item, Column); };
    // While selecting_ is set, selection notices skip UpdateButtons, which would otherwise select
    // row 0 the moment the page clears the selection.
    lv->OnSelectItem = [this] {
      if (!selecting_) UpdateButtons();
    };
    lv->OnDblClick = [this] { main_.UserAction([&] { sbPropertiesClick(); }); };
    TListView* raw = lv.get();
    // Collects the selected rows, lets the rows re-sort by the clicked column, and gets back the
    // new row indexes of the same filters; for example a selection of {3, 7} might come back as
    // {0, 5} and is reselected under the guard.
    lv->OnColumnClick = [this, rows, raw] {
      main_.UserAction([&] {
        std::vector<int> sel;
        for (int r = raw->NextSelected(-1); r >= 0; r = raw->NextSelected(r)) sel.push_back(r);
        const std::vector<int> now = rows->ColumnClick(raw->ClickedColumn, sel);
        {
          TSelecting selecting(selecting_);
          raw->SetItemSelected(-1, false);
          for (int r : now) raw->SetItemSelected(r, true);
          if (!now.empty()) {
            raw->SetItemFocused(now.front());
            raw->MakeVisible(now.front());
          }
        }
        // Every row may now show a different filter, so the whole view is repainted from the rows.
        InvalidateRect(raw->Handle(), nullptr, TRUE);
        UpdateButtons();
      });
    };
    on(listTabs[i], *lv);
  }

  // Country.
  TListViewArgs ca;
  ca.CheckBoxes = true;
  lvCountry = std::make_unique<TListView>(*this, ca);
  lvCountry->AddColumn("Code", 60);
  lvCountry->AddColumn("Name", 200);
  lvCountry->OnSelectItem = [this] {
    // filling_ is set during FillCountries, so adding items and setting their boxes during a
    // refill does not count as a user change.
    if (!filling_) main_.UserAction([&] { CountryBoxChanged(); });
  };
  lvCountry->OnDblClick = [this] {
    const int r = lvCountry->ItemFocused();
    // Flips the focused row's box; nothing happens when no row has the focus.
    if (r >= 0) lvCountry->SetChecked(r, !lvCountry->Checked(r));
  };
  lvCountry->OnColumnClick = [this] {
    // SortColumnClick updates the column and direction that OnCompare reads before the list
    // re-sorts.
    SortColumnClick(lvCountry->ClickedColumn, countrySortColumn_, countryDescending_);
    SortCountries();
  };
  // Each item's data is its country's index in Countries; column 1 compares names and any other
  // column compares codes. A missing list or an out-of-range index compares equal, and a
  // descending order negates the result.
  lvCountry->OnCompare = [this](void* A, void* B) {
    const TFilterList* list = filters();
    if (!list || !list->Countries) return 0;
    const TLandInfo& c = *list->Countries;
    const size_t a = reinterpret_cast<size_t>(A), b = reinterpret_cast<size_t>(B);
    if (a >= c.Count() || b >= c.Count()) return 0;
    const int r = countrySortColumn_ == 1 ? CompareText(c.Names[a], c.Names[b]) : CompareText(c[a], c[b]);
    return countryDescending_ ? -r : r;
  };
  TLabelArgs la;
  la.Text = "&Action:";
  la.NoPrefix = false;
  lblCountry = std::make_unique<TLabel>(*this, la);
  TComboBoxArgs cb;
  cb.Width = 180;
  cb.Height = 200;
  cbCountry = std::make_unique<TComboBox>(*this, cb);
  // The country filter offers only marking and killing.
  FillActionCombo(*cbCountry, {faMark, faKill});
  cbCountry->OnChange = [this] { main_.UserAction([&] { CountryActionChanged(); }); };
  on(tsCountry, *lvCountry);
  on(tsCountry, *lblCountry);
  on(tsCountry, *cbCountry);

  // Other.
  TControlArgs g;
  g.Text = "If sender's address...";
  grpSender = std::make_unique<TGroupBox>(*this, g);
  g.Text = "If recipient's address...";
  grpRecipient = std::make_unique<TGroupBox>(*this, g);
  on(tsOther, *grpSender);
  on(tsOther, *grpRecipient);
  for (size_t i = 0; i < 4; ++i) {
    TLabelArgs l;
    l.Text = kOtherLabels[i];
    lblOther[i] = std::make_unique<TLabel>(*this, l);
    TComboBoxArgs c;
    c.Width = 180;
    c.Height = 200;
    cbOther[i] = std::make_unique<TComboBox>(*this, c);
    const int n = OtherTabFilters[i];
    // Each row's combo offers the actions OtherTabActions gives for that row's built-in filter
    // number.
    FillActionCombo(*cbOther[i], Actions(OtherTabActions(n)));
    spuOther[i] = std::make_unique<TSpeedPopUp>(*this);
    // The pop-up's ticks are the filter's ComplainTo bits: item n stands for bit 1 << n (see
    // OtherRecipientChanged).
    spuOther[i]->SetItems(ComplainTargetCaptions());
    if (i == 0) spuOther[i]->HideItem(0);  // an invalid sender cannot be written to
    // The row index is copied into the handlers so that each one knows its row.
    const int slot = static_cast<int>(i);
    cbOther[i]->OnChange = [this, slot] { main_.UserAction([&] { OtherActionChanged(slot); }); };
    spuOther[i]->OnMenyklikk = [this, slot](TSpeedPopUp&, int Item, bool Ticked) {
      main_.UserAction([&] { OtherRecipientChanged(slot, Item, Ticked); });
    };
    on(tsOther, *lblOther[i]);
    on(tsOther, *cbOther[i]);
    on(tsOther, *spuOther[i]);
  }
  // The tab control lies below everything on its pages, the group frames
  // just above it.
  grpSender->SendToBack();
  // The group boxes go to the back first and the page control is then put beneath them, so the
  // frames paint above the tab pages and below the row controls.
  grpRecipient->SendToBack();
  SetWindowPos(pcFilters->Handle(), HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  pcFilters->OnChange = [this] {
    // kind_ follows the tab; on the Country and Other tabs there is no current list, and
    // UpdateButtons disables the list commands.
    kind_ = KindOfTab(pcFilters->ActivePage());
    UpdateButtons();
  };

  // The button column.
  sbAdd = ColumnButton("Add", &TFiltersPg::sbAddClick);
  sbRemove = ColumnButton("Remove", &TFiltersPg::sbRemoveClick);
  sbProperties = ColumnButton("Properties", &TFiltersPg::sbPropertiesClick);
  sbFind = ColumnButton("Find filter", &TFiltersPg::sbFindClick);
  // A check box with BS_PUSHLIKE looks like a button that stays down while checked; each toggle
  // starts down and passes its display bit and new state to ToggleDisplay.
  auto toggle = [this](const char* Text, uint8_t Bits) {
    TControlArgs d;
    d.Text = Text;
    auto t = std::make_unique<TCheckBox>(*this, d);
    SetWindowLongA(t->Handle(), GWL_STYLE, GetWindowLongA(t->Handle(), GWL_STYLE) | BS_PUSHLIKE);
    t->SetChecked(true);
    TCheckBox* raw = t.get();
    t->OnClick = [this, raw, Bits] { main_.UserAction([&] { ToggleDisplay(Bits, raw->Checked()); }); };
    return t;
  };
  sbYours = toggle("Your filters", DisplayYours);
  sbStandard = toggle("Standard filters", DisplayStandard);
  // Listed so that ApplyFont sizes the button column to these captions as well.
  columnOthers_ = {sbYours.get(), sbStandard.get()};

  miRemove = &poMeny.Items.Add("&Remove...");
  miRemove->OnClick = [this](TMenuItem&) { main_.UserAction([&] { sbRemoveClick(); }); };
  miProperties = &poMeny.Items.Add("&Properties...");
  miProperties->OnClick = [this](TMenuItem&) { main_.UserAction([&] { sbPropertiesClick(); }); };
  poMeny.Items.Add("-");
  miSelectAll = &poMeny.Items.Add("Se&lect All");
  miSelectAll->OnClick = [this](TMenuItem&) { SelectAll(); };
  // The menu items copy the buttons' enabled state at the moment the menu pops up.
  poMeny.OnPopup = [this] {
    miRemove->Enabled = sbRemove->Enabled();
    miProperties->Enabled = sbProperties->Enabled();
    miSelectAll->Enabled = currentList() && currentList()->Enabled();
  };
  pcFilters->SetActivePage(tsSender);
  Layout();
}

TFilterList* TFiltersPg::filters() const { return main_.Host().Filters; }

TListView* TFiltersPg::ListOfKind(int Kind) const {
  switch (Kind) {
    case ftSender: return lvSender.get();
    case ftSubject: return lvSubject.get();
    case ftText: return lvText.get();
    case ftHeader: return lvHeader.get();
    default: return nullptr;
  }
}

const TFilterRows* TFiltersPg::RowsOfKind(int Kind) const {
  const int s = ListSlotOfKind(Kind);
  return s < 0 ? nullptr : &rows_[static_cast<size_t>(s)];
}

void TFiltersPg::SetTab(int Tab) {
  if (Tab < 0 || Tab >= TabCount) return;
  pcFilters->SetActivePage(Tab);
  kind_ = KindOfTab(Tab);
  UpdateButtons();
}

void TFiltersPg::Layout() {
  TManagePage::Layout();
  // Resizes can arrive before the constructor has made the controls; sbStandard is created after
  // every control placed here.
  if (!pcFilters || !sbStandard) return;
  const RECT c = ContentRect();
  pcFilters->SetBounds(c.left, c.top, c.right - c.left, c.bottom - c.top);
  const RECT p = pcFilters->PageRect();
  // The controls sit 4 pixels inside the tab page, and are never smaller than 40 by 40.
  const int x = p.left + 4, y = p.top + 4, w = std::max<int>(p.right - p.left - 8, 40),
            h = std::max<int>(p.bottom - p.top - 8, 40);
  // Room is kept for a vertical scroll bar so that the columns fit without horizontal scrolling.
  const int scroll = GetSystemMetrics(SM_CXVSCROLL) + 4;
  for (TListView* lv : {lvSender.get(), lvSubject.get(), lvText.get(), lvHeader.get()}) {
    lv->SetBounds(x, y, w, h);
    // The text columns stretch; case, action and hits keep their widths.
    const int fixed = 44 + 50 + (lv == lvHeader.get() || lv == lvSender.get() ? 0 : 0);
    // Sender and Header show two text columns sharing the rest, the other lists one; for example,
    // with w = 600 and scroll = 21, rest = 600 - 21 - 94 - 110 = 375, and Sender gets two columns
    // of 187 pixels.
    const int caption = lv == lvSender.get() || lv == lvHeader.get() ? 2 : 1;
    const int actionW = 110;
    const int rest = std::max(w - scroll - fixed - actionW, 80);
    for (int i = 0; i < caption; ++i) lv->SetColumnWidth(i, rest / caption);
    lv->SetColumnWidth(caption, 44);
    lv->SetColumnWidth(caption + 1, actionW);
    lv->SetColumnWidth(caption + 2, 50);
  }
  // The country panel below the list is 9 pixels taller than the combo.
  RECT cr;
  GetWindowRect(cbCountry->Handle(), &cr);
  const int comboH = cr.bottom - cr.top;
  const int panelH = comboH + 9;
  // The country list gives up the panel's height but keeps at least 20 pixels; the label is
  // centred on the combo by (comboH - 16) / 2.
  lvCountry->SetBounds(x, y, w, std::max(h - panelH, 20));
  // The label's width scales with the font, at 6 pixels per point.
  const int labelW = fontSize_ * 6;
  lblCountry->SetBounds(x + 4, y + h - panelH + 4 + (comboH - 16) / 2, labelW, 16);
  cbCountry->SetBounds(x + 4 + labelW + 6, y + h - panelH + 4, 200, 200);
  lvCountry->SetColumnWidth(0, 60);
  lvCountry->SetColumnWidth(1, std::max(w - 60 - scroll, 60));
  // The Other tab: two groups of label, combo and pop-up rows.
  const int row = comboH + 8;
  const int groupW = std::min(w, 520);
  grpSender->SetBounds(x, y, groupW, 24 + 3 * row);
  grpRecipient->SetBounds(x, y + 32 + 3 * row, groupW, 24 + row);
  for (int i = 0; i < 4; ++i) {
    const int top = i < 3 ? y + 20 + i * row : y + 32 + 3 * row + 20;
    lblOther[static_cast<size_t>(i)]->SetBounds(x + 12, top + 3, 170, 16);
    cbOther[static_cast<size_t>(i)]->SetBounds(x + 186, top, 180, 200);
    // The pop-up is at most 110 pixels wide and narrows with a narrow group.
    spuOther[static_cast<size_t>(i)]->SetBounds(x + 374, top, std::min(110, groupW - 384), comboH);
  }
  // Toggles under the command buttons, after a gap.
  const int step = buttonHeight_ + 4;
  // The toggles sit below four column buttons (Add, Remove, Properties, Find) plus 12 pixels, at
  // the same pitch LayoutColumn uses.
  const int toggleTop = c.top + 4 * step + 12;
  sbYours->SetBounds(c.right + 6, toggleTop, columnWidth_ - 12, buttonHeight_);
  sbStandard->SetBounds(c.right + 6, toggleTop + step, columnWidth_ - 12, buttonHeight_);
}

void TFiltersPg::ApplyFont(int Size) {
  TManagePage::ApplyFont(Size);
  Layout();
}

// ---- filling ----

void TFiltersPg::RefreshList(int Kind) {
  // The country kind has no owner-data list and refills the country view instead.
  if (Kind == ftCountry) {
    FillCountries();
    return;
  }
  TListView* lv = ListOfKind(Kind);
  TFilterRows* rows = const_cast<TFilterRows*>(RowsOfKind(Kind));
  if (!lv || !rows) return;
  // The selection is cleared under the guard before the count changes; without a filter list the
  // rows are emptied, which leaves the view empty.
  TSelecting selecting(selecting_);
  lv->SetItemSelected(-1, false);
  if (TFilterList* list = filters()) rows->Build(*list, mask_);
  else rows->Rows.clear();
  // The count is all the owner-data view stores; cell text comes later through OnData.
  lv->SetItemCount(static_cast<int>(rows->Rows.size()));
  InvalidateRect(lv->Handle(), nullptr, TRUE);
}

void TFiltersPg::RefreshFilterLists() {
  // The page is disabled while the lists are rebuilt; TEnable's destructor re-enables it on every
  // exit, including an exception.
  SetEnabled(false);
  struct TEnable {
    TFiltersPg* p;
    ~TEnable() { p->SetEnabled(true); }
  } enable{this};
  for (int k : ListedKinds) RefreshList(k);
  UpdateButtons();
}

void TFiltersPg::FillCountries() {
  // TDone clears filling_ again on every way out of this method.
  filling_ = true;
  struct TDone {
    bool& f;
    ~TDone() { f = false; }
  } done{filling_};
  lvCountry->Clear();
  const TFilterList* list = filters();
  if (list && list->Countries) {
    TUpdateScope scope(*lvCountry);
    const TLandInfo& c = *list->Countries;
    for (size_t i = 0; i < c.Count(); ++i) {
      // The item data stores the country's index, which OnCompare and CountryBoxChanged read back,
      // so sorting the view never loses the link.
      const int item = lvCountry->AddItem(c[i], reinterpret_cast<void*>(i));
      // Names may be fewer than codes; a country without a name gets an empty Name cell.
      lvCountry->SetSubItem(item, 1, i < c.Names.Count() ? c.Names[i] : std::string());
      lvCountry->SetChecked(item, c.GetChecked(i));
    }
  }
  // The list is sorted only when a column other than 0 or a descending order has been chosen.
  if (countrySortColumn_ != 0 || countryDescending_) lvCountry->Sort();
  // The country filter, found by kind and id 1, decides which action the combo shows.
  if (list)
    if (const TFilter* f = list->FindById(ftCountry, 1)) SelectComboAction(*cbCountry, f->Action);
}

void TFiltersPg::SortCountries() { lvCountry->Sort(); }

void TFiltersPg::ShowOther() {
  TFilterList* list = filters();
  for (size_t i = 0; i < 4; ++i) {
    // Without a filter list or a built-in filter, the row's combo and pop-up are disabled and keep
    // the values they last showed.
    const TFilter* f = list ? list->SystemFilter(OtherTabFilters[i]) : nullptr;
    cbOther[i]->SetEnabled(f != nullptr);
    if (f) {
      SelectComboAction(*cbOther[i], f->Action);
      spuOther[i]->SetTicks(f->ComplainTo);
    }
    // The pop-up is enabled only when OtherPopUpEnabled accepts the filter's current action.
    spuOther[i]->SetEnabled(f && OtherPopUpEnabled(f->Action));
  }
}

void TFiltersPg::PageShown() {
  RefreshFilterLists();
  FillCountries();
  ShowOther();
  UpdateButtons();
}

std::vector<int> TFiltersPg::SelectedRows() const {
  std::vector<int> rows;
  if (TListView* lv = currentList())
    for (int i = lv->NextSelected(-1); i >= 0; i = lv->NextSelected(i)) rows.push_back(i);
  return rows;
}

// Row indexes outside the list are skipped; the first index in the vector gets the focus and is
// scrolled into view only when it is in range.
void TFiltersPg::SelectRows(const std::vector<int>& Rows) {
  TListView* lv = currentList();
  if (!lv) return;
  TSelecting selecting(selecting_);
  lv->SetItemSelected(-1, false);
  for (int r : Rows)
    if (r >= 0 && r < lv->Count()) lv->SetItemSelected(r, true);
  if (!Rows.empty() && Rows.front() >= 0 && Rows.front() < lv->Count()) {
    lv->SetItemFocused(Rows.front());
    lv->MakeVisible(Rows.front());
  }
}

bool TFiltersPg::HasSelection() const {
  TListView* lv = ListOfKind(kind_);
  return lv && lv->Enabled() && lv->SelCount() > 0;
}

void TFiltersPg::UpdateButtons() {
  TListView* lv = currentList();
  const bool listed = lv != nullptr;
  if (lv) {
    const bool any = lv->Count() > 0;
    lv->SetEnabled(any);
    // A non-empty list never stays without a selection: row 0 is selected and focused, and takes
    // the keyboard focus only while the page is visible.
    if (any && lv->SelCount() == 0) {
      lv->SetItemSelected(0, true);
      lv->SetItemFocused(0);
      if (lv->CanFocus() && IsWindowVisible(Handle())) lv->SetFocus();
    }
  }
  // Add, Find and the toggles need a listed kind; Remove and Properties also need a selected row
  // in an enabled list.
  const bool sel = lv && lv->Enabled() && lv->SelCount() > 0;
  sbAdd->SetEnabled(listed);
  sbFind->SetEnabled(listed);
  sbYours->SetEnabled(listed);
  sbStandard->SetEnabled(listed);
  sbRemove->SetEnabled(sel);
  sbProperties->SetEnabled(sel);
  // The main window's tool buttons are refreshed and can read HasSelection.
  main_.UpdateToolButtons();
}

// ---- commands ----

void TFiltersPg::AddKey() {
  // The keys go through the buttons' state, so a command the buttons disable is not run.
  if (sbAdd->Enabled()) sbAddClick();
}

void TFiltersPg::PropertiesKey() {
  if (sbProperties->Enabled()) sbPropertiesClick();
}

void TFiltersPg::RemoveIfEnabled() {
  if (sbRemove->Enabled()) sbRemoveClick();
}

void TFiltersPg::sbAddClick() {
  TFilterList* list = filters();
  if (!list || !ListOfKind(kind_)) return;
  // A new filter of the current kind is marked as the user's own and edited in place; on Cancel or
  // without a dialog, the unique_ptr frees it.
  std::unique_ptr<TFilter> f = FilterClassOfType(kind_);
  f->Origin = foUser;
  std::unique_ptr<TFilterDlg> dlg = main_.CreateFilterDialog(*f, true);
  if (!dlg || dlg->ShowModal() != mrOk) return;
  // The pointer is taken before the move, so the new row can be found after the rebuild; a row
  // index outside the list is skipped by SelectRows, and UpdateButtons then picks row 0.
  TFilter* added = f.get();
  list->Add(std::move(f));
  RefreshList(kind_);
  SelectRows({currentRows()->RowOf(added)});
  UpdateButtons();
  main_.RefilterInboxes(nullptr);
}

void TFiltersPg::sbRemoveClick() {
  TFilterList* list = filters();
  TFilterRows* rows = currentRows();
  const std::vector<int> sel = SelectedRows();
  // The Enabled check also covers calls from the menu, keys and tool button.
  if (!list || !rows || sel.empty() || !sbRemove->Enabled()) return;
  if (ShowConfirm(DeleteFiltersQuestion(static_cast<int>(sel.size())), main_.Handle()) != 1) return;
  // TRefill's destructor runs after the deletion and the refilter, even if either throws: it
  // rebuilds the list, selects the last row and updates the buttons.
  struct TRefill {
    TFiltersPg* p;
    ~TRefill() {
      p->RefreshList(p->kind_);
      // No selection is left: the last item is selected.
      if (TListView* lv = p->currentList())
        if (lv->Count() > 0) p->SelectRows({lv->Count() - 1});
      p->UpdateButtons();
    }
  } refill{this};
  // ListIndexesOf maps the selected screen rows to positions in the filter list, and all of them
  // are deleted in one call.
  list->DeleteMany(ListIndexesOf(*list, rows->Rows, sel));
  main_.RefilterInboxes(nullptr);
}

void TFiltersPg::sbPropertiesClick() {
  TFilterList* list = filters();
  TFilterRows* rows = currentRows();
  const std::vector<int> sel = SelectedRows();
  if (!list || !rows || sel.empty()) return;
  std::vector<TFilter*> chosen;
  for (int r : sel) chosen.push_back(rows->Rows[static_cast<size_t>(r)]);
  // A single filter is edited in place in its own dialog. For several, the first filter's reaction
  // is cloned, edited in the multiple-filter dialog and then applied to every chosen filter.
  if (chosen.size() == 1) {
    std::unique_ptr<TFilterDlg> dlg = main_.CreateFilterDialog(*chosen.front(), false);
    if (!dlg || dlg->ShowModal() != mrOk) return;
    list->Changed(list->IndexOf(chosen.front()));
  } else {
    std::unique_ptr<TFilter> reaction = chosen.front()->CloneReaction();
    TMultipleFltDlg dlg(*reaction, main_.Handle());
    if (dlg.ShowModal() != mrOk) return;
    std::vector<int> indexes;
    for (TFilter* f : chosen) indexes.push_back(list->IndexOf(f));
    list->SetReactionMany(indexes, *reaction);
  }
  main_.RefilterInboxes(nullptr);
  RefreshList(kind_);
  // After the rebuild each chosen filter's new row is looked up and missing ones are dropped;
  // sorting makes SelectRows focus the topmost, so rows 5 and 2 become {2, 5} with row 2 focused.
  std::vector<int> again;
  for (TFilter* f : chosen) {
    const int r = rows->RowOf(f);
    if (r >= 0) again.push_back(r);
  }
  std::sort(again.begin(), again.end());
  SelectRows(again);
  UpdateButtons();
}

void TFiltersPg::sbFindClick() {
  TFilterRows* rows = currentRows();
  TListView* lv = currentList();
  if (!rows || !lv) return;
  // The Find dialog gets the current rows and a callback that selects a matched row and updates
  // the buttons.
  TFindDlg dlg(rows->Rows, [this](int Row) { SelectRows({Row}); UpdateButtons(); }, main_.Handle());
  // Right-aligned with the button column, 30 pixels below the top of the
  // "Standard filters" button.
  RECT b;
  GetWindowRect(sbStandard->Handle(), &b);
  dlg.SetBounds(b.right - dlg.Width(), b.top + 30, dlg.Width(), dlg.Height());
  if (lv->Count() > 0) SelectRows({0});
  dlg.ShowModal();
}

void TFiltersPg::SelectAll() {
  // On the Country tab, Select All flips every country's mark, saves the marks, refills the view
  // and refilters; on other tabs it selects every row, and does nothing on an empty list.
  if (kind_ == ftCountry) {
    main_.UserAction([&] {
      TFilterList* list = filters();
      if (!list || !list->Countries) return;
      list->Countries->ToggleAll();
      // Kept at once, as every other mark change is.
      list->Countries->Save();
      FillCountries();
      main_.RefilterInboxes(nullptr);
    });
    return;
  }
  TListView* lv = currentList();
  if (!lv || lv->Count() == 0) return;
  lv->SetItemSelected(-1, true);
  UpdateButtons();
}

void TFiltersPg::ToggleDisplay(uint8_t Bits, bool Down) {
  // SetDisplayBits sets or clears Bits in mask_ by the toggle's state, and all four lists are
  // rebuilt under the new mask.
  mask_ = SetDisplayBits(mask_, Bits, Down);
  RefreshFilterLists();
}

void TFiltersPg::CountryBoxChanged() {
  TFilterList* list = filters();
  if (!list || !list->Countries) return;
  bool changed = false;
  // Each box is compared with the stored mark through the item data, not the row position, so any
  // sort order works; only differences are written, and the refilter runs only when something
  // changed.
  for (int i = 0; i < lvCountry->Count(); ++i) {
    const size_t c = reinterpret_cast<size_t>(lvCountry->Data(i));
    if (c >= list->Countries->Count()) continue;
    const bool box = lvCountry->Checked(i);
    if (box == list->Countries->GetChecked(c)) continue;
    list->SetCountryChecked(static_cast<int>(c), box);
    changed = true;
  }
  if (changed) main_.RefilterInboxes(nullptr);
}

void TFiltersPg::CountryActionChanged() {
  TFilterList* list = filters();
  TFilter* f = list ? list->FindById(ftCountry, 1) : nullptr;
  if (!f) return;
  const TFilterAction a = GetComboAction(*cbCountry);
  // An unchanged action saves nothing and does not refilter.
  if (a == f->Action) return;
  f->Action = a;
  list->Changed(list->IndexOf(f));
  main_.RefilterInboxes(nullptr);
}

void TFiltersPg::OtherActionChanged(int Slot) {
  TFilterList* list = filters();
  TFilter* f = list ? list->SystemFilter(OtherTabFilters[static_cast<size_t>(Slot)]) : nullptr;
  if (!f) return;
  f->Action = GetComboAction(*cbOther[static_cast<size_t>(Slot)]);
  list->Changed(list->IndexOf(f));
  // ShowOther re-reads all four rows so the pop-up's enabled state follows the new action.
  ShowOther();
}

void TFiltersPg::OtherRecipientChanged(int Slot, int Item, bool Ticked) {
  TFilterList* list = filters();
  TFilter* f = list ? list->SystemFilter(OtherTabFilters[static_cast<size_t>(Slot)]) : nullptr;
  if (!f || Item < 0 || Item > 4) return;
  // Item n maps to bit 1 << n of ComplainTo; for example, ticking item 2 ORs in 4 and unticking
  // clears it.
  const TComplainSet bit = static_cast<TComplainSet>(1u << Item);
  f->ComplainTo = static_cast<TComplainSet>(Ticked ? (f->ComplainTo | bit) : (f->ComplainTo & ~bit));
  list->Changed(list->IndexOf(f));
}

LRESULT TFiltersPg::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
  // The page control supplies a brush so that labels and group boxes paint on the tab page's
  // background; without a brush the message goes to the base class.
  if (msg == WM_CTLCOLORSTATIC && pcFilters)
    if (HBRUSH b = pcFilters->PageBrush(reinterpret_cast<HDC>(wp), reinterpret_cast<HWND>(lp)))
      return reinterpret_cast<LRESULT>(b);
  // The context menu opens only on the current list; a keyboard request comes with -1, -1 and is
  // placed 20 pixels into the list's client area.
  if (msg == WM_CONTEXTMENU) {
    const HWND from = reinterpret_cast<HWND>(wp);
    TListView* lv = currentList();
    if (lv && from == lv->Handle()) {
      int x = GET_X_LPARAM(lp), y = GET_Y_LPARAM(lp);
      if (x == -1 && y == -1) {
        POINT p{20, 20};
        ClientToScreen(from, &p);
        x = p.x;
        y = p.y;
      }
      poMeny.Popup(Handle(), x, y);
      return 0;
    }
  }
  // Everything else goes to the base class, including WM_SIZE, which runs Layout.
  return TManagePage::WndProc(msg, wp, lp);
}

}  // namespace sievra
