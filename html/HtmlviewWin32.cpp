/*
 * Wraps the portable viewer model in Win32 windows. The viewer window paints only its face and
 * border, while a child panel gets the document's paint and mouse messages and hands them to the
 * viewer's PanelMessage. Two scroll bar controls report to the viewer's WndProc, which reads their
 * thumb positions and also turns keys, the wheel, timers and the private posted messages into
 * model calls. The model drives the windows back through the IViewerWindow calls. One memory
 * device context and canvas serve every paint, and a new bitmap sized to the clip is made each
 * time.
 */
#include "html/HtmlviewWin32.h"

#include <windowsx.h>

#include "html/HTMLUn2Win32.h"
#include "html/HtmlDrawWin32.h"

namespace sievra {

namespace {

constexpr UINT_PTR HoverTimerId = 1;

// Packs the modifier keys into bits: shift 1, alt 2, control 4, so Ctrl+Shift gives 5. Alt is read
// from the keyboard state because a mouse message's wParam has no Alt flag.
uint32_t ShiftState(WPARAM wp) {
  uint32_t s = 0;
  if (wp & MK_SHIFT) s |= 1;
  if (wp & MK_CONTROL) s |= 4;
  if (GetKeyState(VK_MENU) < 0) s |= 2;
  return s;
}

}  // namespace

// ---- the paint panel ----

TPaintPanel::TPaintPanel(THTMLViewer& viewer, const TControlArgs& args) : viewer_(viewer) {
  // The window class and tab stop are forced on a copy, so the caller's arguments stay as given.
  TControlArgs a = args;
  a.WindowClass = "TPaintPanel";
  a.TabStop = false;
  CreateHandle(nullptr, &viewer, a, WS_CLIPCHILDREN, 0);
}

TPaintPanel::~TPaintPanel() { DestroyHandle(); }

LRESULT TPaintPanel::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
  bool handled = false;
  const LRESULT r = viewer_.PanelMessage(msg, wp, lp, handled);
  return handled ? r : TWinControl::WndProc(msg, wp, lp);
}

// ---- the scroll bars ----

T32ScrollBar::T32ScrollBar(TWinControl& parent, bool vertical) {
  TControlArgs a;
  a.Visible = false;
  a.TabStop = false;
  // Both sides take the system bar thickness; SetBars later sets the real bounds through Apply.
  a.Width = a.Height = GetSystemMetrics(vertical ? SM_CXVSCROLL : SM_CYHSCROLL);
  CreateHandle("SCROLLBAR", &parent, a, vertical ? SBS_VERT : SBS_HORZ, 0);
}

T32ScrollBar::~T32ScrollBar() { DestroyHandle(); }

