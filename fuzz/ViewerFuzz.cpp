// Hostile sources in the viewer: built as HTML or as text, laid out at
// extreme sizes, then scrolled, clicked, dragged, word-selected, copied,
// resized and painted as a user would, on the fixed-metric canvas. The input
// may hold two messages split by kNext: the second is loaded into the same
// viewer after the first, as the message pages reuse theirs, so state one
// load leaves behind meets the next.
#include <cstdint>
#include <string>
#include <vector>

#include "html/Htmlview.h"
#include "tests/html/support/FixedCanvas.h"

using namespace sievra;
using namespace sievra::testing;

namespace {

struct TFuzzWindow final : TQuietViewerWindow {
  TFixedCanvas canvas;
  ICanvas& Canvas() override { return canvas; }
};

// Reads nothing: every name is missing.
struct TNoFiles final : IViewerFiles {
  bool Exists(const std::string&) override { return false; }
  bool Read(const std::string&, std::string&) override { return false; }
};

struct TDropClipboard final : IClipboard {
  size_t total = 0;
  bool SetText(const std::string& text) override {
    total += text.size();
    return true;
  }
};

const int32_t kWidths[] = {0, 1, 37, 800, 32000};

const char kNext[] = "\n<!--next-->\n";

void Act(THTMLViewerModel& view, const std::string& actions, const std::string& source) {
  for (char a : actions) {
    const uint8_t b = static_cast<uint8_t>(a);
    const int32_t x = (b & 15) * 23, y = (b >> 4) * 19 - 30;
    switch (b % 11) {
      case 0: view.KeyDown(vk::Next); break;
      case 1: view.KeyDown(vk::End); view.KeyDown(vk::Right); break;
      case 2: view.MouseWheel(b & 1 ? -120 : 120, b % 4); break;
      case 3: view.VScroll(sb::ThumbTrack, b * 997); view.HScroll(sb::PageDown, 0); break;
      case 4:
        view.MouseDown(mbLeft, 0, x, y);
        view.MouseMove(0, x + 300, y + 200, true);
        view.AutoScrollStep(x, y + 400);
        view.MouseUp(mbLeft, 0, x + 300, y + 200);
        break;
      case 5: view.SelectWordAt(x, y); break;
      case 6: view.SelectAll(); break;
      case 7: view.SetControlSize(kWidths[b % 5], 300); break;
      case 8: view.MouseDown(mbMiddle, 0, x, y); view.AutoScrollStep(x, y + 90); view.MouseUp(mbMiddle, 0, x, y); break;
      case 9: view.FollowLink(view.HoverURL()); view.MouseMove(0, x, y, false); break;
      default: view.ScrollToAnchor(source.substr(0, b % 16)); break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8 || size > 65536) return 0;
  TFuzzWindow window;
  TNoFiles files;
  THTMLViewerModel view(window, files);
  const uint8_t mode = data[0];
  view.SetControlSize(kWidths[mode % 5], kWidths[(mode / 5) % 5] / 2 + 20);
  view.ScrollBars = static_cast<TScrollStyle>((mode >> 4) & 3);
  if (mode & 0x40) view.SetOptions(view.Options() | htShowVScroll);
  // Links lit under the pointer (the first action's low bit).
  if (data[1] & 1) view.SetOptions(view.Options() | htOverLinksActive);
  const std::string actions(reinterpret_cast<const char*>(data + 1), 7);
  const std::string input(reinterpret_cast<const char*>(data + 8), size - 8);
  const size_t split = input.find(kNext);
  std::vector<std::string> sources{input.substr(0, split)};
  if (split != std::string::npos) sources.push_back(input.substr(split + sizeof kNext - 1));
  TDropClipboard clip;
  for (const std::string& source : sources) {
    if (mode & 0x80) view.LoadTextStrings({source});
    else view.LoadFromString(source);
    Act(view, actions, source);
  }
  view.CopyToClipboard(clip);
  const TRect clip1{0, 0, 300, 200};
  view.PaintBackground(window.canvas, clip1);
  view.PaintDocument(window.canvas, clip1);
  (void)view.GetPosition();
  return 0;
}
