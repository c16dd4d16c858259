// The window routines on real windows (Wine, Xvfb): form placement with the
// taskbar injected and with a stand-in "Shell_TrayWnd", the list-view,
// check-list and edit helpers, and the first focusable control.
#include "core/SvcWindows.h"

#include <commctrl.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <memory>
#include <numeric>

#include "core/SvcSystem.h"

using namespace sievra;

namespace {

// Builds form arguments whose numbers the tests compare directly with Left, Top, Width and Height
// after placement.
TFormArgs FormAt(int left, int top, int width, int height, TFormBorderStyle style = TFormBorderStyle::bsNone) {
  TFormArgs a;
  a.Left = left;
  a.Top = top;
  a.Width = width;
  a.Height = height;
  a.BorderStyle = style;
  return a;
}

TListViewArgs ListArgs(int width, int height, bool multi) {
  TListViewArgs a;
  a.Left = 10;
  a.Top = 10;
  a.Width = width;
  a.Height = height;
  a.MultiSelect = multi;
  return a;
}

// Injected through SetTaskbar so PlaceNearTray reads a fixed edge and free area instead of asking
// the shell; the expected positions follow from these two fields alone.
class ScriptedTaskbar : public ITaskbar {
public:
  UINT edge = ABE_BOTTOM;
  RECT free{};
  UINT Edge() override { return edge; }
  RECT FreeArea(TForm&, UINT) override { return free; }
};

}  // namespace

// ---- forms ----

TEST(SvcWindows, CenterFormOverHalvesTowardZero) {
  // The owner spans 100 to 500 across and 100 to 400 down.
  TForm owner(FormAt(100, 100, 400, 300));
  struct Case { int w, h, left, top; };
  const Case cases[] = {
      {200, 100, 200, 200},
      {201, 101, 199, 199},  // (400 - 201) / 2 = 99
      {501, 401, 50, 50},    // (400 - 501) / 2 = -50, toward zero
      {400, 300, 100, 100},
  };
  for (const auto& c : cases) {
    TForm form(FormAt(0, 0, c.w, c.h));
    // Left becomes owner.Left + (owner.Width - form width) / 2 with C++ division truncating toward
    // zero, e.g. 200 wide gives 100 + 100 = 200; top works the same with heights, and the size is
    // kept.
    CenterFormOver(form, owner);
    EXPECT_EQ(form.Left(), c.left) << c.w;
    EXPECT_EQ(form.Top(), c.top) << c.w;
    EXPECT_EQ(form.Width(), c.w);
    EXPECT_EQ(form.Height(), c.h);
  }
  TForm empty(FormAt(7, 9, 0, 50));
  CenterFormOver(empty, owner);  // no width: left where it is
  EXPECT_EQ(empty.Left(), 7);
  EXPECT_EQ(empty.Top(), 9);
}

TEST(SvcWindows, PlaceNearTrayUsesTheCornerOfEachEdge) {
  ScriptedTaskbar taskbar;
  // Until reset to null below, PlaceNearTray uses this taskbar.
  SetTaskbar(&taskbar);
  struct Case { UINT edge; RECT free; int left, top; };
  // The form goes to the corner of the free area next to the tray: bottom-right for the bottom and
  // right edges, top-right for top, bottom-left for left; e.g. bottom gives left 1280 - 250 = 1030
  // and top 994 - 150 = 844.
  const Case cases[] = {
      {ABE_BOTTOM, {0, 0, 1280, 994}, 1280 - 250, 994 - 150},  // bottom-right
      {ABE_RIGHT, {0, 0, 1200, 1024}, 1200 - 250, 1024 - 150},  // bottom-right
      {ABE_TOP, {0, 30, 1280, 1024}, 1280 - 250, 30},           // top-right
      {ABE_LEFT, {80, 0, 1280, 1024}, 80, 1024 - 150},          // bottom-left
  };
  for (const auto& c : cases) {
    TForm form(FormAt(300, 300, 250, 150));
    taskbar.edge = c.edge;
    taskbar.free = c.free;
    PlaceNearTray(form);
    EXPECT_EQ(form.Left(), c.left) << c.edge;
    EXPECT_EQ(form.Top(), c.top) << c.edge;
    EXPECT_EQ(form.Width(), 250);
    EXPECT_EQ(form.Height(), 150);
  }
  SetTaskbar(nullptr);
}

