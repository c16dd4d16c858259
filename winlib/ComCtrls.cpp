#include "winlib/ComCtrls.h"

#include <commctrl.h>

namespace sievra {

namespace {
void InitListViewClass() {
  static bool done = false;
  if (done) return;
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_LISTVIEW_CLASSES};
  InitCommonControlsEx(&icc);
  done = true;
}
}  // namespace

TListView::TListView(TWinControl& parent, const TListViewArgs& args) {
  InitListViewClass();
  DWORD style = LVS_REPORT | LVS_SHOWSELALWAYS | (args.MultiSelect ? 0 : LVS_SINGLESEL);
  CreateHandle(WC_LISTVIEWA, &parent, args, style, WS_EX_CLIENTEDGE);
  if (args.RowSelect)
    SendMessageA(Handle(), LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
}

int TListView::ColumnCount() const {
  HWND header = reinterpret_cast<HWND>(SendMessageA(Handle(), LVM_GETHEADER, 0, 0));
  return header ? static_cast<int>(SendMessageA(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
}

int TListView::AddColumn(const std::string& caption, int width) {
  LVCOLUMNA c{};
  c.mask = LVCF_TEXT | LVCF_WIDTH;
  c.pszText = const_cast<char*>(caption.c_str());
  c.cx = width;
  int n = ColumnCount();
  return static_cast<int>(SendMessageA(Handle(), LVM_INSERTCOLUMNA, static_cast<WPARAM>(n), reinterpret_cast<LPARAM>(&c)));
}

int TListView::ColumnWidth(int column) const {
  return static_cast<int>(SendMessageA(Handle(), LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column), 0));
}

void TListView::SetColumnWidth(int column, int width) {
  SendMessageA(Handle(), LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(column), MAKELPARAM(width, 0));
}

int TListView::Count() const { return static_cast<int>(SendMessageA(Handle(), LVM_GETITEMCOUNT, 0, 0)); }

int TListView::AddItem(const std::string& caption, void* data) {
  LVITEMA it{};
  it.mask = LVIF_TEXT | LVIF_PARAM;
  it.iItem = Count();
  it.pszText = const_cast<char*>(caption.c_str());
  it.lParam = reinterpret_cast<LPARAM>(data);
  return static_cast<int>(SendMessageA(Handle(), LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&it)));
}

void TListView::SetSubItem(int item, int subItem, const std::string& text) {
  LVITEMA it{};
  it.iSubItem = subItem;
  it.pszText = const_cast<char*>(text.c_str());
  SendMessageA(Handle(), LVM_SETITEMTEXTA, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&it));
}

std::string TListView::Caption(int item) const {
  std::string buf(256, '\0');
  for (;;) {
    LVITEMA it{};
    it.iSubItem = 0;
    it.pszText = buf.data();
    it.cchTextMax = static_cast<int>(buf.size());
    LRESULT n = SendMessageA(Handle(), LVM_GETITEMTEXTA, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&it));
    if (n < 0) n = 0;
    // A text that fills the buffer may have been cut: ask again with more room.
    if (static_cast<size_t>(n) + 1 < buf.size() || buf.size() >= 65536) {
      buf.resize(static_cast<size_t>(n));
      return buf;
    }
    buf.resize(buf.size() * 4);
  }
}

void* TListView::Data(int item) const {
  LVITEMA it{};
  it.mask = LVIF_PARAM;
  it.iItem = item;
  if (!SendMessageA(Handle(), LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&it))) return nullptr;
  return reinterpret_cast<void*>(it.lParam);
}

void TListView::DeleteItem(int item) { SendMessageA(Handle(), LVM_DELETEITEM, static_cast<WPARAM>(item), 0); }

void TListView::Clear() { SendMessageA(Handle(), LVM_DELETEALLITEMS, 0, 0); }

bool TListView::MultiSelect() const { return (GetWindowLongA(Handle(), GWL_STYLE) & LVS_SINGLESEL) == 0; }

bool TListView::ItemSelected(int item) const {
  return (SendMessageA(Handle(), LVM_GETITEMSTATE, static_cast<WPARAM>(item), LVIS_SELECTED) & LVIS_SELECTED) != 0;
}

void TListView::SetItemSelected(int item, bool selected) {
  LVITEMA it{};
  it.stateMask = LVIS_SELECTED;
  it.state = selected ? LVIS_SELECTED : 0;
  SendMessageA(Handle(), LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&it));
}

int TListView::SelCount() const { return static_cast<int>(SendMessageA(Handle(), LVM_GETSELECTEDCOUNT, 0, 0)); }

int TListView::Selected() const { return NextSelected(-1); }

int TListView::NextSelected(int after) const {
  return static_cast<int>(
      SendMessageA(Handle(), LVM_GETNEXTITEM, static_cast<WPARAM>(after), MAKELPARAM(LVNI_SELECTED, 0)));
}

int TListView::ItemFocused() const {
  return static_cast<int>(SendMessageA(Handle(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), MAKELPARAM(LVNI_FOCUSED, 0)));
}

void TListView::SetItemFocused(int item) {
  LVITEMA it{};
  it.stateMask = LVIS_FOCUSED;
  it.state = LVIS_FOCUSED;
  SendMessageA(Handle(), LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&it));
}

int TListView::TopIndex() const { return static_cast<int>(SendMessageA(Handle(), LVM_GETTOPINDEX, 0, 0)); }

int TListView::VisibleRowCount() const {
  return static_cast<int>(SendMessageA(Handle(), LVM_GETCOUNTPERPAGE, 0, 0));
}

void TListView::MakeVisible(int item) {
  SendMessageA(Handle(), LVM_ENSUREVISIBLE, static_cast<WPARAM>(item), FALSE);
}

bool TListView::HasVerticalScrollBar() const { return (GetWindowLongA(Handle(), GWL_STYLE) & WS_VSCROLL) != 0; }

}  // namespace sievra
