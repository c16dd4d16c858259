#include "winlib/TriStateBox.h"

namespace sievra {

TTriStateBox::TTriStateBox(TWinControl& parent, const TControlArgs& args) {
  // BS_3STATE: the system draws the three states and changes none itself,
  // so a click never lands on the grayed state.
  CreateHandle("BUTTON", &parent, args, BS_3STATE, 0);
}

TCheckState TTriStateBox::State() const {
  switch (SendMessageA(Handle(), BM_GETCHECK, 0, 0)) {
    case BST_CHECKED: return TCheckState::Checked;
    case BST_INDETERMINATE: return TCheckState::Grayed;
    default: return TCheckState::Unchecked;
  }
}

void TTriStateBox::SetState(TCheckState state) {
  const WPARAM s = state == TCheckState::Checked  ? BST_CHECKED
                   : state == TCheckState::Grayed ? BST_INDETERMINATE
                                                  : BST_UNCHECKED;
  SendMessageA(Handle(), BM_SETCHECK, s, 0);
}

bool TTriStateBox::CommandNotify(WORD code) {
  if (code != BN_CLICKED) return false;
  SetState(State() == TCheckState::Checked ? TCheckState::Unchecked : TCheckState::Checked);
  if (OnClick) OnClick();
  return true;
}

}  // namespace sievra
