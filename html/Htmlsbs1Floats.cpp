// The placing of a paragraph's floats during its layout.
#include <vector>

#include "html/Htmlsbs1.h"

namespace sievra {

// placed_ holds one flag per entry of the section's image list, indexed by Images.IndexAt. Both
// placing paths set it, so each float is placed at most once.
TSection::TFloatPlacer::TFloatPlacer(const TSection& section, IndentManagerBasic& indents, int32_t x)
    : s_(section), indents_(indents), x_(x), placed_(size_t(section.Images.Count()), 0) {}

// Walks the run of floating-object characters that begins the line and places each one not yet
// placed against the indents at y. It stops at the first character that is not a floating object.
// It returns false when a float is wider than the room between the edges and Below(y) holds. In
// that case it records cur and the stop position, so that a retry from the same cur starts past
// the floats already placed. In every case start receives the first position after the floats it
// handled.
bool TSection::TFloatPlacer::AtLineStart(int32_t cur, int32_t y, int32_t& start,
                                         std::vector<TFloatingObj*>& floats) {
  const int32_t n = static_cast<int32_t>(s_.buff_.size());
  // Past the floats placed when this line last had to wait, not over them.
  int32_t s = cur == waitFrom_ ? waitTo_ : cur;
  floats.clear();
  bool wait = false;
  while (s < n && s_.buff_[size_t(s)] == ImageChar) {
    const int idx = s_.Images.IndexAt(s);
    TFloatingObj* o = idx >= 0 ? s_.Images[idx] : nullptr;
    if (!o || !o->Floating()) break;
    if (!placed_[size_t(idx)]) {
      const int32_t room = indents_.RightEdgeAt(y) - indents_.LeftEdgeAt(y);
      if (o->FullWidth() > room && Below(y)) {
        wait = true;
        break;
      }
      PlaceFloat(indents_, x_, y, *o);
      placed_[size_t(idx)] = 1;
      floats.push_back(o);
    }
    ++s;
  }
  start = s;
  if (wait) {
    waitFrom_ = cur;
    waitTo_ = s;
  }
  return !wait;
}

void TSection::TFloatPlacer::InLine(int32_t from, int32_t to, int32_t y, std::vector<TFloatingObj*>& floats) {
  if (s_.Images.ImageCountAt(from) >= to - from) return;  // no object among them
  // Floats met inside a line are placed at that line's y and appended to floats.
  for (int32_t p = from; p < to; ++p) {
    if (s_.buff_[size_t(p)] != ImageChar) continue;
    const int idx = s_.Images.IndexAt(p);
    TFloatingObj* o = idx >= 0 ? s_.Images[idx] : nullptr;
    if (!o || !o->Floating() || placed_[size_t(idx)]) continue;
    PlaceFloat(indents_, x_, y, *o);
    placed_[size_t(idx)] = 1;
    floats.push_back(o);
  }
}

}  // namespace sievra
