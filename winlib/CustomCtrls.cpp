/*
 * Implements controls that paint themselves on TCustomControl. That class creates a child window
 * of the layer's own class and handles WM_PAINT in three steps: it fills an off-screen bitmap with
 * BackgroundColor, calls the virtual Paint on it and copies the result to the screen. Each
 * subclass keeps small state flags (hot, pressed, down), sets them in its WndProc and calls
 * Invalidate so the next Paint shows them; clicks reach callers through OnClick callbacks.
 * TButtonBar holds two TBarButton arrows and an inner TPanel, and positions them with layout and
 * scroll values from ButtonBarLayout and ButtonBarScroll. TSpeedPopUp keeps ticked items in a
 * bitmask and rebuilds its pop-up menu from it each time the menu is asked for.
 */
#include "winlib/CustomCtrls.h"

#include <commctrl.h>

#include <algorithm>

#include "winlib/Boundary.h"

namespace sievra {

// ---- custom control ----

TCustomControl::TCustomControl(TWinControl& Parent, const TControlArgs& Args, DWORD ExStyle) {
  // A null class name selects the layer's own class. WS_CLIPCHILDREN keeps this window's painting
  // off its children, such as the button bar's arrows and panel.
  CreateHandle(nullptr, &Parent, Args, WS_CLIPCHILDREN, ExStyle);
}

void TCustomControl::Invalidate() {
  if (Handle()) InvalidateRect(Handle(), nullptr, FALSE);
}

LRESULT TCustomControl::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_ERASEBKGND:
      // The system does no erasing of its own, because WM_PAINT fills the whole client area
      // itself.
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(Handle(), &ps);
      RECT r;
      GetClientRect(Handle(), &r);
      // Off-screen, then copied: no flicker.
      HDC mem = CreateCompatibleDC(dc);
      // Both sizes are kept at least 1, so a client area of zero size still gets a bitmap.
      HBITMAP bmp = CreateCompatibleBitmap(dc, std::max<LONG>(1, r.right), std::max<LONG>(1, r.bottom));
      HGDIOBJ old = SelectObject(mem, bmp);
      HBRUSH back = CreateSolidBrush(BackgroundColor());
      FillRect(mem, &r, back);
      DeleteObject(back);
      SelectObject(mem, GetStockObject(DEFAULT_GUI_FONT));
      try {
        // An exception from Paint is caught here, so the bitmap and DCs are still released and
        // EndPaint still runs.
        Paint(mem, r);
      } catch (...) {
        HandleCurrentException();
      }
      BitBlt(dc, 0, 0, r.right, r.bottom, mem, 0, 0, SRCCOPY);
      SelectObject(mem, old);
      DeleteObject(bmp);
      DeleteDC(mem);
      EndPaint(Handle(), &ps);
      return 0;
    }
    // Paints straight into the DC passed in wp, with no bitmap; an exception here reaches
    // Dispatch's catch instead.
    case WM_PRINTCLIENT: {
      RECT r;
      GetClientRect(Handle(), &r);
      HDC dc = reinterpret_cast<HDC>(wp);
      HBRUSH back = CreateSolidBrush(BackgroundColor());
      FillRect(dc, &r, back);
      DeleteObject(back);
      SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
      Paint(dc, r);
      return 0;
    }
    case WM_SETTEXT: {
      // Paint draws Text(), so a caption change needs a repaint.
      LRESULT res = TWinControl::WndProc(msg, wp, lp);
      Invalidate();
      return res;
    }
    default:
      return TWinControl::WndProc(msg, wp, lp);
  }
}

// ---- hot button ----

THotButton::THotButton(TWinControl& Parent, const THotButtonArgs& Args)
    : TCustomControl(Parent, Args), TextColor(Args.TextColor), SingleGlyph(Args.SingleGlyph) {}

THotButton::~THotButton() {
  if (glyph_) DeleteObject(glyph_);
}

COLORREF THotButton::BackgroundColor() const {
  // A button on a TCustomControl, such as the button bar's panel, takes that control's colour; on
  // any other parent it uses the button face.
  if (auto* p = dynamic_cast<const TCustomControl*>(Parent())) return p->BackgroundColor();
  return TCustomControl::BackgroundColor();
}

