#include "html/Htmlsubs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>

#include "html/HtmlLimits.h"
#include "html/Readhtml.h"
#include "tests/html/GifTestSupport.h"
#include "tests/html/support/FixedCanvas.h"
#include "tests/html/support/TestTrees.h"

using namespace sievra;
using sievra::testing::TFixedCanvas;

namespace {

// Pictures by their bytes: "IMG w h" gives a w x h bitmap, "PAL w h" one of
// 8 bits per pixel, "MASK w h" one with a mask, "BAD" raises; GIFs go to the product's reader.
class TFakeLoader : public TImageLoader {
public:
  int Loads = 0;
  std::optional<TLoadedImage> LoadImageStream(std::string_view data, uint8_t& transp) override {
    ++Loads;
    std::string s(data);
    if (s == "BAD") throw std::runtime_error("broken");
    int w = 0, h = 0;
    char kind[8] = {};
    if (std::sscanf(s.c_str(), "%7s %d %d", kind, &w, &h) != 3) return std::nullopt;
    TLoadedImage img;
    if (w > 0 && h > 0) img.Bitmap.SetSize(w, h, std::string(kind) == "PAL" ? 8 : 24);
    if (std::string(kind) == "DOTS" && w > 0 && h > 0) {
      // Blue, with red at the lower left and at the top row's second pixel.
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          uint8_t* p = img.Bitmap.ScanLine(y) + 3 * x;
          const bool red = (x == 0 && y == h - 1) || (x == 1 && y == 0);
          p[0] = red ? 0 : 255;
          p[2] = red ? 255 : 0;
        }
    }
    if (std::string(kind) == "MASK") {
      img.Mask.emplace(w, h, 1);
      img.Transp = transp = LLCorner;
    }
    return img;
  }
  std::unique_ptr<TGIFImage> LoadGifStream(std::string_view data, bool& nonAnimated) override {
    return MakeGifImageFromStream(nonAnimated, data, [] { return 0u; });
  }
};

// Records where child windows go.
class TRecordingHost : public IControlHost {
public:
  std::vector<std::string> Calls;
  TControlId next = 1;
  int Live = 0;
  TControlId CreateControl(const std::string& kind, uint32_t, const TRect& r, const std::u16string&) override {
    ++Live;
    Calls.push_back("create " + kind + " " + std::to_string(r.Left) + "," + std::to_string(r.Top) + " " +
                    std::to_string(r.Width()) + "x" + std::to_string(r.Height()));
    return next++;
  }
  void DestroyControl(TControlId) override { --Live; }
  void MoveControl(TControlId id, const TRect& r) override {
    Calls.push_back("move " + std::to_string(id) + " " + std::to_string(r.Left) + "," + std::to_string(r.Top) +
                    " " + std::to_string(r.Width()) + "x" + std::to_string(r.Height()));
  }
  void ShowControl(TControlId id, bool on) override {
    Calls.push_back(std::string(on ? "show " : "hide ") + std::to_string(id));
  }
  std::u16string ControlText(TControlId) override { return {}; }
  void SetControlText(TControlId, const std::u16string&) override {}
  void FocusControl(TControlId) override {}
};

TAttributeList Attrs(const std::vector<std::pair<Symb, std::string>>& list) {
  return sievra::testing::AttrsOf(std::vector<std::pair<uint8_t, std::string>>(list.begin(), list.end()));
}

struct TDoc {
  TStringBitmapList cache;
  TFakeLoader loader;
  TLayoutDocument doc;
  TFixedCanvas canvas;
  std::vector<std::string> asked;
  std::map<std::string, TImageAnswer> files;
  TDoc() {
    doc.Cache = &cache;
    doc.Loader = &loader;
    doc.OnImageRequest = [this](const std::string& name) {
      asked.push_back(name);
      auto it = files.find(name);
      return it == files.end() ? TImageAnswer{} : it->second;
    };
  }
  void File(const std::string& name, const std::string& bytes) {
    files[name] = TImageAnswer{TImageAnswer::Data, bytes};
  }
};

TMyFont Font(const std::string& name, double size, uint8_t style = 0, TColor color = 0) {
  TMyFont f;
  f.Name = name;
  f.Size = size;
  f.Style = style;
  f.Color = color;
  return f;
}

TFontInfoArray LinkFonts() {
  TFontInfoArray a;
  const TColor colors[4] = {RGBColor(0, 0, 255), RGBColor(128, 0, 128), RGBColor(255, 0, 0), RGBColor(0, 128, 0)};
  for (int i = 0; i < 4; ++i) {
    a.Ar[size_t(i)].Name = "Arial";
    a.Ar[size_t(i)].Size = 12;
    a.Ar[size_t(i)].Color = colors[i];
    a.Ar[size_t(i)].Style = fsUnderline;
  }
  return a;
}

}  // namespace

