/*
 * Draws a computer, a server and an envelope that moves along a dotted path between them, with the
 * envelope's place taken from frame_. Each timer tick advances frame_ through SetFrame, which
 * wraps it into 0..FrameCount-1 and invalidates so that Paint redraws. Play and Stop only start
 * and stop the timer. WndProc answers text queries from the timer's state.
 */
#include "winlib/Animate.h"

#include <cstring>

namespace sievra {

TAnimate::TAnimate(TWinControl& Parent, const TAnimateArgs& Args) : TCustomControl(Parent, Args), timer_(Args.Interval) {
  // After the last frame (7) the tick wraps to 0, so the envelope jumps back to the computer and
  // starts again.
  timer_.OnTimer = [this] { SetFrame((frame_ + 1) % FrameCount); };
}

void TAnimate::Play() { timer_.Start(); }

void TAnimate::Stop() { timer_.Stop(); }

void TAnimate::SetFrame(int Frame) {
  // The double modulo keeps any input in range, negatives included: -1 gives ((-1 % 8) + 8) % 8 =
  // 7, and 10 gives 2.
  frame_ = ((Frame % FrameCount) + FrameCount) % FrameCount;
  Invalidate();
}

namespace {

// The previous brush and pen are put back before the brush is deleted, because a GDI object still
// selected into a DC must not be deleted.
void Box(HDC dc, int l, int t, int r, int b, COLORREF fill) {
  HBRUSH brush = CreateSolidBrush(fill);
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
  Rectangle(dc, l, t, r, b);
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(brush);
}

void Line(HDC dc, int x1, int y1, int x2, int y2) {
  MoveToEx(dc, x1, y1, nullptr);
  LineTo(dc, x2, y2);
}

// A desktop computer: monitor with its screen and a stand.
void Computer(HDC dc, int x, int y) {
  Box(dc, x, y, x + 40, y + 30, RGB(192, 192, 192));
  Box(dc, x + 4, y + 4, x + 36, y + 24, RGB(0, 96, 128));
  Box(dc, x + 14, y + 30, x + 26, y + 34, RGB(160, 160, 160));
  Box(dc, x + 6, y + 34, x + 34, y + 40, RGB(192, 192, 192));
}

// A server tower with drive slots and a light.
void Server(HDC dc, int x, int y) {
  Box(dc, x, y, x + 30, y + 44, RGB(192, 192, 192));
  for (int i = 0; i < 3; ++i) Box(dc, x + 5, y + 6 + i * 8, x + 25, y + 11 + i * 8, RGB(128, 128, 128));
  Box(dc, x + 20, y + 36, x + 25, y + 40, RGB(0, 192, 0));
}

void Envelope(HDC dc, int x, int y) {
  Box(dc, x, y, x + 22, y + 14, RGB(255, 255, 224));
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
  Line(dc, x, y, x + 11, y + 8);
  Line(dc, x + 11, y + 8, x + 21, y);
  SelectObject(dc, oldPen);
}

}  // namespace

void TAnimate::Paint(HDC dc, const RECT& r) {
  FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
  // Centres the tallest figure, the 44-pixel server: a 60-pixel-high client gives top = 8.
  const int top = (r.bottom - 44) / 2;
  const int left = 8;
  // Keeps the 30-pixel server 8 pixels from the right edge: the default width 272 gives right =
  // 234.
  const int right = r.right - 8 - 30;
  Computer(dc, left, top);
  Server(dc, right, top);
  // The way between them, dotted, and the envelope on it.
  const int from = left + 46;
  // from and to bound the envelope's left edge. With width 272, from = 54 (past the 40-pixel
  // computer) and to = 234 - 28 = 206, which leaves the 22-pixel envelope a 6-pixel gap before the
  // server.
  const int to = right - 28;
  const int y = top + 16;
  // The dots run every 6 pixels up to the envelope's right edge at its last position (to + 22), at
  // y + 7, the middle row of the 14-pixel envelope.
  for (int x = from; x < to + 22; x += 6) SetPixel(dc, x, y + 7, RGB(64, 64, 64));
  // Linear steps with integer division: frame 0 sits at from and frame 7 at to. With from 54 and
  // to 206, frame 3 gives 54 + 152 * 3 / 7 = 54 + 65 = 119.
  const int x = from + (to - from) * frame_ / (FrameCount - 1);
  Envelope(dc, x, y);
}

LRESULT TAnimate::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_GETTEXT || msg == WM_GETTEXTLENGTH) {
    const char* text = Active() ? "playing" : "stopped";
    const size_t n = std::strlen(text);
    if (msg == WM_GETTEXTLENGTH) return static_cast<LRESULT>(n);
    // wp is the buffer size in characters, terminator included; 0 leaves no room even for the
    // terminator, so nothing is written.
    if (wp == 0) return 0;
    // At most wp - 1 characters are copied to leave room for the terminator: wp = 4 copies "pla".
    // The count returned excludes the terminator.
    const size_t copy = n < wp - 1 ? n : wp - 1;
    std::memcpy(reinterpret_cast<char*>(lp), text, copy);
    reinterpret_cast<char*>(lp)[copy] = 0;
    return static_cast<LRESULT>(copy);
  }
  return TCustomControl::WndProc(msg, wp, lp);
}

}  // namespace sievra
