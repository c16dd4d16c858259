/*
 * Wraps the common-control status bar, up-down, track bar and tooltip window. Each constructor
 * registers the classes through InitBarClasses and creates the window through CreateHandle. It
 * then applies its arguments through the same setters that callers use, so the same clamping holds
 * throughout. The up-down and the track bar keep last_, the last valid position, to detect real
 * changes in scroll notifications and to fall back on when the control reads bad text. THintWindow
 * keeps each tool's full text in texts_, keyed by window and id, and asks the control first on
 * lookups, so texts_ only answers for tools the control still has.
 */
#include "winlib/BarCtrls.h"

#include <commctrl.h>

#include <algorithm>
#include <cstring>

namespace sievra {

namespace {
void InitBarClasses() {
  // The done flag makes the registration happen once per process.
  static bool done = false;
  if (done) return;
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_BAR_CLASSES | ICC_UPDOWN_CLASS | ICC_WIN95_CLASSES};
  InitCommonControlsEx(&icc);
  done = true;
}

// The record of a tool; the first fields of every version of the control.
TTTOOLINFOA ToolInfo(HWND Window, UINT_PTR Id, UINT Flags) {
  TTTOOLINFOA ti{};
  ti.cbSize = TTTOOLINFOA_V2_SIZE;
  ti.uFlags = Flags;
  ti.hwnd = Window;
  ti.uId = Id;
  return ti;
}
}  // namespace

// ---- TStatusBar ----

TStatusBar::TStatusBar(TWinControl& Parent, const TStatusBarArgs& Args) {
  InitBarClasses();
  // A copy, so that TabStop is off whatever the caller passed.
  TStatusBarArgs a = Args;
  a.TabStop = false;
  CreateHandle(STATUSCLASSNAMEA, &Parent, a, Args.SizeGrip ? SBARS_SIZEGRIP : 0, 0);
}

void TStatusBar::SetPanels(const std::vector<int>& Widths) {
  // At least one panel and at most MaxPanels: empty Widths gives one panel, made -1 below, that
  // spans the whole bar.
  const size_t n = std::min<size_t>(std::max<size_t>(Widths.size(), 1), MaxPanels);
  std::vector<int> edges(n);
  int right = 0;
  for (size_t i = 0; i < n; ++i) {
    const int w = i < Widths.size() ? Widths[i] : -1;
    if (w < 0) {
      edges[i] = -1;
    } else {
      // Edges are cumulative right edges: widths {100, 80, -1} give {100, 180, -1}. A -1 does not
      // advance right. The 64-bit add, capped at 0x7FFF, keeps huge widths from overflowing int.
      right = static_cast<int>(std::min<long long>(static_cast<long long>(right) + w, 0x7FFF));
      edges[i] = right;
    }
  }
  SendMessageA(Handle(), SB_SETPARTS, n, reinterpret_cast<LPARAM>(edges.data()));
}

int TStatusBar::PanelCount() const { return static_cast<int>(SendMessageA(Handle(), SB_GETPARTS, 0, 0)); }

std::string TStatusBar::PanelText(int Index) const {
  if (Index < 0 || Index >= PanelCount()) return "";
  // SB_GETTEXTLENGTH puts the length in the low word and the drawing type in the high word.
  const int n = LOWORD(SendMessageA(Handle(), SB_GETTEXTLENGTHA, Index, 0));
  std::string s(static_cast<size_t>(n) + 1, '\0');
  SendMessageA(Handle(), SB_GETTEXTA, Index, reinterpret_cast<LPARAM>(s.data()));
  // Trims the extra terminator slot and anything after an early terminator.
  s.resize(std::strlen(s.c_str()));
  return s;
}

void TStatusBar::SetPanelText(int Index, const std::string& Text) {
  if (Index < 0 || Index >= PanelCount()) return;
  SendMessageA(Handle(), SB_SETTEXTA, Index, reinterpret_cast<LPARAM>(Text.c_str()));
}

RECT TStatusBar::PanelRect(int Index) const {
  RECT r{};
  if (Index >= 0 && Index < PanelCount()) SendMessageA(Handle(), SB_GETRECT, Index, reinterpret_cast<LPARAM>(&r));
  return r;
}

bool TStatusBar::SimplePanel() const { return SendMessageA(Handle(), SB_ISSIMPLE, 0, 0) != 0; }

void TStatusBar::SetSimplePanel(bool On) {
  SendMessageA(Handle(), SB_SIMPLE, On ? TRUE : FALSE, 0);
  // The simple text is pushed when the bar switches over, so text set by SetSimpleText while the
  // panels were shown appears now.
  if (On) SendMessageA(Handle(), SB_SETTEXTA, SB_SIMPLEID, reinterpret_cast<LPARAM>(simpleText_.c_str()));
}

