/*
 * Wraps the image list, report list view, tree view, tab control and progress bar in classes that
 * drive each control by sending it messages. The Notify overrides turn the controls' notification
 * codes into the std::function events the header declares. Each control registers the common
 * control classes once and then creates its window through CreateHandle. In owner-data mode the
 * list view asks OnData, OnDataImage and OnDataState for each row as it is painted, and keeps a
 * bold font for OnBold. The page control maps tab positions to page numbers in tabs_ and shows
 * only the controls of the selected page.
 */
#include "winlib/ComCtrls.h"

#include <cstring>

#include "winlib/Boundary.h"

#include <algorithm>

namespace sievra {

namespace {
// Registers the list, tree, progress, bar and tab classes on the first call; the static flag makes
// later calls return at once.
void InitCommonClasses() {
  static bool done = false;
  if (done) return;
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_LISTVIEW_CLASSES | ICC_TREEVIEW_CLASSES | ICC_PROGRESS_CLASS |
                                           ICC_BAR_CLASSES | ICC_TAB_CLASSES};
  InitCommonControlsEx(&icc);
  done = true;
}

// The bold form of a control's font; owned by the caller.
HFONT BoldFontOf(HWND h) {
  // A control never given a font answers WM_GETFONT with null, so the stock GUI font is read
  // instead; the LOGFONT keeps that face, size and charset, and only its weight is raised.
  HFONT f = reinterpret_cast<HFONT>(SendMessageA(h, WM_GETFONT, 0, 0));
  LOGFONTA lf{};
  GetObjectA(f ? static_cast<HGDIOBJ>(f) : GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
  lf.lfWeight = FW_BOLD;
  return CreateFontIndirectA(&lf);
}
}  // namespace

// ---- TImageList ----

TImageList::TImageList(int Width, int Height)
    : handle_(ImageList_Create(Width, Height, ILC_COLOR32 | ILC_MASK, 8, 8)), width_(Width), height_(Height) {
  // ImageList_Create returns null on failure; throwing here means a constructed object holds a
  // handle for the destructor to destroy.
  if (!handle_) throw EWin32Error("Cannot create an image list: " + SysErrorText(GetLastError()));
}

TImageList::~TImageList() { ImageList_Destroy(handle_); }

int TImageList::AddIcon(HICON Icon) { return ImageList_AddIcon(handle_, Icon); }

int TImageList::Count() const { return ImageList_GetImageCount(handle_); }

// ---- TListView ----

TListView::TListView(TWinControl& parent, const TListViewArgs& args) : ownerData_(args.OwnerData) {
  InitCommonClasses();
  // Single selection must be asked for with LVS_SINGLESEL; the owner-data style is given at
  // creation and also kept in ownerData_ for Sort.
  DWORD style = LVS_REPORT | LVS_SHOWSELALWAYS | (args.MultiSelect ? 0 : LVS_SINGLESEL) |
                (args.OwnerData ? LVS_OWNERDATA : 0);
  CreateHandle(WC_LISTVIEWA, &parent, args, style, WS_EX_CLIENTEDGE);
  // Passing the same bits as mask and value changes only full-row selection and check boxes among
  // the extended styles.
  DWORD ex = (args.RowSelect ? LVS_EX_FULLROWSELECT : 0) | (args.CheckBoxes ? LVS_EX_CHECKBOXES : 0);
  if (ex) SendMessageA(Handle(), LVM_SETEXTENDEDLISTVIEWSTYLE, ex, ex);
}

void TListView::OnDestroyHandle() {
  // The bold font belongs to this list and goes with its window; nulling it makes the next bold
  // row build a new font instead of selecting a deleted one.
  if (bold_) DeleteObject(bold_);
  bold_ = nullptr;
}

// With check boxes the state image index is 1 for unticked and 2 for ticked, so any other index, 0
// included, reads as unchecked.
bool TListView::Checked(int item) const { return StateIndex(item) == 2; }

void TListView::SetChecked(int item, bool checked) { SetStateIndex(item, checked ? 2 : 1); }

void TListView::SetStateImages(TImageList* images) {
  SendMessageA(Handle(), LVM_SETIMAGELIST, LVSIL_STATE, reinterpret_cast<LPARAM>(images ? images->Handle() : nullptr));
}

// The state image index sits in bits 12 to 15 of the item state; e.g. state 0x2000 masked and
// shifted by 12 gives 2.
int TListView::StateIndex(int item) const {
  LRESULT s = SendMessageA(Handle(), LVM_GETITEMSTATE, static_cast<WPARAM>(item), LVIS_STATEIMAGEMASK);
  return static_cast<int>((s & LVIS_STATEIMAGEMASK) >> 12);
}

void TListView::SetStateIndex(int item, int index) {
  LVITEMA it{};
  it.stateMask = LVIS_STATEIMAGEMASK;
  // INDEXTOSTATEIMAGEMASK shifts the index into those same bits, and the mask limits the change to
  // them, leaving selection and focus alone.
  it.state = INDEXTOSTATEIMAGEMASK(static_cast<UINT>(index));
  SendMessageA(Handle(), LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&it));
}

