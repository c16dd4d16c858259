// Common controls of the class layer: the report-style list view.
#pragma once
#include "winlib/Controls.h"

namespace sievra {

struct TListViewArgs : TControlArgs {
  bool MultiSelect = false;
  bool RowSelect = true;
};

// A list view in report style: columns, items with sub-items and a data
// pointer, selection, focus and scrolling.
class TListView : public TWinControl {
public:
  TListView(TWinControl& parent, const TListViewArgs& args = {});

  // ---- columns ----
  int ColumnCount() const;
  int AddColumn(const std::string& caption, int width);
  int ColumnWidth(int column) const;
  void SetColumnWidth(int column, int width);

  // ---- items ----
  int Count() const;
  int AddItem(const std::string& caption, void* data = nullptr);
  void SetSubItem(int item, int subItem, const std::string& text);  // subItem 1 = second column
  std::string Caption(int item) const;
  void* Data(int item) const;
  void DeleteItem(int item);
  void Clear();

  // ---- selection and focus ----
  bool MultiSelect() const;
  bool ItemSelected(int item) const;
  void SetItemSelected(int item, bool selected);
  int SelCount() const;
  // The first selected item, -1 when none.
  int Selected() const;
  // The next selected item after the given one (-1: from the start).
  int NextSelected(int after) const;
  int ItemFocused() const;
  void SetItemFocused(int item);

  // ---- scrolling ----
  int TopIndex() const;
  // The rows that fit wholly in the client area.
  int VisibleRowCount() const;
  void MakeVisible(int item);
  // Whether the vertical scroll bar is shown.
  bool HasVerticalScrollBar() const;
};

}  // namespace sievra
