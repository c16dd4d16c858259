// The document builder: small sources against the tree they build (kinds of
// blocks, texts, properties), charsets, callbacks, nesting caps and hostile
// sources laid out and painted over the fixed-metric recording canvas.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>

#include "html/HtmlForms.h"
#include "html/HtmlLimits.h"
#include "html/HtmlTables.h"
#include "html/Htmlsbs1.h"
#include "html/Readhtml.h"
#include "tests/html/support/FixedCanvas.h"
#include "tests/html/support/RecordingCanvas.h"
#include "tests/html/support/TestCodePages.h"
#include "tests/html/support/TestTrees.h"

using namespace sievra;
using namespace sievra::testing;

namespace {

struct TDoc {
  TTestCodePages cp;
  TSectionList root;
  TStyleList styles;
  THtmlParseEvents events;
  THtmlParseResult result;
  TDoc() {
    styles.SetScreenFonts({"Arial", "Times New Roman", "Courier New"});
    styles.Initialize("Times New Roman", "Courier New", 12, 0, 0xFF0000, 0x800080, 0x0000FF, true, 0, 10, 10);
    root.CodePages = &cp;
  }
  void Html(const std::string& src) { ParseHtmlDocument(src, root, styles, events, result); }
  void Text(const std::string& src) { ParsePlainText(src, root, styles); }
  int32_t Layout(int32_t width) {
    TFixedCanvas canvas;
    int32_t mw = 0;
    return root.DoLayoutDocument(canvas, width, 1000, mw);
  }
};

std::string FontMark(const TMyFont& f) {
  std::string m;
  if (f.Style & fsBold) m += 'b';
  if (f.Style & fsItalic) m += 'i';
  if (f.Style & fsUnderline) m += 'u';
  return m;
}

// A section's text with its font runs: "[bi]" opens a run with that style
// when the style changes.
std::string SectionText(const TSection& s) {
  std::string out;
  std::string style;
  const std::u16string& t = s.Text();
  int run = 0;
  for (size_t i = 0; i <= t.size(); ++i) {
    while (run < s.Fonts.Count() && s.Fonts[run]->Pos <= int32_t(i)) {
      const std::string m = FontMark(s.Fonts[run]->TheFont);
      if (m != style && i < t.size()) {
        out += "[" + m + "]";
        style = m;
      }
      ++run;
    }
    if (i < t.size()) out += Shown(t.substr(i, 1));
  }
  return out;
}

void DumpCell(const TCellBasic& cell, std::string& out);

void DumpItem(const TSectionBase& item, std::string& out) {
  if (auto* pre = dynamic_cast<const TPreFormated*>(&item)) {
    out += "pre'" + SectionText(*pre) + "'";
  } else if (auto* s = dynamic_cast<const TSection*>(&item)) {
    out += "'" + SectionText(*s) + "'";
  } else if (auto* tb = dynamic_cast<const TTableBlock*>(&item)) {
    if (tb->Table) DumpItem(*tb->Table, out);
  } else if (auto* li = dynamic_cast<const TBlockLI*>(&item)) {
    out += li->TagClass.substr(0, li->TagClass.find('.')) + std::to_string(li->ListNumber) + "{";
    DumpCell(li->MyCell, out);
    out += "}";
  } else if (auto* b = dynamic_cast<const TBlock*>(&item)) {
    out += b->TagClass.substr(0, b->TagClass.find('.')) + "{";
    DumpCell(b->MyCell, out);
    out += "}";
  } else if (auto* t = dynamic_cast<const ThtmlTable*>(&item)) {
    out += "table{";
    for (size_t r = 0; r < t->Grid().size(); ++r) {
      if (r) out += "/";
      out += "tr{";
      bool first = true;
      for (const TCellObj* c : t->Grid()[r]) {
        if (!first) out += ",";
        first = false;
        if (!c) {
          out += "_";
          continue;
        }
        out += "td{";
        DumpCell(c->Cell, out);
        out += "}";
      }
      out += "}";
    }
    out += "}";
  } else if (dynamic_cast<const THorzLine*>(&item)) {
    out += "rule";
  } else if (dynamic_cast<const TPage*>(&item)) {
    out += "page";
  } else {
    out += "?";
  }
}

void DumpCell(const TCellBasic& cell, std::string& out) {
  for (size_t i = 0; i < cell.Items.size(); ++i) {
    if (i) out += " ";
    DumpItem(*cell.Items[i], out);
  }
}

std::string Dump(const TSectionList& root) {
  std::string out;
  DumpCell(root, out);
  return out;
}

TEST(DocumentBuilder, TreesOfSmallSources) {
  struct Row {
    const char* source;
    const char* tree;
  };
  const Row rows[] = {
      {"", "body{}"},
      {"hello  world", "body{'hello world'}"},
      // Mis-nesting: bold ends at the first end tag, italic at the second.
      {"<b>a<i>b</b>c</i>d", "body{'[b]a[bi]b[i]c[]d'}"},
      {"a</b>b", "body{'ab'}"},
      {"<p>one<p>two", "body{p{'one'} p{'two'}}"},
      // Two P tags in a row make one paragraph.
      {"<p><p>x</p>y", "body{p{'x'} 'y'}"},
      {"<p></p><p>x", "body{p{'x'}}"},
      {"<ul><li>a<li>b</ul>", "body{ul{li1{'a'} li2{'b'}}}"},
      // The end tag of LI is ignored.
      {"<ul><li>a</li>x<li>b</ul>", "body{ul{li1{'ax'} li2{'b'}}}"},
      {"<ol start=3><li>a<li value=7>b<li>c</ol>", "body{ol{li3{'a'} li7{'b'} li8{'c'}}}"},
      // A stray LI without a list.
      {"x<li>a<li>b", "body{'x' li1{'a'} li1{'b'}}"},
      {"<dl><dt>t<dd>d</dl>", "body{dl{dt1{'t'} dd2{'d'}}}"},
      {"<ul><li>a<ul><li>b</ul>c</ul>", "body{ul{li1{'a' ul{li1{'b'}} 'c'}}}"},
      {"<div>a<div>b</div>c</div>", "body{div{'a' div{'b'} 'c'}}"},
      {"<center>a</center>b", "body{'a' 'b'}"},
      {"<blockquote>q</blockquote>", "body{blockquote{'q'}}"},
      {"a<br>b", "body{'a|' 'b'}"},
      {"a<br clear=all>b", "body{'a' 'b'}"},
      {"<h2>Head</h2>text", "body{h2{'[b]Head'} 'text'}"},
      {"<h7>x</h7>", "body{'x'}"},
      {"a<hr>b", "body{'a' hr{rule} 'b'}"},
      {"a<page>b", "body{'a' page 'b'}"},
      {"<pre>\n a  b\n\nc</pre>d", "body{pre{pre' a  b' pre'' pre'c'} 'd'}"},
      {"<pre><b>x</b>\ny</pre>", "body{pre{pre'[b]x' pre'y'}}"},
      {"<table><tr><td>a<td>b<tr><td>c</table>", "body{table{tr{td{'a'},td{'b'}}/tr{td{'c'}}}}"},
      {"<table><td>a</table>", "body{table{tr{td{'a'}}}}"},
      {"<table><tr><td colspan=2>a<tr><td>b<td>c</table>", "body{table{tr{td{'a'},_}/tr{td{'b'},td{'c'}}}}"},
      // Text outside the cells joins the cell that held the table.
      {"<table>x<tr><td>a</table>", "body{'x' table{tr{td{'a'}}}}"},
      {"<table><tr><td><table><tr><td>in</table></table>", "body{table{tr{td{table{tr{td{'in'}}}}}}}"},
      {"<title>The title</title>x", "body{'x'}"},
      {"<script>var a = '<b>';</script>x", "body{'x'}"},
      {"<style>p { color: red }</style>x", "body{'x'}"},
      {"<select><option>one<option>two</select>x", "body{'^x'}"},
      {"<textarea>raw <b>text</b></textarea>x", "body{'^x'}"},
      {"<input type=text>x<input type=bogus>", "body{'^x'}"},
      {"<form>a</form><form>b</form>", "body{form{'a'} form{'b'}}"},
      {"<button>b</button>x", "body{'bx'}"},
      {"<map name=m><area href=a coords=1,2,3,4></map>x", "body{'x'}"},
      {"<nobr>a b</nobr>", "body{'a b'}"},
      {"<img src=a.gif width=5 height=5>x", "body{'#x'}"},
      {"<a href=x>link</a> after", "body{'[u]link[] after'}"},
      // A second BODY after content changes nothing.
      {"a<body bgcolor=red>b", "body{'ab'}"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.source);
    TDoc d;
    d.Html(r.source);
    EXPECT_EQ(Dump(d.root), r.tree);
    d.Layout(300);
  }
}

TEST(DocumentBuilder, PlainTextOneSectionPerLine) {
  TDoc d;
  d.Text("a <b>&amp;\r\n\r\nline three\nx");
  EXPECT_EQ(Dump(d.root), "body{pre'a <b>&amp;' pre'' pre'line three' pre'x'}");
  const std::string longLine(1000, 'z');
  TDoc e;
  e.Text(longLine);
  ASSERT_EQ(e.root.Items.size(), 1u);
  auto* body = dynamic_cast<TBlock*>(e.root.Items[0].get());
  ASSERT_TRUE(body);
  ASSERT_EQ(body->MyCell.Items.size(), 1u);
  EXPECT_EQ(dynamic_cast<TSection*>(body->MyCell.Items[0].get())->Text().size(), 1000u);
  EXPECT_GT(e.Layout(200), 0);
}

TEST(DocumentBuilder, TitleBaseAndCallbacks) {
  TDoc d;
  std::vector<std::string> seen;
  d.events.OnMeta = [&](const std::string& e, const std::string& n, const std::string& c) {
    seen.push_back("meta " + e + "|" + n + "|" + c);
  };
  d.events.OnLink = [&](const std::string& rel, const std::string& rev, const std::string& href) {
    seen.push_back("link " + rel + "|" + rev + "|" + href);
  };
  d.events.OnSoundRequest = [&](const std::string& src, int32_t loop) {
    seen.push_back("sound " + src + "|" + std::to_string(loop));
  };
  d.events.OnScript = [&](const std::string& name, const std::string& lang, const std::string& text) {
    seen.push_back("script " + name + "|" + lang + "|" + text);
  };
  d.Html("<title>T&amp;t</title><base href=http://h/ target=_top><meta name=n content=c>"
         "<link rel=next href=n.html><bgsound src=s.wav><bgsound src=t.wav loop=3>"
         "<script language=js>a<b\nc</SCRIPT>x");
  EXPECT_EQ(d.result.Title, u"T&t");
  EXPECT_EQ(d.result.Base, "http://h/");
  EXPECT_EQ(d.result.BaseTarget, "_top");
  const std::vector<std::string> want = {"meta |n|c", "link next||n.html", "sound s.wav|1", "sound t.wav|3",
                                         "script |js|a<b\r\nc"};
  EXPECT_EQ(seen, want);
  EXPECT_EQ(Dump(d.root), "body{'x'}");
}

// Every paragraph of the tree, in document order.
void Sections(const TCellBasic& cell, std::vector<const TSection*>& out) {
  for (const auto& item : cell.Items) {
    if (auto* s = dynamic_cast<const TSection*>(item.get())) out.push_back(s);
    else if (auto* b = dynamic_cast<const TBlock*>(item.get())) Sections(b->MyCell, out);
    else if (auto* t = dynamic_cast<const ThtmlTable*>(item.get())) {
      if (t->Caption) Sections(t->Caption->Cell, out);
      for (const auto& row : t->Grid())
        for (const TCellObj* c : row)
          if (c) Sections(c->Cell, out);
    }
  }
}

std::vector<const TSection*> Sections(const TSectionList& root) {
  std::vector<const TSection*> out;
  Sections(root, out);
  return out;
}

int TableNesting(const TCellBasic& cell) {
  int deepest = 0;
  for (const auto& item : cell.Items) {
    if (auto* b = dynamic_cast<const TBlock*>(item.get())) deepest = std::max(deepest, TableNesting(b->MyCell));
    if (auto* t = dynamic_cast<const ThtmlTable*>(item.get()))
      for (const auto& row : t->Grid())
        for (const TCellObj* c : row)
          if (c) deepest = std::max(deepest, 1 + TableNesting(c->Cell));
  }
  return deepest;
}

int BlockNesting(const TCellBasic& cell) {
  int deepest = 0;
  for (const auto& item : cell.Items)
    if (auto* b = dynamic_cast<const TBlock*>(item.get())) deepest = std::max(deepest, 1 + BlockNesting(b->MyCell));
  return deepest;
}

std::string AllText(const TSectionList& root) {
  std::string out;
  for (const TSection* s : Sections(root)) out += Shown(s->Text());
  return out;
}

const TBlock& Body(const TSectionList& root) { return dynamic_cast<const TBlock&>(*root.Items.at(0)); }

TEST(DocumentBuilder, Charsets) {
  struct Row {
    const char* name;
    std::string source;
    std::u16string text;
    uint32_t codePage;
  };
  const Row rows[] = {
      {"utf-8", "<meta http-equiv=Content-Type content=\"text/html; charset=UTF-8\">caf\xc3\xa9", u"caf\u00e9", 65001},
      {"1251", "<meta http-equiv=content-type content='text/html;charset=windows-1251'>\xc0", u"\u0410", 1251},
      {"EUC-JP switch mid-source", "<meta http-equiv=content-type content=\"text/html; charset=EUC-JP\">\xb0\xa1",
       u"\u4e9c", 932},
      {"ISO-2022-JP anywhere", "x<p>\x1b$B\x30\x21\x1b(B", u"x\u4e9c", 932},
      {"unknown charset", "<meta http-equiv=content-type content=\"text/html; charset=bogus\">\xe9", u"\u00e9", 1252},
      {"no charset=", "<meta http-equiv=content-type content=\"text/html\">\xe9", u"\u00e9", 1252},
      {"FONT CHARSET", "<font charset=windows-1251>\xc0</font>\xc0", u"\u0410\u00c0", 1252},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TDoc d;
    d.Html(r.source);
    std::u16string text;
    for (const TSection* s : Sections(d.root)) text += s->Text();
    EXPECT_EQ(text, r.text);
    EXPECT_EQ(d.result.CodePage, r.codePage);
  }
  TDoc jis;
  jis.Html("\x1b$B\x30\x21\x1b(B");
  EXPECT_TRUE(jis.result.ConvertedFromIso2022Jp);
}

TEST(DocumentBuilder, FontSizesAndAttributes) {
  TDoc d;
  d.Html("<font size=7>a</font><font size=+1>b</font><basefont size=5><font size=-1>c</font>"
         "<font size=99 color=#00ff00 face=Arial>d</font><pre><font size=1>e</font></pre>"
         "<font size=+2147483647>f</font><font size=-2147483648>g</font><font size=1>h</font>");
  std::vector<std::pair<char16_t, const TMyFont*>> fonts;
  for (const TSection* s : Sections(d.root))
    for (int i = 0; i < s->Fonts.Count(); ++i)
      if (size_t(s->Fonts[i]->Pos) < s->Text().size())
        fonts.push_back({s->Text()[size_t(s->Fonts[i]->Pos)], &s->Fonts[i]->TheFont});
  std::map<char16_t, const TMyFont*> at;
  for (auto& [c, f] : fonts) at[c] = f;
  ASSERT_EQ(at.size(), 8u);
  EXPECT_EQ(at[u'a']->Size, 36);
  EXPECT_EQ(at[u'b']->Size, 14);
  EXPECT_EQ(at[u'c']->Size, 14);  // the new base 5, less one
  EXPECT_EQ(at[u'd']->Size, 36);
  EXPECT_EQ(at[u'd']->Color & 0xFFFFFF, RGBColor(0, 255, 0));
  EXPECT_EQ(at[u'd']->Name, "Arial");
  EXPECT_EQ(at[u'e']->Size, 7);  // the preformatted table
  // Relative sizes at the ends of the number range stay within 1..7.
  EXPECT_EQ(at[u'f']->Size, 36);
  EXPECT_EQ(at[u'g']->Size, at[u'h']->Size);
}

TEST(DocumentBuilder, FaceNamesTooLongAreNoFace) {
  // A FONT FACE of one long name keeps the enclosing face; a long name in a
  // list is passed over; no run carries more than a face name's length.
  const std::string huge(1 << 19, 'A'), tooLong(MaxFaceNameLength + 1, 'B');
  struct Row { std::string face; const char* name; };
  const Row rows[] = {{huge, "Courier New"}, {tooLong, "Courier New"}, {tooLong + ",Arial", "Arial"},
                      {huge + ", Arial", "Arial"}};
  for (const Row& r : rows) {
    TDoc d;
    std::string src = "<font face=\"Courier New\"><font face=\"" + r.face + "\">";
    for (int i = 0; i < 50; ++i) src += "<b>x</b>";
    d.Html(src);
    size_t runs = 0;
    for (const TSection* s : Sections(d.root))
      for (int i = 0; i < s->Fonts.Count(); ++i, ++runs) {
        EXPECT_EQ(s->Fonts[i]->TheFont.Name, r.name) << r.face.substr(0, 40);
        EXPECT_LE(s->Fonts[i]->TheFont.Name.size(), size_t(MaxFaceNameLength));
      }
    EXPECT_GE(runs, 50u);
  }
}

TEST(DocumentBuilder, MessagesPastTheMemoryBudgetAreCutThere) {
  // Shapes whose trees would outgrow the budget: each keeps its beginning up
  // to the budget, is marked as cut, and lays out; none keeps its end.
  struct Row { const char* name; std::string head, unit; };
  const Row rows[] = {
      {"tiny paragraphs", "<p>first", "<p>x"},
      {"one paragraph of images", "first", "<img width=1 height=1>"},
      {"hidden inputs", "first", "<input type=hidden>"},
      {"runs", "first", "<b>x</b>"},
      {"cells", "first<table><tr>", "<td>x</td></tr><tr>"},
  };
  for (const Row& r : rows) {
    TDoc d;
    d.root.MemoryBudget = 1 << 20;
    std::string src = r.head;
    while (src.size() < (size_t(1) << 20)) src += r.unit;
    src += "<p>the end";
    d.Html(src);
    EXPECT_TRUE(d.root.OverBudget()) << r.name;
    EXPECT_LE(d.root.BytesInUse(), (1 << 20) + (64 << 10)) << r.name;
    const auto sections = Sections(d.root);
    ASSERT_FALSE(sections.empty()) << r.name;
    EXPECT_EQ(Shown(sections.front()->Text()).substr(0, 5), "first") << r.name;
    EXPECT_NE(Shown(sections.back()->Text()), "the end") << r.name;
    EXPECT_GT(d.Layout(800), 16) << r.name;
  }
  // The budget is the document's: a new load starts with all of it.
  TDoc d;
  d.root.MemoryBudget = 1 << 20;
  d.Html(std::string(1 << 20, 'x'));
  d.root.Clear();
  EXPECT_FALSE(d.root.OverBudget());
  EXPECT_EQ(d.root.BytesInUse(), 0);
  d.Html("<p>small");
  EXPECT_FALSE(d.root.OverBudget());
}

TEST(DocumentBuilder, BodyAttributesAndParagraphs) {
  TDoc d;
  d.Html("<body text=red bgcolor=blue marginwidth=-5 marginheight=7 link=green>"
         "<p align=right><p align=center>x<a href=u>y</a>");
  const TBlock& body = Body(d.root);
  EXPECT_EQ(body.Props.ColorValue(Prop::BackgroundColor), RGBColor(0, 0, 255));
  EXPECT_EQ(body.Props.LengthPx(Prop::MarginLeft, 0, -1, 96), 0);
  EXPECT_EQ(body.Props.LengthPx(Prop::MarginTop, 0, -1, 96), 7);
  auto sections = Sections(d.root);
  ASSERT_EQ(sections.size(), 1u);
  EXPECT_EQ(sections[0]->Justify, 2);
  EXPECT_EQ(sections[0]->Fonts[0]->TheFont.Color, RGBColor(255, 0, 0));
  ASSERT_EQ(d.root.LinkList.size(), 1u);
  EXPECT_EQ(d.root.LinkList[0]->FIArray->Ar[0].Color & 0xFFFFFF, RGBColor(0, 128, 0));
}

// A second BODY after content, or a BODY inside a table, changes nothing.
TEST(DocumentBuilder, LateBodiesChangeNothing) {
  for (const char* source : {"<body>a<body bgcolor=red>b", "<p>a</p><body bgcolor=red>",
                             "<table><tr><td><body bgcolor=red>x</table>"}) {
    SCOPED_TRACE(source);
    TDoc d;
    d.Html(source);
    EXPECT_EQ(Body(d.root).Props.ColorValue(Prop::BackgroundColor), clNone);
  }
  TDoc first;
  first.Html("<html><head><title>t</title></head><body bgcolor=red>x");
  EXPECT_EQ(Body(first.root).Props.ColorValue(Prop::BackgroundColor), RGBColor(255, 0, 0));
}

TEST(DocumentBuilder, LinksAnchorsAndMaps) {
  TDoc d;
  d.Html("<a name=\"#top\"></a><a href=one target=t>1</a><a href=two>2<a href=three>3</a>x"
         "<map name=Nav><area href=h shape=rect coords=0,0,9,9><area nohref coords=1,1,2,2></map>"
         "<map name=open><area href=z coords=1,2,3,4>");
  ASSERT_EQ(d.root.LinkList.size(), 3u);
  EXPECT_EQ(d.root.LinkList[0]->UrlTarget.Url, "one");
  EXPECT_EQ(d.root.LinkList[0]->UrlTarget.Target, "t");
  EXPECT_EQ(d.root.LinkList[1]->UrlTarget.Url, "two");
  EXPECT_EQ(d.root.LinkList[2]->UrlTarget.Url, "three");
  EXPECT_NE(d.root.LinkList[1]->UrlTarget.ID, d.root.LinkList[2]->UrlTarget.ID);
  EXPECT_NE(d.root.IDNameList.Find("top"), nullptr);
  ASSERT_EQ(d.root.MapList.size(), 1u);  // the unclosed map is not kept
  EXPECT_EQ(d.root.MapList[0].MapName, "NAV");
  EXPECT_EQ(d.root.MapList[0].Areas().size(), 2u);
  auto sections = Sections(d.root);
  ASSERT_FALSE(sections.empty());
  EXPECT_EQ(AllText(d.root), "123x");
}

TEST(DocumentBuilder, FormsAndControls) {
  TDoc d;
  d.Html("<form action=/go method=post><input name=n value=v><select name=s><option value=1>one"
         "<option selected> two  words </select><textarea name=t>l1\nl2</textarea></form><input name=z>"
         "<select multiple size=3><option>a</option>x<option>b</select>");
  TDocumentForms& forms = d.root.Forms();
  ASSERT_EQ(forms.Forms().size(), 2u);  // the FORM and the default form
  ASSERT_EQ(forms.Controls.size(), 5u);
  EXPECT_EQ(forms.Forms()[0]->Action, "/go");
  EXPECT_EQ(forms.Forms()[0]->ControlList.size(), 3u);
  EXPECT_EQ(forms.Controls[0]->Name, "n");
  auto* combo = dynamic_cast<TComboFormControlObj*>(forms.Controls[1]);
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->ItemIndex(), 1);
  auto* area = dynamic_cast<TTextAreaFormControlObj*>(forms.Controls[2]);
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->Text(), u"l1\r\nl2");
  EXPECT_NE(forms.Controls[3]->MyForm, forms.Forms()[0].get());
  auto* list = dynamic_cast<TListBoxFormControlObj*>(forms.Controls[4]);
  ASSERT_NE(list, nullptr);
  std::vector<std::string> pairs = forms.Forms()[0]->GetSubmissionList();
  EXPECT_EQ(pairs, (std::vector<std::string>{"n=v", "s=two words", "t=l1\r\nl2"}));
  d.Layout(400);
}