// Image sizing: attributes against the picture's own size, the alt box of a
// missing image and the 64-bit products clamped to what GDI holds.
TEST(ImageObj, Sizing) {
  struct Case {
    const char* name;
    std::vector<std::pair<Symb, std::string>> attrs;
    std::string file;  // "" for none (missing)
    int32_t avail, wantW, wantH;
  };
  const std::vector<Case> cases = {
      {"half of 400", {{WidthSy, "50%"}}, "IMG 100 50", 400, 200, 100},
      {"percent with height", {{WidthSy, "50%"}, {HeightSy, "7"}}, "IMG 100 50", 400, 200, 7},
      {"height only keeps aspect", {{HeightSy, "30"}}, "IMG 100 50", 400, 60, 30},
      {"width only keeps aspect", {{WidthSy, "30"}}, "IMG 100 50", 400, 30, 15},
      {"both", {{WidthSy, "10"}, {HeightSy, "11"}}, "IMG 100 50", 400, 10, 11},
      {"neither", {}, "IMG 100 50", 400, 100, 50},
      {"height at least 1", {{WidthSy, "8"}, {HeightSy, "0"}}, "IMG 100 50", 400, 8, 1},
      {"percent clamped to 100", {{WidthSy, "250%"}}, "IMG 10 10", 300, 300, 300},
      {"huge width clamped", {{WidthSy, "99999999999"}}, "IMG 100 50", 400, MaxObjectPixels, MaxObjectPixels / 2},
      {"64-bit product", {{WidthSy, "30000"}}, "IMG 1 30000", 400, 30000, MaxObjectPixels},
      {"negative width", {{WidthSy, "-5"}}, "IMG 100 50", 400, 0, 0},
      // Arial 8 points: 11 pixels high, 6 per character.
      {"missing with alt", {{AltSy, "Hello"}}, "", 400, 30 + 2 + 24, 24},
      {"missing, long alt", {{AltSy, std::string(100, 'x')}}, "", 400, 600 + 26, 24},
      {"missing without alt", {}, "", 400, 26, 24},
      {"missing, sized", {{AltSy, "Hello"}, {WidthSy, "5"}, {HeightSy, "6"}}, "", 400, 5, 6},
      {"zero-sized picture is broken", {}, "IMG 0 0", 400, 26, 24},
      {"undecodable is broken", {}, "BAD", 400, 26, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDoc d;
    std::vector<std::pair<Symb, std::string>> attrs = c.attrs;
    attrs.push_back({SrcSy, "pic"});
    if (!c.file.empty()) d.File("pic", c.file);
    TImageObj img(&d.doc, 0, Attrs(attrs));
    img.Measure(d.canvas, c.avail, nullptr);
    EXPECT_EQ(img.ImageWidth, c.wantW);
    EXPECT_EQ(img.ImageHeight, c.wantH);
    const bool real = c.file.rfind("IMG 1", 0) == 0 || c.file == "IMG 100 50" || c.file == "IMG 10 10";
    EXPECT_EQ(img.State() == TImageState::Real, real);
  }
}

// A percent width follows the available width at every measurement; a fixed
// size is computed once.
TEST(ImageObj, PercentRecomputedFixedOnce) {
  TDoc d;
  d.File("a", "IMG 100 50");
  TImageObj pct(&d.doc, 0, Attrs({{SrcSy, "a"}, {WidthSy, "25%"}}));
  pct.Measure(d.canvas, 400, nullptr);
  EXPECT_EQ(pct.ImageWidth, 100);
  pct.Measure(d.canvas, 200, nullptr);
  EXPECT_EQ(pct.ImageWidth, 50);
  EXPECT_EQ(pct.ImageHeight, 25);
  TImageObj fixed(&d.doc, 0, Attrs({{SrcSy, "a"}}));
  fixed.Measure(d.canvas, 400, nullptr);
  fixed.ImageWidth = 7;  // a second measurement does not size again
  fixed.Measure(d.canvas, 100, nullptr);
  EXPECT_EQ(fixed.ImageWidth, 7);
}

// Attributes as read at creation; style overrides.
TEST(ImageObj, Attributes) {
  TDoc d;
  struct Case {
    const char* name;
    std::vector<std::pair<Symb, std::string>> attrs;
    int align;
    int32_t hspace, vspace;
  };
  const std::vector<Case> cases = {
      {"inline default", {}, ABottom, 0, 0},
      {"float default space", {{AlignSy, "left"}}, ALeft, 3, 0},
      {"HSPACE cut to 40", {{HSpaceSy, "100"}}, ABottom, 40, 0},
      {"negative spaces", {{HSpaceSy, "-7"}, {VSpaceSy, "-2147483648"}}, ABottom, 7, 40},
      {"float with space 0", {{AlignSy, "RIGHT"}, {HSpaceSy, "0"}}, ARight, 0, 0},
      {"absmiddle", {{AlignSy, "absmiddle"}}, AMiddle, 0, 0},
      {"top", {{AlignSy, " top "}}, ATop, 0, 0},
      {"unknown align", {{AlignSy, "baseline"}}, ABottom, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TImageObj img(&d.doc, 0, Attrs(c.attrs));
    EXPECT_EQ(img.VAlign, c.align);
    EXPECT_EQ(img.HSpaceL, c.hspace);
    EXPECT_EQ(img.HSpaceR, c.hspace);
    EXPECT_EQ(img.VSpaceT, c.vspace);
    EXPECT_EQ(img.VSpaceB, c.vspace);
  }
  TImageObj img(&d.doc, 0,
                Attrs({{AltSy, "alt"}, {TitleSy, "title"}, {UseMapSy, " #Map1 "}, {IsMapSy, ""}, {TranspSy, ""},
                       {BorderSy, "0"}, {NameSy, "pic1"}, {IDSy, "Other"}}));
  EXPECT_EQ(img.Title, "title");
  EXPECT_EQ(img.AltText, u"alt");
  EXPECT_EQ(img.MapName, "MAP1");
  EXPECT_TRUE(img.IsMap && img.Transparent && img.NoBorder);
  EXPECT_EQ(d.doc.IDNameList.Find("PIC1"), &img);
  EXPECT_EQ(d.doc.IDNameList.Find("other"), &img);
  TImageObj altOnly(&d.doc, 0, Attrs({{AltSy, "alt"}}));
  EXPECT_EQ(altOnly.Title, "alt");

  TProperties style;
  SetDeclaration(style, "float", "right");
  SetDeclaration(style, "width", "40px");
  SetDeclaration(style, "height", "30px");
  TImageObj styled(&d.doc, 0, Attrs({{AlignSy, "left"}, {WidthSy, "5"}, {SrcSy, "s"}}), &style);
  d.File("s", "IMG 100 50");
  styled.Measure(d.canvas, 400, nullptr);
  EXPECT_EQ(styled.VAlign, ARight);
  EXPECT_EQ(styled.ImageWidth, 40);
  EXPECT_EQ(styled.ImageHeight, 30);
}

// The names an image registered go with it.
TEST(ImageObj, NamesLeaveWithTheObject) {
  TDoc d;
  {
    TImageObj img(&d.doc, 0, Attrs({{NameSy, "a"}}));
    EXPECT_EQ(d.doc.IDNameList.Find("a"), &img);
  }
  EXPECT_EQ(d.doc.IDNameList.Find("a"), nullptr);
  d.doc.IDNameList.AddChPosObject("b", 5);
  {
    TImageObj img(&d.doc, 0, Attrs({{NameSy, "b"}}));  // replaces the anchor
    TImageObj other(&d.doc, 0, Attrs({{NameSy, "c"}}));
    d.doc.IDNameList.AddObject("c", &img);  // c now leads elsewhere: other must not remove it
  }
  EXPECT_EQ(d.doc.IDNameList.Count(), 1u);  // img took b, other left c to img, img removed b only
}

// Where images come from: the cache first, the request handler once per
// name, pending names never asked again, nothing when images are off.
TEST(ImageObj, FetchingAndCacheUse) {
  TDoc d;
  d.File("a.png", "IMG 4 4");
  d.files["late.gif"] = TImageAnswer{TImageAnswer::Pending, {}};
  {
    TImageObj one(&d.doc, 0, Attrs({{SrcSy, "a.png"}}));
    TImageObj two(&d.doc, 0, Attrs({{SrcSy, " A.PNG"}}));
    one.Measure(d.canvas, 100, nullptr);
    two.Measure(d.canvas, 100, nullptr);
    EXPECT_EQ(d.asked.size(), 1u);
    EXPECT_EQ(d.loader.Loads, 1);
    ASSERT_EQ(d.cache.Count(), 1);
    EXPECT_EQ(d.cache.Name(0), "A.PNG");
    EXPECT_EQ(d.cache.Item(0).UsageCount, 2);

    TImageObj p1(&d.doc, 0, Attrs({{SrcSy, "late.gif"}}));
    TImageObj p2(&d.doc, 0, Attrs({{SrcSy, "late.gif"}}));
    p1.Measure(d.canvas, 100, nullptr);
    p2.Measure(d.canvas, 100, nullptr);
    EXPECT_EQ(d.asked.size(), 2u);
    EXPECT_TRUE(p1.Pending() && p2.Pending());
    EXPECT_EQ(p2.State(), TImageState::Placeholder);
    EXPECT_EQ(d.doc.PendingNames.count("LATE.GIF"), 1u);
  }
  EXPECT_EQ(d.cache.Item(0).UsageCount, 0);  // both uses returned

  d.doc.ShowImages = false;
  TImageObj off(&d.doc, 0, Attrs({{SrcSy, "a.png"}}));
  off.Measure(d.canvas, 100, nullptr);
  EXPECT_EQ(d.asked.size(), 2u);
  EXPECT_EQ(off.State(), TImageState::NotAsked);
  EXPECT_EQ(off.ImageWidth, 26);  // the placeholder's box
}

// Decoded pixels are capped per document: an image past the budget shows
// broken and is not cached; one that still fits is taken.
TEST(ImageObj, PixelBudget) {
  TDoc d;
  d.File("a.png", "IMG 4 4");
  d.File("b.png", "IMG 4 4");
  ASSERT_TRUE(d.doc.TakeImagePixels(MaxDocumentImagePixels - 20));
  TImageObj a(&d.doc, 0, Attrs({{SrcSy, "a.png"}}));
  TImageObj b(&d.doc, 0, Attrs({{SrcSy, "b.png"}}));
  a.Measure(d.canvas, 100, nullptr);
  b.Measure(d.canvas, 100, nullptr);
  EXPECT_EQ(a.State(), TImageState::Real);
  EXPECT_EQ(b.State(), TImageState::Error);
  EXPECT_EQ(d.cache.Count(), 1);
  EXPECT_FALSE(d.doc.TakeImagePixels(5));
  EXPECT_TRUE(d.doc.TakeImagePixels(4));
  EXPECT_FALSE(d.doc.TakeImagePixels(~uint64_t(0)));  // no wrap-around
}

// Each object animates its own copy of a cached GIF; ACTIVE switches the
// animation off.
TEST(ImageObj, GifCopiesAndAnimatedList) {
  TDoc d;
  d.File("anim.gif", test::BuildGif(test::TwoFrameSpec()));
  {
    TImageObj a(&d.doc, 0, Attrs({{SrcSy, "anim.gif"}}));
    TImageObj b(&d.doc, 0, Attrs({{SrcSy, "anim.gif"}}));
    TImageObj c(&d.doc, 0, Attrs({{SrcSy, "anim.gif"}, {ActiveSy, ""}}));
    for (TImageObj* o : {&a, &b, &c}) o->Measure(d.canvas, 100, nullptr);
    ASSERT_TRUE(a.Gif() && b.Gif() && c.Gif());
    EXPECT_NE(a.Gif(), b.Gif());
    EXPECT_EQ(d.doc.AnimList, (std::vector<TGIFImage*>{a.Gif(), b.Gif()}));
    EXPECT_FALSE(c.Gif()->Animating());
    EXPECT_EQ(a.ImageWidth, 2);
    d.canvas.ClearCalls();
    a.Draw(d.canvas, 10, 20);
    ASSERT_FALSE(d.canvas.Calls.empty());
    EXPECT_NE(d.canvas.Calls.back().find("10,20,12,22"), std::string::npos) << d.canvas.DisplayList();
  }
  EXPECT_TRUE(d.doc.AnimList.empty());
  EXPECT_EQ(d.asked.size(), 1u);
}

// Drawing: a real picture stretched to its box (through its mask when it has
// one), a missing one framed with its glyph and alt text, a linked one
// bordered in the link's colour, the focus rectangle 2 pixels outside.
TEST(ImageObj, Drawing) {
  TDoc d;
  d.File("p", "IMG 10 5");
  d.File("m", "MASK 10 5");
  TImageObj plain(&d.doc, 0, Attrs({{SrcSy, "p"}, {WidthSy, "20"}}));
  plain.Measure(d.canvas, 100, nullptr);
  d.canvas.ClearCalls();
  plain.Draw(d.canvas, 3, 4);
  EXPECT_EQ(d.canvas.DisplayList(), "bitmap 1 10x5 24\nstretch 3,4,23,14 1 0,0,10,5 m3 00cc0020");

  TImageObj masked(&d.doc, 0, Attrs({{SrcSy, "m"}}));
  masked.Measure(d.canvas, 100, nullptr);
  d.canvas.ClearCalls();
  masked.Draw(d.canvas, 0, 0);
  EXPECT_EQ(d.canvas.DisplayList(), "bitmap 2 10x5 24\nbitmap 3 10x5 1\nmasked 0,0,10,5 2 3 0,0,10,5 m3");

  TFontObj link(&d.doc, Font("Arial", 12), 0, nullptr);
  link.TheFont.Color = RGBColor(0, 0, 255);
  TImageObj linked(&d.doc, 0, Attrs({{SrcSy, "p"}}));
  linked.Measure(d.canvas, 100, &link);
  EXPECT_EQ(linked.ImageWidth, 12);
  EXPECT_EQ(linked.ImageHeight, 7);
  linked.HasFocus = true;
  d.canvas.ClearCalls();
  linked.Draw(d.canvas, 0, 0);
  EXPECT_EQ(d.canvas.DisplayList(),
            "frame 0,0,12,7 00ff0000 w1\nstretch 1,1,11,6 1 0,0,10,5 m3 00cc0020\nfocus -2,-2,14,9");

  TImageObj missing(&d.doc, 0, Attrs({{SrcSy, "gone"}, {AltSy, "Hi"}}));
  missing.Measure(d.canvas, 100, nullptr);
  EXPECT_EQ(missing.State(), TImageState::Error);
  d.canvas.ClearCalls();
  missing.Draw(d.canvas, 0, 0);
  const std::string list = d.canvas.DisplayList();
  // Frame, glyph, then the alt text at 24 from the left and 4 down (ascent 9).
  EXPECT_NE(list.find("line 0,0,37,0"), std::string::npos) << list;
  EXPECT_NE(list.find("blit 2,2"), std::string::npos) << list;
  EXPECT_NE(list.find("clip 0,0,38,24"), std::string::npos) << list;
  EXPECT_NE(list.find("text 24,13 \"Hi\""), std::string::npos) << list;
}

// A true-colour picture on a device of 8 bits or fewer is stretched with
// halftone, plain or through its mask, so its colours are not banded; a
// palette picture, or any picture on a deeper device, colour-on-colour.
TEST(ImageObj, HalftoneOnPaletteDevices) {
  const struct {
    int deviceBits;
    const char* picture;
    const char* mode;
  } cases[] = {
      {24, "IMG 10 5", " m3"}, {16, "MASK 10 5", " m3"}, {8, "IMG 10 5", " m4"},
      {8, "MASK 10 5", " m4"}, {4, "IMG 10 5", " m4"},   {1, "MASK 10 5", " m4"},
      {8, "PAL 10 5", " m3"},  {4, "PAL 10 5", " m3"},
  };
  for (const auto& c : cases) {
    TDoc d;
    d.canvas.Bits = c.deviceBits;
    d.File("p", c.picture);
    TImageObj img(&d.doc, 0, Attrs({{SrcSy, "p"}, {WidthSy, "20"}}));
    img.Measure(d.canvas, 100, nullptr);
    d.canvas.ClearCalls();
    img.Draw(d.canvas, 3, 4);
    const std::string list = d.canvas.DisplayList();
    const std::string kind = std::string(c.picture).starts_with("MASK") ? "masked 3,4,23,14 " : "stretch 3,4,23,14 ";
    const size_t at = list.find(kind);
    ASSERT_NE(at, std::string::npos) << c.deviceBits << " " << c.picture << "\n" << list;
    EXPECT_EQ(list.substr(list.find(" m", at + kind.size()), 3), c.mode) << c.deviceBits << " " << c.picture << "\n" << list;
  }
}

// On a printer, which cannot read back what lies under a picture, a plain
// picture goes as a device-independent copy with the shared palette of an
// 8-bit screen, and a masked one is clipped to its opaque pixels (mapped to
// device units) instead of being combined with the page.
TEST(ImageObj, PrintedPictures) {
  const THtmlScreen before = HtmlScreen();
  SetHtmlScreen(MakeHtmlScreen(8));
  TDoc d;
  d.canvas.Printing = true;
  d.doc.PrintMapping = TCanvasMapping{{0, 0}, {1, 1}, {0, 0}, {2, 2}};
  d.File("p", "IMG 10 5");
  d.File("m", "MASK 10 5");
  TImageObj plain(&d.doc, 0, Attrs({{SrcSy, "p"}, {WidthSy, "20"}}));
  plain.Measure(d.canvas, 100, nullptr);
  d.canvas.ClearCalls();
  plain.Draw(d.canvas, 3, 4);
  const std::string printedPlain = d.canvas.DisplayList();
  TImageObj masked(&d.doc, 0, Attrs({{SrcSy, "m"}}));
  masked.Measure(d.canvas, 100, nullptr);
  d.canvas.ClearCalls();
  masked.Draw(d.canvas, 0, 0);
  const std::string printedMasked = d.canvas.DisplayList();
  SetHtmlScreen(before);
  EXPECT_NE(printedPlain.find("select-palette"), std::string::npos) << printedPlain;
  EXPECT_NE(printedPlain.find("stretch 3,4,23,14 "), std::string::npos) << printedPlain;
  EXPECT_EQ(printedMasked.find("masked "), std::string::npos) << printedMasked;
  EXPECT_NE(printedMasked.find("clip-region"), std::string::npos) << printedMasked;
  EXPECT_NE(printedMasked.find("stretch 0,0,10,5 "), std::string::npos) << printedMasked;
}

// Run metrics at the canvas's resolution, the italic overhang, and a symbol
// font keeping the character set the device gave it.
TEST(FontObj, MetricsAndCharset) {
  class TSymbolCanvas : public TFixedCanvas {
  public:
    std::map<TFontId, TFontSpec> specs;
    TFontId current = 0;
    TFontId NewFont(const TFontSpec& spec) override {
      const TFontId id = TFixedCanvas::NewFont(spec);
      specs[id] = spec;
      return id;
    }
    TFontId SelectFont(TFontId f) override {
      current = f;
      return TFixedCanvas::SelectFont(f);
    }
    TFontMetrics GetFontMetrics() override {
      TFontMetrics m = TFixedCanvas::GetFontMetrics();
      if (specs[current].Name == "Symbol") m.Charset = 2;
      return m;
    }
  } canvas;
  TLayoutDocument doc;
  TMyFont f = Font("Times New Roman", 12, fsItalic);
  f.Charset = 238;
  TFontObj run(&doc, f, 0);
  run.Update(canvas);
  EXPECT_EQ(run.tmHeight, 16);
  EXPECT_EQ(run.FontHeight, 16);
  EXPECT_EQ(run.Descent, 3);
  EXPECT_EQ(run.tmMaxCharWidth, 16);
  EXPECT_EQ(run.Overhang, 1);
  EXPECT_EQ(canvas.specs[run.CanvasFont()].Charset, 238);  // the run's own set put back
  EXPECT_EQ(canvas.specs[run.CanvasFont()].Height, 16);
  canvas.ClearCalls();
  run.Select(canvas);
  run.Update(canvas);  // metrics are read once per canvas
  EXPECT_EQ(canvas.DisplayList(), "select-font " + std::to_string(run.CanvasFont()));

  TFontObj sym(&doc, Font("Symbol", 12), 0);
  sym.Update(canvas);
  EXPECT_EQ(canvas.specs[sym.CanvasFont()].Charset, 2);  // the device's symbol set kept
  EXPECT_EQ(sym.Overhang, 0);
}

// A link split into bold and plain runs lights up whole on hover; the next
// link stays as it is. The state picks the font of the four.
TEST(FontObj, SplitLinkHover) {
  TLayoutDocument doc;
  TFixedCanvas canvas;
  const TFontInfoArray fonts = LinkFonts();
  TFontObj a1(&doc, Font("Arial", 12), 0, &fonts), a2(&doc, Font("Arial", 12), 5, &fonts),
      a3(&doc, Font("Arial", 12), 9, &fonts), b(&doc, Font("Arial", 12), 12, &fonts),
      a0(&doc, Font("Arial", 12), 20, &fonts);
  a1.UrlTarget.Assign("x", "");
  a2.UrlTarget = a1.UrlTarget;
  a3.UrlTarget = a1.UrlTarget;
  b.UrlTarget.Assign("x", "");  // same URL, another link
  a0.UrlTarget = a1.UrlTarget;  // same identity but not next to it
  ASSERT_EQ(doc.LinkList.size(), 5u);
  SetLinkHover(doc, &a2, true);
  EXPECT_TRUE(a1.Hover && a2.Hover && a3.Hover);
  EXPECT_FALSE(b.Hover || a0.Hover);
  EXPECT_EQ(a1.TheFont.Color, RGBColor(255, 0, 0));
  a1.SetVisited(true);
  EXPECT_EQ(a1.TheFont.Color, RGBColor(0, 128, 0));
  SetLinkHover(doc, &a3, false);
  EXPECT_FALSE(a1.Hover || a2.Hover || a3.Hover);
  EXPECT_EQ(a1.TheFont.Color, RGBColor(128, 0, 128));
  EXPECT_EQ(a2.TheFont.Color, RGBColor(0, 0, 255));
}

// Run look-ups by position and the drop of emptied runs (and their links)
// when characters are deleted.
TEST(FontList, LookupsAndRemap) {
  TLayoutDocument doc;
  const TFontInfoArray fonts = LinkFonts();
  TFontList list;
  list.Add(std::make_unique<TFontObj>(&doc, Font("Arial", 12), 0));
  list.Add(std::make_unique<TFontObj>(&doc, Font("Arial", 14), 4, &fonts));
  list.Add(std::make_unique<TFontObj>(&doc, Font("Arial", 16), 6));
  EXPECT_EQ(list.FontObjAt(-1), list[0]);
  EXPECT_EQ(list.FontObjAt(3), list[0]);
  EXPECT_EQ(list.FontObjAt(4), list[1]);
  EXPECT_EQ(list.FontObjAt(5), list[1]);
  EXPECT_EQ(list.FontObjAt(100), list[2]);
  EXPECT_EQ(list.CountAt(1, 10), 3);
  EXPECT_EQ(list.CountAt(5, 10), 1);
  EXPECT_EQ(list.CountAt(7, 10), 3);
  EXPECT_EQ(doc.LinkList.size(), 1u);
  // Delete characters 4 and 5 (the link's two): old positions to new.
  std::vector<int32_t> map = {0, 1, 2, 3, 4, 4, 4, 5, 6, 7, 8};
  list.Remap([&](int32_t p) { return map[size_t(p)]; }, 10);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list[1]->Pos, 4);
  EXPECT_EQ(list[1]->TheFont.Size, 16);
  EXPECT_TRUE(doc.LinkList.empty());
  TFontList empty;
  EXPECT_EQ(empty.FontObjAt(0), nullptr);
  EXPECT_EQ(empty.CountAt(2, 10), 8);
}

// The run list remembers its last answer: asked forwards, backwards, by
// jumps and after a run is dropped, it answers as a plain search does.
TEST(FontList, LookupsInAnyOrder) {
  TLayoutDocument doc;
  TFontList list;
  const std::vector<int32_t> starts = {2, 5, 6, 20};
  for (int32_t p : starts) list.Add(std::make_unique<TFontObj>(&doc, Font("Arial", 12), p));
  auto expected = [&](int32_t pos, int& index, int32_t& count) {
    index = 0;
    for (int i = 0; i < list.Count(); ++i)
      if (list[i]->Pos <= pos) index = i;
    int next = 0;
    while (next < list.Count() && list[next]->Pos <= pos) ++next;
    count = std::max(0, (next < list.Count() ? list[next]->Pos : 30) - pos);
  };
  const std::vector<int32_t> order = {0, 1, 2, 3, 4, 5, 6, 7, 19, 20, 29, 30, 31, 6, 5, 4, 2, 1, -3, 25, 3, 6, 21};
  auto check = [&] {
    for (int32_t pos : order) {
      int index = 0;
      int32_t count = 0;
      expected(pos, index, count);
      EXPECT_EQ(list.FontObjAt(pos), list[index]) << pos;
      EXPECT_EQ(list.CountAt(pos, 30), count) << pos;
    }
  };
  check();
  list.RemoveLast();
  check();
}

// Floats enter the tracker at Y: left ones stack rightwards, right ones
// leftwards; the boxes sit inside their spaces relative to the paragraph.
TEST(PlaceFloat, EdgesAndBoxes) {
  TLayoutDocument doc;
  IndentManagerBasic ind;
  ind.ResetIndents(0, 600);
  auto obj = [&](int align, int32_t w, int32_t h, int32_t hs, int32_t vs) {
    auto o = std::make_unique<TImageObj>(&doc, 0, TAttributeList{});
    o->VAlign = align;
    o->ImageWidth = w;
    o->ImageHeight = h;
    o->HSpaceL = o->HSpaceR = hs;
    o->VSpaceT = o->VSpaceB = vs;
    return o;
  };
  auto l1 = obj(ALeft, 100, 50, 3, 2), l2 = obj(ALeft, 20, 10, 0, 0), r1 = obj(ARight, 80, 30, 3, 0);
  PlaceFloat(ind, 0, 10, *l1);
  EXPECT_EQ(l1->DrawXX, 3);
  EXPECT_EQ(l1->DrawYY, 12);
  EXPECT_EQ(ind.LeftEdgeAt(10), 106);
  EXPECT_EQ(ind.LeftEdgeAt(63), 106);
  EXPECT_EQ(ind.LeftEdgeAt(64), 0);  // 10 + 50 + 2 + 2
  PlaceFloat(ind, 20, 20, *l2);       // a paragraph at X 20
  EXPECT_EQ(l2->DrawXX, 86);
  EXPECT_EQ(ind.LeftEdgeAt(25), 126);
  PlaceFloat(ind, 0, 10, *r1);
  EXPECT_EQ(r1->DrawXX, 517);
  EXPECT_EQ(ind.RightEdgeAt(10), 514);
  EXPECT_EQ(ind.RightEdgeAt(40), 600);
  EXPECT_EQ(ind.NextIndentEnd(10), 30);

  IndentManagerBasic base;
  base.ResetIndents(50, 400);
  AddFloatBlock(base, 0, 200, ALeft, 30);
  AddFloatBlock(base, 5, 300, ARight, 10);
  EXPECT_EQ(base.LeftEdgeAt(29), 200);
  EXPECT_EQ(base.LeftEdgeAt(30), 50);
  EXPECT_EQ(base.RightEdgeAt(6), 300);
  EXPECT_EQ(base.LowestIndentBottom(), 30);
  AddFloatBlock(base, 2147483000, 200, ALeft, 2147483000);  // no overflow
  EXPECT_LT(base.LowestIndentBottom(), IndentOpenBottom);
}

// Object look-ups by character position.
TEST(ImageObjList, Lookups) {
  TLayoutDocument doc;
  TImageObjList list;
  for (int32_t p : {7, 2, 4}) {
    auto o = std::make_unique<TImageObj>(&doc, p, Attrs({{HSpaceSy, "2"}}));
    o->ImageWidth = 10 * p;
    o->ImageHeight = p;
    list.Add(std::move(o));
  }
  EXPECT_EQ(list[0]->Pos, 2);
  EXPECT_EQ(list[2]->Pos, 7);
  int align = 0;
  TFloatingObj* o = nullptr;
  EXPECT_EQ(list.WidthAt(4, align, o), 44);
  EXPECT_EQ(o, list[1]);
  EXPECT_EQ(list.WidthAt(5, align, o), 0);
  EXPECT_EQ(o, nullptr);
  EXPECT_EQ(list.HeightAt(7, align), 7);
  EXPECT_EQ(list.ImageCountAt(3), 1);
  EXPECT_EQ(list.ImageCountAt(4), 0);
  EXPECT_GT(list.ImageCountAt(8), 1000000);
  list[1]->DrawXX = 100;
  list[1]->DrawYY = 50;
  EXPECT_EQ(list.PtInObject(100, 50), list[1]);
  EXPECT_EQ(list.PtInObject(140, 50), nullptr);
  const std::vector<int32_t> map = {0, 0, 0, 1, 1, 2, 3, 3, 4};
  list.Remap([&](int32_t p) { return map[size_t(p)]; }, 8);
  EXPECT_EQ(list[0]->Pos, 0);
  EXPECT_EQ(list[1]->Pos, 1);
  EXPECT_EQ(list[2]->Pos, 3);
}

// The count to the next object remembers where it last looked: asked
// forwards, backwards, by jumps, and after objects are added or moved, it
// answers as a scan does.
TEST(ImageObjList, CountAtInAnyOrder) {
  TLayoutDocument doc;
  TImageObjList list;
  const auto add = [&](int32_t p) { list.Add(std::make_unique<TImageObj>(&doc, p, Attrs({}))); };
  for (int32_t p : {4, 2, 7, 4}) add(p);
  const auto check = [&] {
    for (int32_t pos : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 7, 6, 4, 3, 2, -1, 8, 4, 5, 2}) {
      int32_t expected = TImageObjList::NoImage;
      for (int i = list.Count() - 1; i >= 0; --i)
        if (list[i]->Pos >= pos) expected = list[i]->Pos - pos;
      EXPECT_EQ(list.ImageCountAt(pos), expected) << pos;
    }
  };
  check();
  add(3);
  add(9);
  check();
  const std::vector<int32_t> moved = {0, 0, 1, 1, 2, 2, 3, 3, 5, 6};
  list.Remap([&](int32_t p) { return moved[size_t(p)]; }, 9);
  check();
}