void TStatusBar::SetSimpleText(const std::string& Text) {
  simpleText_ = Text;
  // While the panels are shown, the text is only stored for later.
  if (SimplePanel()) SendMessageA(Handle(), SB_SETTEXTA, SB_SIMPLEID, reinterpret_cast<LPARAM>(Text.c_str()));
}

void TStatusBar::Realign() {
  // WM_SIZE with no size makes the bar recompute its size and place from its parent.
  SendMessageA(Handle(), WM_SIZE, 0, 0);
  // Painted whole again: a grip drawn at the old right edge (before a
  // maximise) would otherwise stay in the middle of the bar.
  InvalidateRect(Handle(), nullptr, TRUE);
}

// ---- TUpDown ----

TUpDown::TUpDown(TWinControl& Parent, const TUpDownArgs& Args) {
  InitBarClasses();
  // UDS_SETBUDDYINT makes the control write its position as a number into the edit; Thousands
  // works inverted, setting UDS_NOTHOUSANDS when it is false.
  DWORD style = UDS_SETBUDDYINT | UDS_ALIGNRIGHT | (Args.Wrap ? UDS_WRAP : 0) |
                (Args.ArrowKeys ? UDS_ARROWKEYS : 0) | (Args.Thousands ? 0 : UDS_NOTHOUSANDS) |
                (Args.Horizontal ? UDS_HORZ : 0);
  TUpDownArgs a = Args;
  a.TabStop = false;
  CreateHandle(UPDOWN_CLASSA, &Parent, a, style, 0);
  // The range comes first so that the later SetPosition clamps to it; the position comes after the
  // associate so the new edit shows it.
  SetRange(Args.Min, Args.Max);
  SetIncrement(Args.Increment);
  SetAssociate(Args.Associate);
  SetPosition(Args.Position);
}

int TUpDown::Min() const {
  INT lo = 0, hi = 0;
  SendMessageA(Handle(), UDM_GETRANGE32, reinterpret_cast<WPARAM>(&lo), reinterpret_cast<LPARAM>(&hi));
  return lo;
}

int TUpDown::Max() const {
  INT lo = 0, hi = 0;
  SendMessageA(Handle(), UDM_GETRANGE32, reinterpret_cast<WPARAM>(&lo), reinterpret_cast<LPARAM>(&hi));
  return hi;
}

void TUpDown::SetRange(int Min, int Max) {
  // SetRange(10, 0) becomes 0..10; last_ is then clamped into the new range.
  if (Min > Max) std::swap(Min, Max);
  SendMessageA(Handle(), UDM_SETRANGE32, static_cast<WPARAM>(Min), static_cast<LPARAM>(Max));
  SetPosition(last_);
}

int TUpDown::Position() const {
  BOOL failed = FALSE;
  // failed is set when the edit's text is no number. That case and an out-of-range number both
  // give last_: in range 0..100, "abc" or "150" reads as last_.
  const int p = static_cast<int>(SendMessageA(Handle(), UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(&failed)));
  if (failed || p < Min() || p > Max()) return last_;
  return p;
}

void TUpDown::SetPosition(int Value) {
  // In range 0..100, SetPosition(150) stores and shows 100.
  last_ = std::clamp(Value, Min(), Max());
  SendMessageA(Handle(), UDM_SETPOS32, 0, last_);
}

void TUpDown::SetIncrement(int Value) {
  // One acceleration entry from the first second, with a step of at least 1: 0 or a negative
  // increment becomes 1.
  UDACCEL accel{0, static_cast<UINT>(std::max(Value, 1))};
  SendMessageA(Handle(), UDM_SETACCEL, 1, reinterpret_cast<LPARAM>(&accel));
}

void TUpDown::SetAssociate(TWinControl* Edit) {
  associate_ = Edit;
  SendMessageA(Handle(), UDM_SETBUDDY, reinterpret_cast<WPARAM>(Edit ? Edit->Handle() : nullptr), 0);
  // Resends last_ so that the newly associated edit shows it.
  if (Edit) SendMessageA(Handle(), UDM_SETPOS32, 0, last_);
}

bool TUpDown::Notify(NMHDR& header, LRESULT& result) {
  if (header.code != static_cast<UINT>(UDN_DELTAPOS)) return false;
  // NMUPDOWN begins with its NMHDR, so the header can be read as the whole record.
  auto& change = reinterpret_cast<NMUPDOWN&>(header);
  // The control's own position, which follows the edit's text.
  const int from = Position();
  // 64-bit, so from + delta cannot overflow near the int limits.
  const long long to = static_cast<long long>(from) + change.iDelta;
  int next;
  // Past an end, Wrap moves to the other end; otherwise the position stops at the end. In range
  // 0..10, from 10 with delta 1 gives 0 with Wrap and 10 without.
  if (to > Max()) {
    next = (GetWindowLongA(Handle(), GWL_STYLE) & UDS_WRAP) ? Min() : Max();
  } else if (to < Min()) {
    next = (GetWindowLongA(Handle(), GWL_STYLE) & UDS_WRAP) ? Max() : Min();
  } else {
    next = static_cast<int>(to);
  }
  // A nonzero result cancels the move: OnChanging returning false cancels it, and no handler lets
  // it through.
  result = OnChanging && !OnChanging(next) ? TRUE : FALSE;
  return true;
}