// Inside NOBR a line breaks only at a WBR; blanks and hyphens hold.
TEST(DocumentBuilder, NoBreakAndWordBreak) {
  struct Row {
    const char* source;
    std::vector<std::string> lines;
  };
  const Row rows[] = {
      {"<nobr>aaa-a bbbb</nobr>", {"aaa-a bbbb"}},
      {"<nobr>aaaa<wbr>bbbb</nobr>", {"aaaa", "bbbb"}},
      {"aaaa<wbr>bbbb", {"aaaabbbb"}},
      {"aa bb", {"aa ", "bb"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.source);
    TDoc d;
    d.Html(r.source);
    d.Layout(56);
    auto sections = Sections(d.root);
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_EQ(LineTexts(*sections[0]), r.lines);
  }
}

TEST(DocumentBuilder, NestingCaps) {
  std::string divs;
  for (int i = 0; i < 5000; ++i) divs += "<div>";
  divs += "deep";
  TDoc a;
  a.Html(divs);
  EXPECT_LE(BlockNesting(a.root), MaxBlockDepth);
  EXPECT_EQ(AllText(a.root), "deep");
  a.Layout(500);

  std::string bi;
  for (int i = 0; i < 20000; ++i) bi += "<b>";
  for (int i = 0; i < 20000; ++i) bi += "<i>";
  for (int i = 0; i < 20000; ++i) bi += "</b>";
  bi += "x<ul><li><ol><li><p><dl><dd><blockquote>y";
  for (int i = 0; i < 3000; ++i) bi += "<ul><li><table><tr><td><pre><h1><p>";
  TDoc b;
  b.Html(bi);
  EXPECT_EQ(AllText(b.root).substr(0, 2), "xy");
  b.Layout(500);

  // Eleven nested tables: the eleventh's content shows in the tenth's cell,
  // and the depth counter is back for a later table.
  std::string t;
  for (int i = 0; i < 11; ++i) t += "<table><tr><td>";
  t += "eleventh";
  for (int i = 0; i < 11; ++i) t += "</table>";
  t += "<table><tr><td>after</table>";
  TDoc c;
  c.Html(t);
  EXPECT_EQ(TableNesting(Body(c.root).MyCell), 10);
  EXPECT_EQ(AllText(c.root), "eleventhafter");
  const auto& items = Body(c.root).MyCell.Items;
  ASSERT_GE(items.size(), 2u);
  EXPECT_NE(dynamic_cast<const TTableBlock*>(items.back().get()), nullptr);
  EXPECT_EQ(TableNesting(Body(c.root).MyCell), 10);
  c.Layout(500);
}

TEST(DocumentBuilder, HostileSourcesGiveASafeResult) {
  struct Row {
    const char* name;
    std::string source;
    bool raises;
  };
  const std::string huge(3 * 1024 * 1024, 'v');
  const Row rows[] = {
      {"unclosed everything", "<table><tr><td><ul><li><div><b><a href=x><font size=9><pre>text", false},
      {"huge attribute", "<img src=\"" + huge + "\" alt=\"" + huge.substr(0, 1000) + "\">x<p class=" + huge + ">y",
       false},
      {"broken charset", "<meta http-equiv=content-type content=\"charset=euc-jp\">\x8e\x8f\xff\xfe<p>z", false},
      {"spans", "<table><tr><td colspan=99999 rowspan=2000000000>a<td rowspan=-4>b</table>", false},
      {"many columns", "<table><tr>" + [] {
         std::string s;
         for (int i = 0; i < 300; ++i) s += "<td>c";
         return s;
       }() + "</table>", false},
      {"stray end tags", "</table></td></tr></ul></li></div></pre></p></h1></font></a>x", false},
      {"open comment at the end", "<p>kept</p><!-- never closed", true},
      {"control bytes", "<p>kept\x01", true},
      // The error inside a cell keeps the table and its cells.
      {"open comment in a table cell", "<table><caption>kept</caption><tr><td><b>x</b><!-- open", true},
      {"script never closed", "<script>a", false},
      {"textarea never closed", "<textarea>a", false},
      {"select never closed", "<select><option>a", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TDoc d;
    d.events.OnScript = [](const std::string&, const std::string&, const std::string&) {};
    bool raised = false;
    try {
      d.Html(r.source);
    } catch (const EParseError&) {
      raised = true;
    }
    EXPECT_EQ(raised, r.raises);
    if (r.raises) {
      EXPECT_EQ(AllText(d.root).substr(0, 4), "kept");
    }
    ASSERT_EQ(d.root.Items.size(), 1u);
    try {
      d.Layout(400);
    } catch (const EProcessError&) {
      // the column limit, reported by the table
    }
    d.Layout(0);
  }
}

TEST(DocumentBuilder, StyleElementsAndLinkSheets) {
  TDoc d;
  std::vector<std::string> asked;
  d.events.OnSheetRequest = [&](const std::string& href, std::string& text, std::string& base) {
    asked.push_back(href);
    if (href != "s.css") return false;
    text = "em\t{ color:\n green }";
    base = "http://h/";
    return true;
  };
  d.Html("<style>p { color: red } .big { font-size: 20pt }</style><link rel=StyleSheet href=s.css>"
         "<link rel=stylesheet href=missing.css><link rel=next href=n.css>"
         "<p>r<span class=big>b</span><em>g</em></p><i style=\"color: blue\">i</i>");
  EXPECT_EQ(asked, (std::vector<std::string>{"s.css", "missing.css"}));
  std::map<char16_t, const TMyFont*> at;
  for (const TSection* s : Sections(d.root))
    for (int i = 0; i < s->Fonts.Count(); ++i)
      if (size_t(s->Fonts[i]->Pos) < s->Text().size()) at[s->Text()[size_t(s->Fonts[i]->Pos)]] = &s->Fonts[i]->TheFont;
  ASSERT_EQ(at.size(), 4u);
  EXPECT_EQ(at[u'r']->Color & 0xFFFFFF, RGBColor(255, 0, 0));
  EXPECT_EQ(at[u'b']->Size, 20);
  EXPECT_EQ(at[u'b']->Color & 0xFFFFFF, RGBColor(255, 0, 0));
  EXPECT_EQ(at[u'g']->Color & 0xFFFFFF, RGBColor(0, 128, 0));
  EXPECT_EQ(at[u'i']->Color & 0xFFFFFF, RGBColor(0, 0, 255));
  EXPECT_TRUE(at[u'i']->Style & fsItalic);
}

TEST(DocumentBuilder, TableDetails) {
  TDoc d;
  d.Html("<table align=right><caption align=bottom>cap</caption><colgroup align=right><col><col align=center>"
         "</colgroup><tr valign=bottom><td>a<td>b<td valign=top align=left>c<tr><td rowspan=2>d<td>e<tr><td>f"
         "</table>");
  const auto& items = Body(d.root).MyCell.Items;
  ASSERT_EQ(items.size(), 1u);
  auto* box = dynamic_cast<const TTableBlock*>(items[0].get());
  ASSERT_TRUE(box && box->Table);
  const ThtmlTable& t = *box->Table;
  ASSERT_TRUE(t.Caption);
  EXPECT_FALSE(t.CaptionAtTop);
  ASSERT_EQ(t.Grid().size(), 3u);
  const auto& r0 = t.Grid()[0];
  ASSERT_EQ(r0.size(), 3u);
  EXPECT_EQ(r0[0]->VAlign, ABottom);
  EXPECT_EQ(r0[2]->VAlign, ATop);
  auto justify = [](const TCellObj* c) { return dynamic_cast<const TSection&>(*c->Cell.Items.at(0)).Justify; };
  EXPECT_EQ(justify(r0[0]), 3);  // the group's ALIGN
  EXPECT_EQ(justify(r0[1]), 2);  // the column's own
  EXPECT_EQ(justify(r0[2]), 1);  // the cell's own wins
  // The row span keeps "f" in the second column.
  ASSERT_EQ(t.Grid()[2].size(), 2u);
  EXPECT_EQ(t.Grid()[2][0], nullptr);
  EXPECT_NE(t.Grid()[2][1], nullptr);
  EXPECT_EQ(t.ColSpecs.size(), 2u);
  d.Layout(400);
}

TEST(DocumentBuilder, ListsAndHeadings) {
  TDoc d;
  d.Html("<ol type=I start=4><li>a</ol><ul type=square><li>b</ul><ul plain><li>c</ul><h3 align=right>r</h3>"
         "<h1><center>c</center></h1>");
  std::vector<const TBlockLI*> items;
  std::vector<int> justify;
  std::function<void(const TCellBasic&)> walk = [&](const TCellBasic& cell) {
    for (const auto& item : cell.Items) {
      if (auto* li = dynamic_cast<const TBlockLI*>(item.get())) items.push_back(li);
      if (auto* b = dynamic_cast<const TBlock*>(item.get())) walk(b->MyCell);
      if (auto* s = dynamic_cast<const TSection*>(item.get())) justify.push_back(s->Justify);
    }
  };
  walk(d.root);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0]->Style, lsUpperRoman);
  EXPECT_EQ(items[0]->ListNumber, 4);
  EXPECT_EQ(items[0]->Kind, lkOrdered);
  EXPECT_EQ(items[1]->Style, lsSquare);
  EXPECT_EQ(items[2]->Kind, lkUnordered);
  EXPECT_EQ(items[2]->Style, lsNoMarker);
  ASSERT_EQ(justify.size(), 5u);
  EXPECT_EQ(justify[3], 3);
  EXPECT_EQ(justify[4], 2);
}

