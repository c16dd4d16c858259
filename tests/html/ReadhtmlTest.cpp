// The HTML scanner: tokens, attributes, references, comments, includes,
// failures, charsets and the Japanese conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "html/Readhtml.h"
#include "html/StyleUn.h"
#include "tests/html/support/FixedCanvas.h"
#include "tests/html/support/TestCodePages.h"

using namespace sievra;
using namespace sievra::testing;

namespace {

std::string Dump(const THtmlScanner& sc) {
  std::string s;
  // Text tokens return early because they carry no attributes to dump.
  if (sc.Sy == TextSy) return "T\"" + Utf8Of(sc.Text.S) + "\"";
  s = "<" + SymbName(sc.Sy);
  // A heading level of 0 means the tag is not a heading. So H2 prints its level, while B prints
  // only its name.
  if (sc.HeadingLevel) s += std::to_string(sc.HeadingLevel);
  for (size_t i = 0; i < sc.Attributes.Count(); ++i) {
    const TAttribute& a = sc.Attributes[i];
    // Which is stored as an integer and is cast back to a symbol only to print its name.
    s += " " + SymbName(static_cast<Symb>(a.Which)) + "=" + std::to_string(a.Value) + "/\"" + a.Name + "\"";
  }
  return s + ">";
}

// Scans the whole source and joins the token dumps with single spaces. An empty source, or one
// that is only comments, gives the empty string. The code page is set before the first Next call.
// Setup runs after it, so a test can install callbacks or override the page before anything is
// read.
std::string Scan(const std::string& source, uint32_t codePage = 0,
                 std::function<void(THtmlScanner&)> setup = nullptr) {
  TTestCodePages cp;
  THtmlScanner sc(source, cp);
  sc.CodePage = codePage;
  if (setup) setup(sc);
  std::string out;
  // The guard caps the loop at 10000 tokens, so a scanner that never reaches EofSy fails the test
  // through its output instead of hanging.
  for (int guard = 0; guard < 10000; ++guard) {
    sc.Next();
    if (sc.Sy == EofSy) break;
    if (!out.empty()) out += " ";
    out += Dump(sc);
  }
  return out;
}

// Returns the message of the first EParseError thrown while scanning, or "no error" when the whole
// source scans. Other exception types still reach the test.
std::string Error(const std::string& source) {
  try {
    Scan(source);
  } catch (const EParseError& e) {
    return e.what();
  }
  return "no error";
}

}  // namespace

// Each row pairs a source with its expected dump. The rows fix lenient behaviour: a lone < stays
// text, runs of whitespace collapse to one space, end tags with no end symbol become <unknown>,
// later duplicate attributes are kept, and an unterminated quoted value swallows the rest of the
// source.
TEST(Readhtml, Tokens) {
  struct Row { const char* source; const char* tokens; };
  const Row rows[] = {
      {"", ""},
      {"plain text", "T\"plain text\""},
      {"<b>bold</b>", "<B> T\"bold\" </B>"},
      {"<TABLE BORDER><td width=50%>", "<TABLE BORDER=1/\"\"> <TD WIDTH=50/\"50%\">"},
      {"<table border=0 cellpadding='3'>", "<TABLE BORDER=0/\"0\" CELLPADDING=3/\"3\">"},
      {"a < b", "T\"a < b\""},
      {"a <3 b<", "T\"a <3 b<\""},
      {"x<!-- c -->y", "T\"xy\""},
      {"a<!-- x --->b", "T\"ab\""},
      {"a<!-- x -- >b", "T\"ab\""},
      {"a<!-- x -- y -->b", "T\"ab\""},
      {"a<!---->b<!-->c-->d", "T\"abd\""},
      {"<!DOCTYPE html PUBLIC \"x\"><p>", "<P>"},
      {"a\r\n\r\nb\tc  \n d", "T\"a b c d\""},
      {"a\x1a b", "T\"a\""},
      {"<li>x</li>", "<LI> T\"x\" <unknown>"},
      {"<br></br>", "<BR> <unknown>"},
      {"<h2 align=center>x</h2>", "<H2 ALIGN=0/\"center\"> T\"x\" </H2>"},
      {"<h7>x", "<unknown> T\"x\""},
      {"<img alt=\"a\r\nb\" src = 'x.gif'>", "<IMG ALT=0/\"ab\" SRC=0/\"x.gif\">"},
      {"<img v:shapes=\"_x0000_i1025\" src=\"a.gif\">", "<IMG other=0/\"_x0000_i1025\" SRC=0/\"a.gif\">"},
      {"<p class=Note id=\"X1\" style=\"color: red\">", "<P CLASS=0/\"Note\" ID=0/\"X1\" STYLE=0/\"color: red\">"},
      {"<font color=#ff0000 size=+2>", "<FONT COLOR=0/\"#ff0000\" SIZE=2/\"+2\">"},
      {"<a href=\"x?a=1&amp;b=2\">", "<A HREF=0/\"x?a=1&b=2\">"},
      {"<a href=x?a=1&amp;b=2>", "<A HREF=0/\"x?a=1&b=2\">"},
      {"<td width=\"  40% \">", "<TD WIDTH=40/\"40%\">"},
      {"<tt>", "<TT>"},
      {"<blink>x</blink>", "<unknown> T\"x\" <unknown>"},
      {"<p", "<P>"},
      {"<p title=\"unterminated>x", "<P TITLE=0/\"unterminated>x\">"},
      {"<x-custom a=b>", "<unknown>"},
      {"<input checked value=\"a\" value=b>", "<INPUT CHECKED=0/\"\" VALUE=0/\"a\" VALUE=0/\"b\">"},
      {"<meta http-equiv=Content-Type content=\"text/html; charset=utf-8\">",
       "<META HTTP-EQUIV=0/\"Content-Type\" CONTENT=0/\"text/html; charset=utf-8\">"},
      {"<p title=\"a <!-- b\">", "<P TITLE=0/\"a <!-- b\">"},
  };
  for (const Row& r : rows) EXPECT_EQ(Scan(r.source), r.tokens) << r.source;
}