void TListView::SetSmallImages(TImageList* images) {
  SendMessageA(Handle(), LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images ? images->Handle() : nullptr));
}

void TListView::SetDataStateImages(TImageList* images) {
  SetStateImages(images);
  // The callback mask makes the list ask for each row's state image through LVN_GETDISPINFO, where
  // Notify fills it from OnDataState.
  SendMessageA(Handle(), LVM_SETCALLBACKMASK, LVIS_STATEIMAGEMASK, 0);
}

void TListView::SetItemCount(int count) {
  // A negative count is clamped to 0; LVSICF_NOSCROLL keeps the scroll position, and the
  // invalidation makes visible rows ask OnData again even when the count is unchanged.
  SendMessageA(Handle(), LVM_SETITEMCOUNT, static_cast<WPARAM>(std::max(count, 0)), LVSICF_NOSCROLL);
  InvalidateRect(Handle(), nullptr, FALSE);
}

namespace {
// The list passes two rows' lParam values (the data pointers given to AddItem) as a and b, and the
// value sent with LVM_SORTITEMS, this list, as self. Guarded turns an exception from OnCompare
// into 0, so the pair counts as equal and nothing unwinds through the sort.
int CALLBACK CompareRows(LPARAM a, LPARAM b, LPARAM self) {
  auto* lv = reinterpret_cast<TListView*>(self);
  return Guarded([&] { return lv->OnCompare(reinterpret_cast<void*>(a), reinterpret_cast<void*>(b)); }, 0);
}
}  // namespace

void TListView::Sort() {
  // Owner-data rows are not stored, so there is nothing to reorder, and without OnCompare there is
  // no order.
  if (!OnCompare || ownerData_) return;
  SendMessageA(Handle(), LVM_SORTITEMS, reinterpret_cast<WPARAM>(this), reinterpret_cast<LPARAM>(&CompareRows));
}

