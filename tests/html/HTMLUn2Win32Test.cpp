#include "html/HTMLUn2Win32.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/Clipboard.h"

using namespace sievra;

using sievra::test::ClipboardText;

// The display's colour class follows its depth; an 8-bit class comes with
// the shared palette on the system's own static colours.
TEST(HTMLUn2Win32, ScreenOfTheDisplay) {
  HDC dc = GetDC(nullptr);
  ASSERT_NE(dc, nullptr);
  const int bits = GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES);
  ReleaseDC(nullptr, dc);
  THtmlScreen s = ReadHtmlScreen();
  EXPECT_EQ(s.ColorClass, ColorClassOf(bits));
  EXPECT_EQ(s.SharedPalette.empty(), s.ColorClass != 8);
}

// A copied selection reaches the clipboard as ANSI text, cut at 32499
// characters.
TEST(HTMLUn2Win32, SelectionToClipboard) {
  TWin32Clipboard clipboard;
  {
    ClipBuffer buffer(clipboard);
    buffer.AddTextCR(u"caf\u00E9");
    buffer.AddText(u"line\x02two");
    buffer.Terminate();
  }
  EXPECT_EQ(ClipboardText(), "caf\xE9\r\nlinetwo");
  ClipBuffer big(clipboard);
  big.AddText(std::u16string(40000, u'q'));
  big.Terminate();
  EXPECT_EQ(ClipboardText().size(), 32499u);
}
