#include "rtl/Messages.h"

#include <vector>

namespace sievra {

namespace {
const char* const kBuiltIn[] = {
#define MSG(id, text) text,
#include "rtl/Messages.inc"
#undef MSG
};

std::vector<std::string>& Table() {
  static std::vector<std::string> t(std::begin(kBuiltIn), std::end(kBuiltIn));
  return t;
}
}  // namespace

const std::string& LoadStr(TMsgId id) {
  static const std::string empty;
  auto& t = Table();
  return (id >= 0 && static_cast<size_t>(id) < t.size()) ? t[id] : empty;
}

// Each text is replaced where it lies, so a reference LoadStr gave out
// before reads the new text afterwards.
void ReplaceMessageTable(const std::vector<std::string>& texts) {
  auto& t = Table();
  for (size_t i = 0; i < t.size(); ++i) t[i] = i < texts.size() ? texts[i] : kBuiltIn[i];
}

}  // namespace sievra
