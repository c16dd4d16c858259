#include "winlib/Splitter.h"

#include <windowsx.h>

#include <algorithm>

namespace sievra {

TSplitter::TSplitter(TWinControl& Parent, const TSplitterArgs& Args)
    : TCustomControl(Parent, Args), MinSize(Args.MinSize), horizontal_(Args.Horizontal) {}

TSplitter::~TSplitter() = default;

void TSplitter::Paint(HDC, const RECT&) {}  // the face colour alone

int TSplitter::ScreenPos(LPARAM lp) const {
  // The bar moves while it is dragged: its own coordinates are turned into
  // the screen's, which stay put.
  POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
  ClientToScreen(Handle(), &p);
  return horizontal_ ? p.y : p.x;
}

void TSplitter::Move(LPARAM lp) {
  const int size = std::max(MinSize, startSize_ + ScreenPos(lp) - startPos_);
  if (OnMoved) OnMoved(size);
}

LRESULT TSplitter::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_SETCURSOR:
      if (LOWORD(lp) == HTCLIENT) {
        SetCursor(LoadCursor(nullptr, horizontal_ ? IDC_SIZENS : IDC_SIZEWE));
        return TRUE;
      }
      break;
    case WM_LBUTTONDOWN:
      if (!OnBeginDrag) return 0;
      startSize_ = OnBeginDrag();
      startPos_ = ScreenPos(lp);
      SetCapture(Handle());
      dragging_ = true;
      return 0;
    case WM_MOUSEMOVE:
      if (dragging_) Move(lp);
      return 0;
    case WM_LBUTTONUP:
      if (dragging_) {
        dragging_ = false;
        if (GetCapture() == Handle()) ReleaseCapture();
        Move(lp);
      }
      return 0;
    case WM_CAPTURECHANGED:
      // Another window took the mouse: the size stays as last reported.
      if (reinterpret_cast<HWND>(lp) != Handle()) dragging_ = false;
      break;
    default:
      break;
  }
  return TCustomControl::WndProc(msg, wp, lp);
}

}  // namespace sievra
