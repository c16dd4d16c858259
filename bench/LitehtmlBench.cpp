// Parse, style and layout of the same documents at the same width (800
// pixels), the document builder and layout beside litehtml 0.6 (comparison
// only; never linked into the product). Both sides measure text with the same
// fixed metrics (a font of height em: ascent 0.8 em, a character ceil(em / 2)
// wide, a full em from U+3000 up); litehtml gets the master style sheet below,
// since the package ships none. Cases: the corpus HTML bodies, each alone
// (time per KB over bodies of 1 KB or more: the median and the worst), then
// synthetic documents of 10 KB to 10 MB (paragraphs, one giant paragraph,
// newsletter tables, floats, font changes, plain text) and tables nested 1 to
// 7 deep. litehtml slows superlinearly with size and about 7 times per level
// of nesting, so its side stops at 1 MB and depth 4 and each of its inputs
// runs in a child process with a time limit; what it does not finish is
// reported as skipped. Plain program: prints its figures. With
// SIEVRA_BENCH_SHAPE set, only the synthetic shapes whose name holds that
// text run (no corpus, no nesting).
#include <litehtml.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench/BenchCorpus.h"
#include "bench/BenchText.h"
#include "core/MIME.h"
#include "html/Htmlsbs1.h"
#include "html/Readhtml.h"
#include "rtl/SysUtils.h"
#include "tests/html/support/FixedCanvas.h"
#include "tests/html/support/IconvCodePages.h"

namespace sievra {
namespace {

// litehtml's side of the fixed metrics; the font handle is its height.
class TFixedContainer : public litehtml::document_container {
public:
  litehtml::uint_ptr create_font(const litehtml::tchar_t*, int size, int, litehtml::font_style, unsigned int,
                                 litehtml::font_metrics* fm) override {
    size = std::max(1, size);
    if (fm) {
      fm->height = size;
      fm->ascent = (size * 4 + 2) / 5;
      fm->descent = size - fm->ascent;
      fm->x_height = size / 2;
    }
    return litehtml::uint_ptr(size);
  }
  void delete_font(litehtml::uint_ptr) override {}
  int text_width(const litehtml::tchar_t* text, litehtml::uint_ptr font) override {
    const int em = int(font);
    int w = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p;) {
      unsigned cp = *p;
      int n = cp < 0x80 ? 1 : cp >= 0xF0 ? 4 : cp >= 0xE0 ? 3 : cp >= 0xC0 ? 2 : 1;
      if (n == 3) cp = (cp & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F);
      for (int i = 0; i < n && *p; ++i) ++p;
      w += (n >= 3 && (n == 4 || cp >= 0x3000)) ? em : (em + 1) / 2;
    }
    return w;
  }
  void draw_text(litehtml::uint_ptr, const litehtml::tchar_t*, litehtml::uint_ptr, litehtml::web_color,
                 const litehtml::position&) override {}
  int pt_to_px(int pt) const override { return pt * 96 / 72; }
  int get_default_font_size() const override { return 16; }
  const litehtml::tchar_t* get_default_font_name() const override { return "Times New Roman"; }
  void draw_list_marker(litehtml::uint_ptr, const litehtml::list_marker&) override {}
  void load_image(const litehtml::tchar_t*, const litehtml::tchar_t*, bool) override {}
  void get_image_size(const litehtml::tchar_t*, const litehtml::tchar_t*, litehtml::size& sz) override {
    sz.width = 0;
    sz.height = 0;
  }
  void draw_background(litehtml::uint_ptr, const litehtml::background_paint&) override {}
  void draw_borders(litehtml::uint_ptr, const litehtml::borders&, const litehtml::position&, bool) override {}
  void set_caption(const litehtml::tchar_t*) override {}
  void set_base_url(const litehtml::tchar_t*) override {}
  void link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) override {}
  void on_anchor_click(const litehtml::tchar_t*, const litehtml::element::ptr&) override {}
  void set_cursor(const litehtml::tchar_t*) override {}
  void transform_text(litehtml::tstring&, litehtml::text_transform) override {}
  void import_css(litehtml::tstring&, const litehtml::tstring&, litehtml::tstring&) override {}
  void set_clip(const litehtml::position&, const litehtml::border_radiuses&, bool, bool) override {}
  void del_clip() override {}
  void get_client_rect(litehtml::position& client) const override { client = litehtml::position(0, 0, 800, 600); }
  std::shared_ptr<litehtml::element> create_element(const litehtml::tchar_t*, const litehtml::string_map&,
                                                    const std::shared_ptr<litehtml::document>&) override {
    return nullptr;
  }
  void get_media_features(litehtml::media_features& m) const override {
    m.type = litehtml::media_type_screen;
    m.width = m.device_width = 800;
    m.height = m.device_height = 600;
    m.color = 8;
    m.resolution = 96;
  }
  void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override {
    language = "en";
    culture.clear();
  }
};

