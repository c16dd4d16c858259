// The animation control of the class layer: a small drawn picture of mail
// travelling between the computer and its server, stepping one frame per
// tick of a form timer while it plays. It answers WM_GETTEXT with
// "playing" or "stopped", so that an outside driver can tell. Win32.
#pragma once
#include <windows.h>

#include "winlib/CustomCtrls.h"
#include "winlib/Timers.h"

namespace sievra {

struct TAnimateArgs : TControlArgs {
  TAnimateArgs() {
    Width = 272;
    Height = 60;
    TabStop = false;
  }
  unsigned Interval = 120;  // ms per frame
};

class TAnimate : public TCustomControl {
public:
  static constexpr int FrameCount = 8;

  TAnimate(TWinControl& Parent, const TAnimateArgs& Args = {});
  // Starts (restarts) and stops stepping; a stopped picture keeps its frame.
  void Play();
  void Stop();
  bool Active() const { return timer_.Enabled(); }
  int Frame() const { return frame_; }
  void SetFrame(int Frame);

protected:
  void Paint(HDC Dc, const RECT& Client) override;
  LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;

private:
  TClockTimer timer_;
  int frame_ = 0;
};

}  // namespace sievra
