// Small value types of the class layer shared by the portable units:
// rectangles and the window states. Portable.
#pragma once
#include <cstdint>

namespace sievra {

struct TRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;

  int32_t Width() const { return Right - Left; }
  int32_t Height() const { return Bottom - Top; }
  bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
  bool operator==(const TRect&) const = default;
};

// Numbered as the component library numbers them (and as stored settings hold them).
enum TWindowState : int32_t { wsNormal = 0, wsMinimized = 1, wsMaximized = 2 };

}  // namespace sievra
