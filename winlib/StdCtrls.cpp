/*
 * Wraps the system's standard window classes (BUTTON, STATIC, COMBOBOX, EDIT and LISTBOX) as
 * controls. Each constructor turns its Args into window styles and calls CreateHandle, and the
 * getters and setters are thin messages to the handle. Notifications come back through
 * CommandNotify, which maps a notification code to an event and returns true when it handled the
 * code, false so the caller goes on. The check list box is owner-drawn: it keeps each item's check
 * state in the item data, paints the box and the text in DrawItem, and toggles in WndProc. Small
 * helpers shared by the list and combo boxes turn the -1 error results into empty text or -1.
 */
#include "winlib/StdCtrls.h"

#include <algorithm>

#include "winlib/Forms.h"

namespace sievra {

namespace {
// The text of item Index of a list or combo box (LB_ERR and CB_ERR are
// both -1), empty when there is no such item.
std::string ListItemText(HWND h, UINT lengthMsg, UINT textMsg, int index) {
  // The length message returns the text length without the terminating null, or -1 for an index
  // that does not exist.
  LRESULT n = SendMessageA(h, lengthMsg, static_cast<WPARAM>(index), 0);
  if (n < 0) return {};
  // One extra character for the null the text message writes after the text.
  std::string s(static_cast<size_t>(n) + 1, '\0');
  n = SendMessageA(h, textMsg, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(s.data()));
  // Trims to the count actually copied: for item "abc" the length is 3, the buffer holds 4, the
  // copy returns 3 and the string becomes "abc".
  s.resize(n < 0 ? 0 : static_cast<size_t>(n));
  return s;
}

// The selected item of a list or combo box, -1 when none.
int ListSelection(HWND h, UINT msg) {
  LRESULT i = SendMessageA(h, msg, 0, 0);
  // Any negative result, including the error code, becomes -1.
  return i < 0 ? -1 : static_cast<int>(i);
}
}  // namespace

// ---- TButton ----

TButton::TButton(TWinControl& parent, const TButtonArgs& args) : ModalResult(args.ModalResult) {
  // BS_DEFPUSHBUTTON gives the default button its heavier frame.
  CreateHandle("BUTTON", &parent, args, args.Default ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, 0);
  // When no form is found, Default and Cancel change only the style and nothing is registered.
  if (TForm* form = TForm::Of(parent)) {
    if (args.Default) form->DefaultButton = this;
    if (args.Cancel) form->CancelButton = this;
  }
}

TCheckBox::TCheckBox(TWinControl& parent, const TControlArgs& args) {
  CreateHandle("BUTTON", &parent, args, BS_AUTOCHECKBOX, 0);
}

bool TCheckBox::Checked() const { return SendMessageA(Handle(), BM_GETCHECK, 0, 0) == BST_CHECKED; }

void TCheckBox::SetChecked(bool checked) {
  SendMessageA(Handle(), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

bool TCheckBox::CommandNotify(WORD code) {
  // Other codes return false so the caller can handle them.
  if (code != BN_CLICKED) return false;
  if (OnClick) OnClick();
  return true;
}

void TButton::Click() {
  // OnClick runs before the modal form closes, and ModalResult is read after it, so a handler that
  // changes ModalResult changes the result the form closes with, or whether it closes at all (0
  // leaves it open).
  if (OnClick) OnClick();
  if (ModalResult != 0)
    if (TForm* form = TForm::Of(*this)) form->CloseModal(ModalResult);
}

bool TButton::CommandNotify(WORD code) {
  if (code != BN_CLICKED) return false;
  Click();
  return true;
}

// ---- TLabel, TGroupBox ----

TLabel::TLabel(TWinControl& parent, const TLabelArgs& args) {
  // SS_LEFT wraps long text over several lines; SS_LEFTNOWORDWRAP keeps one line and clips it.
  DWORD style = (args.WordWrap ? SS_LEFT : SS_LEFTNOWORDWRAP) | (args.NoPrefix ? SS_NOPREFIX : 0);
  CreateHandle("STATIC", &parent, args, style, 0);
}

TGroupBox::TGroupBox(TWinControl& parent, const TControlArgs& args) {
  // A copy, so TabStop can be forced off without touching the caller's Args; a group box takes no
  // keyboard focus.
  TControlArgs a = args;
  a.TabStop = false;
  CreateHandle("BUTTON", &parent, a, BS_GROUPBOX, 0);
}

LRESULT TGroupBox::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_ERASEBKGND) {
    RECT r;
    GetClientRect(Handle(), &r);
    // The colour the parent gives its static controls: the form's, or the
    // page's for a frame on a tab page.
    HDC dc = reinterpret_cast<HDC>(wp);
    // The parent's WM_CTLCOLORSTATIC handler may change the text colour or background mode of this
    // DC; restoring the saved state keeps those changes from reaching the rest of the box's
    // painting.
    const int saved = SaveDC(dc);
    auto brush = reinterpret_cast<HBRUSH>(
        SendMessageA(GetParent(Handle()), WM_CTLCOLORSTATIC, wp, reinterpret_cast<LPARAM>(Handle())));
    RestoreDC(dc, saved);
    // When the parent gives no brush, the button-face colour is used.
    FillRect(dc, &r, brush ? brush : GetSysColorBrush(COLOR_BTNFACE));
    // A nonzero result tells the system the background is erased.
    return 1;
  }
  return TWinControl::WndProc(msg, wp, lp);
}

void TGroupBox::SendToBack() {
  // HWND_BOTTOM puts the box last in the sibling order, so the controls inside it paint over it;
  // it is neither moved, sized nor activated.
  SetWindowPos(Handle(), HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// ---- TComboBox ----

TComboBox::TComboBox(TWinControl& parent, const TComboBoxArgs& args) {
  // Only csDropDownList gives a list without an edit part; every other style becomes the editable
  // CBS_DROPDOWN.
  DWORD style = WS_VSCROLL | CBS_AUTOHSCROLL |
                (args.Style == TComboBoxStyle::csDropDownList ? CBS_DROPDOWNLIST : CBS_DROPDOWN);
  // The height of a combo box's window includes its drop-down list.
  TControlArgs a = args;
  // With Height 21 and DropDownCount 8 the window is 21 + 8 * 16 = 149 pixels tall; the max with 1
  // keeps zero or negative values from collapsing it.
  a.Height = std::max(args.Height, 1) + std::max(args.DropDownCount, 1) * 16;
  CreateHandle("COMBOBOX", &parent, a, style, 0);
  // Only the editable style takes initial text; a drop-down list shows its selected item.
  if (!args.Text.empty() && args.Style == TComboBoxStyle::csDropDown) SetText(args.Text);
}

int TComboBox::Count() const {
  return static_cast<int>(SendMessageA(Handle(), CB_GETCOUNT, 0, 0));
}

std::string TComboBox::Item(int index) const { return ListItemText(Handle(), CB_GETLBTEXTLEN, CB_GETLBTEXT, index); }

int TComboBox::Add(const std::string& text) {
  // Without CBS_SORT the item goes to the end; the result is its index, or the negative error code
  // as it comes.
  return static_cast<int>(SendMessageA(Handle(), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str())));
}

void TComboBox::Clear() { SendMessageA(Handle(), CB_RESETCONTENT, 0, 0); }

int TComboBox::ItemIndex() const { return ListSelection(Handle(), CB_GETCURSEL); }

void TComboBox::SetItemIndex(int index) {
  // The message sends no CBN_SELCHANGE, so OnChange does not fire; -1 clears the selection.
  SendMessageA(Handle(), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

int TComboBox::IndexOf(const std::string& text) const {
  // A start of -1 searches the whole list from the top.
  LRESULT i = SendMessageA(Handle(), CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                           reinterpret_cast<LPARAM>(text.c_str()));
  return i == CB_ERR ? -1 : static_cast<int>(i);
}

void TComboBox::SetMaxLength(int length) { SendMessageA(Handle(), CB_LIMITTEXT, static_cast<WPARAM>(length), 0); }

bool TComboBox::DroppedDown() const { return SendMessageA(Handle(), CB_GETDROPPEDSTATE, 0, 0) != 0; }

bool TComboBox::CommandNotify(WORD code) {
  // An editable combo reports a picked item before its edit shows it: the
  // text is brought up to date first, so that OnChange reads what was picked.
  if (code == CBN_SELCHANGE && (GetWindowLongA(Handle(), GWL_STYLE) & 3) == CBS_DROPDOWN) {
    // The low two style bits hold the combo's type, so only the editable drop-down style takes
    // this path.
    const int i = ItemIndex();
    // A change that leaves nothing selected (i below 0) keeps the text as it is.
    if (i >= 0) SetText(Item(i));
  }
  // Both a pick and typing fire the same OnChange; the code counts as handled even without a
  // handler.
  if (code == CBN_SELCHANGE || code == CBN_EDITCHANGE) {
    if (OnChange) OnChange();
    return true;
  }
  if (code == CBN_DROPDOWN) {
    if (OnDropDown) OnDropDown();
    return true;
  }
  if (code == CBN_CLOSEUP) {
    if (OnCloseUp) OnCloseUp();
    return true;
  }
  return false;
}

// ---- edit selection ----

TEditSelection GetEditSelection(HWND Edit) {
  DWORD start = 0, end = 0;
  // EM_GETSEL writes the first selected character position and one past the last into the two
  // DWORDs.
  SendMessageA(Edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  return {static_cast<int>(start), static_cast<int>(end)};
}

// A Start of 0 with an End of -1 selects all the text; a Start of -1 removes the selection.
void SetEditSelection(HWND Edit, int Start, int End) { SendMessageA(Edit, EM_SETSEL, Start, End); }

std::string SelectedEditText(HWND Edit) {
  const TEditSelection s = GetEditSelection(Edit);
  // An empty or reversed selection returns at once, without reading the text.
  if (s.End <= s.Start) return {};
  const int n = GetWindowTextLengthA(Edit);
  std::string text(static_cast<size_t>(n) + 1, '\0');
  // The text buffer holds n characters plus the null; the string is trimmed to what GetWindowTextA
  // copied, 0 when it fails.
  text.resize(static_cast<size_t>(std::max(0, GetWindowTextA(Edit, text.data(), n + 1))));
  // Clamping the start keeps substr from throwing when the text is shorter than the selection;
  // substr itself clamps the count. For "hello" with the selection 1 to 3 the result is "el".
  const size_t from = std::min(static_cast<size_t>(s.Start), text.size());
  return text.substr(from, static_cast<size_t>(s.End - s.Start));
}

namespace {
// Key and mouse releases of an edit, for the owner that limits selections.
void ReleaseEvents(UINT msg, const TNotifyEvent& keyUp, const TNotifyEvent& mouseUp) {
  if (msg == WM_KEYUP && keyUp) keyUp();
  if (msg == WM_LBUTTONUP && mouseUp) mouseUp();
}
}  // namespace

// ---- TEdit ----

TEdit::TEdit(TWinControl& parent, const TEditArgs& args) {
  // ES_AUTOHSCROLL lets the text run past the right edge by scrolling.
  DWORD style = ES_AUTOHSCROLL | (args.ReadOnly ? ES_READONLY : 0) | (args.Password ? ES_PASSWORD : 0);
  CreateHandle("EDIT", &parent, args, style, WS_EX_CLIENTEDGE);
  if (args.Password) SendMessageA(Handle(), EM_SETPASSWORDCHAR, '*', 0);
  // A MaxLength of 0 or less leaves the control's own limit.
  if (args.MaxLength > 0) SendMessageA(Handle(), EM_LIMITTEXT, static_cast<WPARAM>(args.MaxLength), 0);
}

LRESULT TEdit::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
  // The release events fire after the edit has handled the message, so a handler reads the
  // selection as the key or click left it.
  LRESULT r = TWinControl::WndProc(msg, wp, lp);
  ReleaseEvents(msg, OnKeyUp, OnMouseUp);
  return r;
}

bool TEdit::CommandNotify(WORD code) {
  if (code == EN_CHANGE) {
    if (OnChange) OnChange();
    return true;
  }
  return false;
}

// ---- TMemo ----

TMemo::TMemo(TWinControl& parent, const TMemoArgs& args) {
  // With WordWrap on, ES_AUTOHSCROLL is left out, which makes the multi-line edit wrap; with it
  // off, lines scroll sideways instead.
  DWORD style = ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL | (args.ReadOnly ? ES_READONLY : 0) |
                (args.WantReturn ? ES_WANTRETURN : 0) | (args.WordWrap ? 0 : ES_AUTOHSCROLL | WS_HSCROLL);
  CreateHandle("EDIT", &parent, args, style, WS_EX_CLIENTEDGE);
}

LRESULT TMemo::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
  LRESULT r = TWinControl::WndProc(msg, wp, lp);
  ReleaseEvents(msg, OnKeyUp, OnMouseUp);
  return r;
}

void TMemo::SetLines(const std::vector<std::string>& lines) {
  std::string text;
  // Lines are joined with CR LF between them and no break after the last: {"a", "b"} gives
  // "a\r\nb", and an empty vector gives empty text.
  for (size_t i = 0; i < lines.size(); ++i) text += (i ? "\r\n" : "") + lines[i];
  SetText(text);
}

int TMemo::LineCount() const {
  // EM_GETLINECOUNT reports 1 for an empty edit, so empty text is counted here as 0 lines.
  if (GetWindowTextLengthA(Handle()) == 0) return 0;
  return static_cast<int>(SendMessageA(Handle(), EM_GETLINECOUNT, 0, 0));
}

// ---- TListBox ----

namespace {

// Shared by TListBox and TCheckListBox; both set LBS_NOTIFY, without which these two codes are not
// sent.
bool ListBoxNotify(WORD code, const TNotifyEvent& OnClick, const TNotifyEvent& OnDblClick) {
  if (code == LBN_SELCHANGE) {
    if (OnClick) OnClick();
    return true;
  }
  if (code == LBN_DBLCLK) {
    if (OnDblClick) OnDblClick();
    return true;
  }
  return false;
}

}  // namespace

TListBox::TListBox(TWinControl& parent, const TListBoxArgs& args) {
  // LBS_NOINTEGRALHEIGHT keeps the exact height given instead of shrinking it to whole items.
  CreateHandle("LISTBOX", &parent, args, WS_VSCROLL | WS_HSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT,
               WS_EX_CLIENTEDGE);
}

int TListBox::Count() const { return static_cast<int>(SendMessageA(Handle(), LB_GETCOUNT, 0, 0)); }
std::string TListBox::Item(int index) const { return ListItemText(Handle(), LB_GETTEXTLEN, LB_GETTEXT, index); }

int TListBox::Add(const std::string& text) {
  LRESULT i = SendMessageA(Handle(), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  // LB_ERR and LB_ERRSPACE both become -1.
  return i < 0 ? -1 : static_cast<int>(i);
}

void TListBox::Insert(int index, const std::string& text) {
  // An index of -1 appends the item at the end.
  SendMessageA(Handle(), LB_INSERTSTRING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.c_str()));
}

void TListBox::Delete(int index) { SendMessageA(Handle(), LB_DELETESTRING, static_cast<WPARAM>(index), 0); }

void TListBox::SetItem(int index, const std::string& text) {
  // The selection is read first because deleting the selected item clears it; it is set again only
  // when the replaced item was the selected one.
  const int selected = ItemIndex();
  Delete(index);
  Insert(index, text);
  if (selected == index) SetItemIndex(index);
}

void TListBox::Clear() { SendMessageA(Handle(), LB_RESETCONTENT, 0, 0); }

int TListBox::ItemIndex() const { return ListSelection(Handle(), LB_GETCURSEL); }

void TListBox::SetItemIndex(int index) { SendMessageA(Handle(), LB_SETCURSEL, static_cast<WPARAM>(index), 0); }

void TListBox::SetScrollWidth(int width) {
  // Negative widths count as 0, which takes the horizontal scrolling away.
  SendMessageA(Handle(), LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(std::max(width, 0)), 0);
}

int TListBox::TextWidth(const std::string& text) const {
  HDC dc = GetDC(Handle());
  // The list's own font is selected into the DC so the width matches what the list draws; the old
  // object goes back before the DC is released.
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(Handle(), WM_GETFONT, 0, 0)));
  SIZE size{};
  // The length is capped so the size_t fits the int count parameter.
  GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(std::min<size_t>(text.size(), 32767)), &size);
  SelectObject(dc, old);
  ReleaseDC(Handle(), dc);
  return size.cx;
}