// Returns true when the code was handled here, with result as the reply where the code takes one.
bool TListView::Notify(NMHDR& header, LRESULT& result) {
  switch (header.code) {
    case LVN_GETDISPINFOA:
    case LVN_GETDISPINFOW: {
      // OnData gates the whole request, so OnDataImage and OnDataState are not asked either when
      // it is unset.
      if (!OnData) return false;
      // The ANSI and wide notifications share this layout; for the wide one pszText is treated as
      // a wide buffer further down.
      auto& info = reinterpret_cast<NMLVDISPINFOA&>(header);
      // Only the caption column carries a row's small image.
      if ((info.item.mask & LVIF_IMAGE) && info.item.iSubItem == 0 && OnDataImage)
        info.item.iImage = OnDataImage(info.item.iItem);
      if ((info.item.mask & LVIF_STATE) && OnDataState) {
        // The state image bits are replaced and the other state bits kept; a negative answer
        // becomes 0, no image, and 2 sets 0x2000.
        info.item.state = (info.item.state & ~LVIS_STATEIMAGEMASK) |
                          INDEXTOSTATEIMAGEMASK(static_cast<UINT>(std::max(OnDataState(info.item.iItem), 0)));
        info.item.stateMask |= LVIS_STATEIMAGEMASK;
      }
      // With no text asked for, or no room even for the terminator, the row is done once its image
      // and state are set.
      if (!(info.item.mask & LVIF_TEXT) || !info.item.pszText || info.item.cchTextMax <= 0) return true;
      dataBuffer_ = OnData(info.item.iItem, info.item.iSubItem);
      // One char is kept for the terminator; e.g. a 300-byte text with cchTextMax 260 copies 259
      // bytes.
      const size_t n = std::min(dataBuffer_.size(), static_cast<size_t>(info.item.cchTextMax - 1));
      if (header.code == LVN_GETDISPINFOA) {
        memcpy(info.item.pszText, dataBuffer_.data(), n);
        info.item.pszText[n] = '\0';
      } else {
        auto* w = reinterpret_cast<wchar_t*>(info.item.pszText);
        // The n bytes are converted with the active code page into at most cchTextMax - 1 wide
        // chars; a failed conversion returns 0 and leaves an empty string.
        int m = MultiByteToWideChar(CP_ACP, 0, dataBuffer_.data(), static_cast<int>(n), w, info.item.cchTextMax - 1);
        w[std::max(m, 0)] = L'\0';
      }
      return true;
    }
    case LVN_ODSTATECHANGED:
      // An owner-data list tells a range of rows at once (shift-click).
      if (OnSelectItem) OnSelectItem();
      return true;
    case NM_CUSTOMDRAW: {
      if (!OnBold) return false;
      auto& cd = reinterpret_cast<NMLVCUSTOMDRAW&>(header);
      // Answering the prepaint stage with CDRF_NOTIFYITEMDRAW makes the list send an item stage
      // for each row, where OnBold is asked.
      if (cd.nmcd.dwDrawStage == CDDS_PREPAINT) {
        result = CDRF_NOTIFYITEMDRAW;
        return true;
      }
      if (cd.nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
        result = CDRF_DODEFAULT;
        // dwItemSpec is the row index at this stage; CDRF_NEWFONT tells the list a new font was
        // selected into the DC for this row.
        if (OnBold(static_cast<int>(cd.nmcd.dwItemSpec))) {
          // Made again when the list's font changed (the page's size).
          const HFONT font = reinterpret_cast<HFONT>(SendMessageA(Handle(), WM_GETFONT, 0, 0));
          // The cached font is rebuilt only when the list's current font differs from the one it
          // was made from, which boldOf_ records.
          if (bold_ && boldOf_ != font) {
            DeleteObject(bold_);
            bold_ = nullptr;
          }
          if (!bold_) {
            bold_ = BoldFontOf(Handle());
            boldOf_ = font;
          }
          SelectObject(cd.nmcd.hdc, bold_);
          result = CDRF_NEWFONT;
        }
        return true;
      }
      return false;
    }
    case NM_DBLCLK:
      if (!OnDblClick) return false;
      OnDblClick();
      return true;
    case LVN_KEYDOWN:
      if (!OnKeyDown) return false;
      OnKeyDown(reinterpret_cast<NMLVKEYDOWN&>(header).wVKey);
      return true;
    case LVN_ITEMCHANGING:
      if (!OnChanging) return false;
      // LVN_ITEMCHANGING takes TRUE as a refusal, so an OnChanging answer of false becomes TRUE.
      result = OnChanging() ? FALSE : TRUE;
      return true;
    case LVN_COLUMNCLICK:
      // The column is stored before OnColumnClick runs, so the handler reads it from
      // ClickedColumn.
      ClickedColumn = reinterpret_cast<NMLISTVIEW&>(header).iSubItem;
      if (OnColumnClick) OnColumnClick();
      return true;
    case LVN_ITEMCHANGED:
      // Changes of text or image come here too; only state changes, which include selection, fire
      // OnSelectItem.
      if ((reinterpret_cast<NMLISTVIEW&>(header).uChanged & LVIF_STATE) && OnSelectItem) OnSelectItem();
      return true;
    case NM_SETFOCUS:
      if (OnEnter) OnEnter();
      return true;
    default:
      return false;
  }
}

int TListView::ColumnCount() const {
  // The count comes from the list's header control; with no header the answer is 0.
  HWND header = reinterpret_cast<HWND>(SendMessageA(Handle(), LVM_GETHEADER, 0, 0));
  return header ? static_cast<int>(SendMessageA(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
}

int TListView::AddColumn(const std::string& caption, int width, bool rightAligned) {
  LVCOLUMNA c{};
  c.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
  c.fmt = rightAligned ? LVCFMT_RIGHT : LVCFMT_LEFT;
  c.pszText = const_cast<char*>(caption.c_str());
  c.cx = width;
  // Inserting at the current count appends the column at the end.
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
  // Setting iItem to the count appends the row; the reply is the new row's index, or -1 on
  // failure.
  return static_cast<int>(SendMessageA(Handle(), LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&it)));
}

void TListView::SetSubItem(int item, int subItem, const std::string& text) {
  LVITEMA it{};
  it.iSubItem = subItem;
  it.pszText = const_cast<char*>(text.c_str());
  SendMessageA(Handle(), LVM_SETITEMTEXTA, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&it));
}