// Both a NUL byte and 0x1A end the source, so the <b> after them is never scanned. The explicit
// length 8 keeps the NUL inside the std::string.
TEST(Readhtml, NulEndsTheSource) {
  EXPECT_EQ(Scan(std::string("ab\0<b>cd", 8)), "T\"ab\"");
  EXPECT_EQ(Scan(std::string("ab\x1a<b>cd", 8)), "T\"ab\"");
}

// Each row gives the text expected for a source scanned in the given code page. An empty expected
// text means that no token comes out at all.
TEST(Readhtml, References) {
  // bestFit: what the system's conversion may give instead of "?" for a
  // character the page lacks (Windows maps accented letters to plain ones).
  struct Row { const char* source; uint32_t page; const char* text; const char* bestFit = nullptr; };
  const Row rows[] = {
      {"&lt;&amp;&gt;&quot;", 0, "<&>\""},
      {"&#233;&#xe9;&#XE9;", 0, "\u00e9\u00e9\u00e9"},
      {"&#x20AC; &euro; &hellip;", 0, "\u20ac \u20ac \u2026"},
      {"&bogus; &amp", 0, "&bogus; &"},
      {"&#; &#x; &", 0, "&#; &#x; &"},
      {"a&#9;b&#0;c&#31;d", 0, "abcd"},
      {"&#65536;", 0, "?"},
      {"&#xD800;", 0, "?"},
      {"&#1114112;&#99999999999999999999;", 0, ""},
      {"&nbsp;&copy;", 0, "\u00a0\u00a9"},
      {"&Alpha;&alpha;&ALPHA;", 1253, "\u0391\u03b1&ALPHA;"},
      {"&Agrave123456789;", 0, "&Agrave123456789;"},
      {"&#233;&#65536;&#x1F600;", 65001, "\u00e9\U00010000\U0001F600"},
      {"&#xD800;&#x110000;x", 65001, "?x"},
      {"&#12354;&#65;", 932, "\u3042A"},
      {"&#1055;&#233;", 1251, "\u041f\u0439"},  // a numeric code below 256 is that byte of the page
      {"&#8364;", 1251, "\u20ac"},
      // A named reference is a Unicode character whatever the page.
      {"&eacute;&copy;&#233;", 1251, "?\u00a9\u0439", "e\u00a9\u0439"},
      {"&eacute;&agrave;", 1253, "??", "ea"},
      {"&eacute;&Ntilde;", 1252, "\u00e9\u00d1"},
  };
  for (const Row& r : rows) {
    const std::string expected = std::string("T\"") + r.text + "\"";
    const std::string got = Scan(r.source, r.page);
    // When the system conversion gives the best-fit text instead, that output is accepted.
    // Otherwise the exact text must match.
    if (r.bestFit && got == std::string("T\"") + r.bestFit + "\"") continue;
    // *r.text is zero for an empty expected string. Then the whole dump must be empty, as for the
    // out-of-range references in page 0.
    EXPECT_EQ(got, *r.text ? expected : "") << r.source << " in " << r.page;
  }
}

