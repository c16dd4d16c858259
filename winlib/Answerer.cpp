/*
 * Keeps one process-wide answerer in a function-local static; AnswerModal calls it through
 * Guarded, so an answerer that throws gives nullopt instead of propagating.
 */
#include "winlib/Answerer.h"

#include "winlib/Boundary.h"

namespace sievra {

namespace {
TModalAnswerer& Slot() {
  static TModalAnswerer answerer;
  return answerer;
}
}  // namespace

void SetModalAnswerer(TModalAnswerer Answerer) { Slot() = std::move(Answerer); }
bool HasModalAnswerer() { return static_cast<bool>(Slot()); }

std::optional<int> AnswerModal(const TModalQuestion& Question) {
  if (!Slot()) return std::nullopt;
  return Guarded([&] { return Slot()(Question); }, std::optional<int>{});
}

}  // namespace sievra