bool TListBox::CommandNotify(WORD code) { return ListBoxNotify(code, OnClick, OnDblClick); }

// ---- TCheckListBox ----

bool TCheckListBox::CommandNotify(WORD code) { return ListBoxNotify(code, OnClick, OnDblClick); }

TCheckListBox::TCheckListBox(TWinControl& parent, const TCheckListBoxArgs& args) {
  // LBS_OWNERDRAWFIXED leaves the painting of every item, all of one height, to DrawItem;
  // LBS_HASSTRINGS keeps the text so that Item can read it back.
  DWORD style = WS_VSCROLL | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT;
  CreateHandle("LISTBOX", &parent, args, style, WS_EX_CLIENTEDGE);
  // The box needs a little more than the font's line.
  SendMessageA(Handle(), LB_SETITEMHEIGHT, 0, std::max(CheckWidth(), 16));
}

// The system check-mark height plus 2 pixels; it is both the width of the box column and, with 16,
// the floor of the item height.
int TCheckListBox::CheckWidth() const { return GetSystemMetrics(SM_CYMENUCHECK) + 2; }

int TCheckListBox::Count() const { return static_cast<int>(SendMessageA(Handle(), LB_GETCOUNT, 0, 0)); }

std::string TCheckListBox::Item(int index) const { return ListItemText(Handle(), LB_GETTEXTLEN, LB_GETTEXT, index); }