// Panels: a hidden white window parked off screen, the creation event even
// without a window, a percent width resizing it, the look drawn when printing
// and when the window budget (shared with form controls) is spent.
TEST(PanelObj, WindowsAndBudget) {
  TLayoutDocument doc;
  TRecordingHost host;
  doc.Host = &host;
  std::vector<std::string> created;
  doc.OnPanelCreate = [&](const std::string& name, TControlId id, const std::string& src, const std::string& type,
                          const std::string& text) {
    created.push_back(name + " " + std::to_string(id) + " " + src + " " + type + " [" + text + "]");
  };
  TFixedCanvas canvas;
  {
    TPanelObj p(&doc, 3, Attrs({{NameSy, "p1"}, {SrcSy, "s"}, {TypeSy, "t"}, {WidthSy, "50%"}, {HSpaceSy, "90"},
                                {RatioSy, "1.5"}}));
    EXPECT_EQ(host.Calls, (std::vector<std::string>{"create STATIC -4000,-4000 30x20"}));
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0], "p1 1 s t [NAME=\"p1\" SRC=\"s\" TYPE=\"t\" WIDTH=\"50%\" HSPACE=\"90\" RATIO=\"1.5\"]");
    EXPECT_EQ(p.HSpaceL, 40);
    EXPECT_DOUBLE_EQ(p.Ratio, 1.5);
    EXPECT_EQ(doc.PanelList, (std::vector<TPanelObj*>{&p}));
    p.Measure(canvas, 300, nullptr);
    EXPECT_EQ(p.ImageWidth, 150);
    EXPECT_EQ(host.Calls.back(), "move 1 -4000,-4000 150x20");
    p.Draw(canvas, 10, 20);
    EXPECT_EQ(host.Calls.back(), "show 1");
    EXPECT_TRUE(canvas.Calls.empty());
    canvas.Printing = true;
    p.Draw(canvas, 10, 20);
    EXPECT_EQ(canvas.DisplayList(), "fill 10,20,160,40 00ffffff\nframe 10,20,160,40 00000000 w1");
    canvas.Printing = false;
  }
  EXPECT_EQ(host.Live, 0);
  EXPECT_TRUE(doc.PanelList.empty());
  EXPECT_EQ(doc.WindowsInUse(), 0);

  std::vector<std::unique_ptr<TPanelObj>> many;
  for (int i = 0; i < 502; ++i) many.push_back(std::make_unique<TPanelObj>(&doc, i, TAttributeList{}));
  EXPECT_EQ(host.Live, 500);
  EXPECT_EQ(many[499]->Window != 0, true);
  EXPECT_EQ(many[500]->Window, 0u);
  EXPECT_EQ(created.size(), 503u);  // every panel is announced
  canvas.ClearCalls();
  many[501]->Draw(canvas, 0, 0);
  EXPECT_EQ(canvas.DisplayList(), "fill 0,0,30,20 00ffffff\nframe 0,0,30,20 00000000 w1");
  many.erase(many.begin());
  EXPECT_TRUE(doc.TakeWindows(1));  // one returned
  EXPECT_FALSE(doc.TakeWindows(1));
}

