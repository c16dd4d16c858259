// The layout rules of the message boxes: cutting a long text to the box,
// the client height and where a box goes. Portable.
#pragma once
#include <functional>
#include <string>

namespace sievra {

// Cuts Text with "..." until Measure(text) is at most MaxWidth: "..." is
// appended and the character before it removed, repeatedly. Text that fits
// comes back unchanged; when not even "..." fits, "..." is the result.
std::string TruncateToWidth(const std::string& Text, int MaxWidth,
                            const std::function<int(const std::string&)>& Measure);

inline constexpr int BoxMinClientHeight = 100;
// The label's height + 32, at least 100.
inline int BoxClientHeight(int LabelHeight) {
  return LabelHeight + 32 < BoxMinClientHeight ? BoxMinClientHeight : LabelHeight + 32;
}

struct TBoxRect {
  int Left, Top, Right, Bottom;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
};
// The top-left corner of a Width x Height box centred over Owner (halves
// rounded toward zero).
void CentreOver(const TBoxRect& Owner, int Width, int Height, int& Left, int& Top);

}  // namespace sievra
