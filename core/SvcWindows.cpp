/*
 * Helpers for forms and controls: centering a form over its owner, placing it in the corner next
 * to the taskbar, focusing the first tab stop, raising another program's window, and list view
 * selection, scrolling and column stretching. PlaceNearTray asks the installed ITaskbar first for
 * the edge and then for the free area along it. The default TShellTaskbar reads the shell's tray
 * window and the app bar query, and SetTaskbar can swap in another one. FindProgramWindow turns a
 * program file name into process ids through RunningProcessIds, then walks the top-level windows
 * for one that belongs to those ids.
 */
#include "core/SvcWindows.h"

#include <shellapi.h>

#include <algorithm>
#include <climits>

#include "core/SvcSystem.h"
#include "rtl/SysUtils.h"

namespace sievra {

// ---- forms ----

void CenterFormOver(TForm& Form, const TWinControl& Owner) {
  // A form with no width is left where it is.
  const int w = Form.Width();
  if (w <= 0) return;
  RECT o{};
  GetWindowRect(Owner.Handle(), &o);  // screen bounds, whatever the owner's kind
  const int h = Form.Height();
  // Integer halves of the size difference, so a form larger than its owner gets negative offsets
  // and overhangs it equally on both sides.
  Form.SetBounds(o.left + (o.right - o.left - w) / 2, o.top + (o.bottom - o.top - h) / 2, w, h);
}

// Registers the form as an app bar for a moment, proposes the whole screen on the given edge,
// takes the rectangle the system returns in ABM_QUERYPOS and removes the registration again.
void QueryAppBarRect(TForm& Form, UINT Edge, RECT& R) {
  APPBARDATA abd{};
  abd.cbSize = sizeof abd;
  abd.hWnd = Form.Handle();
  abd.uCallbackMessage = WM_APP + 1;
  abd.uEdge = Edge;
  abd.rc = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  SHAppBarMessage(ABM_NEW, &abd);
  SHAppBarMessage(ABM_QUERYPOS, &abd);
  R = abd.rc;
  SHAppBarMessage(ABM_REMOVE, &abd);
}

// A taskbar that is missing, hidden or of no size (Wine without a tray
// manager) tells nothing: the corner is then the work area's bottom-right.
static bool UsableTaskbar(HWND tray, RECT& r) {
  // GetWindowRect fills r only when tray is not null; callers use r only when this returns true.
  return tray && IsWindowVisible(tray) && GetWindowRect(tray, &r) && r.right > r.left && r.bottom > r.top;
}

// A bar at least as wide as it is tall is horizontal, and its middle decides the edge: on a
// 1920x1080 screen a bar from y 1040 to 1080 has its middle at 1060, below 540, so it is at the
// bottom.
UINT ShellTaskbarEdge() {
  HWND tray = FindWindowA("Shell_TrayWnd", nullptr);
  RECT r;
  if (!UsableTaskbar(tray, r)) return ABE_BOTTOM;
  const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
  if (r.right - r.left >= r.bottom - r.top)  // a horizontal bar
    return (r.top + r.bottom) / 2 < sh / 2 ? ABE_TOP : ABE_BOTTOM;
  return (r.left + r.right) / 2 < sw / 2 ? ABE_LEFT : ABE_RIGHT;
}

namespace {

class TShellTaskbar : public ITaskbar {
public:
  UINT Edge() override { return ShellTaskbarEdge(); }
  // Without a usable taskbar, the free area is the work area, or the whole screen when even that
  // cannot be read.
  RECT FreeArea(TForm& Form, UINT Edge) override {
    RECT r, bar;
    if (!UsableTaskbar(FindWindowA("Shell_TrayWnd", nullptr), bar)) {
      if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &r, 0))
        r = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
      return r;
    }
    QueryAppBarRect(Form, Edge, r);
    return r;
  }
};

TShellTaskbar g_shellTaskbar;
ITaskbar* g_taskbar = &g_shellTaskbar;

}  // namespace