std::string TListView::Caption(int item) const {
  // The buffer starts at 256 bytes and grows fourfold, 1024, 4096, 16384 and 65536, and the loop
  // stops at 65536 whatever the length.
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
    // E.g. a 300-char caption returns n 255 from 256 bytes, so the buffer grows to 1024 and the
    // next call returns 300, which fits.
    buf.resize(buf.size() * 4);
  }
}

void* TListView::Data(int item) const {
  LVITEMA it{};
  it.mask = LVIF_PARAM;
  it.iItem = item;
  // A row that does not exist makes LVM_GETITEMA fail, and nullptr is returned instead of the
  // zeroed lParam.
  if (!SendMessageA(Handle(), LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&it))) return nullptr;
  return reinterpret_cast<void*>(it.lParam);
}

void TListView::DeleteItem(int item) { SendMessageA(Handle(), LVM_DELETEITEM, static_cast<WPARAM>(item), 0); }

void TListView::Clear() { SendMessageA(Handle(), LVM_DELETEALLITEMS, 0, 0); }

// The style bit is read back from the window, so this follows LVS_SINGLESEL as the window has it.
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

// The search starts after row after, -1 meaning from the first row, and gives -1 when no later row
// is selected; callers loop NextSelected(i) until -1.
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
  // FALSE asks for the whole row to be scrolled into view, not just part of it.
  SendMessageA(Handle(), LVM_ENSUREVISIBLE, static_cast<WPARAM>(item), FALSE);
}

bool TListView::HasVerticalScrollBar() const { return (GetWindowLongA(Handle(), GWL_STYLE) & WS_VSCROLL) != 0; }

// ---- TTreeView ----

TTreeView::TTreeView(TWinControl& parent, const TTreeViewArgs& args) {
  InitCommonClasses();
  // Lines reach the root only with ShowRoot; labels can be edited unless ReadOnly, and
  // TVS_NOTOOLTIPS is set when ToolTips is off.
  DWORD style = TVS_HASBUTTONS | TVS_SHOWSELALWAYS | (args.ShowRoot ? TVS_HASLINES | TVS_LINESATROOT : 0) |
                (args.ReadOnly ? 0 : TVS_EDITLABELS) | (args.ToolTips ? 0 : TVS_NOTOOLTIPS);
  CreateHandle(WC_TREEVIEWA, &parent, args, style, WS_EX_CLIENTEDGE);
}

TTreeView::TNode TTreeView::Add(TNode Parent, const std::string& Text, int StateIndex, void* Data) {
  TVINSERTSTRUCTA ins{};
  // A null Parent means TVI_ROOT, a top node; TVI_LAST appends after the existing children, and
  // the state index goes into bits 12 to 15, 0 showing no state image.
  ins.hParent = Parent ? Parent : TVI_ROOT;
  ins.hInsertAfter = TVI_LAST;
  ins.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_STATE;
  ins.item.pszText = const_cast<char*>(Text.c_str());
  ins.item.lParam = reinterpret_cast<LPARAM>(Data);
  ins.item.stateMask = TVIS_STATEIMAGEMASK;
  ins.item.state = INDEXTOSTATEIMAGEMASK(static_cast<UINT>(StateIndex));
  return reinterpret_cast<TNode>(SendMessageA(Handle(), TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&ins)));
}

void TTreeView::Delete(TNode Node) {
  if (Node) SendMessageA(Handle(), TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(Node));
}

void TTreeView::DeleteChildren(TNode Node) {
  // Children collects the handles before any is deleted, so deleting does not break the sibling
  // walk; a null Node deletes every top node.
  for (TNode c : Children(Node)) Delete(c);
}

// Deleting TVI_ROOT removes every node at once.
void TTreeView::Clear() { SendMessageA(Handle(), TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT)); }

int TTreeView::Count() const { return static_cast<int>(SendMessageA(Handle(), TVM_GETCOUNT, 0, 0)); }