void THotButton::SetGlyph(HBITMAP Bitmap) {
  if (glyph_) DeleteObject(glyph_);
  // The bitmap is copied, so the caller keeps its own. The copy is freed by the next SetGlyph or
  // by the destructor.
  glyph_ = Bitmap ? static_cast<HBITMAP>(CopyImage(Bitmap, IMAGE_BITMAP, 0, 0, 0)) : nullptr;
  Invalidate();
}

void THotButton::Click() {
  if (OnClick) OnClick();
}

void THotButton::Paint(HDC dc, const RECT& r) {
  const THotButtonLook look = HotButtonLook(Enabled(), hot_, pressed_);
  RECT edge = r;
  if (look.Edge == TEdgeKind::Raised) DrawEdge(dc, &edge, BDR_RAISEDINNER, BF_RECT);
  else if (look.Edge == TEdgeKind::Sunken) DrawEdge(dc, &edge, BDR_SUNKENOUTER, BF_RECT);
  const int shift = look.Shift;
  SIZE text{};
  const std::string caption = Text();
  // "Wg" measures a line with both ascender and descender; the caption strip at the bottom is that
  // height plus 4.
  GetTextExtentPoint32A(dc, "Wg", 2, &text);
  const int strip = text.cy + 4;
  if (glyph_) {
    BITMAP bm{};
    GetObject(glyph_, sizeof bm, &bm);
    const TGlyphPart part = HotButtonGlyphPart(bm.bmWidth, look.Image, SingleGlyph);
    HDC src = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(src, glyph_);
    // The glyph's bottom-left pixel gives the transparent colour.
    const COLORREF transparent = GetPixel(src, 0, bm.bmHeight - 1);
    // Centred across the width: for a 60-pixel button and a 32-pixel image, (60 - 32) / 2 + 1 =
    // 15, plus the pressed shift.
    const int x = (r.right - part.Width) / 2 + 1 + shift, y = 4 + shift;
    TransparentBlt(dc, x, y, part.Width, bm.bmHeight, src, part.Left, 0, part.Width, bm.bmHeight, transparent);
    SelectObject(src, old);
    DeleteDC(src);
  }
  RECT tr{r.left + shift, r.bottom - strip + shift, r.right + shift, r.bottom + shift};
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, Enabled() ? TextColor : GetSysColor(COLOR_GRAYTEXT));
  DrawTextA(dc, caption.c_str(), -1, &tr, DT_CENTER | DT_SINGLELINE | DT_VCENTER);
}

LRESULT THotButton::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_MOUSEMOVE:
      // Leave tracking is asked for once on each entry; WM_MOUSELEAVE clears hot_, so the next
      // move asks again.
      if (!hot_) {
        hot_ = true;
        TRACKMOUSEEVENT t{sizeof t, TME_LEAVE, Handle(), 0};
        TrackMouseEvent(&t);
        Invalidate();
      }
      return 0;
    case WM_MOUSELEAVE:
      hot_ = false;
      Invalidate();
      return 0;
    case WM_LBUTTONDOWN:
      if (Enabled()) {
        pressed_ = true;
        // Capture makes the button-up arrive even when the mouse is released outside; Click runs
        // only if the release point is inside the client area.
        SetCapture(Handle());
        Invalidate();
      }
      return 0;
    case WM_LBUTTONUP:
      if (pressed_) {
        pressed_ = false;
        ReleaseCapture();
        Invalidate();
        // The coordinates are signed, because under capture a point left of or above the window is
        // negative.
        POINT p{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
        RECT r;
        GetClientRect(Handle(), &r);
        if (PtInRect(&r, p)) Click();
      }
      return 0;
    case BM_CLICK:
      // BM_CLICK clicks at once, with no pressed look.
      if (Enabled()) Click();
      return 0;
    case WM_ENABLE:
      Invalidate();
      break;
    default:
      break;
  }
  return TCustomControl::WndProc(msg, wp, lp);
}

// ---- gradient ----

TGradient::TGradient(TWinControl& Parent, const TGradientArgs& Args)
    : TCustomControl(Parent, Args), FromColor(Args.FromColor), ToColor(Args.ToColor), Direction(Args.Direction) {}

