/*
 * Maintains the name table: adding under a name replaces its entry and frees any anchor the list
 * made, and removal happens only while the name still leads to the given object.
 */
#include "html/IDNameList.h"

namespace sievra {

void TIDNameList::AddObject(const std::string& name, TIDObject* object) {
  Entry& e = items_[name];
  // A previous list-made anchor is freed, and the entry then holds only a borrowed pointer.
  e.Own.reset();
  e.Object = object;
}

void TIDNameList::AddChPosObject(const std::string& name, int32_t pos) {
  Entry& e = items_[name];
  e.Own = std::make_unique<TChPosObj>(document_, pos);
  e.Object = e.Own.get();
}

TIDObject* TIDNameList::Find(std::string_view name) const {
  auto it = items_.find(name);
  return it == items_.end() ? nullptr : it->second.Object;
}

void TIDNameList::RemoveName(std::string_view name, const TIDObject* object) {
  auto it = items_.find(name);
  if (it != items_.end() && it->second.Object == object) items_.erase(it);
}

}  // namespace sievra