// Text.I holds one source byte offset per UTF-16 unit of Text.S. In "ab  c&amp;d" the collapsed
// spaces map to offset 2, the first space. c is at 4, the & made from &amp; is at 5 where the
// reference starts, and d is at 10.
TEST(Readhtml, TextKeepsSourcePositions) {
  TTestCodePages cp;
  THtmlScanner sc("ab  c&amp;d<b>", cp);
  sc.Next();
  ASSERT_EQ(sc.Sy, TextSy);
  EXPECT_EQ(Utf8Of(sc.Text.S), "ab c&d");
  EXPECT_EQ(sc.Text.I, (std::vector<int32_t>{0, 1, 2, 4, 5, 10}));
  THtmlScanner u("x\xc3\xa9\xf0\x9f\x98\x80y", cp);
  u.CodePage = 65001;
  u.Next();
  EXPECT_EQ(u.Text.S, u"x\u00e9\U0001F600y");
  // In UTF-8 the two-byte é starts at 1. The four-byte character becomes a surrogate pair whose
  // two units both map to its first byte, offset 3, and y follows at 7.
  EXPECT_EQ(u.Text.I, (std::vector<int32_t>{0, 1, 3, 3, 7}));
}

TEST(Readhtml, AttributeNumbers) {
  struct Row { const char* value; int32_t number; };
  const Row rows[] = {{"\"2.5\"", 2}, {"\"3.5\"", 4}, {"\"-2.5\"", -2}, {"2.6", 3}, {"\"1e400\"", 2147483647},
                      {"\"-1e400\"", -2147483647}, {"99999999999", 2147483647}, {"-99999999999", -2147483647},
                      {"\".5\"", 0}, {"\".6\"", 1}, {"\"+7%\"", 7}, {"\"abc\"", 0}, {"\"-\"", 0},
                      {"\"1e3\"", 1000}, {"12px", 12}, {"\"nan\"", 0}};
  for (const Row& r : rows) {
    const std::string dump = Scan(std::string("<td width=") + r.value + ">");
    // Only the prefix up to the slash is compared, so the raw value after it is not checked here.
    const std::string want = "<TD WIDTH=" + std::to_string(r.number) + "/";
    EXPECT_EQ(dump.substr(0, want.size()), want) << r.value << " gave " << dump;
  }
  // Called directly, the rounding also sends halves to the even neighbour and NaN to 0.
  EXPECT_EQ(RoundAttributeNumber(0.5), 0);
  EXPECT_EQ(RoundAttributeNumber(1.5), 2);
  EXPECT_EQ(RoundAttributeNumber(std::nan("")), 0);
}

// The messages are compared as exact strings, so rewording an EParseError breaks these rows. An
// unclosed comment or DOCTYPE fails, and so do the control bytes in these rows, whether at the
// start, inside text or between tags.
TEST(Readhtml, Failures) {
  EXPECT_EQ(Error("text <!-- never closed"), "Open Comment at End of HTML File");
  EXPECT_EQ(Error("<!DOCTYPE"), "Open Comment at End of HTML File");
  EXPECT_EQ(Error("\x01\x02 binary"), "Not an HTML or Text document");
  EXPECT_EQ(Error("text\x05 more"), "Not an HTML or Text document");
  EXPECT_EQ(Error("<b>\x08</b>"), "Not an HTML or Text document");
  EXPECT_EQ(Error("<p>fine</p>"), "no error");
  // Making a scanner reads nothing: the error comes with the first token.
  TTestCodePages cp;
  std::unique_ptr<THtmlScanner> sc;
  // Construction must not throw even for a source that will fail. Only Next throws.
  EXPECT_NO_THROW(sc = std::make_unique<THtmlScanner>("<!-- open at the start", cp));
  EXPECT_THROW(sc->Next(), EParseError);
}