int TCheckListBox::Add(const std::string& text, bool checked) {
  LRESULT i = SendMessageA(Handle(), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  // When the add fails no check state is stored.
  if (i < 0) return -1;
  SetChecked(static_cast<int>(i), checked);
  return static_cast<int>(i);
}

void TCheckListBox::Clear() { SendMessageA(Handle(), LB_RESETCONTENT, 0, 0); }

// The check state is the item's data.
bool TCheckListBox::Checked(int index) const {
  LRESULT d = SendMessageA(Handle(), LB_GETITEMDATA, static_cast<WPARAM>(index), 0);
  // LB_ERR for an index that does not exist reads as unchecked.
  return d != LB_ERR && d != 0;
}

void TCheckListBox::SetChecked(int index, bool checked) {
  // Sets the state without OnClickCheck; only Toggle fires that event.
  SendMessageA(Handle(), LB_SETITEMDATA, static_cast<WPARAM>(index), checked ? 1 : 0);
  RECT r;
  // Only the item's own rectangle is repainted; for an index with no rectangle nothing is
  // invalidated.
  if (SendMessageA(Handle(), LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r)) != LB_ERR)
    InvalidateRect(Handle(), &r, FALSE);
}

int TCheckListBox::ItemIndex() const { return ListSelection(Handle(), LB_GETCURSEL); }

