/*
 * Builds document-tree fragments for layout tests from the compact text the header describes.
 * MakeSection walks a description byte by byte and feeds characters, images and font changes into
 * a TSection. MakeTable and MakeTextBlock nest such sections in cells and blocks, and StyleOf
 * turns inline declarations into the TProperties a block takes. Shown and LineTexts map laid-out
 * text back to description characters, so tests can compare lines as strings. Attribute numbers
 * pass through strtod and then RoundAttributeNumber.
 */
#include "tests/html/support/TestTrees.h"

#include <cstdlib>

#include "html/Readhtml.h"
#include "tests/html/support/FixedCanvas.h"

namespace sievra::testing {

TMyFont TreeFont(double points, uint8_t style) {
  TMyFont f;
  f.Name = "Times New Roman";
  f.Size = points;
  f.Style = style;
  f.Color = 0;
  return f;
}

// Fills slots 0..3 of Ar with the same underlined 12-point face; the slots differ only in colour.
TFontInfoArray TreeLinkFonts() {
  TFontInfoArray a;
  const TColor colors[4] = {RGBColor(0, 0, 255), RGBColor(128, 0, 128), RGBColor(255, 0, 0), RGBColor(0, 128, 0)};
  for (size_t i = 0; i < 4; ++i) {
    a.Ar[i].Name = "Times New Roman";
    a.Ar[i].Size = 12;
    a.Ar[i].Style = fsUnderline;
    a.Ar[i].Color = colors[i];
  }
  return a;
}

// Name keeps the raw text and Value its number, so a word such as "left" gets strtod's 0.
TAttributeList AttrsOf(const std::vector<std::pair<uint8_t, std::string>>& list) {
  TAttributeList a;
  for (const auto& [sy, v] : list) {
    TAttribute at;
    at.Which = sy;
    at.Name = v;
    at.Value = RoundAttributeNumber(std::strtod(v.c_str(), nullptr));
    a.Add(at);
  }
  return a;
}

namespace {

// The same conversion as AttrsOf for a single attribute; MakeSection uses it for image attributes.
TAttribute Attr(Symb which, const std::string& value) {
  TAttribute a;
  a.Which = which;
  a.Name = value;
  a.Value = RoundAttributeNumber(std::strtod(value.c_str(), nullptr));
  return a;
}

}  // namespace

// Positions are byte offsets into the description. A bracket or brace spec gets only the position
// of its opening byte, and the bytes inside it get none.
std::unique_ptr<TSection> MakeSection(TLayoutDocument& doc, const std::string& d, bool pre, bool finish) {
  std::unique_ptr<TSection> s =
      pre ? std::make_unique<TPreFormated>(&doc, TreeFont()) : std::make_unique<TSection>(&doc, TreeFont());
  TMyFont font = TreeFont();
  const TFontInfoArray linkFonts = TreeLinkFonts();
  TUrlTarget link;
  bool inLink = false;
  // The vertical alignment survives later size and link changes until {/s}.
  int vAlign = ANone;
  for (size_t i = 0; i < d.size(); ++i) {
    const char c = d[i];
    const int32_t pos = static_cast<int32_t>(i);
    if (c == '|') {
      s->AddChar(BreakChar, pos);
    } else if (c == '~') {
      s->AddChar(NbspChar, pos);
    } else if (c == '[' && d.find(']', i) != std::string::npos) {
      const size_t close = d.find(']', i);
      const std::string spec = d.substr(i + 1, close - i - 1);
      // spec[0] is the kind letter and the size follows it: "L80x40h5" gives w 80, h 40, hs 5 and
      // vs -1.
      const char kind = spec[0];
      int w = 0, h = 0, hs = -1, vs = -1;
      std::sscanf(spec.c_str() + 1, "%dx%d", &w, &h);
      if (const size_t p = spec.find('h'); p != std::string::npos) hs = std::atoi(spec.c_str() + p + 1);
      if (const size_t p = spec.find('v'); p != std::string::npos) vs = std::atoi(spec.c_str() + p + 1);
      TAttributeList attrs;
      attrs.Add(Attr(WidthSy, std::to_string(w)));
      attrs.Add(Attr(HeightSy, std::to_string(h)));
      attrs.Add(Attr(BorderSy, "0"));
      // Any letter other than L, R, T or M adds no ALIGN, which is what makes [I...] inline.
      const char* align = kind == 'L' ? "left" : kind == 'R' ? "right" : kind == 'T' ? "top" : kind == 'M' ? "middle" : "";
      if (*align) attrs.Add(Attr(AlignSy, align));
      if (hs >= 0) attrs.Add(Attr(HSpaceSy, std::to_string(hs)));
      if (vs >= 0) attrs.Add(Attr(VSpaceSy, std::to_string(vs)));
      s->AddObject(std::make_unique<TImageObj>(&doc, 0, attrs), pos);
      // Jumps to the closing mark; the loop's ++i resumes after it.
      i = close;
    } else if (c == '{' && d.find('}', i) != std::string::npos) {
      const size_t close = d.find('}', i);
      const std::string spec = d.substr(i + 1, close - i - 1);
      // rfind at position 0 tests for the "a:" prefix.
      if (spec.rfind("a:", 0) == 0) {
        link.Assign(spec.substr(2), "");
        inLink = true;
      } else if (spec == "/a") {
        inLink = false;
      } else if (spec == "sub") {
        vAlign = ASub;
      } else if (spec == "sup") {
        vAlign = ASuper;
      } else if (spec == "/s") {
        vAlign = ANone;
      } else {
        font.Size = std::atof(spec.c_str());
        font.Style = (spec.find('b') != std::string::npos ? fsBold : 0) |
                     (spec.find('i') != std::string::npos ? fsItalic : 0);
      }
      // Every brace spec, {/a}, {sub} and {/s} included, reapplies the current font; link fonts
      // and target are passed only while inLink.
      s->ChangeFont(font, inLink ? &linkFonts : nullptr, inLink ? &link : nullptr, vAlign);
      i = close;
    } else {
      s->AddChar(static_cast<unsigned char>(c), pos);
    }
  }
  // With finish false the caller can still add content and finish the section itself.
  if (finish) s->FinishSection();
  return s;
}

TProperties StyleOf(const std::string& css) {
  TProperties p;
  size_t at = 0;
  // Splits at ';' and then at the first ':', trimming spaces only. "margin-top: para; color: red"
  // sets margin-top to ParagraphSpace and passes color to SetDeclaration.
  while (at < css.size()) {
    size_t end = css.find(';', at);
    if (end == std::string::npos) end = css.size();
    const std::string decl = css.substr(at, end - at);
    at = end + 1;
    const size_t colon = decl.find(':');
    // A declaration without a colon is skipped.
    if (colon == std::string::npos) continue;
    auto trim = [](std::string t) {
      while (!t.empty() && t.front() == ' ') t.erase(0, 1);
      while (!t.empty() && t.back() == ' ') t.pop_back();
      return t;
    };
    const std::string name = trim(decl.substr(0, colon)), value = trim(decl.substr(colon + 1));
    // "para" bypasses SetDeclaration, and a property PropIndex does not know is dropped.
    if (value == "para") {
      const int index = PropIndex(name);
      if (index >= 0) p.Props[size_t(index)] = ParagraphSpace;
      continue;
    }
    SetDeclaration(p, name, value);
  }
  return p;
}

std::unique_ptr<TBlock> MakeBlock(TLayoutDocument& doc, const std::string& tagClass, const std::string& css,
                                  int depth) {
  return std::make_unique<TBlock>(&doc, StyleOf(css), tagClass, depth);
}

std::unique_ptr<ThtmlTable> MakeTable(TLayoutDocument& doc, const std::vector<std::vector<std::string>>& rows,
                                      const std::vector<std::pair<uint8_t, std::string>>& attrs, int depth) {
  // The table itself sits one level above its cells' depth.
  auto t = std::make_unique<ThtmlTable>(&doc, AttrsOf(attrs), depth - 1, 1);
  for (const auto& row : rows) {
    t->NewRow();
    for (const std::string& spec : row) {
      int cs = 1, rs = 1;
      std::string text = spec;
      // The letter after '/' picks COLSPAN for 'c' and ROWSPAN for anything else: "x/c2" gives
      // text x and cs 2, and "/r3" gives empty text and rs 3.
      if (const size_t p = spec.find('/'); p != std::string::npos) {
        text = spec.substr(0, p);
        (spec[p + 1] == 'c' ? cs : rs) = std::atoi(spec.c_str() + p + 2);
      }
      auto cell = std::make_unique<TCellObj>(&doc, depth, 1, cs, rs);
      // A cell with empty text gets no section at all.
      if (!text.empty()) cell->Cell.Add(MakeSection(doc, text));
      t->AddCell(std::move(cell));
    }
  }
  return t;
}

std::unique_ptr<TBlock> MakeTextBlock(TLayoutDocument& doc, const std::string& css, const std::string& text,
                                      int depth) {
  auto b = MakeBlock(doc, "div.", css, depth);
  b->MyCell.Add(MakeSection(doc, text));
  return b;
}

// Placeholders become their description characters, and '~' comes back too; every other code unit
// goes to Utf8Of on its own.
std::string Shown(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) {
    if (c == BreakChar) out += '|';
    else if (c == ImageChar) out += '#';
    else if (c == ControlChar) out += '^';
    else if (c == NbspChar) out += '~';
    else out += Utf8Of(&c, 1);
  }
  return out;
}

// Each line is cut from the section text by its Start and Ln, so Lines must already be filled by
// layout.
std::vector<std::string> LineTexts(const TSection& section) {
  std::vector<std::string> out;
  for (const LineRec& l : section.Lines)
    out.push_back(Shown(section.Text().substr(size_t(l.Start), size_t(l.Ln))));
  return out;
}

}  // namespace sievra::testing