// The display and spacing of the elements mail uses, as a browser's default
// sheet gives them.
const char kMasterSheet[] = R"(
html, address, blockquote, body, center, dd, div, dl, dt, fieldset, form, frame, frameset, h1, h2, h3, h4, h5,
h6, noframes, ol, p, ul, hr, pre, menu, dir { display: block }
head, style, script, title, meta, link, base { display: none }
body { margin: 8px }
p, blockquote, ul, ol, dl, pre { margin: 1em 0 }
h1 { font-size: 2em; margin: .67em 0; font-weight: bold }
h2 { font-size: 1.5em; margin: .75em 0; font-weight: bold }
h3 { font-size: 1.17em; margin: .83em 0; font-weight: bold }
h4, h5, h6 { margin: 1.12em 0; font-weight: bold }
b, strong, th { font-weight: bold }
i, em, cite, var, address { font-style: italic }
pre, tt, code, kbd, samp { font-family: monospace; white-space: pre }
big { font-size: 1.17em }
small, sub, sup { font-size: .83em }
u, ins { text-decoration: underline }
s, strike, del { text-decoration: line-through }
a:link { color: #0000ff; text-decoration: underline }
center { text-align: center }
ul, ol, dir, menu { padding-left: 40px }
li { display: list-item }
ul { list-style-type: disc }
ol { list-style-type: decimal }
dd { margin-left: 40px }
hr { border: 1px inset; margin: .5em auto }
table { display: table; border-spacing: 2px }
thead { display: table-header-group }
tbody { display: table-row-group }
tfoot { display: table-footer-group }
tr { display: table-row }
td, th { display: table-cell; padding: 1px; vertical-align: inherit }
caption { display: table-caption; text-align: center }
img { display: inline-block }
br { display: block }
)";

double Seconds(const std::function<void()>& run, double budget) {
  using clock = std::chrono::steady_clock;
  double best = 1e30, spent = 0;
  int runs = 0;
  // At least three runs: one run of a large document is at the mercy of
  // whatever else the machine does.
  do {
    const auto t0 = clock::now();
    run();
    const double s = std::chrono::duration<double>(clock::now() - t0).count();
    best = std::min(best, s);
    spent += s;
  } while (spent < budget || ++runs < 3);
  return best;
}

// Our side: the builder, then layout at 800 pixels on the fixed canvas.
void OursOnce(const std::string& source, bool html, ICodePageConverter& cp) {
  TSectionList root;
  root.CodePages = &cp;
  root.CodePage = 1252;
  TStyleList styles;
  styles.SetScreenFonts({"Arial", "Times New Roman", "Courier New"});
  styles.Initialize("Times New Roman", "Courier New", 12, 0, 0xFF0000, 0x800080, 0x0000FF, true, 0, 10, 10);
  THtmlParseEvents events;
  THtmlParseResult result;
  try {
    if (html) ParseHtmlDocument(source, root, styles, events, result);
    else ParsePlainText(source, root, styles);
  } catch (const EParseError&) {
  }
  testing::TFixedCanvas canvas;
  int32_t maxWidth = 0;
  try {
    root.DoLayoutDocument(canvas, 800, 600, maxWidth);
  } catch (const EProcessError&) {
    root.DoLayoutDocument(canvas, 800, 600, maxWidth);
  }
}

litehtml::context& LiteContext() {
  static litehtml::context* ctx = [] {
    auto* c = new litehtml::context;
    c->load_master_stylesheet(kMasterSheet);
    return c;
  }();
  return *ctx;
}

void LiteOnce(const std::string& source) {
  TFixedContainer container;
  auto doc = litehtml::document::createFromUTF8(source.c_str(), &container, &LiteContext());
  doc->render(800);
}