// A canvas made where an earlier one was (a paint handler's canvas on the
// stack) is another canvas: the document's fonts of the first are not
// taken for the second's.
TEST(LayoutDocument, CanvasMadeAtTheSameAddressGetsItsOwnFonts) {
  TLayoutDocument doc;
  alignas(TFixedCanvas) unsigned char storage[sizeof(TFixedCanvas)];
  TFontSpec big, small;
  big.Name = small.Name = "Arial";
  big.Height = 40;
  small.Height = 10;
  auto* first = new (storage) TFixedCanvas;
  doc.FontFor(*first, big);
  doc.FontFor(*first, small);
  const uint32_t generation = doc.CanvasGeneration;
  first->~TFixedCanvas();
  auto* second = new (storage) TFixedCanvas;
  ASSERT_EQ(static_cast<void*>(first), static_cast<void*>(second));
  const TFontId f = doc.FontFor(*second, small);
  second->SelectFont(f);
  EXPECT_EQ(second->GetFontMetrics().Height, 10);
  EXPECT_NE(doc.CanvasGeneration, generation);  // runs re-read their fonts
  second->~TFixedCanvas();
}

namespace {
// Keeps a copy of every bitmap handed to the canvas, by its id.
class TKeepingCanvas : public TFixedCanvas {
public:
  std::map<TBitmapId, TDIBImage> Kept;
  TBitmapId CreateBitmap(const TDIBImage& image) override {
    const TBitmapId id = TFixedCanvas::CreateBitmap(image);
    Kept[id] = image;
    return id;
  }
};
}  // namespace

