// Common controls of the class layer: image lists, the report-style list
// view, the tree view and the progress bar.
#pragma once
#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <vector>

#include "winlib/Controls.h"

namespace sievra {

// A list of equally sized images with masks; owns its handle.
class TImageList {
public:
  TImageList(int Width = 16, int Height = 16);
  ~TImageList();
  TImageList(const TImageList&) = delete;
  TImageList& operator=(const TImageList&) = delete;
  HIMAGELIST Handle() const { return handle_; }
  // Adds a copy of Icon; returns its index (-1 when it failed).
  int AddIcon(HICON Icon);
  int Count() const;
  int Width() const { return width_; }
  int Height() const { return height_; }

private:
  HIMAGELIST handle_;
  int width_, height_;
};

struct TListViewArgs : TControlArgs {
  bool MultiSelect = false;
  bool RowSelect = true;
  // Each row carries a check box (its state image 1 unticked, 2 ticked).
  bool CheckBoxes = false;
  // The rows are not stored: OnData gives each text when it is painted
  // (large folders); SetItemCount says how many rows there are.
  bool OwnerData = false;
};

// A list view in report style: columns, items with sub-items and a data
// pointer, selection, focus and scrolling.
class TListView : public TWinControl {
public:
  TListView(TWinControl& parent, const TListViewArgs& args = {});

  // ---- columns ----
  int ColumnCount() const;
  // The first column of a report list is always left-aligned.
  int AddColumn(const std::string& caption, int width, bool rightAligned = false);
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

  // ---- check boxes and state images ----
  bool Checked(int item) const;
  void SetChecked(int item, bool checked);
  // The image list state indexes refer to (not owned); replaces the check
  // boxes' own.
  void SetStateImages(TImageList* images);
  // State image of a row (1-based as in the system; 0 none).
  int StateIndex(int item) const;
  void SetStateIndex(int item, int index);

  // ---- owner data ----
  // The text of row Item, column Column (0 the caption); asked for as rows
  // are painted.
  std::function<std::string(int Item, int Column)> OnData;
  void SetItemCount(int count);
  // Owner data: the small image of a row (-1 none) and its state image
  // (1-based, 0 none), asked for as rows are painted.
  std::function<int(int Item)> OnDataImage;
  std::function<int(int Item)> OnDataState;
  // The small images rows show (not owned).
  void SetSmallImages(TImageList* images);
  // Owner data: the state images OnDataState indexes (not owned).
  void SetDataStateImages(TImageList* images);

  // ---- sorting ----
  // Orders rows by their data pointers: negative, 0 or positive.
  std::function<int(void* A, void* B)> OnCompare;
  // Sorts the rows with OnCompare (stored rows only).
  void Sort();
  TNotifyEvent OnColumnClick;  // with the column in ClickedColumn
  int ClickedColumn = -1;

  // ---- bold rows ----
  // Whether row Item is drawn in bold.
  std::function<bool(int Item)> OnBold;

  // Asked before a row's state (selection, focus, check box) changes;
  // false refuses the change.
  std::function<bool()> OnChanging;
  TNotifyEvent OnSelectItem;  // the selection changed
  TNotifyEvent OnEnter;       // the list took the focus
  TNotifyEvent OnDblClick;
  // A key pressed in the list (its virtual-key code).
  std::function<void(WORD Key)> OnKeyDown;

protected:
  bool Notify(NMHDR& header, LRESULT& result) override;
  void OnDestroyHandle() override;

private:
  bool ownerData_ = false;
  std::string dataBuffer_;
  HFONT bold_ = nullptr;
  HFONT boldOf_ = nullptr;  // the list's font bold_ was made from
};

// ---- tree view ----

struct TTreeViewArgs : TControlArgs {
  bool ReadOnly = true;
  bool ShowRoot = false;  // lines from the root
  bool ToolTips = true;
};

// A tree of text nodes, addressed by their handles.
class TTreeView : public TWinControl {
public:
  using TNode = HTREEITEM;
  TTreeView(TWinControl& parent, const TTreeViewArgs& args = {});

  // Adds a node after the last child of Parent (nullptr: a top node).
  TNode Add(TNode Parent, const std::string& Text, int StateIndex = 0, void* Data = nullptr);
  void Delete(TNode Node);
  void DeleteChildren(TNode Node);
  void Clear();
  int Count() const;
  std::string NodeText(TNode Node) const;
  void SetNodeText(TNode Node, const std::string& Text);
  void* NodeData(TNode Node) const;
  int StateIndex(TNode Node) const;
  bool Bold(TNode Node) const;
  void SetBold(TNode Node, bool Bold);
  TNode ParentNode(TNode Node) const;
  TNode FirstNode() const;  // the first top node
  TNode FirstChild(TNode Node) const;
  TNode NextSibling(TNode Node) const;
  std::vector<TNode> Children(TNode Node) const;  // nullptr: the top nodes
  TNode Selected() const;
  void Select(TNode Node);
  void Expand(TNode Node);
  // The image list whose images the state indexes show (not owned).
  void SetStateImages(TImageList* images);
  void SetToolTips(bool On);

  TNotifyEvent OnDblClick;

protected:
  bool Notify(NMHDR& header, LRESULT& result) override;
};

// ---- page control ----

// A row of tabs over a page area; the pages' controls belong to the form
// and are shown and hidden with their tab (Pages).
class TPageControl : public TWinControl {
public:
  TPageControl(TWinControl& parent, const TControlArgs& args = {});
  ~TPageControl() override;
  int AddPage(const std::string& Caption);
  int PageCount() const;
  // Removes the tab of page Index (its controls are hidden for good).
  void DeletePage(int Index);
  int ActivePage() const;
  // Selects page Index and shows its controls (OnChange fires).
  void SetActivePage(int Index);
  // The controls of each page, by index at the time it was added.
  std::vector<std::vector<TWinControl*>> Pages;
  // The page area, in the parent's coordinates.
  RECT PageRect() const;
  // The colour the tab control paints its page area in, read back from its
  // own drawing so that it follows the theme (a theme's page is often lighter
  // than the dialog); the dialog's face colour when it cannot be read.
  COLORREF PageColor();
  // The answer to the parent's WM_CTLCOLORSTATIC for Child: a label, check
  // box or radio button of a page is drawn on the page's colour; nullptr for
  // any other control.
  HBRUSH PageBrush(HDC DC, HWND Child);
  TNotifyEvent OnChange;

protected:
  bool Notify(NMHDR& header, LRESULT& result) override;

private:
  std::vector<int> tabs_;  // page index of each tab
  HBRUSH pageBrush_ = nullptr;
  COLORREF pageColor_ = CLR_INVALID;
  void ShowActive();
};

// ---- progress bar ----

class TProgressBar : public TWinControl {
public:
  TProgressBar(TWinControl& parent, const TControlArgs& args = {});
  int Min() const;
  int Max() const;
  void SetMax(int max);  // the minimum stays 0
  int Position() const;
  void SetPosition(int position);
  // Moves the position on by one, up to the maximum.
  void StepIt();
};

}  // namespace sievra
