// Screen capture for the tests that leave pictures for a person to look at.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace sievra::test {

// What the screen shows in Area (screen coordinates): 32-bit pixels, top
// row first; empty when it could not be read.
std::vector<uint32_t> ScreenArea(const RECT& Area);
// Pixels as ScreenArea gives them, W by H, written to File as a PNG.
bool WritePng(const std::string& File, const std::vector<uint32_t>& Pixels, int W, int H);

}  // namespace sievra::test