// The callback gets the command word after <!--#, and each parameter as name=value with the quotes
// removed. It also gets a buffer whose contents are scanned in place of the comment. In the first
// row that buffer ends with <!--#nested -->, which yields no token, so b follows the inserted
// tags.
TEST(Readhtml, IncludesGoThroughTheCallback) {
  std::string command;
  std::vector<std::string> params;
  auto setup = [&](THtmlScanner& sc) {
    sc.OnInclude = [&](const std::string& c, const std::vector<std::string>& p, std::string& buffer) {
      command = c;
      params = p;
      buffer = c == "none" ? "" : "<b>IN</b><!--#nested -->";
    };
  };
  EXPECT_EQ(Scan("a<!--#include file=\"x.htm\" alt='y z' n=3 -->b", 0, setup),
            "T\"a\" <B> T\"IN\" </B> T\"b\"");
  EXPECT_EQ(command, "include");
  EXPECT_EQ(params, (std::vector<std::string>{"file=x.htm", "alt=y z", "n=3"}));
  // An empty buffer removes the comment entirely, so a and b join into one text token.
  EXPECT_EQ(Scan("a<!--#none-->b", 0, setup), "T\"ab\"");
  // Without a callback it is an ordinary comment.
  EXPECT_EQ(Scan("a<!--#include file=x -->b"), "T\"ab\"");
}

// After StyleSy the scanner leaves Ch at the closing '>'. ParseStyleSheet is handed the scanner
// and that character and reads the sheet through them. The next Next call after it must yield
// StyleEndSy.
TEST(Readhtml, StyleElementHandsOverToTheSheetParser) {
  TTestCodePages cp;
  THtmlScanner sc("<style><!-- p { color: red } --></style>after", cp);
  sc.Next();
  ASSERT_EQ(sc.Sy, StyleSy);
  EXPECT_EQ(sc.Ch, '>');
  TStyleList styles;
  ParseStyleSheet(styles, sc, sc.Ch, "");
  ASSERT_NE(styles.Find("p"), nullptr);
  sc.Next();
  EXPECT_EQ(sc.Sy, StyleEndSy);
  sc.Next();
  EXPECT_EQ(Utf8Of(sc.Text.S), "after");
  // Not read by anyone: the content is ordinary text.
  EXPECT_EQ(Scan("<style>x</style>"), "<STYLE> T\"x\" </STYLE>");
  // Comment marks in the middle of a sheet are skipped as between rules;
  // the sheet goes on to the end tag and shows nothing as text.
  for (const char* source : {"<style>p{color:red} <!-- note --> q{color:blue} b{color:green}</style>after",
                             "<style>p{color:red} <!--> b{color:green}</style>after",
                             "<style>p{color:red} b{color:green}<!--</style>after"}) {
    // The sources place comment marks in three spots: between rules, as a bare <!-->, and as an
    // opening mark just before the end tag.
    SCOPED_TRACE(source);
    THtmlScanner mid(source, cp);
    mid.Next();
    ASSERT_EQ(mid.Sy, StyleSy);
    TStyleList sheet;
    ParseStyleSheet(sheet, mid, mid.Ch, "");
    EXPECT_NE(sheet.Find("p"), nullptr);
    EXPECT_NE(sheet.Find("b"), nullptr);
    mid.Next();
    EXPECT_EQ(mid.Sy, StyleEndSy);
    mid.Next();
    EXPECT_EQ(Utf8Of(mid.Text.S), "after");
  }
}

// OnID receives each non-empty id with a position, and the empty id on the <a> is not reported.
// OnProgress gets the full length as its total (10 + 10000 + 9 = 10019 bytes). It is called at
// 4096 and 8192, the multiples of 4096 below that length.
TEST(Readhtml, IdsAndProgress) {
  std::vector<std::pair<std::string, int32_t>> ids;
  std::vector<int64_t> progress;
  std::string big(10000, 'x');
  Scan("<p id=one>" + big + "<a id=\"\">", 0, [&](THtmlScanner& sc) {
    sc.OnID = [&](const std::string& id, int32_t pos) { ids.emplace_back(id, pos); };
    sc.OnProgress = [&](int64_t pos, int64_t total) {
      progress.push_back(pos);
      EXPECT_EQ(total, 10019);
    };
  });
  EXPECT_EQ(ids, (std::vector<std::pair<std::string, int32_t>>{{"one", 0}}));
  EXPECT_EQ(progress, (std::vector<int64_t>{4096, 8192}));
}

