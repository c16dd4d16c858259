// Style sheets, shorthands, the cascade, units, colours and fonts.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <type_traits>

#include "html/HtmlLimits.h"
#include "html/StylePars.h"
#include "html/StyleUn.h"

using namespace sievra;
using namespace sievra::Prop;

namespace {

// Renders a property slot as one comparable string: a string value as it is, an int32 with an "i"
// prefix and a double with a "d" prefix (std::to_string, so six decimals). Any other alternative,
// such as an empty slot, gives "-". Rows can then compare any property with a single literal.
std::string Str(const TPropValue& v) {
  if (auto s = std::get_if<std::string>(&v)) return *s;
  if (auto n = std::get_if<int32_t>(&v)) return "i" + std::to_string(*n);
  if (auto d = std::get_if<double>(&v)) return "d" + std::to_string(*d);
  return "-";
}

// Parses css into a fresh list on which Initialize is never called, so lookups see only the rules
// in css and no default sheet; base is handed on for resolving url() values.
TStyleList Sheet(const std::string& css, const std::string& base = "") {
  TStyleList s;
  ParseStyleSheetText(s, css, base);
  return s;
}

// Looks up the record stored under a selector key as the parser spells it (lowercased, e.g.
// "p.note" or "span#x:hover"). It returns "-" both when no record exists and when the record
// exists but the property was never assigned, so "not set" never looks like a value.
std::string Own(const TStyleList& s, const std::string& key, int prop) {
  const TProperties* r = s.Find(key);
  if (!r || !r->Assigned[prop]) return "-";
  return Str(r->Props[prop]);
}

// The expectations below rest on these arguments: a 12-point root size, Times New Roman and
// Courier New as the two faces, and the four colours that LinkColoursSpread and
// InheritanceAndReInherit read back for text, link, visited link and hover.
TStyleList Defaults() {
  TStyleList s;
  s.SetScreenFonts({"Arial", "Times New Roman", "Courier New"});
  s.Initialize("Times New Roman", "Courier New", 12, 0x000000, 0xFF0000, 0x800080, 0x0000FF, true, 0, 10, 10);
  return s;
}

// An element record: inherited from the parent, combined with the sheet.
TProperties Element(const TStyleList& s, const TProperties& parent, const std::string& tag,
                    const std::string& cls = "", const std::string& id = "", const std::string& pseudo = "",
                    const std::string& style = "", std::vector<const TProperties*> enclosing = {}) {
  TProperties p;
  // Inherit runs first so that the sheet rules and attribute applied by Combine land on top of the
  // parent's values; relative sizes such as "50%" are then taken against the parent's size (see
  // InheritanceAndReInherit).
  p.Inherit(tag, &parent);
  TProperties attr;
  if (!style.empty()) ParseStyleAttribute(attr, style);
  // The attribute record is passed only when a style was given, so an empty string means "no
  // attribute" rather than an empty one; enclosing lists the ancestors root first, which
  // descendant rules are matched against.
  p.Combine(s, tag, cls, id, pseudo, "", style.empty() ? nullptr : &attr, 0, enclosing);
  return p;
}

// std::get throws if the slot holds anything but a double, so a size left unresolved fails the
// test instead of passing quietly.
double Points(const TProperties& p) { return std::get<double>(p.Props[FontSize]); }

}  // namespace

// Each row parses one sheet and reads one property under one key. Together the rows show that HTML
// comment markers, CSS comments, "!important", stray braces, declarations with no name or no
// colon, and an unclosed trailing comment are all skipped, while later rules still apply. Rules
// inside @media are ignored and @import is passed over. Selectors and keyword values are
// lowercased, quotes around a family are removed, keywords become small integers, and an
// unparsable background colour is still stored while an unparsable color is not.
TEST(StylePars, SheetShapes) {
  struct Row { const char* css; const char* key; int prop; const char* value; };
  const Row rows[] = {
      {"p { color: red }", "p", Color, "i255"},
      {"<!-- p { font-weight: bold } -->", "p", FontWeight, "bold"},
      {"@media print { p { color: red } div { x: y } } h1 { text-align: center }", "h1", TextAlign, "center"},
      {"@media print { p { color: red } } h1 { color: red }", "p", Color, "-"},
      {"@import url(x.css); h2 {text-align: right}", "h2", TextAlign, "right"},
      {"P.Note, EM { Font-Style : Italic }", "p.note", FontStyle, "italic"},
      {"P.Note, EM { Font-Style : Italic }", "em", FontStyle, "italic"},
      {"td { font-family: 'Comic Sans' }", "td", FontFamily, "comic sans"},
      {"td { font-family = \"Verdana\" ; }", "td", FontFamily, "verdana"},
      {"/* c */ b /* d */ { /* e */ text-align: left /* f */ }", "b", TextAlign, "left"},
      {"b { text-align: left !important }", "b", TextAlign, "left"},
      {"} ; } b { text-align: right }", "b", TextAlign, "right"},
      {"b { junk; text-align: right }", "b", TextAlign, "right"},
      {"b { : x; text-align: right }", "b", TextAlign, "right"},
      {"b { text-align: right } /* open", "b", TextAlign, "right"},
      {"span#x:hover { visibility: hidden }", "span#x:hover", Visibility, "i1"},
      {"i { visibility: visible; text-transform: uppercase }", "i", Visibility, "i2"},
      {"i { text-transform: lowercase }", "i", TextTransform, "i2"},
      {"i { text-transform: capitalize }", "i", TextTransform, "i0"},
      {"p { background-color: nonsense }", "p", BackgroundColor, "i536870911"},
      {"p { color: nonsense }", "p", Color, "-"},
      {"p { unknown-prop: 1 }", "p", Color, "-"},
      {"p { border-left-style: dotted }", "p", BorderStyle, "dotted"},
      {"p { border-left-style: none }", "p", BorderStyle, "-"},
      {"p { border-style: solid }", "p", BorderBottomStyle, "solid"},
  };
  // Streaming the css into the failure message names the failing row, since every row shares one
  // EXPECT.
  for (const Row& r : rows) {
    TStyleList s = Sheet(r.css);
    EXPECT_EQ(Own(s, r.key, r.prop), r.value) << r.css;
  }
}