TEST(SvcWindows, TheTaskbarEdgeIsReadFromTheTrayWindow) {
  const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
  // With no tray window at all the edge falls back to the bottom.
  if (!FindWindowA("Shell_TrayWnd", nullptr)) {
    EXPECT_EQ(ShellTaskbarEdge(), static_cast<UINT>(ABE_BOTTOM));  // no taskbar at all
  }
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "Shell_TrayWnd";
  // The result is not checked because another test registers the same class, and a repeated
  // registration fails while the class stays usable.
  RegisterClassA(&wc);
  struct Case { RECT r; UINT edge; };
  // A strip 30 or 60 pixels thick along each screen edge.
  const Case cases[] = {
      {{0, sh - 30, sw, sh}, ABE_BOTTOM},
      {{0, 0, sw, 30}, ABE_TOP},
      {{0, 0, 60, sh}, ABE_LEFT},
      {{sw - 60, 0, sw, sh}, ABE_RIGHT},
  };
  for (const auto& c : cases) {
    // Shown without activation: only a visible taskbar tells its edge.
    HWND tray = CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE, "Shell_TrayWnd", "",
                                WS_POPUP, c.r.left, c.r.top, c.r.right - c.r.left, c.r.bottom - c.r.top, nullptr,
                                nullptr, wc.hInstance, nullptr);
    ASSERT_TRUE(tray);
    // Makes sure the lookup finds this window and not another tray window.
    ASSERT_EQ(FindWindowA("Shell_TrayWnd", nullptr), tray);
    EXPECT_EQ(ShellTaskbarEdge(), static_cast<UINT>(ABE_BOTTOM)) << "hidden: read as no taskbar";
    ShowWindow(tray, SW_SHOWNOACTIVATE);
    EXPECT_EQ(ShellTaskbarEdge(), c.edge);

    // With the shell's own answer the form stays whole on the screen.
    TForm form(FormAt(300, 300, 250, 150));
    // No taskbar is injected here, so placement uses the shell's answer; only that the form fits
    // on the screen is checked.
    PlaceNearTray(form);
    EXPECT_EQ(form.Width(), 250);
    EXPECT_GE(form.Left(), 0);
    EXPECT_GE(form.Top(), 0);
    EXPECT_LE(form.Left() + 250, sw);
    EXPECT_LE(form.Top() + 150, sh);
    DestroyWindow(tray);
  }
}

TEST(SvcWindows, AnEmptyOrHiddenTaskbarMeansTheWorkAreasBottomRight) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "Shell_TrayWnd";
  RegisterClassA(&wc);
  // A tray window of no size at the top (Wine without a tray manager).
  HWND tray = CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, "Shell_TrayWnd", "", WS_POPUP, 0, 0, 0, 0,
                              nullptr, nullptr, wc.hInstance, nullptr);
  ASSERT_TRUE(tray);
  ShowWindow(tray, SW_SHOWNOACTIVATE);
  ASSERT_EQ(FindWindowA("Shell_TrayWnd", nullptr), tray);
  // A tray of zero size is read the same as no taskbar.
  EXPECT_EQ(ShellTaskbarEdge(), static_cast<UINT>(ABE_BOTTOM));
  RECT work;
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
  TForm form(FormAt(300, 300, 250, 150));
  PlaceNearTray(form);
  // The fallback corner is the work area's bottom-right, less the form's 250 by 150.
  EXPECT_EQ(form.Left(), work.right - 250);
  EXPECT_EQ(form.Top(), work.bottom - 150);
  DestroyWindow(tray);
}

TEST(SvcWindows, FocusFirstControlSkipsWhatCannotTakeTheFocus) {
  TForm form(FormAt(100, 100, 300, 200, TFormBorderStyle::bsSizeable));
  TEditArgs disabled;
  disabled.Enabled = false;
  TEdit e1(form, disabled);
  TEditArgs hidden;
  hidden.Visible = false;
  TEdit e2(form, hidden);
  TEditArgs noTab;
  noTab.TabStop = false;
  TEdit e3(form, noTab);
  TComboBoxArgs ca;
  ca.Style = TComboBoxStyle::csDropDown;  // the focus lands in its inner edit
  TComboBox combo(form, ca);
  TEdit e4(form);
  form.ShowAndActivate();
  // The first three edits are disabled, hidden and out of the tab order, so the combo box is the
  // first control that can take the focus.
  EXPECT_EQ(FocusFirstControl(form), &combo);
  EXPECT_TRUE(combo.Focused());
  combo.SetEnabled(false);
  EXPECT_EQ(FocusFirstControl(form), &e4);
  EXPECT_TRUE(e4.Focused());
  e4.Hide();
  // When no control can take the focus the result is null.
  EXPECT_EQ(FocusFirstControl(form), nullptr);
}