void TCheckListBox::SetItemIndex(int index) { SendMessageA(Handle(), LB_SETCURSEL, static_cast<WPARAM>(index), 0); }

void TCheckListBox::Toggle(int index) {
  // No selection (ItemIndex -1) or an index past the end does nothing, so the space bar with
  // nothing selected toggles nothing.
  if (index < 0 || index >= Count()) return;
  SetChecked(index, !Checked(index));
  if (OnClickCheck) OnClickCheck();
}

LRESULT TCheckListBox::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK) {
    // The low word is read as signed so a point left of the client area is negative.
    int x = static_cast<short>(LOWORD(lp));
    // The low word of the result is the item index; a nonzero high word means the point lies
    // outside the client area. It is taken before the default handling.
    LRESULT hit = SendMessageA(Handle(), LB_ITEMFROMPOINT, 0, lp);
    // The default handler runs first so the click selects and focuses the item; then a click in
    // the box column, x below CheckWidth, toggles it. A double click is handled the same way, so
    // two quick clicks on a box toggle it twice.
    LRESULT r = DefaultHandler(msg, wp, lp);
    if (HIWORD(hit) == 0 && x < CheckWidth()) Toggle(static_cast<int>(LOWORD(hit)));
    return r;
  }
  // Returning 0 keeps the space bar from the list's own handling.
  if (msg == WM_CHAR && wp == ' ') {
    Toggle(ItemIndex());
    return 0;
  }
  return TWinControl::WndProc(msg, wp, lp);
}