// ExpandShorthand appends (longhand, value) pairs in a fixed order, and the joined order is part
// of what is checked. Box shorthands follow the one/two/three/four-value rule, e.g. "1 2 3" gives
// top 1, right 2, bottom 3 and a left copied from right, 2; a fifth value is dropped. "border"
// sets four widths but a single style and colour, and "border-top" sorts its parts by kind
// whatever their order. In "font" a slash splits size from line height even with a space before
// it, and all that follows the size is the family. "none" in background makes no image entry, and
// a plain property passes through unchanged.
TEST(StylePars, ShorthandsExpand) {
  struct Row { const char* prop; const char* value; const char* expanded; };
  const Row rows[] = {
      {"margin", "1px", "margin-top=1px margin-right=1px margin-bottom=1px margin-left=1px"},
      {"margin", "1px 2px", "margin-top=1px margin-right=2px margin-bottom=1px margin-left=2px"},
      {"padding", "1 2 3", "padding-top=1 padding-right=2 padding-bottom=3 padding-left=2"},
      {"padding", "1 2 3 4 5", "padding-top=1 padding-right=2 padding-bottom=3 padding-left=4"},
      {"border-width", "thin 2px",
       "border-top-width=thin border-right-width=2px border-bottom-width=thin border-left-width=2px"},
      {"border", "1px solid #ff0000",
       "border-top-width=1px border-right-width=1px border-bottom-width=1px border-left-width=1px "
       "border-style=solid border-color=#ff0000"},
      {"border-top", "dashed rgb(1, 2, 3) thick",
       "border-top-style=dashed border-color=rgb(1, 2, 3) border-top-width=thick"},
      {"font", "10pt times new roman", "font-size=10pt font-family=times new roman"},
      {"font", "italic bold 12px/1.5 verdana, arial, sans-serif",
       "font-style=italic font-weight=bold font-size=12px line-height=1.5 font-family=verdana, arial, sans-serif"},
      {"font", "bold 12px /20px a b c d e f g h", "font-weight=bold font-size=12px line-height=20px font-family=a b c d e f g h"},
      {"font", "700 small-caps larger serif", "font-weight=700 font-variant=small-caps font-size=larger font-family=serif"},
      {"background", "#fff url(a.gif) no-repeat fixed top left",
       "background-color=#fff background-image=url(a.gif) background-repeat=no-repeat "
       "background-attachment=fixed background-position=top left"},
      {"background", "none white", "background-color=white"},
      {"list-style", "url(b.gif) square", "list-style-image=url(b.gif) list-style-type=square"},
      {"color", "red", "color=red"},
  };
  for (const Row& r : rows) {
    std::vector<std::pair<std::string, std::string>> out;
    ExpandShorthand(r.prop, r.value, out);
    std::string got;
    // Pairs are joined with single spaces and no leading space, matching the row literals exactly.
    for (const auto& [p, v] : out) got += (got.empty() ? "" : " ") + p + "=" + v;
    EXPECT_EQ(got, r.expanded) << r.prop << ": " << r.value;
  }
}

TEST(StylePars, StopsAtTheEndTagAndLeavesItToTheScanner) {
  // The reader starts right after "<style", so the first character read is '>'. ParseStyleSheet
  // must leave ch on the '<' of "</style>" and the reader on the '/', so the HTML scanner that
  // resumes sees the end tag intact.
  TStringStyleReader reader("> p { color: blue } </style><p>");
  char ch = reader.ReadStyleChar();
  TStyleList s;
  ParseStyleSheet(s, reader, ch, "");
  EXPECT_EQ(ch, '<');
  EXPECT_EQ(reader.ReadStyleChar(), '/');
  // Named colours carry no flag byte: blue is the BGR value 0xFF0000, i.e. 16711680.
  EXPECT_EQ(Own(s, "p", Color), "i16711680");
  // A block cut by the end tag keeps what it read.
  TStringStyleReader cut("b { text-align: right; color: red </style>");
  ch = cut.ReadStyleChar();
  TStyleList s2;
  // Here the value "red" is ended by '<' rather than by ';' or '}', and is still stored.
  ParseStyleSheet(s2, cut, ch, "");
  EXPECT_EQ(ch, '<');
  EXPECT_EQ(Own(s2, "b", TextAlign), "right");
  EXPECT_EQ(Own(s2, "b", Color), "i255");
  // An empty STYLE element reads nothing and stops at its end tag.
  TStringStyleReader empty("></style>");
  ch = empty.ReadStyleChar();
  TStyleList s3;
  ParseStyleSheet(s3, empty, ch, "");
  EXPECT_EQ(ch, '<');
  EXPECT_EQ(empty.ReadStyleChar(), '/');
}