void T32ScrollBar::Apply(const TBarState& state, const RECT& bounds) {
  // The range always starts at 0, and a negative page is clamped to 0 because nPage is unsigned
  // and would otherwise wrap to a huge value.
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
  si.nMin = 0;
  si.nMax = state.Max;
  si.nPage = static_cast<UINT>(std::max(0, state.Page));
  si.nPos = state.Position;
  SetScrollInfo(Handle(), SB_CTL, &si, state.Visible);
  // Visibility comes from the show or hide flag on this call; the redraw argument above follows
  // the same state.
  SetWindowPos(Handle(), nullptr, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top,
               SWP_NOZORDER | SWP_NOACTIVATE | (state.Visible ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
  EnableWindow(Handle(), state.Enabled);
}

int32_t T32ScrollBar::TrackPosition() const {
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  // SIF_TRACKPOS gives the live thumb position as a full 32-bit value, unlike the 16-bit position
  // carried in a scroll message's wParam.
  si.fMask = SIF_TRACKPOS;
  GetScrollInfo(Handle(), SB_CTL, &si);
  return si.nTrackPos;
}

// ---- the viewer ----

THTMLViewer::THTMLViewer(TWinControl& parent, const TControlArgs& args) {
  TControlArgs a = args;
  a.WindowClass = "THTMLViewer";
  CreateHandle(nullptr, &parent, a, WS_CLIPCHILDREN, 0);
  HDC screen = GetDC(nullptr);
  memDC_ = CreateCompatibleDC(screen);
  ReleaseDC(nullptr, screen);
  if (!memDC_) throw EOutOfResources("Out of Resources");
  canvas_ = std::make_unique<TGdiCanvas>(memDC_);
  TControlArgs pa;
  // The panel is inset one pixel for the border: a 200x100 viewer gives a 198x98 panel at (1, 1),
  // never below zero.
  pa.Left = pa.Top = 1;
  pa.Width = std::max(0, a.Width - 2);
  pa.Height = std::max(0, a.Height - 2);
  panel_ = std::make_unique<TPaintPanel>(*this, pa);
  vbar_ = std::make_unique<T32ScrollBar>(*this, true);
  hbar_ = std::make_unique<T32ScrollBar>(*this, false);
  // Embedded controls are parented to the panel, so they are clipped and scrolled with the drawn
  // document.
  host_ = std::make_unique<TWin32ControlHost>(panel_->Handle());
  timers_ = std::make_unique<TWin32TimerHost>();
  // The display's colour class decides how decoded images are reduced; it
  // is read once, by the first viewer.
  static const bool screenRead = [] {
    SetHtmlScreen(ReadHtmlScreen());
    return true;
  }();
  (void)screenRead;
  const THtmlScreen& display = HtmlScreen();
  // A palette is built only for an 8-bit screen whose shared palette has 1 to 256 entries.
  // LOGPALETTE is variable-length, so a byte buffer sized for the header plus every entry backs
  // it.
  if (display.ColorClass == 8 && !display.SharedPalette.empty() && display.SharedPalette.size() <= 256) {
    std::vector<uint8_t> data(sizeof(LOGPALETTE) + display.SharedPalette.size() * sizeof(PALETTEENTRY));
    auto* lp = reinterpret_cast<LOGPALETTE*>(data.data());
    lp->palVersion = 0x300;
    lp->palNumEntries = static_cast<WORD>(display.SharedPalette.size());
    for (size_t i = 0; i < display.SharedPalette.size(); ++i) {
      const TPaletteEntry& e = display.SharedPalette[i];
      lp->palPalEntry[i] = PALETTEENTRY{e.Red, e.Green, e.Blue, e.Flags};
    }
    palette_ = CreatePalette(lp);
  }
  // The cast reaches the private IViewerWindow base, through which the model drives this window.
  model_ = std::make_unique<THTMLViewerModel>(static_cast<IViewerWindow&>(*this), files_);
  // The viewer keeps ownership of the code pages, host and timers; the model gets raw pointers to
  // them.
  model_->CodePages = codePages_.get();
  model_->Document().Host = host_.get();
  model_->Document().Timers = timers_.get();
  // An animation step repaints its frame's rectangle (document x, panel y).
  model_->Document().OnInvalidate = [this](const TRect& r) {
    if (!panel_ || !model_) return;
    const int32_t hpos = model_->HPosition();
    const RECT rc{r.Left - hpos, r.Top, r.Right - hpos, r.Bottom};
    InvalidateRect(panel_->Handle(), &rc, FALSE);
  };
  RECT rc;
  GetClientRect(Handle(), &rc);
  // The first size is given here, so the model lays out to the client area before any WM_SIZE
  // arrives.
  model_->SetControlSize(rc.right, rc.bottom);
}

namespace {

// What the model measures and builds with; a model whose load is still on
// the stack (a handler destroyed the viewer) keeps it until the load has
// unwound. The timers outlive the model, the canvas its device context.
struct TLentToModel {
  std::unique_ptr<TGdiCanvas> Canvas;
  HDC MemDC = nullptr;
  std::unique_ptr<TWin32ControlHost> Host;
  std::unique_ptr<TWin32TimerHost> Timers;
  std::unique_ptr<TWin32CodePages> CodePages;
  ~TLentToModel() {
    // The canvas goes before the device context it draws on.
    Canvas.reset();
    if (MemDC) DeleteDC(MemDC);
    Host.reset();
    Timers.reset();
  }
};

}  // namespace

THTMLViewer::~THTMLViewer() {
  *alive_ = false;
  if (HandleAllocated()) KillTimer(Handle(), HoverTimerId);
  // Cleared so an animation step after this point does not reach a viewer being destroyed.
  if (model_) model_->Document().OnInvalidate = nullptr;
  auto lent = std::make_shared<TLentToModel>();
  lent->Canvas = std::move(canvas_);
  lent->MemDC = memDC_;
  // Nulled once the bundle holds it, so only the bundle deletes the device context.
  memDC_ = nullptr;
  lent->Host = std::move(host_);
  lent->Timers = std::move(timers_);
  lent->CodePages = std::move(codePages_);
  // The model and its resources pass to Release together; the bundle's destructor frees them in
  // its own order.
  THTMLViewerModel::Release(std::move(model_), std::move(lent));
  if (palette_) DeleteObject(palette_);
  // The child windows go before the viewer's own handle.
  hbar_.reset();
  vbar_.reset();
  panel_.reset();
  DestroyHandle();
}

bool THTMLViewer::CopyToClipboard() {
  TWin32Clipboard clipboard;
  return model_->CopyToClipboard(clipboard);
}

bool THTMLViewer::WindowsAlive() const {
  // The model can call back while some of these are still null or already gone, so each callback
  // checks them all.
  return HandleAllocated() && panel_ && panel_->HandleAllocated() && vbar_ && hbar_;
}

void THTMLViewer::Invalidate() {
  if (WindowsAlive()) InvalidateRect(panel_->Handle(), nullptr, FALSE);
}

void THTMLViewer::ScrollContents(int32_t dx, int32_t dy) {
  if (!WindowsAlive()) return;
  // SW_INVALIDATE marks the uncovered strip, which the panel's WM_PAINT then fills.
  ScrollWindowEx(panel_->Handle(), dx, dy, nullptr, nullptr, nullptr, nullptr, SW_INVALIDATE);
}

void THTMLViewer::SetBars(const TBarState& vertical, const TBarState& horizontal, int32_t panelWidth,
                          int32_t panelHeight) {
  if (!WindowsAlive()) return;
  // The border is 0 pixels for htNone, otherwise 1. With b 1, a 300x200 panel and a 17-pixel bar,
  // the vertical bar gets {301, 1, 318, 201} and the horizontal bar starts at y 201.
  const int32_t b = model_ && model_->BorderStyle == htNone ? 0 : 1;
  const int32_t sbw = GetSystemMetrics(SM_CXVSCROLL), sbh = GetSystemMetrics(SM_CYHSCROLL);
  SetWindowPos(panel_->Handle(), nullptr, b, b, panelWidth, panelHeight, SWP_NOZORDER | SWP_NOACTIVATE);
  vbar_->Apply(vertical, RECT{b + panelWidth, b, b + panelWidth + sbw, b + panelHeight});
  hbar_->Apply(horizontal, RECT{b, b + panelHeight, b + panelWidth, b + panelHeight + sbh});
}

HCURSOR THTMLViewer::CursorHandle() const {
  switch (cursor_) {
    case vcHand: return HtmlCursor(THtmlCursor::Link);
    case vcText: return HtmlCursor(THtmlCursor::Text);
    case vcUpDown: return HtmlCursor(THtmlCursor::UpDown);
    case vcUpOnly: return HtmlCursor(THtmlCursor::UpOnly);
    case vcDownOnly: return HtmlCursor(THtmlCursor::DownOnly);
    // Any other model cursor shows the standard arrow.
    default: return LoadCursor(nullptr, IDC_ARROW);
  }
}

void THTMLViewer::SetCursor(TViewerCursor cursor) {
  cursor_ = cursor;
  POINT p;
  // The cursor is set at once only while the pointer is over the panel; elsewhere the panel's
  // WM_SETCURSOR applies it when the pointer enters.
  if (WindowsAlive() && GetCursorPos(&p) && WindowFromPoint(p) == panel_->Handle()) ::SetCursor(CursorHandle());
}

void THTMLViewer::SetHoverTimer(bool on) {
  // Only a change starts or stops the timer; every 200 ms it sends WM_TIMER, which asks the model
  // to check the hover.
  if (on == hoverTimer_ || !HandleAllocated()) return;
  hoverTimer_ = on;
  if (on) SetTimer(Handle(), HoverTimerId, 200, nullptr);
  else KillTimer(Handle(), HoverTimerId);
}

// The window may be gone while a load it started still runs (a handler
// destroyed it): nothing is posted, focused or timed then.
void THTMLViewer::PostFormSubmit() {
  // Posting defers the work to WndProc after the current call stack has unwound.
  if (HandleAllocated()) PostMessageA(Handle(), WM_HTMLVIEWER_SUBMIT, 0, 0);
}
void THTMLViewer::PostAutoScroll() {
  if (HandleAllocated()) PostMessageA(Handle(), WM_HTMLVIEWER_AUTOSCROLL, 0, 0);
}
void THTMLViewer::TakeFocus() {
  if (HandleAllocated() && GetFocus() != Handle()) ::SetFocus(Handle());
}

void THTMLViewer::PaintBorder(HDC dc) {
  RECT rc;
  GetClientRect(Handle(), &rc);
  // htFocused draws the frame line only while the viewer has focus, which is why a focus change
  // invalidates the viewer.
  const bool line = model_->BorderStyle == htSingle || (model_->BorderStyle == htFocused && GetFocus() == Handle());
  if (model_->BorderStyle == htNone) return;
  HBRUSH brush = CreateSolidBrush(line ? GetSysColor(COLOR_WINDOWFRAME) : GetSysColor(COLOR_BTNFACE));
  FrameRect(dc, &rc, brush);
  DeleteObject(brush);
}

void THTMLViewer::PaintPanel(HDC dc, const RECT& clip) {
  // Nothing is drawn without a model, during layout, or for an empty clip.
  if (!model_ || model_->InLayout()) return;
  const int w = clip.right - clip.left, h = clip.bottom - clip.top;
  if (w <= 0 || h <= 0) return;
  // The bitmap is only as large as the clip: a clip from (10, 20) to (110, 70) gives 100x50.
  HBITMAP bitmap = CreateCompatibleBitmap(dc, w, h);
  if (!bitmap) throw EOutOfResources("Out of Resources");
  HGDIOBJ old = SelectObject(memDC_, bitmap);
  if (palette_) {
    SelectPalette(memDC_, palette_, FALSE);
    RealizePalette(memDC_);
  }
  const TRect c{clip.left, clip.top, clip.right, clip.bottom};
  // The bitmap holds the clip: its origin is the clip's corner.
  SetViewportOrgEx(memDC_, -clip.left, -clip.top, nullptr);
  model_->PaintBackground(*canvas_, c);
  const int32_t hpos = model_->HPosition();
  // The document is in document x: with hpos 40 and clip left 10, the document rectangle starts at
  // 50, and the origin -50 maps it to bitmap x 0.
  SetViewportOrgEx(memDC_, -clip.left - hpos, -clip.top, nullptr);
  model_->PaintDocument(*canvas_, TRect{c.Left + hpos, c.Top, c.Right + hpos, c.Bottom});
  // The origin is reset so the BitBlt below reads the bitmap from (0, 0).
  SetViewportOrgEx(memDC_, 0, 0, nullptr);
  // On an 8-bit screen the shared palette is realised before the copy, so
  // the reduced images keep their colours.
  HPALETTE oldPalette = nullptr;
  if (palette_) {
    oldPalette = SelectPalette(dc, palette_, FALSE);
    RealizePalette(dc);
  }
  BitBlt(dc, clip.left, clip.top, w, h, memDC_, 0, 0, SRCCOPY);
  if (oldPalette) SelectPalette(dc, oldPalette, TRUE);
  // The bitmap is deselected before it is deleted, because GDI does not delete a bitmap still
  // selected into a device context.
  SelectObject(memDC_, old);
  DeleteObject(bitmap);
}

LRESULT THTMLViewer::PanelMessage(UINT msg, WPARAM wp, LPARAM lp, bool& handled) {
  handled = true;
  const int32_t x = GET_X_LPARAM(lp), y = GET_Y_LPARAM(lp);
  switch (msg) {
    case WM_ERASEBKGND:
      // Returning nonzero reports the background as erased; PaintPanel covers the whole clip
      // itself.
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(panel_->Handle(), &ps);
      try {
        PaintPanel(dc, ps.rcPaint);
      } catch (...) {
        // EndPaint still runs when painting throws, such as when the bitmap cannot be made, before
        // the exception goes on.
        EndPaint(panel_->Handle(), &ps);
        throw;
      }
      EndPaint(panel_->Handle(), &ps);
      return 0;
    }
    case WM_PRINTCLIENT: {
      RECT rc;
      GetClientRect(panel_->Handle(), &rc);
      // For WM_PRINTCLIENT, wp carries the target device context, and the whole client area is
      // drawn.
      PaintPanel(reinterpret_cast<HDC>(wp), rc);
      return 0;
    }
    case WM_SETCURSOR:
      if (LOWORD(lp) == HTCLIENT) {
        ::SetCursor(CursorHandle());
        return TRUE;
      }
      break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      // Capture keeps moves and the button-up coming while a drag leaves the panel.
      SetCapture(panel_->Handle());
      model_->MouseDown(msg == WM_LBUTTONDOWN ? mbLeft : msg == WM_RBUTTONDOWN ? mbRight : mbMiddle, ShiftState(wp),
                        x, y);
      return 0;
    case WM_MOUSEMOVE:
      model_->MouseMove(ShiftState(wp), x, y, (wp & MK_LBUTTON) != 0);
      return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP: {
      // Capture is released only when no button is still down: letting go of left while right is
      // held keeps it.
      if (GetCapture() == panel_->Handle() && !(wp & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON))) ReleaseCapture();
      model_->MouseUp(msg == WM_LBUTTONUP ? mbLeft : msg == WM_RBUTTONUP ? mbRight : mbMiddle, ShiftState(wp), x, y);
      return 0;
    }
    case WM_LBUTTONDBLCLK:
      model_->SelectWordAt(x, y, ShiftState(wp));
      return 0;
    default:
      break;
  }
  handled = false;
  return 0;
}

