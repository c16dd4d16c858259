// The viewer on real windows: scrolling by keys, wheel and bar with the
// bar's own 32-bit information, the one-step scroll of the screen's pixels,
// drag and double-click selection copied to the clipboard, pixels of what
// is painted, and corpus messages shown (pictures to the review folder).
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>

#include "core/MIME.h"
#include "core/QStrings.h"
#include "html/HTMLGif2.h"
#include "html/HTMLUn2Win32.h"
#include "html/HtmlviewWin32.h"
#include "html/PNGImage.h"
#include "rtl/SysUtils.h"
#include "tests/html/GdiSurface.h"
#include "tests/html/GifTestSupport.h"
#include "tests/support/Clipboard.h"
#include "tests/support/TestSupport.h"
#include "winlib/Application.h"
#include "winlib/Forms.h"

using namespace sievra;
using namespace sievra::testing;
using sievra::test::ClipboardText;

namespace {

void Pump() {
  for (int i = 0; i < 10; ++i) {
    Application().ProcessMessages();
    Sleep(5);
  }
}

struct TShown {
  TForm form;
  std::unique_ptr<THTMLViewer> viewer;
  explicit TShown(int w = 300, int h = 200) : form(Args()) {
    TControlArgs a;
    a.Left = 10;
    a.Top = 10;
    a.Width = w;
    a.Height = h;
    viewer = std::make_unique<THTMLViewer>(form, a);
    form.Show();
    SetWindowPos(form.Handle(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    Pump();
  }
  static TFormArgs Args() {
    TFormArgs a;
    a.Left = 20;
    a.Top = 20;
    a.Width = 360;
    a.Height = 280;
    a.Text = "Viewer";
    a.BorderStyle = TFormBorderStyle::bsNone;
    return a;
  }
  THTMLViewerModel& M() { return viewer->Model(); }
  HWND Panel() { return viewer->PaintPanelHandle(); }
  LRESULT Send(UINT msg, WPARAM wp = 0, LPARAM lp = 0) { return SendMessageA(viewer->Handle(), msg, wp, lp); }
  LRESULT ToPanel(UINT msg, WPARAM wp, int x, int y) { return SendMessageA(Panel(), msg, wp, MAKELPARAM(x, y)); }
  // The panel as it paints itself (WM_PRINTCLIENT).
  std::unique_ptr<TMemorySurface> Print() {
    auto s = std::make_unique<TMemorySurface>(M().PanelWidth(), M().PanelHeight());
    SendMessageA(Panel(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(s->dc), PRF_CLIENT);
    return s;
  }
  // The panel as the screen shows it.
  std::unique_ptr<TMemorySurface> Screen() {
    RedrawWindow(Panel(), nullptr, nullptr, RDW_UPDATENOW);
    Pump();
    auto s = std::make_unique<TMemorySurface>(M().PanelWidth(), M().PanelHeight());
    POINT origin{0, 0};
    ClientToScreen(Panel(), &origin);
    HDC screen = GetDC(nullptr);
    BitBlt(s->dc, 0, 0, s->w, s->h, screen, origin.x, origin.y, SRCCOPY);
    ReleaseDC(nullptr, screen);
    return s;
  }
};

std::string Paragraphs(int n) {
  std::string s = "<html><body>";
  for (int i = 0; i < n; ++i) s += "<p>Paragraph number " + std::to_string(i) + " of the long page.</p>";
  return s + "</body></html>";
}

bool Dark(TColor c) { return ColorRed(c) + ColorGreen(c) + ColorBlue(c) < 3 * 100; }
bool Bluish(TColor c) { return ColorBlue(c) > 150 && ColorRed(c) < 100 && ColorGreen(c) < 100; }

bool Reddish(TColor c) { return ColorRed(c) > 150 && ColorBlue(c) < 100 && ColorGreen(c) < 100; }

int CountIn(TMemorySurface& s, const RECT& r, bool (*pred)(TColor)) {
  int n = 0;
  for (int y = std::max<LONG>(0, r.top); y < std::min<LONG>(s.h, r.bottom); ++y)
    for (int x = std::max<LONG>(0, r.left); x < std::min<LONG>(s.w, r.right); ++x) n += pred(s.At(x, y));
  return n;
}

std::string SavePng(TMemorySurface& s, const std::string& name) {
  const std::string path = JoinPath(sievra::test::ReviewFolder(), name);
  TPNGImage png;
  png.Assign(s.Image());
  png.SaveToFile(path);
  std::printf("review: %s\n", path.c_str());
  return path;
}

SCROLLINFO BarInfo(HWND bar) {
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_ALL;
  GetScrollInfo(bar, SB_CTL, &si);
  return si;
}

}  // namespace

TEST(HtmlviewWin32, ScrollsByKeysWheelAndBar) {
  TShown v;
  v.viewer->LoadFromString(Paragraphs(60));
  Pump();
  THTMLViewerModel& m = v.M();
  ASSERT_GT(m.DocHeight(), 1000);
  EXPECT_TRUE(IsWindowVisible(v.viewer->VBarHandle()));
  EXPECT_FALSE(IsWindowVisible(v.viewer->HBarHandle()));
  SCROLLINFO si = BarInfo(v.viewer->VBarHandle());
  EXPECT_EQ(si.nMax, m.DocHeight());
  EXPECT_EQ(int(si.nPage), m.PanelHeight() + 1);
  EXPECT_EQ(v.Send(WM_GETDLGCODE), LRESULT(DLGC_WANTARROWS));

  v.Send(WM_KEYDOWN, VK_DOWN);
  EXPECT_EQ(m.Position(), 16);
  EXPECT_EQ(BarInfo(v.viewer->VBarHandle()).nPos, 16);
  UINT lines = 3;
  SystemParametersInfoA(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
  v.Send(WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(-120)));
  EXPECT_EQ(m.Position(), 16 + 16 * int(lines));
  const int32_t before = m.Position();
  v.Send(WM_VSCROLL, SB_PAGEDOWN, reinterpret_cast<LPARAM>(v.viewer->VBarHandle()));
  EXPECT_EQ(m.Position(), before + m.VBar().LargeChange);
  v.Send(WM_VSCROLL, SB_BOTTOM, reinterpret_cast<LPARAM>(v.viewer->VBarHandle()));
  EXPECT_EQ(m.Position(), m.DocHeight() - m.PanelHeight());
  EXPECT_EQ(BarInfo(v.viewer->VBarHandle()).nPos, m.Position());
  v.Send(WM_KEYDOWN, VK_HOME);
  EXPECT_EQ(m.Position(), 0);

  // A resize keeps the place.
  v.Send(WM_KEYDOWN, VK_NEXT);
  v.Send(WM_KEYDOWN, VK_NEXT);
  const TViewPosition place = m.GetPosition();
  SetWindowPos(v.viewer->Handle(), nullptr, 0, 0, 250, 220, SWP_NOMOVE | SWP_NOZORDER);
  Pump();
  EXPECT_EQ(m.GetPosition(), place);
  EXPECT_EQ(m.ControlWidth(), 250);
}

// One line down moves the screen's pixels up by 16 and paints only the
// strip below: the picture equals the old one moved, with the new lines.
TEST(HtmlviewWin32, OneStepScrollMovesThePixels) {
  TShown v;
  v.viewer->LoadFromString(Paragraphs(60));
  Pump();
  auto before = v.Screen();
  v.Send(WM_KEYDOWN, VK_DOWN);
  auto after = v.Screen();
  const int h = before->h, w = before->w;
  int same = 0, rows = 0;
  for (int y = 0; y + 16 < h; ++y, ++rows) {
    bool row = true;
    for (int x = 0; x < w && row; x += 3) row = after->At(x, y) == before->At(x, y + 16);
    same += row;
  }
  EXPECT_GE(same, rows - 2);
  // And what the screen shows is what the panel paints from scratch.
  auto fresh = v.Print();
  int differ = 0;
  for (int y = 0; y < h; y += 2)
    for (int x = 0; x < w; x += 2) differ += fresh->At(x, y) != after->At(x, y);
  EXPECT_LT(differ, w * h / 400);
}

TEST(HtmlviewWin32, SelectionPaintsAndCopies) {
  TShown v(320, 200);
  v.viewer->LoadFromString("<html><body><p>Hello <a href=\"x.htm\">linked</a> world</p>"
                           "<p>A second paragraph</p></body></html>");
  Pump();
  THTMLViewerModel& m = v.M();
  auto plain = v.Print();
  // Text is dark, the link blue, the background the button face.
  EXPECT_GT(CountIn(*plain, RECT{0, 0, 300, 40}, Dark), 30);
  EXPECT_GT(CountIn(*plain, RECT{0, 0, 300, 40}, Bluish), 10);
  const TColor face = GetSysColor(COLOR_BTNFACE);
  EXPECT_EQ(plain->At(plain->w - 3, plain->h - 3), face);
  // Drag over the first line.
  // The middle of the first line of text, found from the dark pixels.
  int top = -1, bottom = -1;
  for (int y = 0; y < plain->h && (top < 0 || bottom < 0); ++y) {
    const bool ink = CountIn(*plain, RECT{0, y, plain->w, y + 1}, Dark) > 0;
    if (ink && top < 0) top = y;
    if (!ink && top >= 0) bottom = y;
  }
  ASSERT_GE(top, 0);
  const int lineY = (top + bottom) / 2;
  v.ToPanel(WM_LBUTTONDOWN, MK_LBUTTON, 10, lineY);
  v.ToPanel(WM_MOUSEMOVE, MK_LBUTTON, 200, lineY);
  v.ToPanel(WM_LBUTTONUP, 0, 200, lineY);
  ASSERT_NE(m.GetSelLength(), 0);
  ASSERT_TRUE(v.viewer->CopyToClipboard());
  const std::string copied = ClipboardText();
  EXPECT_NE(copied.find("linked"), std::string::npos) << copied;
  EXPECT_EQ(copied.find("second"), std::string::npos) << copied;
  auto selected = v.Print();
  SavePng(*selected, "html-viewer-selection.png");
  int changed = 0, outside = 0;
  for (int y = 0; y < selected->h; ++y)
    for (int x = 0; x < selected->w; ++x) {
      if (selected->At(x, y) == plain->At(x, y)) continue;
      (y < 40 ? changed : outside) += 1;
    }
  EXPECT_GT(changed, 200);  // the selected run is drawn highlighted
  EXPECT_EQ(outside, 0);
  // A double click takes a word.
  v.ToPanel(WM_LBUTTONDOWN, MK_LBUTTON, 5, 40);
  v.ToPanel(WM_LBUTTONUP, 0, 5, 40);
  // The row of the second paragraph: where a word selection there copies it.
  int32_t wordY = -1;
  for (int y = 20; y < 80 && wordY < 0; ++y) {
    m.SelectWordAt(45, y);
    TWin32Clipboard cb;
    if (m.GetSelLength() != 0 && m.CopyToClipboard(cb) && ClipboardText().rfind("second", 0) == 0) wordY = y;
  }
  ASSERT_GE(wordY, 0);
  v.ToPanel(WM_LBUTTONDOWN, MK_LBUTTON, 5, 5);
  v.ToPanel(WM_LBUTTONUP, 0, 5, 5);
  v.ToPanel(WM_LBUTTONDBLCLK, MK_LBUTTON, 45, wordY);
  v.ToPanel(WM_LBUTTONUP, 0, 45, wordY);
  ASSERT_TRUE(v.viewer->CopyToClipboard());
  EXPECT_EQ(ClipboardText().substr(0, 6), "second");
  // Select all and copy: both paragraphs.
  v.viewer->SelectAll();
  ASSERT_TRUE(v.viewer->CopyToClipboard());
  const std::string all = ClipboardText();
  EXPECT_NE(all.find("Hello"), std::string::npos);
  EXPECT_NE(all.find("second paragraph"), std::string::npos);
}

// With htOverLinksActive the link under the pointer is painted in the
// over-link colour and goes back to the link colour when the pointer moves
// off it.
TEST(HtmlviewWin32, HoverPaintsTheLink) {
  TShown v(320, 200);
  v.M().SetOptions(v.M().Options() | htOverLinksActive);
  v.M().DefOverLinkColor = 0x0000E0;  // red as the window system stores it
  v.viewer->LoadFromString("<html><body><p><a href=\"x.htm\">a linked line of words</a></p>"
                           "<p>plain text below</p></body></html>");
  Pump();
  const RECT firstLine{0, 0, 300, 30};
  auto plain = v.Screen();
  EXPECT_GT(CountIn(*plain, firstLine, Bluish), 10);
  EXPECT_EQ(CountIn(*plain, firstLine, Reddish), 0);
  int linkX = -1;
  for (int y = 2; y < 30 && linkX < 0; y += 2)
    for (int x = 2; x < 200 && linkX < 0; x += 4) {
      v.ToPanel(WM_MOUSEMOVE, 0, x, y);
      if (v.viewer->PanelCursor() == vcHand) linkX = x;
    }
  ASSERT_GE(linkX, 0) << "no link found under the pointer";
  auto lit = v.Screen();
  SavePng(*lit, "html-viewer-hover.png");
  EXPECT_GT(CountIn(*lit, firstLine, Reddish), 10);
  EXPECT_EQ(CountIn(*lit, firstLine, Bluish), 0);
  v.ToPanel(WM_MOUSEMOVE, 0, 250, 150);  // off the link
  auto back = v.Screen();
  EXPECT_GT(CountIn(*back, firstLine, Bluish), 10);
  EXPECT_EQ(CountIn(*back, firstLine, Reddish), 0);
}

// A file's animated GIF runs on the viewer's timers: its frames follow one
// another and each is painted where the image stands.
TEST(HtmlviewWin32, AnimatedImagesRun) {
  char temp[MAX_PATH] = {};
  ASSERT_NE(GetTempPathA(MAX_PATH, temp), 0u);
  const std::string dir = JoinPath(temp, "sievra-viewer-anim");
  ASSERT_TRUE(ForceDirectories(dir));
  // Two frames of 40 x 40 for ever, 100 ms each: red, then blue.
  sievra::test::TGifSpec spec;
  spec.Width = spec.Height = 40;
  spec.GlobalTable = {0x0000E0, 0xE00000};  // 0x00BBGGRR
  spec.LoopCount = 0;
  for (uint8_t colour : {uint8_t(0), uint8_t(1)}) {
    sievra::test::TGifFrameSpec f;
    f.Width = f.Height = 40;
    f.MinimumCodeSize = 2;
    f.Control = true;
    f.Delay = 10;
    f.Pixels.assign(40 * 40, colour);
    spec.Frames.push_back(f);
  }
  ASSERT_TRUE(WriteFileBytes(JoinPath(dir, "two.gif"), sievra::test::BuildGif(spec)));
  ASSERT_TRUE(WriteFileBytes(JoinPath(dir, "anim.htm"), "<html><body><img src=\"two.gif\"></body></html>"));
  TShown v(200, 120);
  v.viewer->LoadFile(JoinPath(dir, "anim.htm"), vkHTML);
  ASSERT_EQ(v.M().Document().AnimList.size(), 1u);
  bool red = false, blue = false;
  const RECT image{0, 0, 80, 80};
  for (int i = 0; i < 40 && !(red && blue); ++i) {
    auto shot = v.Screen();
    red |= CountIn(*shot, image, Reddish) > 400;
    blue |= CountIn(*shot, image, Bluish) > 400;
    Sleep(30);
  }
  EXPECT_TRUE(red);
  EXPECT_TRUE(blue) << "the second frame never showed";
}

// Corpus messages in the real viewer: HTML bodies as HTML, the others as
// text; a few of them pictured.
TEST(HtmlviewWin32, CorpusMessagesShow) {
  TShown v(640, 480);
  int shown = 0, pictured = 0;
  for (const char* kind : {"hard-ham", "spam"}) {
    const std::string folder = test::CorpusFolder(kind);
    auto names = ListFiles(folder, "*.eml");
    ASSERT_FALSE(names.empty()) << folder;
    int taken = 0;
    for (const auto& name : names) {
      if (taken >= 200) break;
      std::string text;
      ASSERT_TRUE(ReadFileBytes(JoinPath(folder, name), text)) << name;
      THeaders headers;
      TStringList body;
      SplitMessageText(text, headers, body);
      TDeMIME mime;
      mime.SafeDecodeHeaders(headers);
      mime.Decode(headers, body);
      SCOPED_TRACE(std::string(kind) + "/" + name);
      if (mime.IsHtml) {
        v.viewer->LoadFromString(body.Text());
      } else {
        std::vector<std::string> lines;
        for (size_t i = 0; i < body.Count(); ++i) lines.push_back(body[i]);
        v.viewer->LoadTextStrings(lines);
      }
      ++taken;
      ++shown;
      EXPECT_FALSE(v.M().Processing());
      auto s = v.Print();
      if (mime.IsHtml && pictured < 2 && v.M().DocHeight() > 200) {
        SavePng(*s, std::string("html-viewer-corpus-") + kind + ".png");
        ++pictured;
        break;
      }
    }
  }
  EXPECT_GE(shown, 2);
  EXPECT_EQ(pictured, 2);
}

namespace {

void Input(DWORD flags, LONG data = 0) {
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = flags;
  in.mi.mouseData = static_cast<DWORD>(data);
  SendInput(1, &in, sizeof in);
  Pump();
}

void Key(WORD vkCode) {
  INPUT in[2]{};
  in[0].type = in[1].type = INPUT_KEYBOARD;
  in[0].ki.wVk = in[1].ki.wVk = vkCode;
  in[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, in, sizeof in[0]);
  Pump();
}

void CALLBACK ClickLater(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  INPUT in[2]{};
  in[0].type = in[1].type = INPUT_MOUSE;
  in[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  in[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  SendInput(2, in, sizeof in[0]);
}

void MoveTo(HWND window, int x, int y) {
  POINT p{x, y};
  ClientToScreen(window, &p);
  SetCursorPos(p.x, p.y);
  Pump();
}

}  // namespace

// The real input path: a drag with the left button, the wheel, a key, and
// middle-button scrolling with its loop, all through SendInput.
TEST(HtmlviewWin32, DrivenBySendInput) {
  TShown v(320, 220);
  v.viewer->LoadFromString(Paragraphs(80));
  SetForegroundWindow(v.form.Handle());
  Pump();
  THTMLViewerModel& m = v.M();
  const HWND panel = v.Panel();
  auto first = v.Print();
  int lineY = -1;
  for (int y = 0; y < first->h && lineY < 0; ++y)
    if (CountIn(*first, RECT{0, y, first->w, y + 1}, Dark) > 0) lineY = y + 4;
  ASSERT_GE(lineY, 0);
  MoveTo(panel, 12, lineY);
  Input(MOUSEEVENTF_LEFTDOWN);
  MoveTo(panel, 150, lineY);
  MoveTo(panel, 160, lineY);
  Input(MOUSEEVENTF_LEFTUP);
  ASSERT_NE(m.GetSelLength(), 0) << "the drag selected nothing";
  ASSERT_TRUE(v.viewer->CopyToClipboard());
  EXPECT_EQ(ClipboardText().rfind("aragraph number 0", 0) == 0 || ClipboardText().rfind("Paragraph number 0", 0) == 0,
            true)
      << ClipboardText();
  // The focus went to the viewer with the click: keys and the wheel reach it.
  EXPECT_EQ(GetFocus(), v.viewer->Handle());
  Key(VK_DOWN);
  EXPECT_EQ(m.Position(), 16);
  MoveTo(panel, 100, 100);
  Input(MOUSEEVENTF_WHEEL, -WHEEL_DELTA);
  EXPECT_GT(m.Position(), 16);
  // Middle button: the mode, then a pointer 70 pixels below runs the loop
  // until a click ends it.
  const int32_t before = m.Position();
  Input(MOUSEEVENTF_MIDDLEDOWN);
  Input(MOUSEEVENTF_MIDDLEUP);
  EXPECT_TRUE(m.ScrollMode());
  // The loop runs inside the viewer until a click: a timer makes the click
  // from within the loop's own message handling.
  const UINT_PTR timer = SetTimer(nullptr, 0, 800, ClickLater);
  MoveTo(panel, 100, 170);  // 70 pixels below where the mode began
  for (int i = 0; i < 40 && m.ScrollMode(); ++i) Pump();
  KillTimer(nullptr, timer);
  EXPECT_FALSE(m.ScrollMode());
  EXPECT_FALSE(m.AutoScrolling());
  EXPECT_GE(m.Position(), before + 64);
}

// A progress handler that handles messages while a big page loads: a
// message closes the viewer's window, or the handler frees the viewer; the
// load ends without a crash and the rest of the window goes on.
TEST(HtmlviewWin32, ProgressHandlerThatDestroysTheViewer) {
  for (const bool freeIt : {false, true}) {
    SCOPED_TRACE(freeIt ? "viewer freed" : "window closed");
    TShown v(320, 220);
    const HWND window = v.viewer->Handle();
    int calls = 0, closedAt = -1;
    v.M().OnProgress = [&](TProgressStage stage, int percent) {
      ++calls;
      Application().ProcessMessages();
      if (stage == psRunning && percent > 30 && closedAt < 0) {
        closedAt = calls;
        PostMessageA(window, WM_CLOSE, 0, 0);
        Application().ProcessMessages();
        EXPECT_FALSE(IsWindow(window));
        if (freeIt) v.viewer.reset();
      }
    };
    v.viewer->LoadFromString(Paragraphs(4000));
    EXPECT_GT(closedAt, 0);
    EXPECT_FALSE(IsWindow(window));
    if (freeIt) {
      EXPECT_EQ(calls, closedAt);  // the freed viewer's load stopped there
    } else {
      EXPECT_GT(calls, closedAt);  // the load ran on to its end, without a window
      EXPECT_FALSE(v.M().Processing());
    }
    Pump();
    EXPECT_TRUE(IsWindow(v.form.Handle()));
  }
}

// Every corpus message in the real viewer, laid out and painted: none may
// leave the viewer busy, and the page shown is the one loaded.
TEST(HtmlviewWin32, EveryCorpusMessageShows) {
  TShown v(640, 480);
  size_t messages = 0, html = 0, errors = 0;
  std::string current;
  v.M().OnLoadError = [&](const std::string& e) {
    ++errors;
    std::printf("%s: %s\n", current.c_str(), e.c_str());
  };
  for (const char* kind : {"spam", "ham", "hard-ham"}) {
    const std::string folder = test::CorpusFolder(kind);
    for (const auto& name : ListFiles(folder, "*.eml")) {
      std::string text;
      ASSERT_TRUE(ReadFileBytes(JoinPath(folder, name), text)) << name;
      THeaders headers;
      TStringList body;
      SplitMessageText(text, headers, body);
      TDeMIME mime;
      mime.SafeDecodeHeaders(headers);
      mime.Decode(headers, body);
      SCOPED_TRACE(std::string(kind) + "/" + name);
      current = std::string(kind) + "/" + name;
      if (mime.IsHtml) {
        ++html;
        v.viewer->LoadFromString(body.Text());
      } else {
        std::vector<std::string> lines;
        for (size_t i = 0; i < body.Count(); ++i) lines.push_back(body[i]);
        v.viewer->LoadTextStrings(lines);
      }
      ++messages;
      ASSERT_FALSE(v.M().Processing());
      v.Send(WM_KEYDOWN, VK_NEXT);
      v.Print();
    }
  }
  std::printf("corpus in the viewer: %zu messages, %zu HTML, %zu loads reported a fault\n", messages, html, errors);
  EXPECT_GE(messages, 3000u);
  EXPECT_GT(html, 300u);
}

// Two different characters of a script, shown at 40 px in a UTF-8
// document, give different pictures of real ink: a face without the
// script's glyphs would draw the same empty box for both.
static void ExpectDistinctGlyphs(const char* first, const char* second, const char* png) {
  TShown v(300, 200);
  const auto shown = [&](const char* text) {
    v.viewer->LoadFromString(std::string("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
                                         "charset=utf-8\"></head><body><p style=\"font-size:40px\">") +
                             text + "</p></body></html>");
    Pump();
    return v.Print();
  };
  auto a = shown(first);
  auto b = shown(second);
  int inked = 0, differ = 0;
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 80; ++x) {
      inked += Dark(a->At(x, y));
      differ += Dark(a->At(x, y)) != Dark(b->At(x, y));
    }
  EXPECT_GT(inked, 40);
  EXPECT_GT(differ, 40) << "the two characters look alike: " << SavePng(*a, png);
}

// Japanese: the font is asked in the Japanese charset.
TEST(HtmlviewWin32, Utf8JapaneseHasGlyphs) {
  ExpectDistinctGlyphs("\xe3\x81\x82", "\xe3\x81\x84", "html-viewer-kana.png");  // HIRAGANA A, I
}

// Korean: the default face's font is asked in the Korean charset.
TEST(HtmlviewWin32, Utf8HangulHasGlyphs) {
  ExpectDistinctGlyphs("\xed\x95\x9c", "\xea\xb8\x80", "html-viewer-hangul.png");  // HANGUL HAN, GEUL
}

// The charset a message names, however it names it, shows its text; and a
// common spam shows as it is meant: its hidden table (with two rules in it)
// draws nothing, and the centred text inside a red FONT is red and large.
TEST(HtmlviewWin32, CharsetsHiddenTablesAndFontsShow) {
  TShown v(640, 480);
  const std::string gruesse = "Gr\xc3\xbc\xc3\x9f" "e";
  const struct {
    const char* name;
    std::string source, charset;
  } rows[] = {
      {"http-equiv", "<meta http-equiv=Content-Type content=\"text/html; charset=utf-8\">" + gruesse, ""},
      {"meta charset", "<meta charset=\"utf-8\">" + gruesse, ""},
      {"the message's header", gruesse, "utf-8"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    v.viewer->LoadFromString(r.source, r.charset);
    Pump();
    v.viewer->SelectAll();
    ASSERT_TRUE(v.viewer->CopyToClipboard());
    EXPECT_EQ(ClipboardText().substr(0, 5), "Gr\xfc\xdf" "e");  // the ANSI page's letters
  }
  v.viewer->LoadFromString(gruesse + "<font size=6>" + gruesse, "utf-8");
  Pump();
  SavePng(*v.Print(), "html-viewer-charset-from-header.png");

  std::string text;
  ASSERT_TRUE(ReadFileBytes(JoinPath(test::CorpusFolder("spam"), "00001.eml"), text));
  THeaders headers;
  TStringList body;
  SplitMessageText(text, headers, body);
  TDeMIME mime;
  mime.SafeDecodeHeaders(headers);
  mime.Decode(headers, body);
  ASSERT_TRUE(mime.IsHtml);
  // Joined as the message page joins a body's lines for the viewer.
  v.viewer->LoadFromString(JoinHtmlLines(body));
  Pump();
  auto s = v.Print();
  SavePng(*s, "html-viewer-spam-hidden-table-red-font.png");
  // The first line of text is the red one; nothing dark is drawn above it.
  int firstRed = -1;
  for (int y = 0; y < s->h && firstRed < 0; ++y)
    if (CountIn(*s, RECT{0, y, s->w, y + 1}, Reddish) > 0) firstRed = y;
  ASSERT_GT(firstRed, 0);
  EXPECT_EQ(CountIn(*s, RECT{0, 0, s->w, firstRed}, Dark), 0);
  // Large: the first red line's letters (capitals to descenders) are taller
  // than those of the default 12 points.
  int lastRed = firstRed;
  while (lastRed + 1 < s->h && CountIn(*s, RECT{0, lastRed + 1, s->w, lastRed + 2}, Reddish) > 0) ++lastRed;
  EXPECT_GT(lastRed - firstRed, 17);
}
