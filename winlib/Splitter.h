// A bar the user drags to share room between the control before it (above,
// or on the left) and the rest. The bar knows no neighbour: it reports the
// size the control before it should take and the owner lays itself out.
// Win32.
#pragma once
#include <windows.h>

#include <functional>

#include "winlib/CustomCtrls.h"

namespace sievra {

struct TSplitterArgs : TControlArgs {
  TSplitterArgs() {
    Width = 100;
    Height = 4;
    TabStop = false;
  }
  // true: a horizontal bar moved up and down; false: a vertical one.
  bool Horizontal = true;
  int MinSize = 30;
};

class TSplitter : public TCustomControl {
public:
  TSplitter(TWinControl& Parent, const TSplitterArgs& Args = {});
  ~TSplitter() override;

  bool Horizontal() const { return horizontal_; }
  // The smallest size the control before the bar is given.
  int MinSize;
  // At the start of a drag: the size of the control before the bar now.
  std::function<int()> OnBeginDrag;
  // During and at the end of a drag: the size wanted (never below MinSize);
  // the owner clamps it to what the other side leaves and lays out.
  std::function<void(int Size)> OnMoved;
  bool Dragging() const { return dragging_; }

protected:
  void Paint(HDC Dc, const RECT& Client) override;
  LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;

private:
  bool horizontal_;
  bool dragging_ = false;
  int startSize_ = 0;
  int startPos_ = 0;  // screen coordinate along the bar's axis
  int ScreenPos(LPARAM lp) const;
  void Move(LPARAM lp);
};

}  // namespace sievra