// ---- list views ----

class ListViews : public ::testing::Test {
protected:
  TForm form{FormAt(0, 0, 700, 500, TFormBorderStyle::bsSizeable)};
  std::unique_ptr<TListView> lv;
  // Item data points into this array, so each item's data address is unique and
  // SelectListItemByData can match by pointer; it also caps Fill at 100 items.
  int data[100];

  void Fill(bool multi, int count, int width = 400, int height = 200) {
    // Assigning the new view destroys the previous one, so a test can call Fill again for a fresh
    // list.
    lv = std::make_unique<TListView>(form, ListArgs(width, height, multi));
    lv->AddColumn("Sender", 100);
    lv->AddColumn("Subject", 100);
    for (int i = 0; i < count; ++i) {
      data[i] = i;
      lv->AddItem("item " + std::to_string(i), &data[i]);
    }
  }
};

TEST_F(ListViews, SelectListItemsInMultiSelectLists) {
  Fill(true, 100);
  lv->SetItemSelected(40, true);
  // The earlier selection of 40 is dropped; 500 is clamped to the last index 99 and -3 to 0.
  SelectListItems(*lv, std::vector<int>{5, 2, 500, -3});
  EXPECT_EQ(GetSelectedIndices(*lv), (std::vector<int>{0, 2, 5, 99}));  // cleared first, clamped
  EXPECT_EQ(lv->ItemFocused(), 5);  // the first entry is selected last
  SelectListItems(*lv, 7);
  EXPECT_EQ(GetSelectedIndices(*lv), (std::vector<int>{7}));
  EXPECT_EQ(lv->ItemFocused(), 7);
  // An empty index list clears the selection.
  SelectListItems(*lv, std::vector<int>{});
  EXPECT_TRUE(GetSelectedIndices(*lv).empty());
  SelectAllListItems(*lv, true);
  EXPECT_EQ(lv->SelCount(), 100);
  SelectAllListItems(*lv, false);
  EXPECT_EQ(lv->SelCount(), 0);
}

TEST_F(ListViews, SelectListItemsInSingleSelectLists) {
  Fill(false, 10);
  // A single-select list keeps only the first index.
  SelectListItems(*lv, std::vector<int>{3, 8});
  EXPECT_EQ(GetSelectedIndices(*lv), (std::vector<int>{3}));
  EXPECT_EQ(lv->ItemFocused(), 3);
  // 12 is clamped to the last index, 9.
  SelectListItems(*lv, 12);
  EXPECT_EQ(GetSelectedIndices(*lv), (std::vector<int>{9}));

  Fill(true, 0);
  SelectListItems(*lv, std::vector<int>{0, 4});  // an empty list stays empty
  EXPECT_TRUE(GetSelectedIndices(*lv).empty());
  EXPECT_EQ(LastVisibleItemIndex(*lv), -1);
}

TEST_F(ListViews, SelectByDataAndScrollIntoView) {
  Fill(false, 100);
  // These two checks make sure item 80 starts out of view, so selecting it has to scroll.
  ASSERT_GT(lv->VisibleRowCount(), 0);
  ASSERT_LT(lv->VisibleRowCount(), 80);
  EXPECT_TRUE(SelectListItemByData(*lv, &data[80]));
  EXPECT_EQ(lv->Selected(), 80);
  EXPECT_EQ(lv->ItemFocused(), 80);
  EXPECT_LE(lv->TopIndex(), 80);
  EXPECT_GE(LastVisibleItemIndex(*lv), 80);
  int other = 0;
  // Data no item holds returns false and leaves the selection alone.
  EXPECT_FALSE(SelectListItemByData(*lv, &other));
  EXPECT_EQ(lv->Selected(), 80);

  lv->MakeVisible(0);
  ASSERT_EQ(lv->TopIndex(), 0);
  lv->SetItemSelected(60, true);
  ScrollSelectedIntoView(*lv);
  EXPECT_LE(lv->TopIndex(), 60);
  EXPECT_GE(LastVisibleItemIndex(*lv), 60);
}