// A null taskbar restores the shell's, so g_taskbar is never null.
void SetTaskbar(ITaskbar* Taskbar) { g_taskbar = Taskbar ? Taskbar : &g_shellTaskbar; }

void PlaceNearTray(TForm& Form) {
  const UINT edge = g_taskbar->Edge();
  const RECT free = g_taskbar->FreeArea(Form, edge);
  const int w = Form.Width(), h = Form.Height();
  int left = free.right - w, top = free.bottom - h;  // bottom-right: taskbar at the bottom or right
  // Only a top or left taskbar moves the form off the bottom-right corner of the free area.
  if (edge == ABE_TOP) top = free.top;
  else if (edge == ABE_LEFT) left = free.left;
  Form.SetBounds(left, top, w, h);
}

// Depth first in control order: a focusable control that is not a tab stop has its children
// searched, while a control that cannot take focus is skipped together with its children.
static TWinControl* FocusFirstIn(TWinControl& parent) {
  for (TWinControl* c : parent.Controls()) {
    if (!c->CanFocus()) continue;
    if (c->TabStop()) {
      c->SetFocus();
      return c;
    }
    if (TWinControl* inner = FocusFirstIn(*c)) return inner;
  }
  return nullptr;
}

TWinControl* FocusFirstControl(TForm& Form) { return FocusFirstIn(Form); }

// ---- other programs ----

namespace {
struct TWindowSearch {
  const std::vector<uint32_t>* pids;
  HWND found;
};

BOOL CALLBACK FindWindowOfProcess(HWND h, LPARAM lp) {
  auto* s = reinterpret_cast<TWindowSearch*>(lp);
  // Only visible windows with no owner count; returning TRUE goes on to the next window, FALSE
  // stops the walk at the first window of any listed process.
  if (!IsWindowVisible(h) || GetWindow(h, GW_OWNER)) return TRUE;
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  if (std::find(s->pids->begin(), s->pids->end(), pid) == s->pids->end()) return TRUE;
  s->found = h;
  return FALSE;
}
}  // namespace

