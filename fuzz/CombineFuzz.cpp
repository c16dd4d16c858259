// A random sheet (first part) and a random element stack (second part, one
// element per line: tag, class, id, pseudo and a STYLE attribute separated by
// "|") combined the way the document builder does, with re-inherits.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "html/HtmlLimits.h"
#include "html/StylePars.h"
#include "html/StyleUn.h"

using namespace sievra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const size_t cut = text.find('\0');
  TStyleList styles;
  styles.SetScreenFonts({"Arial", "Courier New"});
  styles.Initialize("Arial", "Courier New", 12, 0, 0xFF0000, 0x800080, 0x0000FF, true, 0, 10, 10);
  ParseStyleSheetText(styles, text.substr(0, cut), "");
  if (cut == std::string::npos) return 0;
  std::vector<std::unique_ptr<TProperties>> stack;
  std::vector<std::unique_ptr<TProperties>> attrs;
  auto root = std::make_unique<TProperties>();
  root->Inherit("default", nullptr);
  root->Combine(styles, "default", "", "", "", "", nullptr, 0, {});
  stack.push_back(std::move(root));
  size_t p = cut + 1;
  while (p < text.size() && stack.size() < static_cast<size_t>(MaxNestingDepth)) {
    size_t e = text.find('\n', p);
    if (e == std::string::npos) e = text.size();
    std::string fields[5];
    size_t f = 0, q = p;
    for (; f < 5 && q <= e; ++f) {
      size_t bar = text.find('|', q);
      if (bar == std::string::npos || bar > e) bar = e;
      fields[f] = text.substr(q, bar - q);
      q = bar + 1;
    }
    p = e + 1;
    auto attr = std::make_unique<TProperties>();
    ParseStyleAttribute(*attr, fields[4]);
    std::vector<const TProperties*> enclosing;
    for (const auto& r : stack) enclosing.push_back(r.get());
    auto rec = std::make_unique<TProperties>();
    rec->Inherit(fields[0], stack.back().get());
    rec->Combine(styles, fields[0], fields[1], fields[2], fields[3], "", attr.get(), 0, enclosing);
    const TMyFont font = rec->GetFont(styles);
    if (!(font.Size >= 1 && font.Size <= 1000)) __builtin_trap();
    if (fields[0].size() == 1 && stack.size() > 2) {
      // Remove the element below the top and re-inherit the top from its new parent.
      stack.erase(stack.end() - 2);
      enclosing.clear();
      for (size_t i = 0; i + 1 < stack.size(); ++i) enclosing.push_back(stack[i].get());
      stack.back()->ReInherit(styles, stack[stack.size() - 2].get(), nullptr, enclosing);
    }
    stack.push_back(std::move(rec));
    attrs.push_back(std::move(attr));
  }
  return 0;
}