// TRANSP draws a picture through a mask of its own transparent colour, the
// lower-left pixel's: those pixels are left out, the rest drawn. The same
// picture without the flag is drawn whole, whichever was shown first; a
// picture with a mask of its own keeps it.
TEST(ImageObj, TransparentFlagMasksTheCornerColour) {
  for (const bool flaggedFirst : {true, false}) {
    SCOPED_TRACE(flaggedFirst ? "flagged first" : "plain first");
    TDoc d;
    d.File("d", "DOTS 3 2");
    TKeepingCanvas canvas;
    auto draw = [&](bool flagged) {
      TImageObj img(&d.doc, 0, flagged ? Attrs({{SrcSy, "d"}, {TranspSy, ""}}) : Attrs({{SrcSy, "d"}}));
      img.Measure(canvas, 100, nullptr);
      canvas.ClearCalls();
      img.Draw(canvas, 0, 0);
      return canvas.DisplayList();
    };
    const std::string first = draw(flaggedFirst), second = draw(!flaggedFirst);
    const std::string& flagged = flaggedFirst ? first : second;
    const std::string& plain = flaggedFirst ? second : first;
    EXPECT_NE(plain.find("stretch 0,0,3,2"), std::string::npos) << plain;
    const size_t at = flagged.find("masked 0,0,3,2 ");
    ASSERT_NE(at, std::string::npos) << flagged;
    unsigned image = 0, mask = 0;
    ASSERT_EQ(std::sscanf(flagged.c_str() + at, "masked %*s %u %u", &image, &mask), 2) << flagged;
    ASSERT_TRUE(canvas.Kept.count(TBitmapId(image)) && canvas.Kept.count(TBitmapId(mask)));
    const TDIBImage& m = canvas.Kept[TBitmapId(mask)];
    const TDIBImage& b = canvas.Kept[TBitmapId(image)];
    ASSERT_EQ(m.Width(), 3);
    ASSERT_EQ(m.Height(), 2);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        const bool red = (x == 0 && y == 1) || (x == 1 && y == 0);
        EXPECT_EQ(m.Pixel(x, y), red ? TColor(0xFFFFFF) : TColor(0));
        // Left-out pixels are black, ready for the masked copy.
        EXPECT_EQ(b.Pixel(x, y), red ? TColor(0) : TColor(0xFF0000));
      }
  }
  // A picture with a mask of its own keeps it under the flag.
  TDoc d;
  d.File("m", "MASK 4 4");
  TImageObj img(&d.doc, 0, Attrs({{SrcSy, "m"}, {TranspSy, ""}}));
  img.Measure(d.canvas, 100, nullptr);
  d.canvas.ClearCalls();
  img.Draw(d.canvas, 0, 0);
  EXPECT_EQ(d.canvas.DisplayList(), "bitmap 1 4x4 24\nbitmap 2 4x4 1\nmasked 0,0,4,4 1 2 0,0,4,4 m3");
}