std::string TTreeView::NodeText(TNode Node) const {
  // At most 1023 chars are read, so a longer text comes back cut; when the item cannot be read the
  // empty string is returned.
  std::string buf(1024, '\0');
  TVITEMA it{};
  it.mask = TVIF_TEXT | TVIF_HANDLE;
  it.hItem = Node;
  it.pszText = buf.data();
  it.cchTextMax = static_cast<int>(buf.size());
  if (!SendMessageA(Handle(), TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&it))) return {};
  // The buffer is trimmed at the first null the control wrote.
  buf.resize(strlen(buf.c_str()));
  return buf;
}

void TTreeView::SetNodeText(TNode Node, const std::string& Text) {
  TVITEMA it{};
  it.mask = TVIF_TEXT | TVIF_HANDLE;
  it.hItem = Node;
  it.pszText = const_cast<char*>(Text.c_str());
  SendMessageA(Handle(), TVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&it));
}

void* TTreeView::NodeData(TNode Node) const {
  TVITEMA it{};
  it.mask = TVIF_PARAM | TVIF_HANDLE;
  it.hItem = Node;
  if (!SendMessageA(Handle(), TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&it))) return nullptr;
  return reinterpret_cast<void*>(it.lParam);
}

int TTreeView::StateIndex(TNode Node) const {
  LRESULT s = SendMessageA(Handle(), TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(Node), TVIS_STATEIMAGEMASK);
  return static_cast<int>((s & TVIS_STATEIMAGEMASK) >> 12);
}

bool TTreeView::Bold(TNode Node) const {
  return (SendMessageA(Handle(), TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(Node), TVIS_BOLD) & TVIS_BOLD) != 0;
}

void TTreeView::SetBold(TNode Node, bool On) {
  TVITEMA it{};
  it.mask = TVIF_STATE | TVIF_HANDLE;
  it.hItem = Node;
  it.stateMask = TVIS_BOLD;
  it.state = On ? TVIS_BOLD : 0;
  SendMessageA(Handle(), TVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&it));
}

namespace {
// Every navigation step is TVM_GETNEXTITEM with a relation code; it returns null when there is no
// such node, which ends the loop in Children.
HTREEITEM Next(HWND h, HTREEITEM node, UINT code) {
  return reinterpret_cast<HTREEITEM>(SendMessageA(h, TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(node)));
}
}  // namespace

TTreeView::TNode TTreeView::ParentNode(TNode Node) const { return Next(Handle(), Node, TVGN_PARENT); }
// TVGN_ROOT and TVGN_CARET do not use the node argument, so nullptr is passed.
TTreeView::TNode TTreeView::FirstNode() const { return Next(Handle(), nullptr, TVGN_ROOT); }
TTreeView::TNode TTreeView::FirstChild(TNode Node) const { return Next(Handle(), Node, TVGN_CHILD); }
TTreeView::TNode TTreeView::NextSibling(TNode Node) const { return Next(Handle(), Node, TVGN_NEXT); }
TTreeView::TNode TTreeView::Selected() const { return Next(Handle(), nullptr, TVGN_CARET); }

std::vector<TTreeView::TNode> TTreeView::Children(TNode Node) const {
  std::vector<TNode> r;
  for (TNode c = Node ? FirstChild(Node) : FirstNode(); c; c = NextSibling(c)) r.push_back(c);
  return r;
}

void TTreeView::Select(TNode Node) {
  SendMessageA(Handle(), TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(Node));
}

void TTreeView::Expand(TNode Node) {
  SendMessageA(Handle(), TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(Node));
}

void TTreeView::SetStateImages(TImageList* images) {
  SendMessageA(Handle(), TVM_SETIMAGELIST, TVSIL_STATE, reinterpret_cast<LPARAM>(images ? images->Handle() : nullptr));
}

void TTreeView::SetToolTips(bool On) {
  LONG style = GetWindowLongA(Handle(), GWL_STYLE);
  style = On ? style & ~TVS_NOTOOLTIPS : style | TVS_NOTOOLTIPS;
  SetWindowLongA(Handle(), GWL_STYLE, style);
}

bool TTreeView::Notify(NMHDR& header, LRESULT& result) {
  if (header.code == NM_DBLCLK) {
    if (OnDblClick) OnDblClick();
    // A nonzero reply tells the tree the double click was handled, so its own default action does
    // not run.
    result = 1;
    return true;
  }
  return false;
}