// A stray LI is the plain kind: a disc, and a left margin of 16 so that the
// disc is on the page. A PLAIN list's items are unordered ones without a
// marker, indented as any list's.
TEST(DocumentBuilder, StrayItemAndPlainList) {
  TDoc d;
  d.Html("<li>stray</li><ul><li>listed</ul><ul plain><li>plain</ul>");
  d.Layout(400);
  std::vector<const TBlockLI*> items;
  std::function<void(const TCellBasic&)> walk = [&](const TCellBasic& cell) {
    for (const auto& item : cell.Items) {
      if (auto* li = dynamic_cast<const TBlockLI*>(item.get())) items.push_back(li);
      if (auto* b = dynamic_cast<const TBlock*>(item.get())) walk(b->MyCell);
    }
  };
  walk(d.root);
  ASSERT_EQ(items.size(), 3u);
  const TBlockLI &stray = *items[0], &listed = *items[1], &plain = *items[2];
  EXPECT_EQ(stray.Kind, lkPlain);
  EXPECT_EQ(stray.Style, lsDisc);
  EXPECT_EQ(listed.Kind, lkUnordered);
  EXPECT_EQ(plain.Kind, lkUnordered);
  EXPECT_EQ(stray.ContentLeft, 16);  // inside the body
  EXPECT_EQ(plain.ContentLeft, listed.ContentLeft);
  sievra::testing::TFixedCanvas fixed;
  sievra::testing::TRecordingCanvas canvas(fixed);
  d.root.PaintDocument(canvas, TRect{0, 0, 400, 400});
  std::vector<std::string> markers;
  for (const std::string& call : canvas.Calls)
    if (call.rfind("ellipse", 0) == 0) markers.push_back(call);
  // The stray disc and the listed one; none for the plain item.
  ASSERT_EQ(markers.size(), 2u) << canvas.DisplayList();
  for (const std::string& m : markers) {
    int x1 = -1;
    ASSERT_EQ(std::sscanf(m.c_str(), "%*s %d", &x1), 1) << m;
    EXPECT_GE(x1, 0) << m;
  }
}

