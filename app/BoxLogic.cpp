#include "app/BoxLogic.h"

namespace sievra {

std::string TruncateToWidth(const std::string& Text, int MaxWidth,
                            const std::function<int(const std::string&)>& Measure) {
  if (Measure(Text) <= MaxWidth) return Text;
  std::string body = Text;
  // Each round removes one character, so the loop ends after at most
  // Text.size() rounds whatever Measure answers.
  while (!body.empty()) {
    body.pop_back();
    std::string t = body + "...";
    if (Measure(t) <= MaxWidth) return t;
  }
  return "...";
}

void CentreOver(const TBoxRect& Owner, int Width, int Height, int& Left, int& Top) {
  Left = Owner.Left + (Owner.Width() - Width) / 2;
  Top = Owner.Top + (Owner.Height() - Height) / 2;
}

}  // namespace sievra