// url() values are rewritten against the base. With a web base, "../" climbs one folder (css/ ->
// h.com/). A quoted absolute URL loses its quotes and is kept. With a backslash base, relative
// parts are joined and their slashes turned to backslashes, and a drive-letter path is absolute
// but also converted. An empty base leaves the value alone. The "background" shorthand reaches the
// same slot.
TEST(StylePars, UrlValuesAgainstTheBase) {
  struct Row { const char* base; const char* css; const char* value; };
  const Row rows[] = {
      {"http://h.com/css/", "p { background-image: url(../i/a.gif) }", "url(http://h.com/i/a.gif)"},
      {"http://h.com/css/", "p { background: url('http://x.org/b.gif') }", "url(http://x.org/b.gif)"},
      {"c:\\mail\\", "p { background-image: url(img/a.gif) }", "url(c:\\mail\\img\\a.gif)"},
      {"c:\\mail\\", "p { background-image: url(d:/x.gif) }", "url(d:\\x.gif)"},
      {"", "p { background-image: url(a.gif) }", "url(a.gif)"},
  };
  for (const Row& r : rows) EXPECT_EQ(Own(Sheet(r.css, r.base), "p", BackgroundImage), r.value) << r.css;
}

TEST(StylePars, CapsRulesSelectorsAndAncestors) {
  std::string css;
  // Each "p" rule counts against MaxRulesPerSheet even though all share one selector, so the "b"
  // rule past the cap is never stored.
  for (int i = 0; i < MaxRulesPerSheet + 10; ++i) css += "p { color: red }";
  css += "b { color: red }";
  TStyleList s = Sheet(css);
  EXPECT_EQ(Own(s, "b", Color), "-");
  std::string many = "x0";
  for (int i = 1; i < 200; ++i) many += ", x" + std::to_string(i);
  // Two hundred selectors in one group: only the first ones are kept, so x0 gets the rule and x199
  // does not.
  TStyleList s2 = Sheet(many + " { color: red }");
  EXPECT_EQ(Own(s2, "x0", Color), "i255");
  EXPECT_EQ(Own(s2, "x199", Color), "-");
  std::string deep;
  // MaxAncestorsPerSelector + 1 ancestors puts this selector over the limit and it is dropped
  // whole; only "div p" survives, and Sheet has no default "pre p", hence exactly 1.
  for (int i = 0; i <= MaxAncestorsPerSelector; ++i) deep += "div ";
  TStyleList s3 = Sheet(deep + "p { color: red } div p { color: blue }");
  EXPECT_EQ(s3.DescendantRules().size(), 1u);
}

TEST(StylePars, SheetCostIsBounded) {
  // Distinct simple selectors past the per-document cap make no records.
  std::string keys;
  // Every ".kN" is a distinct simple key; records stop at the per-document cap, yet keys made
  // before it keep their declarations.
  for (int i = 0; i < MaxStyleRecordsPerDocument + 100; ++i) keys += ".k" + std::to_string(i) + "{color:red}";
  TStyleList s = Sheet(keys);
  EXPECT_LE(s.KeyCount(), static_cast<size_t>(MaxStyleRecordsPerDocument));
  EXPECT_EQ(Own(s, ".k0", Color), "i255");
  // Distinct descendant selectors past the cap are dropped.
  std::string desc;
  // Each "xN p" is distinct, so exactly MaxDescendantRulesPerDocument of them are stored and the
  // hundred beyond are dropped.
  for (int i = 0; i < MaxDescendantRulesPerDocument + 100; ++i) desc += "x" + std::to_string(i) + " p{color:red}";
  TStyleList d = Sheet(desc);
  EXPECT_EQ(d.DescendantRules().size(), static_cast<size_t>(MaxDescendantRulesPerDocument));
  // A selector repeated with no other rule of its kind between is one rule:
  // a sheet of nothing but "x p" costs one rule, however long.
  std::string same;
  // One hundred blocks, each with MaxSelectorsPerRule copies of "x p", alternate between color and
  // text-align. Because nothing of another kind comes between them, all merge into one rule, and
  // both properties must survive the merging.
  for (int r = 0; r < 100; ++r) {
    same += "x p";
    for (int i = 1; i < MaxSelectorsPerRule; ++i) same += ", x p";
    same += r % 2 ? "{color:red}" : "{text-align:center}";
  }
  TStyleList m = Sheet(same);
  ASSERT_EQ(m.DescendantRules().size(), 1u);
  EXPECT_EQ(Str(m.DescendantRules()[0].Props.Props[Color]), "i255");
  EXPECT_EQ(Str(m.DescendantRules()[0].Props.Props[TextAlign]), "center");
}

TEST(StyleUn, RecordsMoveWithoutCopying) {
  // The asserts need TProperties to move without throwing, so containers of records move them on
  // growth instead of copying.
  static_assert(std::is_nothrow_move_constructible_v<TProperties>);
  static_assert(std::is_nothrow_move_assignable_v<TProperties>);
  TProperties a;
  a.FIArray = std::make_unique<TFontInfoArray>();
  const TFontInfoArray* fonts = a.FIArray.get();
  // Moving hands over the unique_ptr, so the font array keeps its address: the same object changes
  // owner and is not duplicated.
  TProperties b = std::move(a);
  EXPECT_EQ(b.FIArray.get(), fonts);
}