// TagSymbol maps a tag name plus an end-tag flag to a symbol and falls back to CommandSy, as for
// LI as an end tag. AttributeSymbol falls back to OtherAttribute. EntityCode is case-sensitive,
// since yuml and Yuml differ, and returns -1 for unknown names.
TEST(Readhtml, Tables) {
  EXPECT_EQ(TagSymbol("TITLE", false), TitleSy);
  EXPECT_EQ(TagSymbol("COLGROUP", true), ColGroupEndSy);
  EXPECT_EQ(TagSymbol("LI", true), CommandSy);
  EXPECT_EQ(TagSymbol("COL", false), ColSy);
  EXPECT_EQ(TagSymbol("NOPE", false), CommandSy);
  EXPECT_EQ(AttributeSymbol("TITLE"), TitleSy);
  EXPECT_EQ(AttributeSymbol("TEXT"), TextSy);
  EXPECT_EQ(AttributeSymbol("HTTP-EQUIV"), HttpEqSy);
  EXPECT_EQ(AttributeSymbol("BGPROPERTIES"), BGPropertiesSy);
  EXPECT_EQ(AttributeSymbol("ONMOUSEOVER"), OtherAttribute);
  EXPECT_EQ(EntityCode("yuml"), 255);
  EXPECT_EQ(EntityCode("Yuml"), 376);
  EXPECT_EQ(EntityCode("diams"), 9830);
  EXPECT_EQ(EntityCode("euro"), 8364);
  EXPECT_EQ(EntityCode("apos"), -1);  // not an HTML 4.01 entity
  struct Row { const char* name; int charset; };
  // CharsetFromName returns -1 for names it maps to no charset number, utf-8 among them.
  const Row rows[] = {{"ISO-8859-1", 0}, {"windows-1251", 204}, {"KOI8-R", 204}, {"EUC-JP", EucJpMarker},
                      {"Shift_JIS", 128}, {"euc-kr", 129}, {"big5", 136}, {"iso-8859-15", 0},
                      {"utf-8", -1}, {"x-unknown", -1}, {"windows-1253", 161}, {"iso-8859-9", 162}};
  for (const Row& r : rows) EXPECT_EQ(CharsetFromName(r.name), r.charset) << r.name;
}

// Each row runs one converter over raw bytes. Incomplete pairs, 0212 sequences and lone lead bytes
// are dropped. Line ends, ASCII and an escape sequence the converter does not act on pass through
// unchanged.
TEST(Readhtml, JapaneseToShiftJis) {
  struct Row { const char* name; std::string (*f)(std::string_view); std::string in, out; };
  const Row rows[] = {
      {"jis pair", Iso2022JpToShiftJis, "\x1b$B\x30\x21\x1b(Ba", "\x88\x9f" "a"},
      {"jis @", Iso2022JpToShiftJis, "x\x1b$@\x24\x22\x1b(Jy", "x\x82\xa0y"},
      {"jis row 95", Iso2022JpToShiftJis, "\x1b$B\x5f\x21\x60\x21\x1b(B", "\xe0\x40\xe0\x9f"},
      {"jis second 96", Iso2022JpToShiftJis, "\x1b$B\x21\x60\x1b(B", "\x81\x80"},
      {"jis half pair", Iso2022JpToShiftJis, "a\x1b$B\x30", "a"},
      {"jis control", Iso2022JpToShiftJis, "\x1b$B\r\n\x30\x21", "\r\n\x88\x9f"},
      {"jis escape kept", Iso2022JpToShiftJis, "\x1b(Ix", "\x1b(Ix"},
      {"euc pair", EucJpToShiftJis, "\xb0\xa1z", "\x88\x9fz"},
      {"euc kana", EucJpToShiftJis, "\x8e\xb1\x8e\xdf", "\xb1\xdf"},
      {"euc kana bad", EucJpToShiftJis, "\x8e" "a", "a"},
      {"euc 0212", EucJpToShiftJis, "\x8f\xa1\xa1x", "x"},
      {"euc 0212 cut", EucJpToShiftJis, "x\x8f\xa1", "x"},
      {"euc half pair", EucJpToShiftJis, "a\xb0", "a"},
      {"euc lone lead", EucJpToShiftJis, "\xb0" "ab", "ab"},
      {"euc ascii", EucJpToShiftJis, "plain <b>", "plain <b>"},
  };
  for (const Row& r : rows) EXPECT_EQ(r.f(r.in), r.out) << r.name;
  // The results decode as Shift-JIS.
  TTestCodePages cp;
  std::u16string w;
  ASSERT_TRUE(cp.ToWide(932, EucJpToShiftJis("\xa4\xa2\xb0\xa1"), w));
  EXPECT_EQ(w, u"\u3042\u4e9c");
}

