// A check box with a third, grayed state (some but not all of what it
// stands for is on). The program sets any of the three states; a click of
// the user goes only between checked and unchecked (a grayed box becomes
// checked) and is the only change reported. Win32.
#pragma once
#include "winlib/Controls.h"

namespace sievra {

enum class TCheckState { Unchecked, Checked, Grayed };

class TTriStateBox : public TWinControl {
public:
  TTriStateBox(TWinControl& parent, const TControlArgs& args = {});
  TCheckState State() const;
  void SetState(TCheckState state);  // without OnClick
  bool Checked() const { return State() == TCheckState::Checked; }
  // The user clicked it (or BM_CLICK or the space bar did); the new state
  // is set.
  TNotifyEvent OnClick;

protected:
  bool CommandNotify(WORD code) override;
};

}  // namespace sievra