TEST(StyleUn, RepeatedSelectorsKeepTheCascadeOrder) {
  // "x p" twice with "y p" between: the three stay apart, so that for a P
  // inside both the last one wins; "x p" twice in a row is one rule holding
  // both declarations, the later winning.
  struct Row { const char* css; size_t rules; const char* align; };
  // Each row gives how many descendant rules the sheet leaves (the default sheet's "pre p" is
  // counted apart) and which text-align wins for a P inside X inside Y. A rule with another
  // subject, such as "x b" in the last row, does not split two "x p" rules, whereas a "y p"
  // between them does (first row). In the third row the two adjacent "x p" rules merge, and being
  // the latest they beat "y p" with "a".
  const Row rows[] = {
      {"x p {text-align: a} y p {text-align: b} x p {text-align: c}", 3, "c"},
      {"x p {text-align: a} y p {text-align: b}", 2, "b"},
      {"y p {text-align: b} x p {text-align: a} x p {color: red}", 2, "a"},
      {"x p {text-align: a} x p {text-align: c} y p {text-align: b}", 2, "b"},
      {"x p {text-align: a} x b {text-align: z} x p {text-align: c}", 2, "c"},
  };
  for (const Row& r : rows) {
    TStyleList s = Defaults();
    ParseStyleSheetText(s, r.css, "");
    TProperties root;
    root.Inherit("default", nullptr);
    // The root record is styled like any element under the tag "default", with no parent and no
    // ancestors.
    root.Combine(s, "default", "", "", "", "", nullptr, 0, {});
    TProperties x = Element(s, root, "x");
    TProperties y = Element(s, x, "y");
    EXPECT_EQ(s.DescendantRules().size(), r.rules + 1) << r.css;  // and the default sheet's "pre p"
    // Only the P gets an ancestor stack; X and Y need none because no descendant rule has them as
    // subject.
    EXPECT_EQ(Element(s, y, "p", "", "", "", "", {&root, &x, &y}).StringValue(TextAlign), r.align) << r.css;
  }
}

TEST(StyleUn, DescendantMatchingHasABudget) {
  // Many distinct rules that all match every P: the work of matching them
  // stops at the document's budget, and simple rules still apply after it.
  TStyleList s = Defaults();
  std::string css = "p {text-align: simple}";
  for (int i = 0; i < MaxDescendantRulesPerDocument - 1; ++i) css += " x" + std::to_string(i % 7) + " p{color:red}";
  ParseStyleSheetText(s, css, "");
  TProperties root;
  root.Inherit("default", nullptr);
  root.Combine(s, "default", "", "", "", "", nullptr, 0, {});
  TProperties x = Element(s, root, "x0");
  // perElement estimates the match steps spent on each P, so elements is ten P's beyond what the
  // budget MaxDescendantMatchSteps can pay for.
  const int64_t perElement = int64_t(MaxDescendantRulesPerDocument);
  const int64_t elements = MaxDescendantMatchSteps / perElement + 10;
  int styled = 0;
  for (int64_t i = 0; i < elements; ++i) {
    TProperties p = Element(s, x, "p", "", "", "", "", {&root, &x});
    EXPECT_EQ(p.StringValue(TextAlign), "simple");
    // Red is 0xFF. Once the budget runs out, later P's miss "x0 p", so some but not all are red,
    // while the simple "p" rule keeps applying to each of them.
    styled += p.ColorValue(Color) == 0xFF;
  }
  EXPECT_LE(s.DescendantSteps(), MaxDescendantMatchSteps);
  EXPECT_GT(styled, 0);
  EXPECT_LT(styled, elements);
}

TEST(StylePars, StyleAttribute) {
  TProperties p;
  // The attribute parser lowercases property names, expands shorthands, skips empty and nameless
  // declarations, and accepts "=" as a separator. Unlike the sheet's font-family (SheetShapes),
  // the family taken from the font shorthand keeps its quotes. Hex colours carry the 0x02 flag
  // byte, hence 0x0200FF00 for green.
  ParseStyleAttribute(p, "COLOR: #00FF00; margin: 1px 2px;; junk; font: bold 9pt 'Courier New'; width=50%");
  EXPECT_EQ(Str(p.Props[Color]), "i" + std::to_string(0x0200FF00));
  EXPECT_EQ(Str(p.Props[MarginLeft]), "2px");
  EXPECT_EQ(Str(p.Props[MarginTop]), "1px");
  EXPECT_EQ(Str(p.Props[FontWeight]), "bold");
  EXPECT_EQ(Str(p.Props[FontFamily]), "'courier new'");
  EXPECT_EQ(Str(p.Props[Width]), "50%");
}

TEST(StyleUn, ParseColor) {
  struct Row { const char* text; bool ok; TColor color; };
  // Hex needs no '#', and extra '#'s are passed over. Three digits are doubled, and two digits are
  // read as a leading 0 then doubled: "#12" becomes 001122, BGR 0x221100 plus the flag. Named
  // colours have no flag byte; hex and rgb() have 0x02. rgb() clamps each part to 0..255 (300 ->
  // FF, -5 -> 0) and takes percentages of 255, 50% giving 0x80. The misspelt "hightlighttext" is
  // accepted.
  const Row rows[] = {
      {"#ff0000", true, 0x020000FF}, {"FF0000", true, 0x020000FF}, {"#f00", true, 0x020000FF},
      {"#0f0", true, 0x0200FF00}, {"#12", true, 0x02221100}, {"##ff0000", true, 0x020000FF},
      {"red", true, 0x000000FF}, {"  Navy ", true, 0x00800000}, {"lightgrey", true, 0x00D3D3D3},
      {"transparent", true, clNone}, {"windowtext", true, 0x80000008}, {"highlighttext", true, 0x8000000E},
      {"hightlighttext", true, 0x8000000E}, {"threedlightshadow", true, 0x80000016},
      {"threedhighlight", true, 0x80000014}, {"appworkspace", true, 0x8000000C},
      {"rgb(255, 0, 0)", true, 0x020000FF}, {"rgb(300,-5,16)", true, 0x021000FF},
      {"rgb(100%, 0%, 50%)", true, 0x028000FF}, {"#gg0000", false, 0}, {"#1234567", false, 0},
      {"nonsense", false, 0}, {"", false, 0}, {"#", false, 0}, {"rgb(1,2", false, 0},
  };
  for (const Row& r : rows) {
    // A sentinel set first proves that a failed parse leaves the output untouched.
    TColor c = 0xDEADBEEF;
    EXPECT_EQ(ParseColor(r.text, c), r.ok) << r.text;
    if (r.ok) EXPECT_EQ(c, r.color) << r.text;
    else EXPECT_EQ(c, 0xDEADBEEFu) << r.text;
  }
}