// A list beside a left float keeps 35 pixels from the float's edge, so its
// markers are drawn beside the float, not over it; a DL or BLOCKQUOTE, which
// draw no markers, does not.
TEST(DocumentBuilder, ListBesideALeftFloat) {
  for (const char* list : {"ul", "ol", "menu", "dir"}) {
    SCOPED_TRACE(list);
    TDoc d;
    d.Html(std::string("<img align=left width=100 height=200 hspace=0><") + list + "><li>item</" + list + ">");
    d.Layout(400);
    sievra::testing::TFixedCanvas fixed;
    sievra::testing::TRecordingCanvas canvas(fixed);
    d.root.PaintDocument(canvas, TRect{0, 0, 400, 400});
    int markerLeft = -1;
    for (const std::string& call : canvas.Calls) {
      int x = -1;
      if ((call.rfind("ellipse ", 0) == 0 || call.rfind("text ", 0) == 0) && std::sscanf(call.c_str(), "%*s %d", &x) == 1 &&
          (call.find("\"item\"") == std::string::npos)) {
        markerLeft = x;
        break;
      }
    }
    ASSERT_GE(markerLeft, 0) << canvas.DisplayList();
    EXPECT_GE(markerLeft, 100) << canvas.DisplayList();
  }
}

// Popping a record inherits the ones above it again from their new parent,
// each keeping what its element gave it.
TEST(DocumentBuilder, PopByNameInheritsAgain) {
  TDoc e;
  e.Html("<font color=red><b><font size=7>x</b>y</font>z");
  std::vector<std::pair<std::u16string, TMyFont>> runs;
  for (const TSection* s : Sections(e.root))
    for (int i = 0; i < s->Fonts.Count(); ++i) {
      const int32_t from = s->Fonts[i]->Pos;
      const int32_t to = i + 1 < s->Fonts.Count() ? s->Fonts[i + 1]->Pos : int32_t(s->Text().size());
      if (to > from) runs.push_back({s->Text().substr(size_t(from), size_t(to - from)), s->Fonts[i]->TheFont});
    }
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].first, u"x");
  EXPECT_EQ(runs[0].second.Size, 36);
  EXPECT_TRUE(runs[0].second.Style & fsBold);
  EXPECT_EQ(runs[0].second.Color & 0xFFFFFF, RGBColor(255, 0, 0));
  // The B end tag: the inner FONT keeps its size and the outer colour.
  EXPECT_EQ(runs[1].first, u"y");
  EXPECT_EQ(runs[1].second.Size, 36);
  EXPECT_FALSE(runs[1].second.Style & fsBold);
  EXPECT_EQ(runs[1].second.Color & 0xFFFFFF, RGBColor(255, 0, 0));
  // The FONT end tag ends the nearest FONT: the size goes, the colour stays.
  EXPECT_EQ(runs[2].first, u"z");
  EXPECT_EQ(runs[2].second.Size, 12);
  EXPECT_EQ(runs[2].second.Color & 0xFFFFFF, RGBColor(255, 0, 0));
}