// Converts bytes, each tagged with its source offset, into UTF-16 with one offset per unit. A
// multi-byte character takes the offset of its first byte, and both units of a surrogate pair
// share it. A page the test pages do not know falls back to the system page.
TEST(Readhtml, AddConverted) {
  TTestCodePages cp;
  struct Row { uint32_t page; std::string bytes; std::u16string wide; std::vector<int32_t> idx; };
  const Row rows[] = {
      {0, "abc", u"abc", {10, 11, 12}},
      {1252, "\x80x", u"\u20acx", {10, 11}},
      {65001, "a\xc3\xa9\xf0\x9f\x98\x80", u"a\u00e9\U0001F600", {10, 11, 13, 13}},
      {932, "\x82\xa0z", u"\u3042z", {10, 12}},
      {99999, "ab\xe9", u"ab\u00e9", {10, 11, 12}},  // unknown page: the system page
  };
  for (const Row& r : rows) {
    TCharCollection c;
    // Offsets start at 10 so the expected indices are visibly the stored offsets and not positions
    // in the string.
    for (size_t i = 0; i < r.bytes.size(); ++i) c.Add(r.bytes[i], static_cast<int32_t>(10 + i));
    TokenObj t;
    t.AddConverted(c, r.page, cp);
    EXPECT_EQ(t.S, r.wide) << r.page;
    EXPECT_EQ(t.I, r.idx) << r.page;
    // Taking instead of copying gives the same, appended to what is there.
    TokenObj taken, after;
    taken.TakeConverted(c, r.page, cp);
    EXPECT_EQ(taken.S, r.wide) << r.page;
    EXPECT_EQ(taken.I, r.idx) << r.page;
    TCharCollection again;
    for (size_t i = 0; i < r.bytes.size(); ++i) again.Add(r.bytes[i], static_cast<int32_t>(10 + i));
    after.AddUnicodeChar(u'x', 5);
    after.TakeConverted(again, r.page, cp);
    EXPECT_EQ(after.S, u"x" + r.wide) << r.page;
    std::vector<int32_t> idx = {5};
    idx.insert(idx.end(), r.idx.begin(), r.idx.end());
    EXPECT_EQ(after.I, idx) << r.page;
  }
}

// The class and id lookups trim and lowercase the value. The first CLASS attribute wins over the
// later class=second. The second TheStyle call returns the same TProperties object as the first.
TEST(Readhtml, AttributeListLookups) {
  TTestCodePages cp;
  THtmlScanner sc("<p CLASS=\" Note \" id=Top STYLE=\"COLOR: red; margin-left: 2em\" class=second>", cp);
  sc.Next();
  ASSERT_EQ(sc.Sy, PSy);
  EXPECT_EQ(sc.Attributes.TheClass(ClassSy), "note");
  EXPECT_EQ(sc.Attributes.TheID(IDSy), "top");
  const TProperties* style = sc.Attributes.TheStyle(StyleSy);
  ASSERT_NE(style, nullptr);
  // The colour is stored as an integer in Props, here 0xFF for red. The upper-case property name
  // COLOR is still recognised.
  EXPECT_EQ(std::get<int32_t>(style->Props[Prop::Color]), 0xFF);
  EXPECT_EQ(style->StringValue(Prop::MarginLeft), "2em");
  EXPECT_EQ(sc.Attributes.TheStyle(StyleSy), style);  // parsed once
  EXPECT_EQ(sc.Attributes.Find(AltSy), nullptr);
  // With no attributes, TheStyle gives null and TheID gives the empty string.
  THtmlScanner none("<p>", cp);
  none.Next();
  EXPECT_EQ(none.Attributes.TheStyle(StyleSy), nullptr);
  EXPECT_EQ(none.Attributes.TheID(IDSy), "");
}
