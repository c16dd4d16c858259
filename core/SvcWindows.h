// Window routines: placing forms, finding and raising another program's
// window, and helpers for list views, check list boxes and edits. Win32.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "winlib/ComCtrls.h"
#include "winlib/Forms.h"
#include "winlib/StdCtrls.h"

namespace sievra {

// ---- forms ----

// When Form has a width, centres it on Owner's bounds.
void CenterFormOver(TForm& Form, const TWinControl& Owner);

// Asks the shell where an application bar on Edge (ABE_LEFT ...) would go,
// starting from the whole screen, and removes the bar again.
void QueryAppBarRect(TForm& Form, UINT Edge, RECT& R);

// Where the taskbar is and what screen area it leaves free. The shell
// answers by default; tests install their own.
class ITaskbar {
public:
  virtual ~ITaskbar() = default;
  // The edge (ABE_*) of the taskbar; ABE_BOTTOM when there is none.
  virtual UINT Edge() = 0;
  // The free screen area beside the taskbar on Edge.
  virtual RECT FreeArea(TForm& Form, UINT Edge) = 0;
};
// nullptr restores the shell.
void SetTaskbar(ITaskbar* Taskbar);
// The edge of the "Shell_TrayWnd" window on the screen; ABE_BOTTOM when
// there is none.
UINT ShellTaskbarEdge();

// Moves Form, its size kept, into the corner of the free screen area next
// to the notification area: bottom-right when the taskbar is at the bottom
// or right, top-right when at the top, bottom-left when at the left.
void PlaceNearTray(TForm& Form);

// Focuses the first enabled control in tab order that can take the focus;
// returns it, nullptr when there is none.
TWinControl* FocusFirstControl(TForm& Form);

// ---- other programs ----

// The first visible top-level window of a running program; nullptr when none.
HWND FindProgramWindow(const std::string& ExeName);
// Restores and raises that window; false when there is none.
bool BringProgramToFront(const std::string& ExeName);

// ---- list views ----

// Clears the selection of a multi-select list, then selects each index
// (from the last to the first, clamped to the list) and focuses the
// selected item.
void SelectListItems(TListView& ListView, int Selection);
void SelectListItems(TListView& ListView, const std::vector<int>& Selection);
// The selected indices, in order.
std::vector<int> GetSelectedIndices(const TListView& ListView);
void SelectAllListItems(TListView& ListView, bool Select);
// Selects, focuses and shows the item whose data is Data; false when none.
bool SelectListItemByData(TListView& ListView, const void* Data);
// Shows the focused item when it is selected, else the first selected one.
void ScrollSelectedIntoView(TListView& ListView);

// Gives the width that the other columns leave of the client area to the
// listed columns, shared equally, each at least 60 pixels, the first listed
// column taking what is left over; the width of a vertical scroll bar is
// reserved when the items outnumber the visible rows. A call made while one
// is running does nothing.
void StretchListColumns(TListView& ListView, const std::vector<int>& StretchCols);
inline constexpr int MinStretchColumnWidth = 60;

// The top item's index plus the number of visible rows, at most the last
// index (-1 for an empty list).
int LastVisibleItemIndex(const TListView& ListView);

// Item index -> index in List of the item's data (-1 when not there).
template <class T>
std::vector<int> ViewIndicesToListIndices(const TListView& ListView, const std::vector<int>& Indices,
                                          const std::vector<T*>& List) {
  std::vector<int> out;
  out.reserve(Indices.size());
  for (int i : Indices) {
    const void* data = (i >= 0 && i < ListView.Count()) ? ListView.Data(i) : nullptr;
    int found = -1;
    for (size_t k = 0; data && k < List.size(); ++k)
      if (static_cast<const void*>(List[k]) == data) {
        found = static_cast<int>(k);
        break;
      }
    out.push_back(found);
  }
  return out;
}

// Index in List -> index of the item whose data is that entry (-1 when none).
template <class T>
std::vector<int> ListIndicesToViewIndices(const TListView& ListView, const std::vector<int>& Indices,
                                          const std::vector<T*>& List) {
  std::vector<int> out;
  out.reserve(Indices.size());
  const int n = ListView.Count();
  for (int k : Indices) {
    const void* data = (k >= 0 && static_cast<size_t>(k) < List.size()) ? List[k] : nullptr;
    int found = -1;
    for (int i = 0; data && i < n; ++i)
      if (ListView.Data(i) == data) {
        found = i;
        break;
      }
    out.push_back(found);
  }
  return out;
}

// ---- other controls ----

int CountCheckedItems(const TCheckListBox& CheckListBox);
// The first control whose trimmed text is empty; nullptr when none.
TWinControl* FirstEmptyControl(const std::vector<TWinControl*>& Controls);
// The first edit whose text is not an integer or lies outside
// [Mins[i], Maxs[i]], with that range in Min and Max; nullptr when all are valid.
TEdit* FirstInvalidNumberEdit(const std::vector<TEdit*>& Edits, const std::vector<int>& Mins,
                              const std::vector<int>& Maxs, int& Min, int& Max);

}  // namespace sievra
