/*
 * Wraps the common-control toolbar and rebar. TToolBar gives each button the command id FirstId
 * plus its index and keeps a caption, hint and style for each button in buttons_, in the same
 * order as the control's buttons. Clicks come back as WM_COMMAND to CommandNotifyId, tooltips and
 * drop-down arrows as WM_NOTIFY to Notify, and both become index-based events run inside Guarded.
 * TCoolBar places child controls in bands and reports height changes. Both register the
 * common-control classes once before creating their window.
 */
#include "winlib/ToolBars.h"

#include "winlib/Boundary.h"

namespace sievra {

namespace {
void InitBarClasses() {
  // A function-level flag, so InitCommonControlsEx runs once per process; it is set after the
  // call.
  static bool done = false;
  if (done) return;
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_BAR_CLASSES | ICC_COOL_CLASSES};
  InitCommonControlsEx(&icc);
  done = true;
}
}  // namespace

// ---- TToolBar ----

TToolBar::TToolBar(TWinControl& Parent, const TToolBarArgs& Args) {
  InitBarClasses();
  // CCS_NORESIZE and CCS_NOPARENTALIGN keep the bounds given to CreateHandle instead of letting
  // the toolbar size and place itself along the parent's top.
  DWORD style = CCS_NORESIZE | CCS_NODIVIDER | CCS_NOPARENTALIGN | TBSTYLE_TOOLTIPS | (Args.Flat ? TBSTYLE_FLAT : 0);
  CreateHandle(TOOLBARCLASSNAMEA, &Parent, Args, style, 0);
  // The control must know the TBBUTTON size before any button is added.
  SendMessageA(Handle(), TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
  // Drop-down buttons get a separate arrow, so a click on the arrow sends TBN_DROPDOWN.
  SendMessageA(Handle(), TB_SETEXTENDEDSTYLE, 0, TBSTYLE_EX_DRAWDDARROWS);
  SendMessageA(Handle(), TB_SETBUTTONSIZE, 0, MAKELPARAM(Args.ButtonWidth, Args.ButtonHeight));
  // No text rows hides the captions while the buttons keep their strings, so SetShowCaptions can
  // show them again.
  if (!Args.ShowCaptions) SendMessageA(Handle(), TB_SETMAXTEXTROWS, 0, 0);
}

void TToolBar::SetImages(TImageList* Images) {
  SendMessageA(Handle(), TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(Images ? Images->Handle() : nullptr));
}

int TToolBar::AddButton(const std::string& Caption, int Image, TToolButtonStyle Style, const std::string& Hint) {
  const int index = ButtonCount();
  // The new button's index equals its position in buttons_ and in the control.
  buttons_.push_back({Caption, Hint, Style});
  TBBUTTON b{};
  b.idCommand = FirstId + index;
  b.fsState = TBSTATE_ENABLED;
  if (Style == TToolButtonStyle::Separator) {
    b.fsStyle = BTNS_SEP;
    // For a separator iBitmap is its width in pixels.
    b.iBitmap = 6;
  } else {
    b.iBitmap = Image;
    b.fsStyle = BTNS_BUTTON | (Style == TToolButtonStyle::Check ? BTNS_CHECK : 0) |
                (Style == TToolButtonStyle::DropDown ? BTNS_DROPDOWN : 0);
    b.iString = reinterpret_cast<INT_PTR>(buttons_.back().Caption.c_str());
  }
  SendMessageA(Handle(), TB_ADDBUTTONSA, 1, reinterpret_cast<LPARAM>(&b));
  return index;
}

bool TToolBar::ButtonEnabled(int Index) const {
  // The toolbar messages here address buttons by command id, hence FirstId + Index.
  return SendMessageA(Handle(), TB_ISBUTTONENABLED, static_cast<WPARAM>(FirstId + Index), 0) != 0;
}

void TToolBar::SetButtonEnabled(int Index, bool Enabled) {
  SendMessageA(Handle(), TB_ENABLEBUTTON, static_cast<WPARAM>(FirstId + Index), MAKELPARAM(Enabled ? TRUE : FALSE, 0));
}

bool TToolBar::Down(int Index) const {
  return SendMessageA(Handle(), TB_ISBUTTONCHECKED, static_cast<WPARAM>(FirstId + Index), 0) != 0;
}

void TToolBar::SetDown(int Index, bool Down) {
  SendMessageA(Handle(), TB_CHECKBUTTON, static_cast<WPARAM>(FirstId + Index), MAKELPARAM(Down ? TRUE : FALSE, 0));
}

std::string TToolBar::Hint(int Index) const {
  // An index out of range gives an empty string.
  return Index >= 0 && Index < ButtonCount() ? buttons_[static_cast<size_t>(Index)].Hint : std::string();
}

void TToolBar::SetHint(int Index, const std::string& Hint) {
  if (Index >= 0 && Index < ButtonCount()) buttons_[static_cast<size_t>(Index)].Hint = Hint;
}

std::string TToolBar::ButtonCaption(int Index) const {
  return Index >= 0 && Index < ButtonCount() ? buttons_[static_cast<size_t>(Index)].Caption : std::string();
}

void TToolBar::SetShowCaptions(bool Show) {
  // One text row shows captions, none hides them; TB_AUTOSIZE then recomputes the layout and the
  // whole bar is repainted.
  SendMessageA(Handle(), TB_SETMAXTEXTROWS, Show ? 1 : 0, 0);
  SendMessageA(Handle(), TB_AUTOSIZE, 0, 0);
  InvalidateRect(Handle(), nullptr, TRUE);
}

int TToolBar::ButtonsWidth() const {
  RECT r{};
  const int n = ButtonCount();
  if (n == 0) return 0;
  // TB_GETITEMRECT takes a position, not a command id; the right edge of the last button,
  // separators included, is the width the buttons take from the left.
  SendMessageA(Handle(), TB_GETITEMRECT, static_cast<WPARAM>(n - 1), reinterpret_cast<LPARAM>(&r));
  return r.right;
}

void TToolBar::Click(int Index) {
  if (Index < 0 || Index >= ButtonCount() || !ButtonEnabled(Index)) return;
  // A check button changes state before OnClick, so the handler reads the new state; unlike a real
  // click, this call runs OnClick outside Guarded.
  if (buttons_[static_cast<size_t>(Index)].Style == TToolButtonStyle::Check) SetDown(Index, !Down(Index));
  if (OnClick) OnClick(Index);
}

bool TToolBar::CommandNotifyId(WORD code, WORD id) {
  const int index = static_cast<int>(id) - FirstId;
  // Other codes and ids outside the bar's range return false.
  if (code != BN_CLICKED || index < 0 || index >= ButtonCount()) return false;
  Guarded([&] {
    if (OnClick) OnClick(index);
  });
  return true;
}

bool TToolBar::Notify(NMHDR& header, LRESULT& result) {
  if (header.code == TBN_GETINFOTIPA) {
    auto& tip = reinterpret_cast<NMTBGETINFOTIPA&>(header);
    const int index = tip.iItem - FirstId;
    // The tip is copied from a member string and cut to cchTextMax by lstrcpynA; with ShowHints
    // off, or an index out of range, the tip is empty.
    tipBuffer_ = ShowHints ? Hint(index) : std::string();
    if (tip.pszText && tip.cchTextMax > 0) lstrcpynA(tip.pszText, tipBuffer_.c_str(), tip.cchTextMax);
    result = 0;
    return true;
  }
  if (header.code == TBN_DROPDOWN) {
    auto& dd = reinterpret_cast<NMTOOLBARA&>(header);
    const int index = dd.iItem - FirstId;
    RECT r{};
    // TB_GETRECT takes the command id, which iItem already is; the button's lower left corner in
    // screen coordinates is where a drop-down menu can go.
    SendMessageA(Handle(), TB_GETRECT, static_cast<WPARAM>(dd.iItem), reinterpret_cast<LPARAM>(&r));
    POINT below{r.left, r.bottom};
    ClientToScreen(Handle(), &below);
    Guarded([&] {
      if (OnDropDown) OnDropDown(index, below);
    });
    result = TBDDRET_DEFAULT;
    return true;
  }
  return false;
}

// ---- TCoolBar ----

TCoolBar::TCoolBar(TWinControl& Parent, const TControlArgs& Args) {
  InitBarClasses();
  // RBS_VARHEIGHT lets each row take the height of its own bands.
  CreateHandle(REBARCLASSNAMEA, &Parent, Args,
               WS_CLIPSIBLINGS | WS_CLIPCHILDREN | RBS_VARHEIGHT | RBS_BANDBORDERS | CCS_NODIVIDER | CCS_TOP, 0);
  REBARINFO info{};
  info.cbSize = sizeof info;
  SendMessageA(Handle(), RB_SETBARINFO, 0, reinterpret_cast<LPARAM>(&info));
}

void TCoolBar::AddBand(TWinControl& Child, int MinWidth, int MinHeight, bool Break) {
  REBARBANDINFOA b{};
  b.cbSize = sizeof b;
  b.fMask = RBBIM_CHILD | RBBIM_CHILDSIZE | RBBIM_STYLE | RBBIM_SIZE;
  b.fStyle = RBBS_CHILDEDGE | (Break ? RBBS_BREAK : 0);
  b.hwndChild = Child.Handle();
  b.cxMinChild = static_cast<UINT>(MinWidth);
  b.cyMinChild = static_cast<UINT>(MinHeight);
  // The band starts at its minimum width.
  b.cx = static_cast<UINT>(MinWidth);
  // An index of -1 appends the band at the end.
  SendMessageA(Handle(), RB_INSERTBANDA, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&b));
}

