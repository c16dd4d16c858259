// Pop-up menus of the class layer: items with a caption, enabled, checked
// and default flags, sub-items and an OnClick event. The menu is built
// afresh each time it pops up, so items may change in between. Win32.
#pragma once
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sievra {

class TMenuItem {
public:
  explicit TMenuItem(std::string Caption = "-") : Caption(std::move(Caption)) {}
  std::string Caption;  // "-" is a separator
  bool Enabled = true;
  bool Checked = false;
  bool Default = false;
  int Tag = 0;
  std::function<void(TMenuItem& Sender)> OnClick;

  TMenuItem& Add(std::string Caption);
  void Clear() { items_.clear(); }
  int Count() const { return static_cast<int>(items_.size()); }
  TMenuItem& operator[](int Index) { return *items_.at(static_cast<size_t>(Index)); }
  int IndexOf(const TMenuItem* Item) const;

private:
  std::vector<std::unique_ptr<TMenuItem>> items_;
  friend class TPopupMenu;
};

class TPopupMenu {
public:
  TMenuItem Items;
  // Fired before the menu opens (to set the items' states).
  std::function<void()> OnPopup;
  // Opens the menu at the screen point for Owner and runs the chosen item's
  // OnClick (inside the exception boundary); returns that item, nullptr
  // when none was chosen.
  TMenuItem* Popup(HWND Owner, int X, int Y);
  // Picks the item whose caption has the mnemonic Key ("&C" -> 'C') among
  // the enabled top-level items, as a keyboard user would; nullptr when none.
  TMenuItem* FindMnemonic(char Key);

private:
  HMENU Build(TMenuItem& Parent, std::vector<TMenuItem*>& ById);
};

}  // namespace sievra