void TGradient::PaintGradient(HDC dc, const RECT& r) {
  // Bits per pixel times planes below 9 means 256 colours or fewer; then the area is filled with
  // plain button face and no bands are drawn.
  if (GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES) < 9) {
    FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    return;
  }
  const bool vertical = GradientIsVertical(Direction);
  for (const TGradientBand& b : GradientBands(r.right, r.bottom, FromColor, ToColor, Direction)) {
    // Each band covers From to To along the gradient's axis and the full extent across it.
    RECT band = vertical ? RECT{0, b.From, r.right, b.To} : RECT{b.From, 0, b.To, r.bottom};
    HBRUSH brush = CreateSolidBrush(b.Color);
    FillRect(dc, &band, brush);
    DeleteObject(brush);
  }
}

void TGradient::Paint(HDC dc, const RECT& r) { PaintGradient(dc, r); }

TGradientCaption::TGradientCaption(TWinControl& Parent, const TGradientCaptionArgs& Args)
    : TGradient(Parent, Args) {
  LOGFONTA lf{};
  GetObjectA(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
  lf.lfWeight = FW_BOLD;
  // A bold version of the default GUI font, owned by this control and freed in its destructor.
  bold_ = CreateFontIndirectA(&lf);
}

TGradientCaption::~TGradientCaption() {
  if (bold_) DeleteObject(bold_);
}

void TGradientCaption::Paint(HDC dc, const RECT& r) {
  PaintGradient(dc, r);
  // On a low-colour display the gradient became button face, so the caption uses window text
  // instead of caption text.
  const bool lowColour = GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES) < 9;
  HGDIOBJ old = SelectObject(dc, bold_);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(lowColour ? COLOR_WINDOWTEXT : COLOR_CAPTIONTEXT));
  const std::string t = Text();
  TextOutA(dc, 4, 2, t.c_str(), static_cast<int>(t.size()));
  SelectObject(dc, old);
  // A 2-pixel line across the bottom in the start colour.
  RECT line{0, r.bottom - 2, r.right, r.bottom};
  HBRUSH brush = CreateSolidBrush(FromColor);
  FillRect(dc, &line, brush);
  DeleteObject(brush);
}

// ---- button bar ----

COLORREF DefaultPanelColor() {
  const COLORREF t = GetSysColor(COLOR_CAPTIONTEXT);
  // Weighted luminance, 0 to 255: white caption text gives 255, so the panel is dark shadow; black
  // text gives 0, so the panel is 3-D light.
  const int luminance = (299 * GetRValue(t) + 587 * GetGValue(t) + 114 * GetBValue(t)) / 1000;
  return GetSysColor(luminance >= 128 ? COLOR_3DDKSHADOW : COLOR_3DLIGHT);
}

class TButtonBar::TPanel : public TCustomControl {
public:
  TPanel(TWinControl& Parent, const TControlArgs& Args, COLORREF Colour)
      : TCustomControl(Parent, Args), colour_(Colour) {}
  COLORREF BackgroundColor() const override { return colour_; }

protected:
  void Paint(HDC dc, const RECT& r) override {
    HBRUSH b = CreateSolidBrush(colour_);
    FillRect(dc, &r, b);
    DeleteObject(b);
  }

private:
  COLORREF colour_;
};

TBarButton::TBarButton(TWinControl& Parent, const TControlArgs& Args, bool IsUp)
    : TCustomControl(Parent, Args), Up(IsUp) {}

void TBarButton::Paint(HDC dc, const RECT& r) {
  RECT e = r;
  DrawEdge(dc, &e, down_ ? BDR_SUNKENOUTER : BDR_RAISEDINNER, BF_RECT);
  const int cx = r.right / 2, cy = r.bottom / 2;
  HBRUSH brush = CreateSolidBrush(GetSysColor(Enabled() ? COLOR_BTNTEXT : COLOR_BTNSHADOW));
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
  POINT tri[3];
  // An 8-pixel-wide triangle around the centre: the up arrow's tip is 3 pixels above the centre
  // and its base 2 below; the down arrow is the mirror image.
  if (Up) tri[0] = {cx, cy - 3}, tri[1] = {cx - 4, cy + 2}, tri[2] = {cx + 4, cy + 2};
  else tri[0] = {cx, cy + 3}, tri[1] = {cx - 4, cy - 2}, tri[2] = {cx + 4, cy - 2};
  Polygon(dc, tri, 3);
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(brush);
}

