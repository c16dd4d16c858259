// A control host for native tests: it keeps each control's state as a real
// window would (text, check state, items, selection, parent, visibility,
// bounds), records every call as a line of text, and lets a test act as
// the user (click, focus, key) through the events the owner registered.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "html/ControlHost.h"

namespace sievra::testing {

class TRecordingControlHost : public IControlHost {
public:
  struct TControl {
    std::string Kind;
    uint32_t Style = 0;
    TRect Bounds;
    std::u16string Text;
    bool Visible = false, Checked = false;
    int32_t TextLimit = 0;
    std::vector<std::u16string> Items;
    std::vector<bool> Selected;
    int32_t ItemIndex = -1;
    TControlId Parent = 0;
    IControlEvents* Events = nullptr;
    TFontSpec Font;
    // Lines a multi-line edit shows (none: the text split at CR LF).
    std::vector<std::u16string> Lines;
  };
  std::map<TControlId, TControl> Controls;
  std::vector<std::string> Calls;
  TControlId Focused = 0;
  // Refuses to make controls after this many (0: never refuses).
  int CreateLimit = 0;
  int Created = 0;

  const TControl* Find(TControlId id) const;
  TControl* Find(TControlId id);
  size_t Live() const { return Controls.size(); }

  // ---- the user ----
  void Click(TControlId id);
  // Focus moves to the control (the one holding it hears of the loss first).
  void Focus(TControlId id);
  // A key in the control: true when its owner took it.
  bool Key(TControlId id, int key);
  void Type(TControlId id, const std::u16string& text);

  TControlId CreateControl(const std::string& kind, uint32_t style, const TRect& bounds,
                           const std::u16string& text) override;
  void DestroyControl(TControlId id) override;
  void MoveControl(TControlId id, const TRect& bounds) override;
  void ShowControl(TControlId id, bool visible) override;
  std::u16string ControlText(TControlId id) override;
  void SetControlText(TControlId id, const std::u16string& text) override;
  void FocusControl(TControlId id) override { Focus(id); }
  void SetControlEvents(TControlId id, IControlEvents* events) override;
  void SetControlFont(TControlId id, const TFontSpec& font) override;
  bool ControlChecked(TControlId id) override;
  void SetControlChecked(TControlId id, bool on) override;
  void SetControlTextLimit(TControlId id, int32_t limit) override;
  std::vector<std::u16string> ControlLines(TControlId id) override;
  void AddControlItem(TControlId id, const std::u16string& text) override;
  void ClearControlItems(TControlId id) override;
  int32_t ControlItemIndex(TControlId id) override;
  void SetControlItemIndex(TControlId id, int32_t index) override;
  bool ControlItemSelected(TControlId id, int32_t index) override;
  void SetControlItemSelected(TControlId id, int32_t index, bool on) override;
  void SetControlParent(TControlId id, TControlId parent) override;

private:
  TControlId next_ = 1;
};

}  // namespace sievra::testing