TEST_F(ListViews, LastVisibleItemIndex) {
  Fill(false, 100);
  const int rows = lv->VisibleRowCount();
  EXPECT_EQ(LastVisibleItemIndex(*lv), rows);  // top 0 + rows
  lv->MakeVisible(99);
  // Scrolled to the end, the result is the last item; with only three items it is capped at 2.
  EXPECT_EQ(LastVisibleItemIndex(*lv), 99);
  Fill(false, 3);
  EXPECT_EQ(LastVisibleItemIndex(*lv), 2);
}

TEST_F(ListViews, TranslateIndicesThroughTheData) {
  Fill(true, 6);
  // The data list in another order, with an entry the view does not show.
  int stranger = -1;
  std::vector<int*> list{&data[3], &data[0], &stranger, &data[5], &data[1]};
  // View index i holds &data[i], and its list index is where that pointer sits in list: view 0
  // finds &data[0] at position 1, view 4 has no entry and view 9 is past the six items, so both
  // give -1.
  EXPECT_EQ(ViewIndicesToListIndices(*lv, {0, 1, 3, 5, 4, 9}, list), (std::vector<int>{1, 4, 0, 3, -1, -1}));
  // Position 2 holds a pointer no item carries and 7 is outside the list, so both give -1;
  // position 3 holds &data[5], view index 5.
  EXPECT_EQ(ListIndicesToViewIndices(*lv, {0, 1, 2, 3, 4, 7}, list), (std::vector<int>{3, 0, -1, 5, 1, -1}));
  std::vector<int> v = ListIndicesToViewIndices(*lv, {2, 3}, list);
  // Drops the -1 left by the stranger entry.
  RemoveNegativeVariantEntries(v);
  EXPECT_EQ(v, (std::vector<int>{5}));
}

namespace {
// A list view that calls back into StretchListColumns whenever a column
// width is set, as a resize handler would.
class TReentrantListView : public TListView {
public:
  using TListView::TListView;
  std::function<void()> onSetWidth;
  int calls = 0;

protected:
  // Counts each column-width message and runs the callback before the base class handles it, so a
  // re-entrant call happens in the middle of setting widths.
  LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override {
    if (msg == LVM_SETCOLUMNWIDTH && onSetWidth) {
      ++calls;
      onSetWidth();
    }
    return TListView::WndProc(msg, wp, lp);
  }
};
}  // namespace

TEST(SvcWindows, StretchListColumnsSharesTheFreeWidth) {
  TForm form(FormAt(0, 0, 800, 600, TFormBorderStyle::bsSizeable));
  const int sb = GetSystemMetrics(SM_CXVSCROLL);
  struct Case { int width; int items; };
  for (Case c : {Case{500, 3}, Case{500, 200}, Case{501, 3}, Case{260, 3}, Case{120, 200}}) {
    TListView lv(form, ListArgs(c.width, 300, false));
    // Columns 0 and 2 are not listed, so their 100 and 80 pixels stay fixed and the free width is
    // what the inner width leaves after those 180.
    for (int w : {100, 50, 80, 50}) lv.AddColumn("c", w);
    for (int i = 0; i < c.items; ++i) lv.AddItem("x");
    StretchListColumns(lv, {3, 1});
    const bool scrolls = c.items > lv.VisibleRowCount();
    // The expected free width follows whether the items overflow the rows, not whether the bar
    // shows yet: the bar is added back if present and taken off again if it will be needed.
    const int inner = lv.ClientWidth() + (lv.HasVerticalScrollBar() ? sb : 0);
    const int free = inner - (scrolls ? sb : 0) - 180;
    EXPECT_EQ(lv.ColumnWidth(0), 100);
    EXPECT_EQ(lv.ColumnWidth(2), 80);
    EXPECT_GE(lv.ColumnWidth(1), MinStretchColumnWidth) << c.width;
    EXPECT_GE(lv.ColumnWidth(3), MinStretchColumnWidth) << c.width;
    if (free >= 2 * MinStretchColumnWidth) {
      EXPECT_EQ(lv.ColumnWidth(1), free / 2) << c.width;
      // e.g. a free width of 301 gives column 1 150 and column 3 151.
      EXPECT_EQ(lv.ColumnWidth(3), free - free / 2) << c.width;  // the first listed takes the rest
    } else {
      // When the free width cannot give both their minimum, each gets just the minimum.
      EXPECT_EQ(lv.ColumnWidth(1), MinStretchColumnWidth) << c.width;
      EXPECT_EQ(lv.ColumnWidth(3), MinStretchColumnWidth) << c.width;
    }
  }
  // Unknown columns are ignored; no listed column changes nothing.
  TListView lv(form, ListArgs(400, 300, false));
  lv.AddColumn("a", 70);
  StretchListColumns(lv, {});
  EXPECT_EQ(lv.ColumnWidth(0), 70);
  // Indices outside the columns are skipped.
  StretchListColumns(lv, {5, -1});
  EXPECT_EQ(lv.ColumnWidth(0), 70);
}

