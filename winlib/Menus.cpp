/*
 * Turns a tree of TMenuItem into a native pop-up menu each time it opens. Leaf items get command
 * IDs 1..n through the ById list, and TrackPopupMenu returns the chosen ID. Popup maps that ID
 * back to its item and runs the item's OnClick.
 */
#include "winlib/Menus.h"

#include "winlib/Boundary.h"

namespace sievra {

TMenuItem& TMenuItem::Add(std::string Caption) {
  // Items live on the heap, so the returned reference stays valid while more items are added.
  items_.push_back(std::make_unique<TMenuItem>(std::move(Caption)));
  return *items_.back();
}

// Compares pointers among direct children only; anything else gives -1.
int TMenuItem::IndexOf(const TMenuItem* Item) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == Item) return static_cast<int>(i);
  return -1;
}

HMENU TPopupMenu::Build(TMenuItem& Parent, std::vector<TMenuItem*>& ById) {
  HMENU menu = CreatePopupMenu();
  for (auto& item : Parent.items_) {
    // Only a caption of exactly "-" is a separator; its flags and Default are ignored.
    if (item->Caption == "-") {
      AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    UINT flags = MF_STRING | (item->Enabled ? MF_ENABLED : MF_GRAYED) | (item->Checked ? MF_CHECKED : 0);
    if (!item->items_.empty()) {
      // DestroyMenu on the root also destroys these sub-menus.
      HMENU sub = Build(*item, ById);
      AppendMenuA(menu, flags | MF_POPUP, reinterpret_cast<UINT_PTR>(sub), item->Caption.c_str());
    } else {
      ById.push_back(item.get());
      // IDs are index + 1, so 0 is left for nothing chosen.
      AppendMenuA(menu, flags, ById.size(), item->Caption.c_str());
    }
    // The position of the entry just appended.
    if (item->Default) SetMenuDefaultItem(menu, GetMenuItemCount(menu) - 1, TRUE);
  }
  return menu;
}

TMenuItem* TPopupMenu::Popup(HWND Owner, int X, int Y) {
  if (OnPopup) Guarded([&] { OnPopup(); });
  std::vector<TMenuItem*> byId;
  HMENU menu = Build(Items, byId);
  UINT id = static_cast<UINT>(
      TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, X, Y, 0, Owner, nullptr));
  DestroyMenu(menu);
  if (id == 0 || id > byId.size()) return nullptr;
  TMenuItem* item = byId[id - 1];
  if (item->OnClick) Guarded([&] { item->OnClick(*item); });
  return item;
}

TMenuItem* TPopupMenu::FindMnemonic(char Key) {
  // Matching ignores case and uses only the first '&' of each caption; sub-items are not searched,
  // and the first match wins.
  Key = static_cast<char>(toupper(static_cast<unsigned char>(Key)));
  for (auto& item : Items.items_) {
    const std::string& c = item->Caption;
    size_t amp = c.find('&');
    if (item->Enabled && amp != std::string::npos && amp + 1 < c.size() &&
        toupper(static_cast<unsigned char>(c[amp + 1])) == Key)
      return item.get();
  }
  return nullptr;
}

}  // namespace sievra