int TCoolBar::BandCount() const { return static_cast<int>(SendMessageA(Handle(), RB_GETBANDCOUNT, 0, 0)); }

bool TCoolBar::BandBreak(int Index) const {
  REBARBANDINFOA b{};
  b.cbSize = sizeof b;
  b.fMask = RBBIM_STYLE;
  SendMessageA(Handle(), RB_GETBANDINFOA, static_cast<WPARAM>(Index), reinterpret_cast<LPARAM>(&b));
  return (b.fStyle & RBBS_BREAK) != 0;
}

void TCoolBar::SetBandBreak(int Index, bool Break) {
  REBARBANDINFOA b{};
  b.cbSize = sizeof b;
  b.fMask = RBBIM_STYLE;
  SendMessageA(Handle(), RB_GETBANDINFOA, static_cast<WPARAM>(Index), reinterpret_cast<LPARAM>(&b));
  // Read, change and write back, so the band's other style bits stay as they are.
  b.fStyle = Break ? (b.fStyle | RBBS_BREAK) : (b.fStyle & ~static_cast<UINT>(RBBS_BREAK));
  SendMessageA(Handle(), RB_SETBANDINFOA, static_cast<WPARAM>(Index), reinterpret_cast<LPARAM>(&b));
}

int TCoolBar::BandWidth(int Index) const {
  REBARBANDINFOA b{};
  b.cbSize = sizeof b;
  b.fMask = RBBIM_SIZE;
  SendMessageA(Handle(), RB_GETBANDINFOA, static_cast<WPARAM>(Index), reinterpret_cast<LPARAM>(&b));
  return static_cast<int>(b.cx);
}

void TCoolBar::SetBandWidth(int Index, int Width) {
  // A zero or negative width is ignored.
  if (Width <= 0) return;
  REBARBANDINFOA b{};
  b.cbSize = sizeof b;
  b.fMask = RBBIM_SIZE;
  b.cx = static_cast<UINT>(Width);
  SendMessageA(Handle(), RB_SETBANDINFOA, static_cast<WPARAM>(Index), reinterpret_cast<LPARAM>(&b));
}

int TCoolBar::BarHeight() const { return static_cast<int>(SendMessageA(Handle(), RB_GETBARHEIGHT, 0, 0)); }

void TCoolBar::Realign() {
  if (!Parent()) return;
  // Takes the full client width of the parent and the height the rebar reports; the WM_SIZE then
  // makes the rebar lay its bands out again.
  SetBounds(0, 0, Parent()->ClientWidth(), BarHeight());
  SendMessageA(Handle(), WM_SIZE, 0, 0);
}

bool TCoolBar::Notify(NMHDR& header, LRESULT& result) {
  if (header.code == RBN_HEIGHTCHANGE) {
    Guarded([&] {
      if (OnHeightChange) OnHeightChange();
    });
    result = 0;
    return true;
  }
  return false;
}

}  // namespace sievra