TEST(StyleUn, FontSizes) {
  struct Row { const char* text; double parent; double points; };
  // Arguments are text, the parent's points, 12 and 96 ppi. Pixels are taken at 96 ppi, so "16px"
  // and the bare "16" give 16 * 72 / 96 = 12. "1ex" is half the parent and "smaller" and "larger"
  // give 9 and 15. An exponent plays no part: "1e3pt" acts as 1pt and "2e1em" as 2em. Results stay
  // within 1 to 1000 points, and unknown text or units give the parent's size. Keyword sizes do
  // not follow the parent: "x-large" gives 24 under a parent of 20.
  const Row rows[] = {
      {"150%", 12, 18}, {"2em", 12, 24}, {"smaller", 12, 9}, {"larger", 12, 15}, {"1ex", 12, 6},
      {"1in", 12, 72}, {"2.54cm", 12, 72}, {"25.4mm", 12, 72}, {"10pt", 12, 10}, {"2pc", 12, 24},
      {"16px", 12, 12}, {"16", 12, 12}, {"x-large", 20, 24}, {"xx-small", 12, 8}, {"medium", 12, 14.4},
      {"1e3pt", 12, 1}, {"2e1em", 12, 24}, {"1e308px", 12, 1}, {"99999999999999999999pt", 12, 1000},
      {"100000%", 12, 1000}, {"-5pt", 12, 1}, {"bogus", 12, 12}, {"10furlongs", 12, 12},
  };
  for (const Row& r : rows) EXPECT_NEAR(FontSizeToPoints(r.text, r.parent, 12, 96), r.points, 1e-9) << r.text;
}

TEST(StyleUn, Lengths) {
  struct Row { const char* text; int32_t px; };
  // The arguments give a percentage base of 400, an em of 16, an ex of 8, a fallback of -99 and 96
  // ppi. So 72pt = 96px, 1pc = 16px, 50% = 200 and ".5in" = 48. Unknown units, "auto" and the
  // empty string give the fallback, exponents are ignored ("1e400px" is 1), and every result is
  // clamped to ±100000.
  const Row rows[] = {
      {"10", 10}, {"10px", 10}, {"1in", 96}, {"72pt", 96}, {"1pc", 16}, {"2.54cm", 96}, {"2em", 32},
      {"2ex", 16}, {"50%", 200}, {"-7px", -7}, {"3furlongs", -99}, {"auto", -99}, {"", -99},
      {"1e400px", 1}, {"9999999999px", 100000}, {"-9999999999px", -100000}, {"100000000%", 100000},
      {"-12345678", -100000}, {".5in", 48},
  };
  for (const Row& r : rows) EXPECT_EQ(LengthToPixels(r.text, 400, 16, 8, -99, 96), r.px) << r.text;
}

TEST(StyleUn, MarkersCannotBePosedByValues) {
  TProperties p;
  // The marker values IntNull and ParagraphSpace are stored here as plain int32 values, and
  // LengthPx must not treat them as markers: both fall to the floor -100000, and the paragraph
  // flag is cleared.
  p.Set(MarginTop, int32_t(IntNull));
  p.Set(MarginLeft, int32_t(ParagraphSpace));
  bool para = true;
  EXPECT_EQ(p.LengthPx(MarginTop, 400, 0, 96), -100000);
  EXPECT_EQ(p.LengthPx(MarginLeft, 400, 0, 96, &para), -100000);
  EXPECT_FALSE(para);
  // A parsed value equal to no marker also clamps to -100000, while "auto" on a margin is what
  // yields AutoParagraph.
  ParseStyleAttribute(p, "margin-right: -12348765px; margin-bottom: auto");
  EXPECT_EQ(p.LengthPx(MarginRight, 400, 0, 96), -100000);
  EXPECT_EQ(p.LengthPx(MarginBottom, 400, 0, 96), AutoParagraph);
}