// Runs jobs[first..] in a child process, each given limit seconds; returns
// each job's seconds, or a negative figure for one that did not finish (the
// child is ended and a new one takes the next job).
std::vector<double> RunCapped(size_t count, const std::function<double(size_t)>& job, double limit) {
  std::vector<double> out(count, -1);
  size_t next = 0;
  while (next < count) {
    int fds[2];
    if (pipe(fds) != 0) break;
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      for (size_t i = next; i < count; ++i) {
        const double s = job(i);
        if (write(fds[1], &s, sizeof s) != sizeof s) _exit(1);
      }
      _exit(0);
    }
    close(fds[1]);
    for (; next < count; ++next) {
      pollfd p{fds[0], POLLIN, 0};
      double s = -1;
      if (poll(&p, 1, int(limit * 1000)) <= 0 || read(fds[0], &s, sizeof s) != sizeof s) {
        kill(pid, SIGKILL);
        out[next++] = -1;
        break;
      }
      out[next] = s;
    }
    close(fds[0]);
    waitpid(pid, nullptr, 0);
  }
  return out;
}

std::vector<std::string> CorpusBodies() { return bench::CorpusHtmlBodies(); }

using bench::Words;

enum TShape { Paragraphs, Giant, Tables, Floats, Fonts, Plain, ShapeCount };
const char* const kShapeNames[] = {"paragraphs", "giant paragraph", "newsletter tables", "floats", "font changes",
                                   "plain text"};

// A document of about the given size at the layout benchmark's densities:
// a paragraph per 500 bytes, a float per KB, a font change per 100 bytes, a
// table row of two cells per KB, a line per 72 bytes of plain text.
std::string Synthetic(TShape shape, size_t bytes) {
  std::string d = shape == Plain ? "" : "<html><body>";
  for (size_t done = 0; done < bytes;) {
    switch (shape) {
      case Paragraphs: d += "<p>" + Words(500, uint32_t(done)) + "</p>\n"; done += 500; break;
      case Giant: d += Words(1000, uint32_t(done)); done += 1000; break;
      case Tables:
        d += "<table><tr><td>" + Words(500, uint32_t(done)) + "</td><td>" + Words(500, uint32_t(done + 1)) +
             "</td></tr></table>\n";
        done += 1000;
        break;
      case Floats:
        d += Words(1000, uint32_t(done)) + "<img align=left width=40 height=30>";
        done += 1000;
        break;
      case Fonts:
        d += Words(100, uint32_t(done)) + (done % 200 ? "<font size=4>" : "</font>");
        done += 100;
        break;
      default: d += Words(72, uint32_t(done)) + "\n"; done += 72; break;
    }
  }
  return d;
}

// Plain text as litehtml is given it: escaped inside PRE.
std::string AsPre(const std::string& text) {
  std::string d = "<html><body><pre>";
  for (char c : text) d += c == '<' ? std::string("&lt;") : c == '&' ? std::string("&amp;") : std::string(1, c);
  return d + "</pre></body></html>";
}

// Tables nested depth deep, about 0.6 KB in all: each cell holds a line of
// text and the next table.
std::string Nested(int depth) {
  std::string open, close;
  const size_t text = 600 / size_t(depth) / 2;
  for (int i = 0; i < depth; ++i) {
    open += "<table border=1><tr><td>" + Words(text, uint32_t(i)) + "</td><td>";
    close = "</td></tr></table>" + close;
  }
  return "<html><body>" + open + "end" + close + "</body></html>";
}

void Row(const std::string& name, double ours, double lite, const char* unit, double scale) {
  if (lite < 0)
    std::printf("%-34s ours %10.3f %s   litehtml   skipped\n", name.c_str(), ours * scale, unit);
  else
    std::printf("%-34s ours %10.3f %s   litehtml %10.3f %s   litehtml/ours %6.1f\n", name.c_str(), ours * scale,
                unit, lite * scale, unit, lite / ours);
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace
}  // namespace sievra