// ---- TPageControl ----

TPageControl::TPageControl(TWinControl& parent, const TControlArgs& args) {
  InitCommonClasses();
  // WS_CLIPSIBLINGS keeps the tab control's painting out of sibling windows that overlap it, such
  // as page controls placed over its page area in the parent.
  CreateHandle(WC_TABCONTROLA, &parent, args, WS_CLIPSIBLINGS, 0);
}

int TPageControl::AddPage(const std::string& Caption) {
  TCITEMA item{};
  item.mask = TCIF_TEXT;
  item.pszText = const_cast<char*>(Caption.c_str());
  // The new tab goes last, and the page number is Pages.size(), which grows even after deletions,
  // so numbers are never reused; e.g. add 0, 1 and 2, delete 1: tabs_ becomes {0, 2} and the next
  // AddPage returns 3.
  const int tab = static_cast<int>(tabs_.size());
  SendMessageA(Handle(), TCM_INSERTITEMA, static_cast<WPARAM>(tab), reinterpret_cast<LPARAM>(&item));
  tabs_.push_back(static_cast<int>(Pages.size()));
  Pages.emplace_back();
  return tabs_.back();
}

int TPageControl::PageCount() const { return static_cast<int>(tabs_.size()); }

void TPageControl::DeletePage(int Index) {
  for (size_t t = 0; t < tabs_.size(); ++t) {
    // Index is a page number, so the tab position holding it is looked up; tab positions after an
    // erase shift down, page numbers do not.
    if (tabs_[t] != Index) continue;
    SendMessageA(Handle(), TCM_DELETEITEM, t, 0);
    tabs_.erase(tabs_.begin() + static_cast<long>(t));
    for (TWinControl* c : Pages[static_cast<size_t>(Index)]) c->Hide();
    // When the deleted tab was the selected one the control may have no selection; the first
    // remaining tab is then made active, which shows its controls and fires OnChange.
    if (ActivePage() < 0 && !tabs_.empty()) SetActivePage(tabs_[0]);
    return;
  }
}

int TPageControl::ActivePage() const {
  const LRESULT t = SendMessageA(Handle(), TCM_GETCURSEL, 0, 0);
  // Maps the selected tab position back to its page number; no selection, or a position outside
  // tabs_, gives -1.
  return t < 0 || static_cast<size_t>(t) >= tabs_.size() ? -1 : tabs_[static_cast<size_t>(t)];
}

void TPageControl::SetActivePage(int Index) {
  for (size_t t = 0; t < tabs_.size(); ++t)
    if (tabs_[t] == Index) SendMessageA(Handle(), TCM_SETCURSEL, t, 0);
  // An Index with no tab leaves the selection as it was, yet the controls are still synced and
  // OnChange still fires.
  ShowActive();
  if (OnChange) OnChange();
}

void TPageControl::ShowActive() {
  const int active = ActivePage();
  for (size_t p = 0; p < Pages.size(); ++p) {
    bool onTab = false;
    // A page is shown only when it still has a tab and is the active one, so pages of deleted tabs
    // stay hidden.
    for (int t : tabs_) onTab = onTab || t == static_cast<int>(p);
    for (TWinControl* c : Pages[p]) c->SetVisible(onTab && static_cast<int>(p) == active);
  }
}

RECT TPageControl::PageRect() const {
  // TCM_ADJUSTRECT with FALSE shrinks the client rectangle to the area below the tabs; the offset
  // moves it into the parent's coordinates.
  RECT r{0, 0, ClientWidth(), ClientHeight()};
  SendMessageA(Handle(), TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&r));
  OffsetRect(&r, Left(), Top());
  return r;
}

TPageControl::~TPageControl() {
  if (pageBrush_) DeleteObject(pageBrush_);
}