TEST(StyleUn, DefaultSheetAndCascade) {
  TStyleList s = Defaults();
  TProperties root;
  root.Inherit("default", nullptr);
  root.Combine(s, "default", "", "", "", "", nullptr, 0, {});
  EXPECT_DOUBLE_EQ(Points(root), 12);
  TProperties para = Element(s, root, "p");
  bool flag = false;
  // The default sheet's P margin resolves to ParagraphSpacePx and sets the flag that tells layout
  // it is paragraph spacing.
  EXPECT_EQ(para.LengthPx(MarginTop, 400, 0, 96, &flag), ParagraphSpacePx);
  EXPECT_TRUE(flag);
  TProperties h1 = Element(s, root, "h1");
  EXPECT_DOUBLE_EQ(Points(h1), 24);
  EXPECT_EQ(h1.GetFont(s).Style & fsBold, fsBold);
  TProperties pre = Element(s, root, "pre");
  EXPECT_DOUBLE_EQ(Points(pre), 10);
  EXPECT_EQ(pre.GetFont(s).Name, "Courier New");
  TProperties code = Element(s, para, "code");
  // CODE sizes at 0.833 of its parent and SUP at 0.75 (9 of 12); for SUP VerticalAlignValue gives
  // 9, one more than "sub" in QueriesLayoutUses.
  EXPECT_NEAR(Points(code), 0.833 * 12, 1e-9);
  TProperties sup = Element(s, para, "sup");
  EXPECT_DOUBLE_EQ(Points(sup), 9);
  EXPECT_EQ(sup.VerticalAlignValue(), 9);
  // P inside PRE: margin-top 0 from the default sheet's descendant rule.
  std::vector<const TProperties*> stack{&root, &pre};
  TProperties preP = Element(s, pre, "p", "", "", "", "", stack);
  EXPECT_EQ(preP.LengthPx(MarginTop, 400, 0, 96), 0);
  EXPECT_EQ(preP.LengthPx(MarginBottom, 400, 0, 96), ParagraphSpacePx);
  // A child starts with its box slots not set.
  TProperties child = Element(s, para, "span");
  // Margins are not inherited, so a child of P reads IntNull, which means "not set", rather than
  // the paragraph spacing.
  EXPECT_EQ(child.LengthPx(MarginTop, 400, 0, 96), IntNull);
  EXPECT_EQ(child.LengthPx(MarginLeft, 400, 0, 96), IntNull);
}

TEST(StyleUn, CascadeOrderOfKeys) {
  TStyleList s = Defaults();
  // Keys of every kind give text-align a different value so the rows can show which key applies
  // last: tag, then class, then id, then tag.class, then tag#id, then all three.
  ParseStyleSheetText(s,
                      "#x { text-align: id } p#x { text-align: tagid } .c { text-align: class } "
                      "p { text-align: tag } p.c { text-align: tagclass } "
                      "p.c#x { text-align: all } .c#x { text-indent: 5px } #y { color: red }",
                      "");
  TProperties root;
  root.Inherit("default", nullptr);
  root.Combine(s, "default", "", "", "", "", nullptr, 0, {});
  struct Row { const char* tag; const char* cls; const char* id; const char* align; };
  const Row rows[] = {{"p", "", "", "tag"}, {"p", "c", "", "tagclass"}, {"div", "c", "", "class"},
                      {"p", "", "x", "tagid"}, {"div", "", "x", "id"}, {"p", "c", "x", "all"},
                      {"div", "c", "x", "tagid" /* not: no tag */}};
  for (const Row& r : rows) {
    TProperties e = Element(s, root, r.tag, r.cls, r.id);
    // For a DIV with class c and id x, no key with a tag matches, so "#x" overrides ".c" and
    // ".c#x" still brings its own text-indent (5 px, not a percentage).
    if (std::string(r.tag) == "div" && std::string(r.cls) == "c" && std::string(r.id) == "x") {
      // ".c#x" and "#x" but no tag keys: "#x" (id) comes after ".c" (class).
      EXPECT_EQ(e.StringValue(TextAlign), "id");
      bool pc = false;
      EXPECT_EQ(e.TextIndentValue(400, 96, pc), 5);
      continue;
    }
    EXPECT_EQ(e.StringValue(TextAlign), r.align) << r.tag << "." << r.cls << "#" << r.id;
  }
  // The STYLE attribute overrides every rule.
  TProperties e = Element(s, root, "p", "c", "x", "", "text-align: attr");
  EXPECT_EQ(e.StringValue(TextAlign), "attr");
}

TEST(StyleUn, DescendantRulesInSourceOrder) {
  TStyleList s = Defaults();
  // Twelve descendant rules: the last must win over the second, whatever
  // their serials look like as text ("2" after "12").
  std::string css;
  // Equal "div p" rules in a row merge, with later declarations winning, so r11 beats r2 and r10
  // whatever their order as text.
  for (int i = 0; i < 12; ++i) css += "div p { text-align: r" + std::to_string(i) + " } ";
  css += "table td p { text-align: deep } ul p { color: red } .note b { font-weight: bold }";
  ParseStyleSheetText(s, css, "");
  TProperties root;
  root.Inherit("default", nullptr);
  root.Combine(s, "default", "", "", "", "", nullptr, 0, {});
  TProperties div = Element(s, root, "div");
  std::vector<const TProperties*> stack{&root, &div};
  EXPECT_EQ(Element(s, div, "p", "", "", "", "", stack).StringValue(TextAlign), "r11");
  // Ancestors match in order from the nearest, passing over others.
  TProperties table = Element(s, root, "table");
  TProperties td = Element(s, table, "td");
  TProperties span = Element(s, td, "span");
  std::vector<const TProperties*> deep{&root, &table, &td, &span};
  // "table td p" matches with the nearest ancestor first, and the SPAN between TD and P is passed
  // over.
  EXPECT_EQ(Element(s, span, "p", "", "", "", "", deep).StringValue(TextAlign), "deep");
  std::vector<const TProperties*> wrong{&root, &td, &table};
  // With TD outside TABLE the ancestors come in the wrong order and "table td p" must not match.
  EXPECT_NE(Element(s, table, "p", "", "", "", "", wrong).StringValue(TextAlign), "deep");
  // A P directly under the root has no UL ancestor; ColorValue reads only colours set on the
  // element itself, so it gives clNone.
  EXPECT_EQ(Element(s, root, "p", "", "", "", "", {&root}).ColorValue(Color), clNone);
  TProperties note = Element(s, root, "div", "note");
  EXPECT_EQ(Element(s, note, "b", "", "", "", "", {&root, &note}).StringValue(FontWeight), "bold");
}