int main() {
  using namespace sievra;
  const double kLimit = 20;  // seconds for one litehtml input
  const size_t kLiteBytes = (1 << 20) + (1 << 16);  // about 1 MB: the 1 MB documents run
  testing::TIconvCodePages cp;
  const char* onlyShape = std::getenv("SIEVRA_BENCH_SHAPE");

  // The corpus: each body of 1 KB or more alone.
  std::vector<std::string> bodies;
  if (!onlyShape)
    for (auto& b : CorpusBodies())
      if (b.size() >= 1024) bodies.push_back(std::move(b));
  std::vector<double> ours(bodies.size());
  for (size_t i = 0; i < bodies.size(); ++i) ours[i] = Seconds([&] { OursOnce(bodies[i], true, cp); }, 0.02);
  const auto lite = RunCapped(
      bodies.size(),
      [&](size_t i) {
        return bodies[i].size() > kLiteBytes ? -1.0 : Seconds([&] { LiteOnce(bodies[i]); }, 0.02);
      },
      kLimit);
  std::vector<double> oursKB, liteKB, ratios;
  size_t skipped = 0, worstOurs = 0, worstLite = 0, oursSlower = 0;
  for (size_t i = 0; i < bodies.size(); ++i) {
    const double kb = double(bodies[i].size()) / 1024;
    oursKB.push_back(ours[i] / kb);
    if (oursKB.back() > oursKB[worstOurs]) worstOurs = i;
    if (lite[i] < 0) {
      ++skipped;
      continue;
    }
    liteKB.push_back(lite[i] / kb);
    ratios.push_back(lite[i] / ours[i]);
    if (lite[i] < ours[i]) ++oursSlower;
    if (lite[i] / kb > lite[worstLite] / (double(bodies[worstLite].size()) / 1024) || lite[worstLite] < 0)
      worstLite = i;
  }
  if (!onlyShape) {
    std::printf("corpus: %zu HTML bodies of 1 KB or more; litehtml skipped %zu\n", bodies.size(), skipped);
    std::printf("  ours     us/KB median %8.2f  worst %8.2f (%.1f x median, body of %zu bytes)\n",
                Median(oursKB) * 1e6, oursKB[worstOurs] * 1e6, oursKB[worstOurs] / Median(oursKB),
                bodies[worstOurs].size());
    std::printf("  litehtml us/KB median %8.2f  worst %8.2f (%.1f x median)\n", Median(liteKB) * 1e6,
                lite[worstLite] / (double(bodies[worstLite].size()) / 1024) * 1e6,
                lite[worstLite] / (double(bodies[worstLite].size()) / 1024) / Median(liteKB));
    std::printf("  litehtml/ours per body: median %.1f, lowest %.2f; bodies where ours is slower: %zu\n",
                Median(ratios), ratios.empty() ? 0.0 : *std::min_element(ratios.begin(), ratios.end()), oursSlower);
    if (const char* dump = std::getenv("SIEVRA_BENCH_SLOWER"))
      for (size_t i = 0, k = 0; i < bodies.size(); ++i)
        if (lite[i] >= 0 && lite[i] < ours[i])
          WriteFileBytes(JoinPath(dump, "slower" + std::to_string(k++) + ".html"), bodies[i]);
  }

  // Synthetic documents: seconds per MB, so that linear growth is flat.
  std::printf("synthetic documents (s per MB):\n");
  for (int s = 0; s < ShapeCount; ++s) {
    const auto shape = TShape(s);
    if (onlyShape && !std::string(kShapeNames[s]).starts_with(onlyShape)) continue;
    std::vector<std::string> docs;
    for (size_t size : {size_t(10) << 10, size_t(100) << 10, size_t(1) << 20, size_t(10) << 20})
      docs.push_back(Synthetic(shape, size));
    std::vector<double> mine;
    for (const auto& d : docs) mine.push_back(Seconds([&] { OursOnce(d, shape != Plain, cp); }, 0.2));
    const auto theirs = RunCapped(
        docs.size(),
        [&](size_t i) {
          const std::string d = shape == Plain ? AsPre(docs[i]) : docs[i];
          return docs[i].size() > kLiteBytes ? -1.0 : Seconds([&] { LiteOnce(d); }, 0.2);
        },
        kLimit);
    const char* sizes[] = {"10 KB", "100 KB", "1 MB", "10 MB"};
    for (size_t i = 0; i < docs.size(); ++i) {
      const double mb = double(docs[i].size()) / 1048576;
      Row(std::string(kShapeNames[s]) + ", " + sizes[i], mine[i] / mb, theirs[i] < 0 ? -1 : theirs[i] / mb,
          "s/MB", 1);
    }
    std::printf("%-34s ours 10 MB / 10 KB per MB: %.2f\n", "  growth", (mine[3] / double(docs[3].size())) /
                                                                        (mine[0] / double(docs[0].size())));
  }

  if (onlyShape) return 0;
  std::printf("nested tables (about 0.6 KB, ms per document):\n");
  std::vector<std::string> nests;
  for (int depth = 1; depth <= 7; ++depth) nests.push_back(Nested(depth));
  std::vector<double> mine;
  for (const auto& d : nests) mine.push_back(Seconds([&] { OursOnce(d, true, cp); }, 0.2));
  const auto theirs = RunCapped(
      nests.size(), [&](size_t i) { return i >= 4 ? -1.0 : Seconds([&] { LiteOnce(nests[i]); }, 0.2); }, kLimit);
  for (size_t i = 0; i < nests.size(); ++i)
    Row("depth " + std::to_string(i + 1), mine[i], theirs[i], "ms", 1000);
  return 0;
}