TEST(SvcWindows, StretchListColumnsIgnoresCallsWhileRunning) {
  TForm form(FormAt(0, 0, 800, 600, TFormBorderStyle::bsSizeable));
  TReentrantListView lv(form, ListArgs(500, 300, false));
  for (int w : {100, 50, 50}) lv.AddColumn("c", w);
  // Every width change re-enters StretchListColumns for column 0; had that inner call run, column
  // 0 would change and further width messages would follow.
  lv.onSetWidth = [&] { StretchListColumns(lv, {0}); };
  StretchListColumns(lv, {1, 2});
  EXPECT_EQ(lv.calls, 2);  // only the outer call set widths
  EXPECT_EQ(lv.ColumnWidth(0), 100);
  // The two listed columns share all the client width left after column 0's 100.
  EXPECT_EQ(lv.ColumnWidth(1) + lv.ColumnWidth(2), lv.ClientWidth() - 100);
}

// ---- other controls ----

TEST(SvcWindows, CountCheckedItems) {
  TForm form(FormAt(0, 0, 300, 300));
  TCheckListBoxArgs a;
  a.Width = 200;
  a.Height = 200;
  TCheckListBox box(form, a);
  EXPECT_EQ(CountCheckedItems(box), 0);
  // Odd indices start checked, three of six.
  for (int i = 0; i < 6; ++i) box.Add("entry " + std::to_string(i), i % 2 == 1);
  EXPECT_EQ(CountCheckedItems(box), 3);
  box.SetChecked(0, true);
  box.SetChecked(1, false);
  // Checking 0 and unchecking 1 leaves the count at 3.
  EXPECT_EQ(CountCheckedItems(box), 3);
  box.Clear();
  EXPECT_EQ(CountCheckedItems(box), 0);
}

TEST(SvcWindows, FirstEmptyControlAndFirstInvalidNumberEdit) {
  TForm form(FormAt(0, 0, 300, 300));
  TEdit a(form), b(form), c(form);
  a.SetText("name");
  // Whitespace alone counts as empty.
  b.SetText(" \t ");
  c.SetText("x");
  EXPECT_EQ(FirstEmptyControl({&a, &b, &c}), &b);
  b.SetText("y");
  EXPECT_EQ(FirstEmptyControl({&a, &b, &c}), nullptr);
  EXPECT_EQ(FirstEmptyControl({}), nullptr);

  // Each case gives the three texts, the index of the edit expected back (-1 for none) and the
  // bounds expected for it; rejections cover a non-number, empty text and values outside the
  // range.
  struct Case { const char* texts[3]; int bad; int min, max; };
  const Case cases[] = {
      {{"5", "10", "1"}, -1, 0, 0},
      {{"5", "x", "1"}, 1, 1, 10},
      {{"5", "11", "1"}, 1, 1, 10},
      {{"0", "3", "1"}, 0, 1, 10},
      {{"5", "3", "6"}, 2, -5, 5},
      {{"5", "3", "-5"}, -1, 0, 0},
      {{"-5", " 7 ", "5"}, 0, 1, 10},
      {{"5", "", "1"}, 1, 1, 10},
      {{"5", "7", "99999999999"}, 2, -5, 5},
  };
  // The first two edits take 1 to 10 and the third -5 to 5; the reported edit's bounds come back
  // through mn and mx.
  const std::vector<int> mins{1, 1, -5}, maxs{10, 10, 5};
  for (const auto& t : cases) {
    a.SetText(t.texts[0]);
    b.SetText(t.texts[1]);
    c.SetText(t.texts[2]);
    int mn = 0, mx = 0;
    TEdit* bad = FirstInvalidNumberEdit({&a, &b, &c}, mins, maxs, mn, mx);
    TEdit* want = t.bad < 0 ? nullptr : std::vector<TEdit*>{&a, &b, &c}[t.bad];
    EXPECT_EQ(bad, want) << t.texts[0] << "," << t.texts[1] << "," << t.texts[2];
    // mn and mx are only checked when an edit is reported.
    if (want) {
      EXPECT_EQ(mn, t.min);
      EXPECT_EQ(mx, t.max);
    }
  }
}