HWND FindProgramWindow(const std::string& ExeName) {
  std::vector<uint32_t> pids = RunningProcessIds(ExeName);
  if (pids.empty()) return nullptr;
  TWindowSearch s{&pids, nullptr};
  EnumWindows(&FindWindowOfProcess, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

bool BringProgramToFront(const std::string& ExeName) {
  HWND h = FindProgramWindow(ExeName);
  if (!h) return false;
  if (IsIconic(h)) ShowWindow(h, SW_RESTORE);
  BringWindowToTop(h);
  SetForegroundWindow(h);
  return true;
}

// ---- list views ----

void SelectListItems(TListView& ListView, int Selection) {
  SelectListItems(ListView, std::vector<int>{Selection});
}

void SelectListItems(TListView& ListView, const std::vector<int>& Selection) {
  // Earlier selections are cleared only in a multi-select list.
  if (ListView.MultiSelect()) SelectAllListItems(ListView, false);
  const int n = ListView.Count();
  if (n == 0) return;
  // Runs backwards, so focus ends on Selection[0]. Out-of-range indices are clamped: in a list of
  // 10, -5 selects 0 and 99 selects 9.
  for (auto it = Selection.rbegin(); it != Selection.rend(); ++it) {
    const int i = std::clamp(*it, 0, n - 1);
    ListView.SetItemSelected(i, true);
    ListView.SetItemFocused(i);
  }
}

std::vector<int> GetSelectedIndices(const TListView& ListView) {
  std::vector<int> out;
  // Follows the selected items from the first one until NextSelected gives a negative index.
  for (int i = ListView.Selected(); i >= 0; i = ListView.NextSelected(i)) out.push_back(i);
  return out;
}

void SelectAllListItems(TListView& ListView, bool Select) {
  // Index -1 sets the state of every item.
  ListView.SetItemSelected(-1, Select);
}

// Selects, focuses and scrolls to the first item whose data pointer equals Data; other selections
// stay as they were.
bool SelectListItemByData(TListView& ListView, const void* Data) {
  const int n = ListView.Count();
  for (int i = 0; i < n; ++i)
    if (ListView.Data(i) == Data) {
      ListView.SetItemSelected(i, true);
      ListView.SetItemFocused(i);
      ListView.MakeVisible(i);
      return true;
    }
  return false;
}

void ScrollSelectedIntoView(TListView& ListView) {
  int i = ListView.ItemFocused();
  // The focused item wins when it is selected; otherwise the first selected item, and nothing
  // scrolls when none is selected.
  if (i < 0 || !ListView.ItemSelected(i)) i = ListView.Selected();
  if (i >= 0) ListView.MakeVisible(i);
}

void StretchListColumns(TListView& ListView, const std::vector<int>& StretchCols) {
  // Setting a width can resize the list and call back here.
  static bool running = false;
  if (running) return;
  running = true;
  struct Reset {
    ~Reset() { running = false; }
  } reset;

  const int columns = ListView.ColumnCount();
  std::vector<int> listed;
  for (int c : StretchCols)
    if (c >= 0 && c < columns && std::find(listed.begin(), listed.end(), c) == listed.end()) listed.push_back(c);
  if (listed.empty()) return;

  const int scrollBar = GetSystemMetrics(SM_CXVSCROLL);
  // The width inside the borders, whether or not a scroll bar shows now.
  int width = ListView.ClientWidth() + (ListView.HasVerticalScrollBar() ? scrollBar : 0);
  // The scroll bar's width is kept free whenever there are more items than rows that fit.
  if (ListView.Count() > ListView.VisibleRowCount()) width -= scrollBar;
  for (int c = 0; c < columns; ++c)
    if (std::find(listed.begin(), listed.end(), c) == listed.end()) width -= ListView.ColumnWidth(c);

  const int k = static_cast<int>(listed.size());
  // Every listed column but the first gets an equal share, and the first one takes what remains.
  // For example, 301 pixels over two columns gives 150 to the second and 151 to the first; each is
  // at least MinStretchColumnWidth.
  const int share = width / k;
  int rest = width;
  for (int j = 1; j < k; ++j) {
    const int w = std::max(MinStretchColumnWidth, share);
    ListView.SetColumnWidth(listed[j], w);
    rest -= w;
  }
  ListView.SetColumnWidth(listed[0], std::max(MinStretchColumnWidth, rest));
}

int LastVisibleItemIndex(const TListView& ListView) {
  // Top index plus the number of rows that fit, capped at the last item: top 10 with 20 rows gives
  // 30 in a list of 40 and 24 in a list of 25; an empty list gives -1.
  return std::min(ListView.TopIndex() + ListView.VisibleRowCount(), ListView.Count() - 1);
}

// ---- other controls ----

int CountCheckedItems(const TCheckListBox& CheckListBox) {
  int n = 0;
  for (int i = 0, count = CheckListBox.Count(); i < count; ++i)
    if (CheckListBox.Checked(i)) ++n;
  return n;
}

TWinControl* FirstEmptyControl(const std::vector<TWinControl*>& Controls) {
  for (TWinControl* c : Controls)
    if (c && Trim(c->Text()).empty()) return c;
  return nullptr;
}

TEdit* FirstInvalidNumberEdit(const std::vector<TEdit*>& Edits, const std::vector<int>& Mins,
                              const std::vector<int>& Maxs, int& Min, int& Max) {
  for (size_t i = 0; i < Edits.size(); ++i) {
    if (!Edits[i]) continue;
    // Missing bounds default to the full int range, so with Mins {1}, no Maxs and the text "0",
    // the first edit is returned with Min 1 and Max INT_MAX. Min and Max are written only when an
    // edit is returned, and null edits are skipped.
    const int lo = i < Mins.size() ? Mins[i] : INT_MIN;
    const int hi = i < Maxs.size() ? Maxs[i] : INT_MAX;
    int v = 0;
    if (!TryStrToInt(Edits[i]->Text(), v) || v < lo || v > hi) {
      Min = lo;
      Max = hi;
      return Edits[i];
    }
  }
  return nullptr;
}

}  // namespace sievra