TEST(StyleUn, LinkColoursSpread) {
  TStyleList s = Defaults();
  // The four-entry FIArray holds a font for each link state. The ":link" colour also goes to the
  // visited state, the ":hover" colour to hover and visited hover, and the plain "a" rule's weight
  // to all four.
  ParseStyleSheetText(s, "a:link { color: #00ff00 } a:hover { color: #0000ff } a { font-weight: bold }", "");
  TProperties root;
  root.Inherit("default", nullptr);
  root.Combine(s, "default", "", "", "", "", nullptr, 0, {});
  TProperties a = Element(s, root, "a", "", "", "link");
  ASSERT_TRUE(a.HasLinkFonts());
  const auto& ar = a.FIArray->Ar;
  EXPECT_EQ(ar[lsNormal].Color, 0x0200FF00u);
  EXPECT_EQ(ar[lsVisited].Color, 0x0200FF00u);  // spread from :link
  EXPECT_EQ(ar[lsHover].Color, 0x02FF0000u);    // its own rule
  EXPECT_EQ(ar[lsVisitedHover].Color, 0x02FF0000u);
  for (const auto& f : ar) {
    EXPECT_EQ(f.Style & fsBold, fsBold);  // "a" repeated for "::link"
    EXPECT_EQ(f.Style & fsUnderline, fsUnderline);
  }
  // Without rules of its own the default sheet's link colours hold.
  TStyleList d = Defaults();
  // With only the default sheet, the colours given to Defaults fill the states: link 0xFF0000,
  // visited 0x800080, hover 0x0000FF, each with the flag byte.
  TProperties a2 = Element(d, root, "a", "", "", "link");
  EXPECT_EQ(a2.FIArray->Ar[lsNormal].Color, 0x02FF0000u);
  EXPECT_EQ(a2.FIArray->Ar[lsVisited].Color, 0x02800080u);
  EXPECT_EQ(a2.FIArray->Ar[lsHover].Color, 0x020000FFu);
  // LinksActive is set on the list that parsed the link rules and stays false on the one with only
  // the default sheet.
  EXPECT_TRUE(s.LinksActive);
  EXPECT_FALSE(d.LinksActive);
}

TEST(StyleUn, InheritanceAndReInherit) {
  TStyleList s = Defaults();
  ParseStyleSheetText(s, "div { color: red; background-color: blue; margin-left: 30px; font-size: 20pt }", "");
  TProperties root;
  root.Inherit("default", nullptr);
  root.Combine(s, "default", "", "", "", "", nullptr, 0, {});
  TProperties div = Element(s, root, "div");
  TProperties span = Element(s, div, "span", "", "", "", "font-size: 50%");
  // The raw slot holds the DIV's red because color is inherited, but ColorValue reports only
  // colours the element sets itself, so it gives clNone.
  EXPECT_EQ(std::get<int32_t>(span.Props[Color]), 0xFF);   // inherited
  EXPECT_EQ(span.ColorValue(Color), clNone);               // but not its own
  EXPECT_EQ(span.ColorValue(BackgroundColor), clNone);     // not inherited
  EXPECT_EQ(span.LengthPx(MarginLeft, 0, 0, 96), IntNull);
  EXPECT_DOUBLE_EQ(Points(span), 10);
  // EmSize is the parent's 20 points in pixels: 20 * 96 / 72 = 26.67, stored as 27.
  EXPECT_EQ(span.EmSize, 27);  // the parent's 20 pt at 96 ppi
  // The DIV is removed: the SPAN is recomputed from the root.
  TProperties attr;
  ParseStyleAttribute(attr, "font-size: 50%");
  // ReInherit recomputes the record from a new parent and the same attribute: 50% of the root's 12
  // points is 6, the colour comes back as the root's 0, and the tag is kept.
  span.ReInherit(s, &root, &attr, {});
  EXPECT_DOUBLE_EQ(Points(span), 6);
  EXPECT_EQ(std::get<int32_t>(span.Props[Color]), 0);
  EXPECT_EQ(span.PropTag, "span");
}