bool TCheckListBox::DrawItem(const DRAWITEMSTRUCT& item) {
  // An itemID of -1 comes for an empty list; nothing is drawn.
  if (static_cast<int>(item.itemID) < 0) return true;
  HDC dc = item.hDC;
  RECT r = item.rcItem;
  const bool selected = (item.itemState & ODS_SELECTED) != 0;
  // A disabled list draws its items in the grey-text colour.
  const bool disabled = (item.itemState & ODS_DISABLED) != 0 || !IsWindowEnabled(Handle());
  FillRect(dc, &r, GetSysColorBrush(COLOR_WINDOW));
  int box = CheckWidth() - 2;
  // The box is CheckWidth - 2 pixels square, 1 pixel in from the left and centred in the item:
  // with CheckWidth 15 and an item 16 tall the box is 13 pixels and starts 1 pixel below the
  // item's top.
  RECT check{r.left + 1, r.top + (r.bottom - r.top - box) / 2, 0, 0};
  check.right = check.left + box;
  check.bottom = check.top + box;
  DrawFrameControl(dc, &check, DFC_BUTTON,
                   DFCS_BUTTONCHECK | (Checked(static_cast<int>(item.itemID)) ? DFCS_CHECKED : 0) |
                       (disabled ? DFCS_INACTIVE : 0));
  RECT text = r;
  text.left += CheckWidth() + 2;
  // The highlight covers only the text area, so the box keeps the window colour.
  if (selected) FillRect(dc, &text, GetSysColorBrush(COLOR_HIGHLIGHT));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(disabled ? COLOR_GRAYTEXT : selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  std::string s = Item(static_cast<int>(item.itemID));
  // The text is drawn 2 pixels further in than the highlight begins.
  text.left += 2;
  DrawTextA(dc, s.c_str(), static_cast<int>(s.size()), &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  if (item.itemState & ODS_FOCUS) DrawFocusRect(dc, &text);
  return true;
}

// ---- TRadioButton ----

TRadioButton::TRadioButton(TWinControl& parent, const TRadioButtonArgs& args) {
  TControlArgs a = args;
  // Only the first button of a group is a tab stop; the arrow keys move between its buttons.
  a.TabStop = args.Group;
  CreateHandle("BUTTON", &parent, a, BS_AUTORADIOBUTTON | (args.Group ? WS_GROUP : 0), 0);
}

bool TRadioButton::Checked() const { return SendMessageA(Handle(), BM_GETCHECK, 0, 0) == BST_CHECKED; }

void TRadioButton::SetChecked(bool checked) {
  // Unchecking touches only this button, so the group walk runs only when checking.
  if (checked && Parent()) {
    // Untick the others of the group, as a click does, hidden ones too (a
    // page not shown): the siblings from the group's first control up to
    // the next group. (The system's group walk skips hidden controls and,
    // started on a hidden one, never comes back to it.)
    HWND start = Handle();
    // Walks back to the control carrying WS_GROUP, or to the first sibling when none does.
    while (!(GetWindowLongA(start, GWL_STYLE) & WS_GROUP))
      if (HWND prev = GetWindow(start, GW_HWNDPREV))
        start = prev;
      else
        break;
    for (HWND h = start; h; h = GetWindow(h, GW_HWNDNEXT)) {
      // The walk stops at the next WS_GROUP control; the start is skipped because it carries that
      // style itself.
      if (h != start && (GetWindowLongA(h, GWL_STYLE) & WS_GROUP)) break;
      // Only siblings that are TRadioButton objects are unticked, through BM_SETCHECK, so none of
      // them fires OnClick.
      if (h != Handle() && dynamic_cast<TRadioButton*>(FromHandle(h))) SendMessageA(h, BM_SETCHECK, BST_UNCHECKED, 0);
    }
  }
  SendMessageA(Handle(), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

bool TRadioButton::CommandNotify(WORD code) {
  if (code != BN_CLICKED) return false;
  if (OnClick) OnClick();
  return true;
}

// ---- TPanel ----

TPanel::TPanel(TWinControl& parent, const TControlArgs& args) {
  TControlArgs a = args;
  a.TabStop = false;
  // WS_EX_CONTROLPARENT lets dialog keyboard navigation move into the panel's children;
  // WS_CLIPSIBLINGS keeps it from painting over overlapping siblings.
  CreateHandle(nullptr, &parent, a, WS_CLIPSIBLINGS, WS_EX_CONTROLPARENT);
}

}  // namespace sievra