LRESULT TBarButton::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_LBUTTONDOWN:
      if (!Enabled()) return 0;
      // The click fires on button-down: the sunken look is painted at once with UpdateWindow,
      // OnClick runs, and the button is drawn raised again.
      down_ = true;
      Invalidate();
      UpdateWindow(Handle());
      if (OnClick) OnClick();
      down_ = false;
      Invalidate();
      return 0;
    case BM_CLICK:
      if (Enabled() && OnClick) OnClick();
      return 0;
    case WM_ENABLE:
      Invalidate();
      break;
    default:
      break;
  }
  return TCustomControl::WndProc(msg, wp, lp);
}

TButtonBar::TButtonBar(TWinControl& Parent, const TButtonBarArgs& Args)
    : TCustomControl(Parent, Args, WS_EX_STATICEDGE),
      panelColor_(Args.PanelColor),
      panelMin_(Args.PanelMin),
      step_(AcceptButtonBarStep(10, Args.Step)) {
  TControlArgs a;
  a.TabStop = false;
  a.Height = 11;
  up_ = new TBarButton(*this, a, true);
  down_ = new TBarButton(*this, a, false);
  // The panel is created after the arrows; SetPosition then raises the arrows above it in z-order.
  panel_ = new TPanel(*this, a, panelColor_);
  up_->OnClick = [this] { Scroll(true); };
  down_->OnClick = [this] { Scroll(false); };
  // layout_ starts zeroed, so the first layout uses position 0.
  Realign();
}

TWinControl& TButtonBar::Panel() { return *panel_; }

void TButtonBar::Realign() {
  int total = 0;
  // The extent is the lowest bottom edge among the panel's children, in the panel's coordinates.
  for (TWinControl* c : panel_->Controls()) total = std::max(total, c->Top() + c->Height());
  panelMin_ = std::max(panelMin_, total);
  SetPosition(layout_.Position);
}