TEST(StyleUn, FontsFromFamilies) {
  TStyleList s = Defaults();
  struct Row { const char* family; const char* face; };
  // The first family that names a screen font wins, and generic names map to the faces given to
  // Defaults. A single unknown name is returned as written (lowercased), and an empty family gives
  // an empty name.
  const Row rows[] = {{"'Nope', \"Courier New\", serif", "Courier New"}, {"nope, sans-serif", "Arial"},
                      {"monospace", "Courier New"}, {"Unknown Face", "unknown face"},
                      {"times new roman", "Times New Roman"}, {"", ""}};
  for (const Row& r : rows) {
    TProperties p;
    ParseStyleAttribute(p, std::string("font-family: ") + r.family);
    // An empty family may not be stored by the parser, so the slot is set to an empty string
    // directly.
    if (!*r.family) p.Props[FontFamily] = std::string();
    EXPECT_EQ(p.GetFont(s).Name, r.face) << r.family;
  }
  // A name longer than a face name can be is no face; the family text is
  // capped, at a comma, however long the attribute or declaration.
  const std::string tooLong(MaxFaceNameLength + 1, 'a'), longest(MaxFaceNameLength, 'b');
  // A name one character past MaxFaceNameLength is skipped in favour of the next one, or gives ""
  // if it stands alone. A name exactly at the limit is used. Through both Set and the attribute
  // parser, the stored family never grows past MaxFontFamilyLength, even from a 1 MiB name.
  for (const auto& [family, face] : std::vector<std::pair<std::string, std::string>>{
           {tooLong + ", Arial", "Arial"}, {tooLong, ""}, {longest + ", " + tooLong, longest},
           {std::string(1 << 20, 'A') + ", Arial", "Arial"}}) {
    TProperties q;
    q.Set(FontFamily, family);
    EXPECT_EQ(q.GetFont(s).Name, face) << family.substr(0, 80);
    EXPECT_LE(q.StringValue(FontFamily).size(), static_cast<size_t>(MaxFontFamilyLength));
    TProperties c;
    ParseStyleAttribute(c, "font-family: " + family);
    EXPECT_LE(c.StringValue(FontFamily).size(), static_cast<size_t>(MaxFontFamilyLength));
  }
  std::string list;
  while (list.size() < static_cast<size_t>(MaxFontFamilyLength)) list += "Face Name Number, ";
  // The list already reaches MaxFontFamilyLength, so "Arial" lies past the cap; the cut falls at a
  // comma, leaving the last whole name "Face Name Number" at the end.
  list += "Arial";
  TProperties capped;
  capped.Set(FontFamily, list);
  const std::string kept = capped.StringValue(FontFamily);
  EXPECT_TRUE(kept.ends_with("Face Name Number")) << kept.substr(kept.size() - 20);
  TProperties p;
  ParseStyleAttribute(p, "font-style: oblique; text-decoration: underline line-through; font-weight: 700");
  // Style bits combine: oblique counts as italic, both decorations are kept, and weight 700 is
  // bold.
  EXPECT_EQ(p.GetFont(s).Style, fsBold | fsItalic | fsUnderline | fsStrikeOut);
}

TEST(StyleUn, QueriesLayoutUses) {
  struct Row { const char* style; int vertical, flt, clear, list, pos; bool hidden, none, border; };
  // Each row fixes the integer every query returns for the keyword, which the numbers in the row
  // pin down. Bogus or "none" values give 0. The list-style shorthand sets the list type, and
  // "border: 1px solid" has a style while "border-style: none" has none.
  const Row rows[] = {
      {"vertical-align: text-top; float: left; clear: both; list-style-type: upper-roman; position: absolute",
       1, 5, 3, 9, 1, false, false, false},
      {"vertical-align: sub; float: right; clear: right; list-style: square; position: relative; "
       "visibility: hidden; display: none; border: 1px solid",
       8, 6, 2, 7, 2, true, true, true},
      {"vertical-align: bogus; float: none; clear: none; border-style: none", 0, 0, 0, 0, 0, false, false, false},
  };
  for (const Row& r : rows) {
    TProperties p;
    ParseStyleAttribute(p, r.style);
    EXPECT_EQ(p.VerticalAlignValue(), r.vertical) << r.style;
    EXPECT_EQ(p.FloatValue(), r.flt) << r.style;
    EXPECT_EQ(p.ClearValue(), r.clear) << r.style;
    EXPECT_EQ(p.ListStyleTypeValue(), r.list) << r.style;
    EXPECT_EQ(p.PositionValue(), r.pos) << r.style;
    EXPECT_EQ(p.IsHidden(), r.hidden) << r.style;
    EXPECT_EQ(p.DisplayNone(), r.none) << r.style;
    EXPECT_EQ(p.HasBorderStyle(), r.border) << r.style;
  }
  TProperties p;
  ParseStyleAttribute(p, "line-height: 1.5; border-top-width: thick; width: 40%; height: 2in; text-indent: 10%");
  // A plain number is a multiple of the font size: 1.5 * 20 = 30 px; a record with no line height
  // returns -1.
  EXPECT_EQ(p.LineHeightPx(20, 96), 30);
  EXPECT_EQ(p.BorderWidthPx(BorderTopWidth, 96), 6);
  bool pc = false;
  // A percentage comes back unresolved, 40 and not 200 of 500, with pc set; "2in" is resolved to
  // 192 px at 96 ppi and clears pc.
  EXPECT_EQ(p.SizeValue(Width, 500, 96, pc), 40);
  EXPECT_TRUE(pc);
  EXPECT_EQ(p.SizeValue(Height, 500, 96, pc), 192);
  EXPECT_FALSE(pc);
  EXPECT_EQ(p.TextIndentValue(500, 96, pc), 10);
  EXPECT_TRUE(pc);
  TProperties q;
  EXPECT_EQ(q.LineHeightPx(20, 96), -1);
}

TEST(StyleUn, CharsetsToCodePages) {
  struct Row { uint8_t charset; uint32_t page; };
  // Each row pairs a charset byte with the code page SetCharset stores for it.
  const Row rows[] = {{0, 1252}, {1, 0}, {2, 0}, {77, 2}, {128, 932}, {129, 949}, {130, 1361}, {134, 936},
                      {136, 950}, {161, 1253}, {162, 1254}, {163, 1258}, {177, 1255}, {178, 1256},
                      {186, 1257}, {204, 1251}, {222, 874}, {238, 1250}, {255, 1}};
  for (const Row& r : rows) {
    TProperties p;
    p.SetCharset(r.charset);
    EXPECT_EQ(p.CodePage, r.page) << int(r.charset);
  }
  TProperties p;
  p.SetCharset(204);
  // A charset with no table entry leaves the code page already stored, here 1251 from charset 204.
  p.SetCharset(99);  // outside the table: the page stays
  EXPECT_EQ(p.CodePage, 1251u);
  p.SetCodePageUTF8();
  EXPECT_EQ(p.CodePage, 65001u);
}