bool TUpDown::ScrollNotify(WORD code) {
  // Only the end of an arrow move counts, and OnClick fires only when the position differs from
  // last_.
  if (code != SB_THUMBPOSITION) return true;
  const int p = Position();
  if (p == last_) return true;
  last_ = p;
  if (OnClick) OnClick();
  return true;
}

// ---- TTrackBar ----

TTrackBar::TTrackBar(TWinControl& Parent, const TTrackBarArgs& Args) {
  InitBarClasses();
  // Ticks are drawn automatically only for a positive frequency.
  DWORD style = (Args.Vertical ? TBS_VERT : TBS_HORZ) | (Args.Frequency > 0 ? TBS_AUTOTICKS : TBS_NOTICKS);
  CreateHandle(TRACKBAR_CLASSA, &Parent, Args, style, 0);
  SetRange(Args.Min, Args.Max);
  SetFrequency(Args.Frequency);
  SetPageSize(Args.PageSize);
  SetPosition(Args.Position);
}

int TTrackBar::Min() const { return static_cast<int>(SendMessageA(Handle(), TBM_GETRANGEMIN, 0, 0)); }
int TTrackBar::Max() const { return static_cast<int>(SendMessageA(Handle(), TBM_GETRANGEMAX, 0, 0)); }

void TTrackBar::SetRange(int Min, int Max) {
  if (Min > Max) std::swap(Min, Max);
  // The minimum is set without a redraw; setting the maximum redraws once both ends are set.
  SendMessageA(Handle(), TBM_SETRANGEMIN, FALSE, Min);
  SendMessageA(Handle(), TBM_SETRANGEMAX, TRUE, Max);
  // Re-clamps the position and updates last_, so a range change is not later reported through
  // OnChange as a user move.
  SetPosition(Position());
}

int TTrackBar::Position() const { return static_cast<int>(SendMessageA(Handle(), TBM_GETPOS, 0, 0)); }

void TTrackBar::SetPosition(int Value) {
  last_ = std::clamp(Value, Min(), Max());
  SendMessageA(Handle(), TBM_SETPOS, TRUE, last_);
}

void TTrackBar::SetFrequency(int Value) {
  // 0 or a negative value leaves the tick frequency unchanged.
  if (Value > 0) SendMessageA(Handle(), TBM_SETTICFREQ, Value, 0);
}

void TTrackBar::SetPageSize(int Value) { SendMessageA(Handle(), TBM_SETPAGESIZE, 0, std::max(Value, 1)); }

// Any scroll code is checked against last_. SetPosition updates last_, so only moves by the user
// fire OnChange.
bool TTrackBar::ScrollNotify(WORD) {
  const int p = Position();
  if (p == last_) return true;
  last_ = p;
  if (OnChange) OnChange();
  return true;
}

// ---- THintWindow ----

THintWindow::THintWindow(TWinControl& Owner) {
  InitBarClasses();
  TControlArgs a;
  a.Visible = false;
  a.TabStop = false;
  a.Left = a.Top = static_cast<int>(CW_USEDEFAULT);
  a.Width = a.Height = static_cast<int>(CW_USEDEFAULT);
  // No parent; the last argument is Owner's top-level ancestor, so any control of the form yields
  // the same window.
  CreateHandle(TOOLTIPS_CLASSA, nullptr, a, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, WS_EX_TOPMOST,
               GetAncestor(Owner.Handle(), GA_ROOT));
  // Long texts wrap instead of running off the screen.
  SendMessageA(Handle(), TTM_SETMAXTIPWIDTH, 0, 360);
}

namespace {
// The window and id of a control's tool: its parent's, by its handle.
HWND ToolOwner(TWinControl& Control) {
  HWND parent = GetParent(Control.Handle());
  // A control without a parent is its own tool window.
  return parent ? parent : Control.Handle();
}
// The id is the control's handle, as TTF_IDISHWND requires.
UINT_PTR ToolId(TWinControl& Control) { return reinterpret_cast<UINT_PTR>(Control.Handle()); }
}  // namespace