void TButtonBar::SetPosition(int Value) {
  const int w = ClientWidth(), h = ClientHeight();
  const int arrow = 11;
  // The panel window's height is the client height minus both 11-pixel arrows: 200 gives 178.
  layout_ = ButtonBarLayout(w + 4 - 4, h - 2 * arrow, panelMin_, Value);
  up_->SetBounds(0, 0, w, arrow);
  down_->SetBounds(0, h - arrow, w, arrow);
  // The panel shows through a window between the arrows.
  panel_->SetBounds(2, arrow - layout_.Position, layout_.InnerWidth, layout_.InnerHeight);
  // Both arrows go to the top of the z-order so the sliding panel stays underneath them.
  SetWindowPos(up_->Handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  SetWindowPos(down_->Handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  up_->SetEnabled(layout_.BackEnabled);
  down_->SetEnabled(layout_.OnEnabled);
}

void TButtonBar::Scroll(bool Back) {
  // Each position ButtonBarScroll yields is laid out and painted at once, so the scroll is
  // animated.
  for (int p : ButtonBarScroll(layout_.Position, layout_.Range, step_, Back)) {
    SetPosition(p);
    UpdateWindow(panel_->Handle());
  }
}

void TButtonBar::Paint(HDC dc, const RECT& r) {
  HBRUSH b = CreateSolidBrush(panelColor_);
  FillRect(dc, &r, b);
  DeleteObject(b);
}

LRESULT TButtonBar::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
  // Every resize lays the bar out again at its current position.
  if (msg == WM_SIZE && panel_) SetPosition(layout_.Position);
  return TCustomControl::WndProc(msg, wp, lp);
}

// ---- pop-up check button ----

std::vector<std::string> ComplainTargetCaptions() {
  // The & marks each item's access key.
  return {"&Sender", "&Reply address", "'&abuse' account", "'&postmaster' account", "'&webmaster' account"};
}

TSpeedPopUp::TSpeedPopUp(TWinControl& Parent, const TSpeedPopUpArgs& Args) : TCustomControl(Parent, Args) {
  SetItems(ComplainTargetCaptions());
}

void TSpeedPopUp::SetItems(const std::vector<std::string>& Captions) { captions_ = Captions; }

TPopupMenu& TSpeedPopUp::Menu() {
  menu_.Items.Clear();
  for (size_t i = 0; i < captions_.size(); ++i) {
    // The hidden mask covers only the first 32 items; any later item is always shown.
    if (i < 32 && (hidden_ >> i) & 1) continue;
    TMenuItem& m = menu_.Items.Add(captions_[i]);
    m.Checked = TickSetHas(ticks_, static_cast<int>(i));
    m.Tag = static_cast<int>(i);
    // Tag carries the item's index to the shared handler.
    m.OnClick = [this](TMenuItem& s) { ClickItem(s.Tag); };
  }
  return menu_;
}

void TSpeedPopUp::ClickItem(int Item) {
  // Indexes outside the caption list are ignored.
  if (Item < 0 || Item >= static_cast<int>(captions_.size())) return;
  ticks_ = TickSetFlip(ticks_, Item);
  // The callback receives the item's new tick state, read after the flip.
  if (OnMenyklikk) OnMenyklikk(*this, Item, TickSetHas(ticks_, Item));
}

void TSpeedPopUp::Paint(HDC dc, const RECT& r) {
  RECT e = r;
  DrawEdge(dc, &e, down_ ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(Enabled() ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
  RECT t = r;
  if (down_) OffsetRect(&t, 1, 1);
  const std::string caption = Text();
  DrawTextA(dc, caption.c_str(), -1, &t, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

LRESULT TSpeedPopUp::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
  // BM_CLICK opens the menu just as a press does; a disabled button passes both messages on to the
  // default handling.
  if ((msg == WM_LBUTTONDOWN || msg == BM_CLICK) && Enabled()) {
    down_ = true;
    Invalidate();
    UpdateWindow(Handle());
    RECT r;
    GetWindowRect(Handle(), &r);
    // The menu opens at the button's bottom-left corner, in screen coordinates.
    Menu().Popup(Handle(), r.left, r.bottom);
    // Released unless the mouse button is still held.
    if (!(GetAsyncKeyState(VK_LBUTTON) & 0x8000)) down_ = false;
    Invalidate();
    return 0;
  }
  // A button-up that arrives later releases the look that was kept while the button was still
  // held.
  if (msg == WM_LBUTTONUP && down_) {
    down_ = false;
    Invalidate();
    return 0;
  }
  return TCustomControl::WndProc(msg, wp, lp);
}

// ---- grip ----

namespace {
TControlArgs GripArgs(TWinControl& parent) {
  TControlArgs a;
  a.Width = GetSystemMetrics(SM_CXVSCROLL);
  a.Height = GetSystemMetrics(SM_CYHSCROLL);
  // The grip takes the scroll-bar corner size and the parent's bottom-right corner as they are at
  // creation.
  a.Left = parent.ClientWidth() - a.Width;
  a.Top = parent.ClientHeight() - a.Height;
  a.TabStop = false;
  return a;
}
}  // namespace

TGrip::TGrip(TWinControl& Parent) : TCustomControl(Parent, GripArgs(Parent)) {}

void TGrip::Paint(HDC dc, const RECT& r) {
  RECT g = r;
  DrawFrameControl(dc, &g, DFC_SCROLL, DFCS_SCROLLSIZEGRIP);
}

LRESULT TGrip::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
  // Dragging the grip drags the form's bottom-right corner.
  if (msg == WM_LBUTTONDOWN) {
    // Capture is released, then WM_NCLBUTTONDOWN with HTBOTTOMRIGHT goes to the top-level window,
    // so the system sizes it just as if its frame corner had been grabbed.
    ReleaseCapture();
    SendMessageA(GetAncestor(Handle(), GA_ROOT), WM_NCLBUTTONDOWN, HTBOTTOMRIGHT, 0);
    return 0;
  }
  if (msg == WM_SETCURSOR) {
    SetCursor(LoadCursor(nullptr, IDC_SIZENWSE));
    return TRUE;
  }
  return TCustomControl::WndProc(msg, wp, lp);
}

// ---- narrow track bar ----

namespace {
TTrackBarArgs NarrowArgs(const TControlArgs& Args) {
  TTrackBarArgs a;
  // Only the base part of the arguments is copied; the track-bar fields keep their defaults.
  static_cast<TControlArgs&>(a) = Args;
  return a;
}
}  // namespace

TNarrowTrackBar::TNarrowTrackBar(TWinControl& Parent, const TControlArgs& Args)
    : TTrackBar(Parent, NarrowArgs(Args)) {}

}  // namespace sievra