// An inline element's background colour (from its STYLE attribute or a sheet
// rule) is drawn behind its text, and behind the text of inline elements
// inside it that have none of their own. A block paints its own box, so its
// text gets no run background; nor does the body's colour, which is the
// document's; an unparsable colour gives none.
TEST(DocumentBuilder, InlineBackgroundsBehindText) {
  const std::string yellow = "0000ffff", lime = "0000ff00", aqua = "00ffff00", none = "none";
  struct Case {
    const char* source;
    std::vector<std::pair<std::string, std::string>> want;  // word -> text background when drawn
  } const cases[] = {
      {"<p>a <span style=\"background-color: yellow\">word</span> b</p>",
       {{"a", none}, {"word", yellow}, {"b", none}}},
      {"<style>.hl { background-color: #00ff00 }</style><p>x <span class=hl>mark</span> y",
       {{"x", none}, {"mark", lime}, {"y", none}}},
      {"<span style=\"background: yellow\">out <span style=\"color: red\">in</span> "
       "<b style=\"background-color: aqua\">deep</b> <i style=\"background-color: transparent\">see</i> back</span> "
       "after",
       {{"out", yellow}, {"in", yellow}, {"deep", aqua}, {"see", yellow}, {"back", yellow}, {"after", none}}},
      {"<font color=red style=\"background-color: yellow\">f</font> <span style=\"background-color: yellow\">"
       "<a href=\"x.html\">lnk</a></span> z",
       {{"f", yellow}, {"lnk", yellow}, {"z", none}}},
      {"<div style=\"background-color: yellow\">inner <span>text</span></div>", {{"inner", none}, {"text", none}}},
      {"<span style=\"background-color: yellow\">s <div>blk</div></span>", {{"s", yellow}, {"blk", none}}},
      {"<table><tr><td style=\"background-color: yellow\">cell</td></tr></table>", {{"cell", none}}},
      {"<body bgcolor=yellow style=\"background-color: yellow\">page", {{"page", none}}},
      {"<span style=\"background-color: nonsense\">bad</span> <span style=\"background-color: #zz0000\">hex</span>",
       {{"bad", none}, {"hex", none}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    TDoc d;
    d.Html(c.source);
    d.Layout(600);
    TFixedCanvas canvas;
    d.root.PaintDocument(canvas, TRect{0, 0, 600, 400});
    // The text background in force when each word was drawn.
    std::map<std::string, std::string> drawn;
    std::string back = none;
    for (const std::string& call : canvas.Calls) {
      if (call.rfind("text-back ", 0) == 0) back = call.substr(10);
      if (call.rfind("text ", 0) != 0) continue;
      const size_t open = call.find('"'), close = call.rfind('"');
      if (open == std::string::npos || close <= open) continue;
      const std::string text = call.substr(open + 1, close - open - 1);
      size_t i = 0;
      while (i < text.size()) {
        const size_t end = std::min(text.find(' ', i), text.size());
        if (end > i) drawn[text.substr(i, end - i)] = back;
        i = end + 1;
      }
    }
    for (const auto& [word, colour] : c.want) {
      ASSERT_TRUE(drawn.count(word)) << word << "\n" << canvas.DisplayList();
      EXPECT_EQ(drawn[word], colour) << word << "\n" << canvas.DisplayList();
    }
  }
}

}  // namespace

// A cell's style padding and border: the content moves in by both on each
// side, unset sides take CELLPADDING, and the ring between the cell's box
// and its padding box is filled with the border colour (black when none);
// without a border style the widths count for nothing.
TEST(DocumentBuilder, CellStylePaddingAndBorder) {
  TDoc d;
  d.Html("<table cellpadding=3 cellspacing=0><tr>"
         "<td style='border: 2px solid #ff0000; padding: 5px'>a</td>"
         "<td style='border-left: 4px solid; padding-top: 1px'>b</td>"
         "<td style='border-width: 6px; padding-right: 0'>c</td>"
         "<td>d</td></table>");
  d.Layout(600);
  const auto* box = dynamic_cast<const TTableBlock*>(Body(d.root).MyCell.Items.at(0).get());
  ASSERT_TRUE(box && box->Table);
  const ThtmlTable& t = *box->Table;
  ASSERT_EQ(t.Grid().at(0).size(), 4u);
  struct {
    int32_t top, right, bottom, left;
    bool styled;
  } const want[] = {{7, 7, 7, 7, true}, {1, 3, 3, 7, true}, {3, 0, 3, 3, false}, {3, 3, 3, 3, false}};
  for (size_t i = 0; i < 4; ++i) {
    const TCellObj& c = *t.Grid()[0][i];
    SCOPED_TRACE(i);
    EXPECT_EQ(c.InT, want[i].top);
    EXPECT_EQ(c.InR, want[i].right);
    EXPECT_EQ(c.InB, want[i].bottom);
    EXPECT_EQ(c.InL, want[i].left);
    EXPECT_EQ(c.HasBorderStyle, want[i].styled);
    // The content sits below the top padding and border (DY counts from the
    // table's top, which every cell of the row shares), and the cell is tall
    // enough for it and the bottom ones.
    const TCellObj& plain = *t.Grid()[0][3];
    EXPECT_EQ(c.DY - c.VOffset - c.InT, plain.DY - plain.VOffset - plain.InT);
    EXPECT_GE(c.Height, c.ContentHeight + c.InT + c.InB);
  }
  // The cells of one row share its height; the widest insets set it.
  EXPECT_EQ(t.Grid()[0][0]->Height, t.Grid()[0][3]->Height);
  EXPECT_EQ(t.Grid()[0][0]->Height, t.Grid()[0][3]->ContentHeight + 14);

  TFixedCanvas canvas;
  d.root.PaintDocument(canvas, TRect{0, 0, 600, 400});
  auto fill = [](int32_t l, int32_t tp, int32_t r, int32_t b, const char* colour) {
    return "fill " + std::to_string(l) + "," + std::to_string(tp) + "," + std::to_string(r) + "," + std::to_string(b) +
           " " + colour;
  };
  auto has = [&](const std::string& call) {
    return std::find(canvas.Calls.begin(), canvas.Calls.end(), call) != canvas.Calls.end();
  };
  auto fills = [&](const std::string& colour) {
    int n = 0;
    for (const std::string& c : canvas.Calls) n += c.rfind("fill ", 0) == 0 && c.size() > colour.size() &&
                                                   c.compare(c.size() - colour.size(), colour.size(), colour) == 0;
    return n;
  };
  const TCellObj& a = *t.Grid()[0][0];
  const int32_t L = a.X, T = a.Y, R = a.X + a.Width, B = a.Y + a.Height;
  EXPECT_TRUE(has(fill(L, T, R, T + 2, "000000ff"))) << canvas.DisplayList();
  EXPECT_TRUE(has(fill(L, B - 2, R, B, "000000ff")));
  EXPECT_TRUE(has(fill(L, T + 2, L + 2, B - 2, "000000ff")));
  EXPECT_TRUE(has(fill(R - 2, T + 2, R, B - 2, "000000ff")));
  EXPECT_EQ(fills("000000ff"), 4);
  // Only the left side of the second cell has a width: one black band.
  const TCellObj& b = *t.Grid()[0][1];
  EXPECT_TRUE(has(fill(b.X, b.Y, b.X + 4, b.Y + b.Height, "00000000")));
  EXPECT_EQ(fills("00000000"), 1);
}

// A floating box and a table aligned right paint what they hold, besides
// their backgrounds, wherever the clip meets them.
TEST(DocumentBuilder, FloatsPaintTheirContent) {
  TDoc d;
  d.Html("<p>first paragraph</p>"
         "<div style=\"float:left;width:120px;height:50px;background-color:#c0d0ff\">floating box</div>"
         "<p>beside the box</p>"
         "<table align=right border=1><tr><td>right table</td></tr></table><p>beside the table</p>"
         "<p style=\"clear:both\">below</p>");
  d.Layout(460);
  for (const TRect clip : {TRect{0, 0, 460, 600}, TRect{0, 40, 460, 600}}) {
    TFixedCanvas canvas;
    d.root.PaintDocument(canvas, clip);
    const std::string list = canvas.DisplayList();
    for (const char* text : {"\"floating box\"", "\"right table\"", "\"beside the table\"", "\"below\""})
      EXPECT_NE(list.find(text), std::string::npos) << text << " at clip top " << clip.Top << "\n" << list;
  }
}

// Japanese or Korean text in a Unicode document asks its font in that
// script's charset, so the device maps it to a face with the glyphs; the
// text is measured and drawn in that same font. Latin text and a document
// already in a Japanese code page keep their sets.
TEST(DocumentBuilder, EastAsianTextAsksForItsCharset) {
  struct Row {
    const char* name;
    std::string source;
    int charset;  // of the run holding the last paragraph
  };
  const std::string utf8 = "<meta http-equiv=Content-Type content=\"text/html; charset=UTF-8\">";
  const Row rows[] = {
      {"kana", utf8 + "<p>\xe3\x81\x82\xe3\x81\x84 ok", 128},
      {"kanji only", utf8 + "<p>\xe6\x97\xa5\xe6\x9c\xac", 128},
      {"hangul", utf8 + "<p>\xed\x95\x9c\xea\xb8\x80", 129},
      {"hangul and kana", utf8 + "<p>\xed\x95\x9c\xe3\x81\x82", 128},
      {"latin", utf8 + "<p>caf\xc3\xa9", 0},
      {"Shift_JIS keeps its set", "<meta http-equiv=content-type content=\"text/html; charset=Shift_JIS\">"
                                  "<p>\x82\xa0", 128},
      {"Big5 keeps its set", "<meta http-equiv=content-type content=\"text/html; charset=big5\"><p>&#x3042;", 136},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TDoc d;
    d.Html(r.source);
    TFixedCanvas canvas;
    int32_t mw = 0;
    d.root.DoLayoutDocument(canvas, 400, 600, mw);
    d.root.PaintDocument(canvas, TRect{0, 0, 400, 600});
    const std::vector<const TSection*> sections = Sections(d.root);
    ASSERT_FALSE(sections.empty());
    const TSection& s = *sections.back();
    ASSERT_EQ(s.Fonts.Count(), 1) << Utf8Of(s.Text());
    const TFontId font = s.Fonts[0]->CanvasFont();
    const std::string list = canvas.DisplayList();
    const std::string made = "font " + std::to_string(font) + " ";
    const size_t at = list.find(made);
    ASSERT_NE(at, std::string::npos) << list;
    const std::string line = list.substr(at, list.find('\n', at) - at);
    EXPECT_TRUE(line.ends_with(" cs" + std::to_string(r.charset))) << line << " " << Utf8Of(s.Text());
    // The text is drawn in the font it was measured with.
    const size_t text = list.rfind("text ");
    ASSERT_NE(text, std::string::npos);
    EXPECT_EQ(list.rfind("select-font ", text),
              list.rfind("select-font " + std::to_string(font) + "\n", text)) << list;
  }
}

// A rule is a box of its own: a WIDTH (or a style width) is held to the room
// less padding, a rule without one is at least 15 wide; ALIGN moves it in the
// free room; a style height overrides SIZE and a style colour fills it, while
// a colour merely inherited from around it leaves it shaded.
TEST(DocumentBuilder, RuleBoxes) {
  struct Case {
    const char* html;
    int32_t layoutWidth;
    int32_t width;   // -1: the body's content width
    int32_t offset;  // from the body's content left; -1: centred
    int32_t thickness;
    TColor color;
  } const cases[] = {
      {"<hr>", 400, -1, 0, 2, clNone},
      {"<hr>", 20, 15, 0, 2, clNone},
      {"<hr width=900>", 400, -1, 0, 2, clNone},
      {"<hr width=100>", 400, 100, -1, 2, clNone},
      {"<hr width=100 align=left>", 400, 100, 0, 2, clNone},
      {"<hr width=50%>", 400, -2, -1, 2, clNone},
      {"<hr style=\"width:120px\">", 400, 120, -1, 2, clNone},
      {"<hr size=5>", 400, -1, 0, 5, clNone},
      {"<hr size=3 style=\"height:9px\">", 400, -1, 0, 9, clNone},
      {"<style>hr{height:7px}</style><hr>", 400, -1, 0, 7, clNone},
      {"<hr color=red>", 400, -1, 0, 2, TColor(0x0000FF)},
      {"<hr style=\"color:#00ff00\">", 400, -1, 0, 2, TColor(0x00FF00)},
      {"<font color=red><hr></font>", 400, -1, 0, 2, clNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    TDoc d;
    d.Html(c.html);
    d.Layout(c.layoutWidth);
    const TBlock* body = nullptr;
    const THorzLine* rule = nullptr;
    std::function<void(const TCellBasic&)> walk = [&](const TCellBasic& cell) {
      for (const auto& item : cell.Items) {
        if (auto* r = dynamic_cast<const THorzLine*>(item.get())) rule = r;
        if (auto* b = dynamic_cast<const TBlock*>(item.get())) {
          if (!body && dynamic_cast<const TBodyBlock*>(b)) body = b;
          walk(b->MyCell);
        }
      }
    };
    walk(d.root);
    ASSERT_NE(body, nullptr);
    ASSERT_NE(rule, nullptr);
    const int32_t room = body->ContentWidth;
    const int32_t left = body->BoxLeftX + body->PadL + body->BordL;
    const int32_t width = c.width == -1 ? room : c.width == -2 ? room / 2 : c.width;
    EXPECT_EQ(rule->Width, width);
    EXPECT_EQ(rule->XStart - left, c.offset == -1 ? (room - width) / 2 : c.offset);
    EXPECT_EQ(rule->Thickness, c.thickness);
    // A style colour may carry the palette flag.
    if (c.color == clNone) EXPECT_EQ(rule->Color, clNone);
    else EXPECT_EQ(rule->Color & 0xFFFFFF, c.color);
  }
}

// Floats that do not fit beside each other wrap inside their block or cell
// as they do in the body: none is placed past the window's edge, and the
// block does not widen to hold them on one row.
TEST(DocumentBuilder, FloatsWrapInsideTheirBlockOrCell) {
  const std::string three = "<img align=left width=300 height=20><img align=left width=300 height=20>"
                            "<img align=left width=300 height=20>";
  const std::string threeRight = "<img align=right width=300 height=20><img align=right width=300 height=20>"
                                 "<img align=right width=300 height=20>";
  struct Row { const char* name; std::string source; };
  const Row rows[] = {
      {"body", three},
      {"div", "<div>" + three + "</div>"},
      {"paragraph", "<p>" + three + "text"},
      {"cell", "<table><tr><td>" + three + "</td></tr></table>"},
      {"right floats in a div", "<div>" + threeRight + "</div>"},
      {"floats among words in a div", "<div><img align=left width=300 height=20>ab <img align=left width=300 "
                                      "height=20>ab <img align=left width=300 height=20>ab</div>"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TDoc d;
    d.Html(r.source);
    d.Layout(800);
    std::vector<std::pair<int32_t, int32_t>> boxes;  // left, top
    for (const TSection* s : Sections(d.root))
      for (int i = 0; i < s->Images.Count(); ++i) {
        const TFloatingObj* o = s->Images[i];
        boxes.emplace_back(s->LayoutX() + o->DrawXX, o->DrawYY);
        EXPECT_GE(boxes.back().first, 0);
        EXPECT_LE(boxes.back().first + o->ImageWidth, 800);
      }
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].second, boxes[1].second);
    EXPECT_GT(boxes[2].second, boxes[0].second);
  }
}

// The source is converted from EUC-JP once: a later META naming it again
// changes nothing, so a message's text is the same with one META or many.
TEST(DocumentBuilder, EucJpIsConvertedOnce) {
  const std::string meta = "<meta http-equiv=content-type content=\"text/html; charset=EUC-JP\">";
  const std::string hello = "\xa4\xb3\xa4\xf3\xa4\xcb\xa4\xc1\xa4\xcf";  // "konnichiwa" in EUC-JP
  const std::u16string shown = u"\u3053\u3093\u306b\u3061\u306f";
  struct Row { const char* name; std::string source; std::u16string text; };
  const Row rows[] = {
      {"one META", meta + hello, shown},
      {"two METAs", meta + meta + hello, shown},
      {"a META between texts", meta + hello + "<p>" + meta + hello, shown + shown},
      {"a thousand METAs", [&] {
         std::string s;
         for (int i = 0; i < 1000; ++i) s += meta;
         return s + hello;
       }(), shown},
      {"another charset between", meta + hello + "<meta http-equiv=content-type content=\"text/html; charset=shift_jis\">" +
                                      meta + "<p>" + hello, shown + shown},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TDoc d;
    d.Html(r.source);
    std::u16string text;
    for (const TSection* s : Sections(d.root)) text += s->Text();
    EXPECT_EQ(text, r.text);
    EXPECT_EQ(d.result.CodePage, 932u);
  }
}

// The charset a message names: the short META form and the message's own
// header name it as the http-equiv form does; the document's META wins
// over the header.
TEST(DocumentBuilder, CharsetNamedAnyWay) {
  const std::string gruesse = "Gr\xc3\xbc\xc3\x9f" "e";
  struct Row { const char* name; std::string source, header; std::u16string text; uint32_t codePage; };
  const Row rows[] = {
      {"http-equiv", "<meta http-equiv=Content-Type content=\"text/html; charset=utf-8\">" + gruesse, "",
       u"Gr\u00fc\u00dfe", 65001},
      {"meta charset", "<meta charset=\"utf-8\">" + gruesse, "", u"Gr\u00fc\u00dfe", 65001},
      {"meta charset unquoted, upper case", "<META CHARSET=UTF-8>" + gruesse, "", u"Gr\u00fc\u00dfe", 65001},
      {"header", gruesse, "utf-8", u"Gr\u00fc\u00dfe", 65001},
      {"header 1251", "\xc0", "windows-1251", u"\u0410", 1251},
      {"the document's META wins", "<meta charset=windows-1252>\xc3\xbc", "utf-8", u"\u00c3\u00bc", 1252},
      {"an unknown header changes nothing", "\xe9", "x-unknown", u"\u00e9", 1252},
      {"header EUC-JP", "\xa4\xb3", "euc-jp", u"\u3053", 932},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TDoc d;
    ParseHtmlDocument(r.source, d.root, d.styles, d.events, d.result, r.header);
    std::u16string text;
    for (const TSection* s : Sections(d.root)) text += s->Text();
    EXPECT_EQ(text, r.text);
    EXPECT_EQ(d.result.CodePage, r.codePage);
  }
}

// What a user sees of common spam shapes: a table hidden by its style
// draws nothing (no rules), and a block opened inside a FONT element takes
// the font's colour and size.
TEST(DocumentBuilder, HiddenTablesAndFontsAroundBlocks) {
  {
    TDoc d;
    // As a common spam has it: stray end tags inside, rules in the cells.
    d.Html("<BODY><TABLE border=0 cellPadding=0 cellSpacing=2 rules=none style=\"COLOR: black; DISPLAY: none\" "
           "width=\"100%\"><TBODY><TR><TD colSpan=3><HR color=black noShade SIZE=1>hidden</TD></TR></TD></TR>"
           "<TR><TD colSpan=3><HR color=black noShade SIZE=1></TD></TR></TBODY></TABLE>"
           "<FONT color=#000000 size=-2><BR></FONT></TD></TR></TABLE>shown");
    d.Layout(800);
    TFixedCanvas fixed;
    TRecordingCanvas canvas(fixed);
    d.root.PaintDocument(canvas, TRect{0, 0, 800, 600});
    const std::string list = canvas.DisplayList();
    EXPECT_EQ(list.find("\"hidden\""), std::string::npos) << list;
    EXPECT_NE(list.find("\"shown\""), std::string::npos) << list;
    EXPECT_EQ(list.find("line"), std::string::npos) << list;
    EXPECT_EQ(list.find("rect"), std::string::npos) << list;
    EXPECT_EQ(list.find("fill"), std::string::npos) << list;
  }
  struct Row { const char* name; std::string source; };
  const Row rows[] = {
      {"center", "<FONT color=#ff0000 size=5><CENTER>Save up to 70%</CENTER></FONT>"},
      {"center after a stray table end",
       "<TABLE style=\"DISPLAY: none\"><TR><TD>x</TD></TR></TABLE><FONT size=-2><BR></FONT></TD></TR></TABLE>"
       "<FONT color=#ff0000 face=\"Copperplate Gothic Bold\" size=5 PTSIZE=\"10\">\n<CENTER>Save up to 70% on "
       "Life Insurance.</CENTER></FONT>"},
      {"div", "<font color=#ff0000 size=5><div>Save up to 70%</div></font>"},
      {"p", "<font color=#ff0000 size=5><p>Save up to 70%</p></font>"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TDoc d;
    d.Html(r.source + "after");
    const auto sections = Sections(d.root);
    ASSERT_FALSE(sections.empty());
    const TSection* save = nullptr;
    for (const TSection* s : sections)
      if (Shown(s->Text()).find("Save") != std::string::npos) save = s;
    ASSERT_NE(save, nullptr);
    ASSERT_GT(save->Fonts.Count(), 0);
    EXPECT_EQ(save->Fonts[0]->TheFont.Color & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(save->Fonts[0]->TheFont.Size, 18);
  }
}

// A root parsed into again after a parse cut at the budget starts clear:
// nothing points at what the first parse made (the sanitizers watch).
TEST(DocumentBuilder, ParsingAgainIntoACutRootStartsClear) {
  TDoc d;
  d.root.MemoryBudget = 64 << 10;
  std::string big;
  while (big.size() < (256u << 10)) big += "<p>x";
  d.Html(big);
  EXPECT_TRUE(d.root.OverBudget());
  d.Html("<p>small");
  EXPECT_FALSE(d.root.OverBudget());
  EXPECT_EQ(AllText(d.root), "small");
  EXPECT_GT(d.Layout(800), 0);
  // The plain-text reader starts clear too.
  d.Html(big);
  d.Text("plain");
  EXPECT_EQ(AllText(d.root), "plain");
}

// A comment left open at the end of the source raises its error, and the
// text before it is kept.
TEST(DocumentBuilder, TextBeforeAnOpenCommentIsKept) {
  struct Row { const char* source; const char* text; };
  const Row rows[] = {
      {"<p>one</p><p>two three<!-- x", "onetwo three"},
      {"two three<!-- x", "two three"},
      {"<p>one<!-- x", "one"},
      {"<p>one</p><!-- x", "one"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.source);
    TDoc d;
    EXPECT_THROW(d.Html(r.source), EParseError);
    EXPECT_EQ(AllText(d.root), r.text);
  }
}

// A megabyte of ordinary paragraphs is shown whole: blocks styled alike
// share their style record instead of each holding a copy.
TEST(DocumentBuilder, AMegabyteOfParagraphsIsShownWhole) {
  std::string src = "<html><body>";
  for (int i = 0; src.size() < (1u << 20); ++i)
    src += "<p>Paragraph " + std::to_string(i) + " of an ordinary newsletter text.\n";
  src += "<p>the end";
  TDoc d;
  d.Html(src);
  EXPECT_FALSE(d.root.OverBudget()) << d.root.BytesInUse();
  const auto sections = Sections(d.root);
  ASSERT_FALSE(sections.empty());
  EXPECT_EQ(Shown(sections.back()->Text()), "the end");
  // Blocks styled alike share one record; a differently styled one has its own.
  TDoc s;
  s.Html("<p>one<p>two<p style=\"color:red\">three");
  std::vector<const TBlock*> blocks;
  for (const auto& item : Body(s.root).MyCell.Items)
    if (auto* b = dynamic_cast<const TBlock*>(item.get())) blocks.push_back(b);
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(&blocks[0]->Props, &blocks[1]->Props);
  EXPECT_NE(&blocks[1]->Props, &blocks[2]->Props);
  EXPECT_EQ(blocks[2]->Props.ColorValue(Prop::Color) & 0xFFFFFF, 0x0000FFu);
}