COLORREF TPageControl::PageColor() {
  // The colour is read once and cached; CLR_INVALID marks it as not read yet.
  if (pageColor_ != CLR_INVALID) return pageColor_;
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  const int w = ClientWidth(), h = ClientHeight();
  RECT page{0, 0, w, h};
  SendMessageA(Handle(), TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&page));
  // An unsized control or an empty page area gives the face colour without caching it, so a call
  // after layout can still read the real colour.
  if (w <= 0 || h <= 0 || page.right <= page.left || page.bottom <= page.top) return face;
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, w, h);
  ReleaseDC(nullptr, screen);
  COLORREF color = face;
  if (dc && bitmap) {
    HGDIOBJ old = SelectObject(dc, bitmap);
    // What the control does not paint stays the face colour.
    HBRUSH faceBrush = CreateSolidBrush(face);
    RECT all{0, 0, w, h};
    FillRect(dc, &all, faceBrush);
    DeleteObject(faceBrush);
    // WM_PRINTCLIENT makes the control draw into the memory bitmap, and the pixel at the page
    // area's centre is taken; e.g. a 200 by 100 control with page {2, 24, 198, 98} is sampled at
    // (100, 61).
    SendMessageA(Handle(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT | PRF_ERASEBKGND);
    const COLORREF read = GetPixel(dc, (page.left + page.right) / 2, (page.top + page.bottom) / 2);
    if (read != CLR_INVALID) color = read;
    // The old bitmap goes back into the DC before the bitmap is deleted, since GDI does not free
    // an object still selected into a DC.
    SelectObject(dc, old);
  }
  if (bitmap) DeleteObject(bitmap);
  if (dc) DeleteDC(dc);
  pageColor_ = color;
  return color;
}

HBRUSH TPageControl::PageBrush(HDC DC, HWND Child) {
  bool onPage = false;
  // Only controls listed in Pages get the page colour; they are matched by window handle.
  for (const auto& page : Pages)
    for (const TWinControl* c : page) onPage = onPage || c->Handle() == Child;
  if (!onPage) return nullptr;
  char cls[16] = "";
  GetClassNameA(Child, cls, sizeof cls);
  // Only Static and Button windows (labels, check boxes, radio buttons) are coloured; longer class
  // names are cut to 15 chars and cannot match.
  if (lstrcmpiA(cls, "Static") != 0 && lstrcmpiA(cls, "Button") != 0) return nullptr;
  const COLORREF color = PageColor();
  // One brush is made on first use and kept until the destructor, in the colour first read.
  if (!pageBrush_) pageBrush_ = CreateSolidBrush(color);
  SetBkColor(DC, color);
  SetTextColor(DC, GetSysColor(COLOR_BTNTEXT));
  return pageBrush_;
}

bool TPageControl::Notify(NMHDR& header, LRESULT& result) {
  // The controls are synced to the newly picked tab before OnChange runs.
  if (header.code == TCN_SELCHANGE) {
    ShowActive();
    if (OnChange) OnChange();
    return true;
  }
  return false;
}

// ---- TProgressBar ----

TProgressBar::TProgressBar(TWinControl& parent, const TControlArgs& args) {
  InitCommonClasses();
  TControlArgs a = args;
  // The bar is not made a tab stop; a copy of the arguments is changed so the caller's stay as
  // given.
  a.TabStop = false;
  CreateHandle(PROGRESS_CLASSA, &parent, a, 0, 0);
  // A step of 1 makes each StepIt add one.
  SendMessageA(Handle(), PBM_SETSTEP, 1, 0);
}

// PBM_GETRANGE returns the low limit when wParam is TRUE and the high limit when it is FALSE.
int TProgressBar::Min() const { return static_cast<int>(SendMessageA(Handle(), PBM_GETRANGE, TRUE, 0)); }
int TProgressBar::Max() const { return static_cast<int>(SendMessageA(Handle(), PBM_GETRANGE, FALSE, 0)); }

// The minimum goes in wParam, fixed at 0, and the maximum in lParam; a negative maximum is clamped
// to 0.
void TProgressBar::SetMax(int max) { SendMessageA(Handle(), PBM_SETRANGE32, 0, std::max(max, 0)); }

int TProgressBar::Position() const { return static_cast<int>(SendMessageA(Handle(), PBM_GETPOS, 0, 0)); }

void TProgressBar::SetPosition(int position) { SendMessageA(Handle(), PBM_SETPOS, static_cast<WPARAM>(position), 0); }

void TProgressBar::StepIt() {
  // PBM_STEPIT past the maximum starts the bar over from the minimum, so stepping stops once the
  // position reaches the maximum.
  if (Position() < Max()) SendMessageA(Handle(), PBM_STEPIT, 0, 0);
}

}  // namespace sievra