void THintWindow::Add(HWND Window, UINT_PTR Id, UINT Flags, const RECT& Rect, const std::string& Text) {
  // TTF_SUBCLASS lets the tooltip watch the tool window's mouse messages itself.
  TTTOOLINFOA ti = ToolInfo(Window, Id, Flags | TTF_SUBCLASS);
  ti.rect = Rect;
  std::string text = Text.substr(0, MaxText);
  ti.lpszText = text.data();
  // Deleting first makes adding an existing tool replace its text and rectangle. texts_ then keeps
  // only the tools the control accepted.
  SendMessageA(Handle(), TTM_DELTOOLA, 0, reinterpret_cast<LPARAM>(&ti));
  if (SendMessageA(Handle(), TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&ti)))
    texts_[{Window, Id}] = text;
  else
    texts_.erase({Window, Id});
}

void THintWindow::Remove(HWND Window, UINT_PTR Id, UINT Flags) {
  TTTOOLINFOA ti = ToolInfo(Window, Id, Flags);
  SendMessageA(Handle(), TTM_DELTOOLA, 0, reinterpret_cast<LPARAM>(&ti));
  texts_.erase({Window, Id});
}

std::string THintWindow::TextOf(HWND Window, UINT_PTR Id, UINT Flags) const {
  TTTOOLINFOA ti = ToolInfo(Window, Id, Flags);
  // Asks the control first, so a text left in texts_ for a tool the control no longer has reads as
  // "".
  if (!SendMessageA(Handle(), TTM_GETTOOLINFOA, 0, reinterpret_cast<LPARAM>(&ti))) return "";
  auto it = texts_.find({Window, Id});
  return it == texts_.end() ? "" : it->second;
}

void THintWindow::AddTool(TWinControl& Control, const std::string& Text) {
  Add(ToolOwner(Control), ToolId(Control), TTF_IDISHWND, RECT{}, Text);
}

void THintWindow::AddTool(HWND Window, UINT Id, const RECT& Rect, const std::string& Text) {
  Add(Window, Id, 0, Rect, Text);
}

bool THintWindow::AddToolButton(HWND ToolBar, int Command, const std::string& Text) {
  RECT r{};
  // TB_GETRECT fails for a command the tool bar lacks; no tool is added then.
  if (!SendMessageA(ToolBar, TB_GETRECT, Command, reinterpret_cast<LPARAM>(&r))) return false;
  AddTool(ToolBar, static_cast<UINT>(Command), r, Text);
  return true;
}

void THintWindow::UpdateToolButtons(HWND ToolBar) {
  const int n = ToolCount();
  for (int i = 0; i < n; ++i) {
    TTTOOLINFOA ti = ToolInfo(nullptr, 0, 0);
    // Skips tools of other windows and control tools (TTF_IDISHWND), which have no rectangle to
    // move.
    if (!SendMessageA(Handle(), TTM_ENUMTOOLSA, i, reinterpret_cast<LPARAM>(&ti)) || ti.hwnd != ToolBar ||
        (ti.uFlags & TTF_IDISHWND))
      continue;
    RECT r{};
    // A button that is now gone gets an empty rectangle, so its hint cannot show but the tool
    // stays.
    if (!SendMessageA(ToolBar, TB_GETRECT, ti.uId, reinterpret_cast<LPARAM>(&r))) SetRectEmpty(&r);
    ti.rect = r;
    SendMessageA(Handle(), TTM_NEWTOOLRECTA, 0, reinterpret_cast<LPARAM>(&ti));
  }
}

void THintWindow::RemoveTool(TWinControl& Control) { Remove(ToolOwner(Control), ToolId(Control), TTF_IDISHWND); }

void THintWindow::RemoveTool(HWND Window, UINT Id) { Remove(Window, Id, 0); }

std::string THintWindow::ToolText(TWinControl& Control) const {
  return TextOf(ToolOwner(Control), ToolId(Control), TTF_IDISHWND);
}

std::string THintWindow::ToolText(HWND Window, UINT Id) const { return TextOf(Window, Id, 0); }

int THintWindow::ToolCount() const { return static_cast<int>(SendMessageA(Handle(), TTM_GETTOOLCOUNT, 0, 0)); }

void THintWindow::SetActive(bool On) { SendMessageA(Handle(), TTM_ACTIVATE, On ? TRUE : FALSE, 0); }

void THintWindow::SetDelays(int InitialMs, int ShownMs) {
  // The times are clamped to 0..0x7FFF because MAKELPARAM packs each into a 16-bit word.
  SendMessageA(Handle(), TTM_SETDELAYTIME, TTDT_INITIAL, MAKELPARAM(std::clamp(InitialMs, 0, 0x7FFF), 0));
  SendMessageA(Handle(), TTM_SETDELAYTIME, TTDT_AUTOPOP, MAKELPARAM(std::clamp(ShownMs, 0, 0x7FFF), 0));
}

void THintWindow::Popup() { SendMessageA(Handle(), TTM_POPUP, 0, 0); }

}  // namespace sievra
