// The document builder: small sources against the tree they build (kinds of
// blocks, texts, properties), charsets, callbacks, nesting caps and hostile
// sources laid out and painted over the fixed-metric recording canvas.
#include <gtest/gtest.h>

#include <string>

#include "html/HtmlLimits.h"
#include "html/Htmlsbs1.h"
#include "html/Readhtml.h"
#include "tests/html/support/FixedCanvas.h"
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
      {"<select><option>one<option>two</select>x", "body{'x'}"},
      {"<textarea>raw <b>text</b></textarea>x", "body{'x'}"},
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

}  // namespace