void THTMLViewer::RunAutoScroll() {
  // This blocks re-entry, since the loop below dispatches messages and another posted auto-scroll
  // request can arrive.
  if (model_->AutoScrolling()) return;
  // The local copy keeps the flag alive after the viewer that owns alive_ is destroyed.
  const std::shared_ptr<bool> alive = alive_;
  model_->SetAutoScrolling(true);
  for (;;) {
    POINT p;
    GetCursorPos(&p);
    ScreenToClient(panel_->Handle(), &p);
    if (!model_->AutoScrollStep(p.x, p.y)) break;
    // Painting now lets each step show before the wait.
    UpdateWindow(panel_->Handle());
    // About 100 ms between steps, the queue handled four times meanwhile.
    const DWORD start = GetTickCount();
    for (int i = 0; i < 4; ++i) {
      MSG m;
      while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_QUIT) {
          // WM_QUIT is posted again, so the outer message loop also sees it and ends.
          PostQuitMessage(static_cast<int>(m.wParam));
          if (*alive) model_->SetAutoScrolling(false);
          return;
        }
        TranslateMessage(&m);
        DispatchMessageA(&m);
      }
      if (!*alive) return;  // the viewer went while its queue was handled
      const DWORD spent = GetTickCount() - start;
      // Due times are 25, 50, 75 and 100 ms, and only the remainder is slept: 30 ms spent at the
      // first check means no sleep. Unsigned subtraction also copes with the tick counter
      // wrapping.
      const DWORD due = 25u * DWORD(i + 1);
      if (spent < due) Sleep(due - spent);
    }
    if (!*alive || !WindowsAlive() || !model_->AutoScrolling()) break;
  }
  if (*alive) model_->SetAutoScrolling(false);
}

LRESULT THTMLViewer::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_SIZE:
      // The low and high words are the client width and height; erasing lets the face and border
      // repaint.
      if (model_) model_->SetControlSize(LOWORD(lp), HIWORD(lp));
      InvalidateRect(Handle(), nullptr, TRUE);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(Handle(), &ps);
      RECT rc;
      GetClientRect(Handle(), &rc);
      FillRect(dc, &ps.rcPaint, GetSysColorBrush(COLOR_BTNFACE));
      if (model_) PaintBorder(dc);
      EndPaint(Handle(), &ps);
      return 0;
    }
    case WM_GETDLGCODE:
      // The viewer asks for the arrow keys, so a dialog does not use them to move focus.
      return DLGC_WANTARROWS;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      InvalidateRect(Handle(), nullptr, FALSE);
      break;
    case WM_KEYDOWN:
      if (model_ && model_->KeyDown(static_cast<int>(wp))) return 0;
      break;
    case WM_MOUSEWHEEL: {
      // 3 is the starting value; the user's wheel-lines setting replaces it.
      UINT lines = 3;
      SystemParametersInfoA(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
      if (model_) model_->MouseWheel(GET_WHEEL_DELTA_WPARAM(wp), static_cast<int>(lines));
      return 0;
    }
    case WM_VSCROLL:
      // A scroll bar control's handle arrives in lp, so only this viewer's bar is handled. Only
      // thumb codes read the track position; other codes pass 0.
      if (model_ && reinterpret_cast<HWND>(lp) == vbar_->Handle()) {
        const int code = LOWORD(wp);
        model_->VScroll(code, code == SB_THUMBTRACK || code == SB_THUMBPOSITION ? vbar_->TrackPosition() : 0);
        return 0;
      }
      break;
    case WM_HSCROLL:
      if (model_ && reinterpret_cast<HWND>(lp) == hbar_->Handle()) {
        const int code = LOWORD(wp);
        model_->HScroll(code, code == SB_THUMBTRACK || code == SB_THUMBPOSITION ? hbar_->TrackPosition() : 0);
        return 0;
      }
      break;
    case WM_TIMER:
      if (wp == HoverTimerId && model_) {
        POINT p;
        GetCursorPos(&p);
        // The model is told whether the pointer is still over the panel.
        model_->HoverCheck(WindowFromPoint(p) == panel_->Handle());
        return 0;
      }
      break;
    case WM_HTMLVIEWER_SUBMIT:
      if (model_) model_->DeliverFormSubmit();
      return 0;
    case WM_HTMLVIEWER_AUTOSCROLL:
      if (model_) RunAutoScroll();
      return 0;
    default:
      break;
  }
  return TWinControl::WndProc(msg, wp, lp);
}

}  // namespace sievra
