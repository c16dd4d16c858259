#include "html/vwPrint.h"

#include <gtest/gtest.h>

#include <map>

#include "core/MIME.h"
#include "html/Htmlsbs1.h"
#include "html/Htmlview.h"
#include "html/Readhtml.h"
#include "rtl/SysUtils.h"
#include "tests/html/support/FixedCanvas.h"
#include "tests/html/support/TestCodePages.h"
#include "tests/support/TestSupport.h"

using namespace sievra;
using namespace sievra::testing;

namespace {

// A printer that records: its contexts draw on fixed-metric canvases, and the
// spooler's calls go into the device context's display list as "#" lines, so
// each page is what lies between "#start-page" and "#end-page".
struct TRecordedPrinter final : IPrinterDriver {
  TPrinterCaps caps{600, 600, 4800, 6600, 5100, 6800, 50, 60};
  bool invalid = false, refuseStart = false;
  int icOpens = 0, dcOpens = 0;
  std::vector<std::string> spool;   // the spooler's calls of every job, in order
  std::vector<std::string> titles;
  std::vector<std::vector<std::string>> pages;  // each started page's drawing
  int aborts = 0;
  std::function<bool()> abortProc;
  // Without keep, pages are only counted, and whether anything but white
  // reached them.
  bool keep = true;
  int pageCount = 0, blankPages = 0;
  // The failOn-th call named failCall ("StartPage", "EndPage", "EndDoc")
  // fails, as a driver that breaks down or a full disk makes it.
  std::string failCall;
  int failOn = 0;
  std::map<std::string, int> calls;
  bool Answer(const std::string& call) {
    spool.push_back(call);
    return !(call == failCall && ++calls[call] == failOn);
  }

  struct Context final : IPrinterContext {
    TRecordedPrinter& p;
    bool device;
    TFixedCanvas canvas;
    size_t pageStart = 0;
    // The context measures at the printer's resolution, as a printer's does.
    Context(TRecordedPrinter& printer, bool dc) : p(printer), device(dc) {
      canvas.Printing = true;
      canvas.PixelsPerInch = p.caps.PixelsPerInchY;
    }
    ICanvas& Canvas() override { return canvas; }
    TPrinterCaps Caps() override { return p.caps; }
    bool StartDoc(const std::string& title, std::function<bool()> proc) override {
      EXPECT_TRUE(device);
      p.spool.push_back("StartDoc");
      p.titles.push_back(title);
      p.abortProc = std::move(proc);
      return !p.refuseStart;
    }
    bool StartPage() override {
      pageStart = canvas.Calls.size();
      return p.Answer("StartPage");
    }
    bool EndPage() override {
      const bool ok = p.Answer("EndPage");
      ++p.pageCount;
      if (p.keep) {
        p.pages.emplace_back(canvas.Calls.begin() + long(pageStart), canvas.Calls.end());
        return ok;
      }
      bool ink = false;
      for (size_t i = pageStart; i < canvas.Calls.size() && !ink; ++i) {
        const std::string& c = canvas.Calls[i];
        ink = c.rfind("text ", 0) == 0 || c.rfind("blit", 0) == 0 || c.rfind("stretch", 0) == 0 ||
              c.rfind("masked", 0) == 0 || c.rfind("line", 0) == 0 || c.rfind("frame", 0) == 0 ||
              (c.rfind("fill", 0) == 0 && c.find("00ffffff") == std::string::npos);
      }
      p.blankPages += !ink;
      canvas.Calls.clear();
      pageStart = 0;
      return ok;
    }
    bool EndDoc() override { return p.Answer("EndDoc"); }
    bool AbortDoc() override {
      p.spool.push_back("AbortDoc");
      ++p.aborts;
      return true;
    }
  };
  std::unique_ptr<IPrinterContext> Open(bool device) override {
    (device ? dcOpens : icOpens)++;
    if (invalid) return nullptr;
    return std::make_unique<Context>(*this, device);
  }
  // The texts a page drew on the paper, in order: those drawn with the
  // window's origin three page widths to the right are off-paper.
  static std::vector<std::string> Texts(const std::vector<std::string>& page) {
    std::vector<std::string> out;
    bool onPaper = true;
    for (const std::string& c : page) {
      if (c.rfind("window ", 0) == 0) onPaper = std::stoi(c.substr(7)) > -2000;
      if (onPaper && c.rfind("text ", 0) == 0) {
        const size_t q = c.find('"');
        out.push_back(c.substr(q + 1, c.rfind('"') - q - 1));
      }
    }
    return out;
  }
};

struct TDriverScope {
  IPrinterDriver* old;
  explicit TDriverScope(IPrinterDriver* d) : old(SetPrinterDriver(d)) {}
  ~TDriverScope() { SetPrinterDriver(old); }
};

struct TStandInWindow final : TQuietViewerWindow {
  TFixedCanvas canvas;
  ICanvas& Canvas() override { return canvas; }
};

struct TNoFiles final : IViewerFiles {
  bool Exists(const std::string&) override { return false; }
  bool Read(const std::string&, std::string&) override { return false; }
};

// A viewer over a stand-in window with the recorded printer installed.
struct PrintFixture : ::testing::Test {
  TRecordedPrinter printer;
  TDriverScope scope{&printer};
  TStandInWindow window;
  TNoFiles files;
  THTMLViewerModel viewer{window, files};

  void Text(int lines) {
    std::vector<std::string> v;
    for (int i = 0; i < lines; ++i) v.push_back("line " + std::to_string(i));
    viewer.LoadTextStrings(v);
  }
  // A job like the viewer's with 1:1 mapping on a 96 dpi printer whose
  // printable area is height pixels high and which has no margins, so that
  // H = height.
  TPrintJob Job() {
    TPrintJob job;
    job.ScreenPixelsPerInch = 96;
    job.MarginLeft = job.MarginTop = job.MarginRight = job.MarginBottom = 0;
    return job;
  }
  void Page96(int32_t height) { printer.caps = TPrinterCaps{96, 96, 800, height, 800, height, 0, 0}; }
  // The height of the document laid out at width 800 on a printer canvas.
  int32_t Height() {
    Page96(1000000);
    TPrintJob job = Job();
    PrintDocument(viewer.Document(), job, 1, 1);
    printer.spool.clear();
    printer.pages.clear();
    return job.DocumentHeight;
  }
  std::vector<std::string> AllTexts() {
    std::vector<std::string> out;
    for (const auto& p : printer.pages)
      for (const auto& t : TRecordedPrinter::Texts(p)) out.push_back(t);
    return out;
  }
};

// ---- the printer object ----

TEST_F(PrintFixture, PrinterStatesAndCallsOutOfOrder) {
  TvwPrinter p;
  EXPECT_EQ(p.State(), psNoHandle);
  EXPECT_EQ(p.PageWidth(), 4800);  // measuring opens an information context
  EXPECT_EQ(p.State(), psHandleIC);
  EXPECT_EQ(printer.icOpens, 1);
  p.SetState(psHandleIC);
  EXPECT_EQ(printer.icOpens, 1);
  // Drawing on the canvas needs a job; measuring does not.
  EXPECT_THROW(p.Canvas().FillRect(TRect{0, 0, 1, 1}, 0), EPrinter);
  EXPECT_NO_THROW(p.Canvas().GetFontMetrics());
  try {
    p.NewPage();
    FAIL();
  } catch (const EPrinter& e) {
    EXPECT_STREQ(e.what(), "Printer is not currently printing");
  }
  EXPECT_THROW(p.EndDoc(), EPrinter);
  EXPECT_THROW(p.Abort(), EPrinter);
  p.Title = std::string(40, 'T');
  p.BeginDoc();
  EXPECT_EQ(p.State(), psHandleDC);
  EXPECT_EQ(p.PageNumber(), 1);
  EXPECT_EQ(printer.titles.back(), std::string(31, 'T'));
  p.SetState(psHandleIC);  // a device context is kept
  EXPECT_EQ(p.State(), psHandleDC);
  try {
    p.BeginDoc();
    FAIL();
  } catch (const EPrinter& e) {
    EXPECT_STREQ(e.what(), "Printing in progress");
  }
  p.NewPage();
  EXPECT_EQ(p.PageNumber(), 2);
  EXPECT_TRUE(printer.abortProc());
  p.EndDoc();
  EXPECT_EQ(p.PageNumber(), 0);
  EXPECT_FALSE(p.Printing());
  EXPECT_EQ(printer.spool, (std::vector<std::string>{"StartDoc", "StartPage", "EndPage", "StartPage", "EndPage",
                                                     "EndDoc"}));
  printer.spool.clear();
  p.BeginDoc();
  p.Abort();
  EXPECT_FALSE(p.Aborted());
  EXPECT_EQ(printer.spool, (std::vector<std::string>{"StartDoc", "StartPage", "AbortDoc", "EndPage"}));
  p.SetState(psNoHandle);
  EXPECT_EQ(p.Context(), nullptr);
}

TEST_F(PrintFixture, NoUsablePrinterStartsNoJob) {
  printer.invalid = true;
  TvwPrinter p;
  try {
    p.BeginDoc();
    FAIL();
  } catch (const EPrinter& e) {
    EXPECT_STREQ(e.what(), "Printer selected is not valid");
  }
  EXPECT_FALSE(p.Printing());
  printer.invalid = false;
  printer.refuseStart = true;
  EXPECT_THROW(p.BeginDoc(), EPrinter);
  EXPECT_FALSE(p.Printing());
}

TEST_F(PrintFixture, SetPrinterSwapsTheCurrentOne) {
  TvwPrinter& first = Printer();
  TvwPrinter mine;
  EXPECT_EQ(SetPrinter(&mine), &first);
  EXPECT_EQ(&Printer(), &mine);
  EXPECT_EQ(SetPrinter(nullptr), &mine);
  EXPECT_EQ(&Printer(), &first);
}

// ---- geometry ----

TEST(PrintGeometryTest, MappingAndMargins) {
  struct Case {
    const char* name;
    TPrinterCaps caps;
    int32_t screen;
    double scale, ml, mt, mr, mb;
    int32_t S, L, T, XL, YT, W, H;
  };
  // A4 at 600 dpi: 4960 x 7015 printable, 50/60 offsets on a 5100 x 7100 sheet.
  const TPrinterCaps a4{600, 600, 4960, 7015, 5100, 7100, 50, 60};
  const Case cases[] = {
      // Trunc(2.0 / 2.54 * 600) = 472, less the 50-pixel offset; the right
      // border is 90, the bottom one 25, so PW = 4156 and PH = 6156.
      {"default margins at 600 dpi", a4, 96, 1.0, 2.0, 2.0, 2.0, 2.0, 96, 422, 412, 68, 66, 665, 985},
      {"scale 2.0 at 96 dpi", a4, 96, 2.0, 2.0, 2.0, 2.0, 2.0, 192, 422, 412, 135, 132, 1330, 1970},
      // 23 pixels of margin lie inside every border: the whole page.
      {"margins inside the unprintable border", a4, 96, 1.0, 0.1, 0.1, 0.1, 0.1, 96, 0, 0, 0, 0, 794, 1122},
      {"scale clamped to 4", a4, 96, 9.0, 2.0, 2.0, 2.0, 2.0, 384, 422, 412, 270, 264, 2660, 3940},
  };
  for (const Case& c : cases) {
    const TPrintGeometry g = PrintGeometry(c.caps, c.screen, c.scale, c.ml, c.mt, c.mr, c.mb);
    EXPECT_EQ(g.S, c.S) << c.name;
    EXPECT_EQ(g.L, c.L) << c.name;
    EXPECT_EQ(g.T, c.T) << c.name;
    EXPECT_EQ(g.XL, c.XL) << c.name;
    EXPECT_EQ(g.YT, c.YT) << c.name;
    EXPECT_EQ(g.W, c.W) << c.name;
    EXPECT_EQ(g.H, c.H) << c.name;
  }
  // S = 192: 192 logical units are one printer inch.
  const TPrintGeometry g = PrintGeometry(a4, 96, 2.0, 2, 2, 2, 2);
  EXPECT_EQ(MulDiv(192, g.LPX, g.S), 600);
}

TEST(PrintGeometryTest, TooSmallAPageIsRefused) {
  const TPrinterCaps a4{600, 600, 4960, 7015, 5100, 7100, 50, 60};
  const struct {
    double ml, mt, mr, mb;
    bool ok;
  } cases[] = {
      {10.0, 2.0, 10.0, 2.0, false},  // 21 cm of 21: nothing left
      {9.0, 2.0, 9.0, 2.0, true},     // about an inch and a quarter left
      {2.0, 14.0, 2.0, 14.0, false},
      {2.0, 1e9, 2.0, 0, false},      // absurd values do not overflow
      {-5.0, -5.0, -5.0, -5.0, true}, // negative margins count as none
  };
  for (const auto& c : cases) {
    if (c.ok) {
      EXPECT_NO_THROW(PrintGeometry(a4, 96, 1.0, c.ml, c.mt, c.mr, c.mb));
      continue;
    }
    try {
      PrintGeometry(a4, 96, 1.0, c.ml, c.mt, c.mr, c.mb);
      ADD_FAILURE() << c.ml << " " << c.mt;
    } catch (const EPrinter& e) {
      EXPECT_STREQ(e.what(), "The print margins leave less than an inch of the page to print on");
    }
  }
  EXPECT_THROW(PrintGeometry(TPrinterCaps{}, 96, 1.0, 2, 2, 2, 2), EPrinter);
}

TEST(PrintGeometryTest, NextPageAlwaysAdvances) {
  const struct {
    int32_t y, breakAt, h, next;
  } cases[] = {
      {0, 900, 1000, 900},    // a break on the page
      {0, 1000, 1000, 1000},  // no break: the full page
      {500, 500, 1000, 1500}, // a break at the page top
      {500, 100, 1000, 1500}, // a break above it
      {0, 5000, 1000, 1000},  // never past the page
      {INT32_MAX - 10, 0, 1000, INT32_MAX},
  };
  for (const auto& c : cases) EXPECT_EQ(NextPageTop(c.y, c.breakAt, c.h), c.next) << c.y << " " << c.breakAt;
  EXPECT_EQ(MulDiv(7, 3, 2), 11);  // 10.5 rounds away from zero
  EXPECT_EQ(MulDiv(-7, 3, 2), -11);
  EXPECT_EQ(MulDiv(1, 2, 0), -1);
}

// ---- the page loop ----

TEST_F(PrintFixture, PageCountsAndRanges) {
  Text(60);
  const int32_t d = Height();
  ASSERT_GT(d, 100);
  const struct {
    const char* name;
    double pages;  // the page height is the document's divided by this
    int32_t from, to;
    int printed;   // pages that reached the spooler
    int32_t last;  // the page field afterwards
    bool aborted;
  } cases[] = {
      {"half a page", 0.5, 1, 9999, 1, 1, false},
      {"exactly one page", 1.0, 1, 9999, 1, 1, false},
      {"2.3 pages", 2.3, 1, 9999, 3, 3, false},
      {"the second page only", 2.3, 2, 2, 1, 2, false},
      {"from the last page", 2.3, 3, 9999, 1, 3, false},
      {"from past the end", 2.3, 4, 9999, 0, 3, true},
      {"from far past the end", 2.3, 50, 60, 0, 3, true},
      {"to before from", 2.3, 2, 1, 0, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    printer.spool.clear();
    printer.pages.clear();
    const int32_t h = int32_t(double(d) / c.pages);
    Page96(h);
    TPrintJob job = Job();
    const int32_t last = PrintDocument(viewer.Document(), job, c.from, c.to);
    EXPECT_EQ(last, c.last);
    const bool aborted = !printer.spool.empty() && printer.spool[printer.spool.size() - 2] == "AbortDoc";
    EXPECT_EQ(aborted, c.aborted);
    EXPECT_EQ(printer.spool.back() == "EndDoc", !c.aborted);
    EXPECT_EQ(int(printer.pages.size()), c.aborted ? 1 : c.printed);  // an aborted job ends its open page
    if (c.aborted) {
      EXPECT_TRUE(AllTexts().empty());
    }
    for (size_t i = 1; i < job.PageTops.size(); ++i) EXPECT_GT(job.PageTops[i], job.PageTops[i - 1]);
    if (c.from == 1 && c.to == 9999) {
      // Every line once, in order, and no page empty.
      const std::vector<std::string> texts = AllTexts();
      ASSERT_EQ(texts.size(), 60u);
      for (int i = 0; i < 60; ++i) EXPECT_EQ(texts[size_t(i)], "line " + std::to_string(i));
      for (const auto& p : printer.pages) EXPECT_FALSE(TRecordedPrinter::Texts(p).empty());
    }
  }
}

TEST_F(PrintFixture, NoPageForTheBottomMarginAlone) {
  Text(60);
  const int32_t d = Height();
  Page96(d - 3);  // every line fits; only the margin below the last one does not
  TPrintJob job = Job();
  EXPECT_EQ(PrintDocument(viewer.Document(), job, 1, 9999), 1);
  EXPECT_EQ(printer.pages.size(), 1u);
  EXPECT_EQ(AllTexts().size(), 60u);
}

TEST_F(PrintFixture, LinesAreNotCutAndTheCutIsBlanked) {
  Text(40);
  const int32_t d = Height();
  Page96(d / 3 + 3);  // a page height that falls inside a line
  TPrintJob job = Job();
  PrintDocument(viewer.Document(), job, 1, 9999);
  ASSERT_GE(printer.pages.size(), 3u);
  const TPrintGeometry g = PrintGeometry(printer.caps, 96, 1.0, 0, 0, 0, 0);
  for (size_t p = 0; p < printer.pages.size(); ++p) {
    SCOPED_TRACE(p);
    // Text baselines lie on the page, and the page drew its strips.
    for (const std::string& c : printer.pages[p])
      if (c.rfind("text ", 0) == 0) {
        const int32_t y = std::stoi(c.substr(c.find(',') + 1));
        EXPECT_GT(y, 0);
        EXPECT_LE(y, g.H);
      }
    EXPECT_NE(std::find(printer.pages[p].begin(), printer.pages[p].end(), "fill 0,0,801,-1 00ffffff"),
              printer.pages[p].end());
  }
  // The first page breaks above the line it would cut, and the strip below
  // the break reaches the page's bottom.
  ASSERT_GE(job.PageTops.size(), 2u);
  EXPECT_LT(job.PageTops[1], g.H);
  const std::string strip = "fill 0," + std::to_string(job.PageTops[1]) + ",801," + std::to_string(g.H + 1) + " 00ffffff";
  EXPECT_NE(std::find(printer.pages[0].begin(), printer.pages[0].end(), strip), printer.pages[0].end());
}

TEST_F(PrintFixture, MappingClipAndOffPaperPages) {
  Text(300);
  const int32_t d = Height();
  printer.caps = TPrinterCaps{600, 600, 4960, 7015, 5100, 7100, 50, 60};
  TPrintJob job = Job();
  job.Scale = 2.0;
  job.MarginLeft = job.MarginTop = job.MarginRight = job.MarginBottom = 2.0;
  const TPrintGeometry g = PrintGeometry(printer.caps, 96, 2.0, 2, 2, 2, 2);
  ASSERT_GT(d, g.H) << "two pages at least";
  PrintDocument(viewer.Document(), job, 2, 2);
  ASSERT_EQ(printer.pages.size(), 1u);
  const auto& page = printer.pages[0];
  // The page skipped was mapped three widths to the right, outside the clip,
  // and only measured: nothing of it was drawn.
  const std::string off = "window " + std::to_string(-(3 * g.W + g.XL)) + "," + std::to_string(-g.YT) + " 192x192";
  const std::string on = "window " + std::to_string(-g.XL) + "," + std::to_string(-g.YT) + " 192x192";
  EXPECT_EQ(std::count(page.begin(), page.end(), off), 1);
  EXPECT_GE(std::count(page.begin(), page.end(), on), 1);
  EXPECT_NE(std::find(page.begin(), page.end(), "viewport 0,0 600x600"), page.end());
  const std::vector<std::string> texts = TRecordedPrinter::Texts(page);
  ASSERT_FALSE(texts.empty());
  // The texts after the printed page's mapping are the second page's.
  const size_t at = size_t(std::find(page.begin(), page.end(), on) - page.begin());
  std::vector<std::string> printed;
  for (size_t i = at; i < page.size(); ++i)
    if (page[i].rfind("text ", 0) == 0) printed.push_back(page[i]);
  ASSERT_FALSE(printed.empty());
  EXPECT_EQ(printed.front().find("\"line 0\""), std::string::npos);
  for (size_t i = 0; i < at; ++i) {
    const std::string& c = page[i];
    EXPECT_FALSE(c.rfind("text ", 0) == 0 || c.rfind("fill ", 0) == 0 || c.rfind("blit", 0) == 0) << c;
  }
}

TEST_F(PrintFixture, HeaderFooterAndCancel) {
  Text(60);
  const int32_t d = Height();
  Page96(d / 3 + 20);
  TPrintJob job = Job();
  job.MarginTop = job.MarginBottom = 1.0;  // 37 pixels at 96 dpi
  std::vector<std::string> seen;
  job.OnPrintHeader = [&](ICanvas& canvas, int32_t page, int32_t w, int32_t h, bool&) {
    seen.push_back("header " + std::to_string(page) + " " + std::to_string(w) + "x" + std::to_string(h));
    canvas.FillRect(TRect{0, 0, 5, 5}, 0);
  };
  job.OnPrintFooter = [&](ICanvas&, int32_t page, int32_t w, int32_t h, bool& cancel) {
    seen.push_back("footer " + std::to_string(page) + " " + std::to_string(w) + "x" + std::to_string(h));
    if (page == 2) cancel = true;
  };
  int events = 0;
  job.OnPageEvent = [&](bool&) { ++events; };
  const int32_t last = PrintDocument(viewer.Document(), job, 1, 9999);
  const int32_t ph = d / 3 + 20;
  const std::string foot = std::to_string(ph - (37 + ph - 74));
  EXPECT_EQ(seen, (std::vector<std::string>{"header 1 800x37", "footer 1 800x" + foot, "header 2 800x37",
                                            "footer 2 800x" + foot}));
  EXPECT_EQ(last, 2);
  EXPECT_EQ(printer.pages.size(), 2u);
  EXPECT_EQ(printer.spool.back(), "EndDoc");
  EXPECT_EQ(events, 2 + 2);  // before the loop (twice) and after each page
}

TEST_F(PrintFixture, CancelBeforeTheFirstPageDropsTheJob) {
  Text(5);
  Page96(1000);
  TPrintJob job = Job();
  int calls = 0;
  job.OnPageEvent = [&](bool& cancel) { cancel = ++calls == 2; };
  EXPECT_EQ(PrintDocument(viewer.Document(), job, 1, 9999), 0);
  EXPECT_EQ(printer.spool[printer.spool.size() - 2], "AbortDoc");
}

TEST_F(PrintFixture, BreaksThatWouldNotAdvance) {
  // Empty boxes that each ask for a page break, and a table row taller than
  // a page: the loop ends, breaks strictly increase, no 9999 pages.
  const std::string docs[] = {
      "<div style='page-break-after:always'></div><div style='page-break-after:always'></div>x",
      "<div style='page-break-before:always'></div><div style='page-break-before:always'>a</div>",
      "<table><tr><td><img width=10 height=5000>x</td></tr></table>y",
      "<div style='float:left;width:50px;height:3000px'></div>text beside a tall float",
      "<p style='page-break-inside:avoid'>" + std::string(3000, 'w') + "</p>",
  };
  for (const std::string& src : docs) {
    SCOPED_TRACE(src);
    printer.spool.clear();
    printer.pages.clear();
    viewer.LoadFromString(src);
    Page96(200);
    TPrintJob job = Job();
    const int32_t last = PrintDocument(viewer.Document(), job, 1, 9999);
    EXPECT_LT(last, 100);
    EXPECT_EQ(size_t(last), job.PageTops.size());
    for (size_t i = 1; i < job.PageTops.size(); ++i) EXPECT_GT(job.PageTops[i], job.PageTops[i - 1]);
    EXPECT_EQ(printer.spool.back(), "EndDoc");
  }
}

TEST_F(PrintFixture, AnExceptionAbortsAndRestoresThePrinter) {
  Text(60);
  const int32_t d = Height();
  Page96(d / 3);
  TvwPrinter& before = Printer();
  TPrintJob job = Job();
  job.OnPrintHeader = [](ICanvas&, int32_t page, int32_t, int32_t, bool&) {
    if (page == 2) throw Exception("header failed");
  };
  EXPECT_THROW(PrintDocument(viewer.Document(), job, 1, 9999), Exception);
  EXPECT_EQ(&Printer(), &before);
  EXPECT_EQ(printer.spool.back(), "EndPage");
  EXPECT_NE(std::find(printer.spool.begin(), printer.spool.end(), "AbortDoc"), printer.spool.end());
  EXPECT_EQ(std::count(printer.spool.begin(), printer.spool.end(), "EndDoc"), 0);
  // Margins too large: refused before a job starts.
  printer.spool.clear();
  TPrintJob wide = Job();
  wide.MarginLeft = wide.MarginRight = 10.0;
  EXPECT_THROW(PrintDocument(viewer.Document(), wide, 1, 9999), EPrinter);
  EXPECT_TRUE(printer.spool.empty());
  EXPECT_EQ(&Printer(), &before);
}

TEST_F(PrintFixture, ASpoolerFailureMidJobIsReportedAndDropsTheJob) {
  Text(60);
  const int32_t d = Height();
  Page96(d / 3 + 1);  // three pages
  struct TCase {
    const char* call;
    int on;
    const char* message;
    std::vector<std::string> spool;
  };
  const std::vector<TCase> cases = {
      {"EndPage", 1, SPrinterPageFailed, {"StartDoc", "StartPage", "EndPage", "AbortDoc"}},
      {"StartPage", 2, SPrinterPageFailed, {"StartDoc", "StartPage", "EndPage", "StartPage", "AbortDoc"}},
      {"EndPage",
       3,
       SPrinterPageFailed,
       {"StartDoc", "StartPage", "EndPage", "StartPage", "EndPage", "StartPage", "EndPage", "AbortDoc"}},
      {"EndDoc",
       1,
       SPrinterEndFailed,
       {"StartDoc", "StartPage", "EndPage", "StartPage", "EndPage", "StartPage", "EndPage", "EndDoc"}},
  };
  TvwPrinter& before = Printer();
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.call) + " #" + std::to_string(c.on));
    printer.spool.clear();
    printer.calls.clear();
    printer.failCall = c.call;
    printer.failOn = c.on;
    TPrintJob job = Job();
    try {
      PrintDocument(viewer.Document(), job, 1, 9999);
      ADD_FAILURE() << "the failure was reported as success";
    } catch (const EPrinter& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    // Nothing is drawn into the dead job, and it is dropped once.
    EXPECT_EQ(printer.spool, c.spool);
    EXPECT_EQ(&Printer(), &before);
  }
  // The printer object itself is idle again and takes the next job.
  printer.failCall = "EndPage";
  printer.failOn = 1;
  printer.calls.clear();
  TvwPrinter p;
  p.BeginDoc();
  EXPECT_THROW(p.NewPage(), EPrinter);
  EXPECT_FALSE(p.Printing());
  EXPECT_EQ(p.PageNumber(), 0);
  printer.failCall.clear();
  p.BeginDoc();
  p.EndDoc();
  // A job the program drops itself ends quietly even when its page fails.
  printer.failCall = "EndPage";
  printer.calls.clear();
  p.BeginDoc();
  EXPECT_NO_THROW(p.Abort());
  EXPECT_FALSE(p.Printing());
}

TEST_F(PrintFixture, TheViewersPrint) {
  viewer.LoadFromString("<title>A long title of a message that goes on</title><p>hello");
  Page96(1000);
  printer.caps.PageWidth = printer.caps.PhysicalWidth = 800;
  viewer.PrintMarginLeft = viewer.PrintMarginTop = viewer.PrintMarginRight = viewer.PrintMarginBottom = 0;
  viewer.Print(1, 9999);
  EXPECT_EQ(viewer.PrintPage(), 1);
  ASSERT_EQ(printer.titles.size(), 1u);
  EXPECT_EQ(printer.titles[0], "A long title of a message that ");
  EXPECT_EQ(AllTexts(), (std::vector<std::string>{"hello"}));
  viewer.PrintTitle = "Tarvane Sievra";
  viewer.Print(1, 9999);
  EXPECT_EQ(printer.titles.back(), "Tarvane Sievra");
  // An empty document prints nothing, and tells so by the page field.
  viewer.Clear();
  printer.spool.clear();
  int events = 0;
  viewer.OnPageEvent = [&](bool&) { ++events; };
  viewer.Print(1, 9999);
  EXPECT_EQ(viewer.PrintPage(), 0);
  EXPECT_TRUE(printer.spool.empty());
  EXPECT_EQ(events, 1);
}

TEST_F(PrintFixture, BackgroundsFollowTheOption) {
  viewer.LoadFromString("<table bgcolor=#ff0000><tr><td bgcolor=#00ff00>cell</td></tr></table>");
  Page96(1000);
  for (bool on : {true, false}) {
    printer.pages.clear();
    TPrintJob job = Job();
    job.PrintBackground = on;
    PrintDocument(viewer.Document(), job, 1, 1);
    ASSERT_EQ(printer.pages.size(), 1u);
    const auto& page = printer.pages[0];
    const bool green = std::any_of(page.begin(), page.end(),
                                   [](const std::string& c) { return c.rfind("fill ", 0) == 0 && c.find("0000ff00") != std::string::npos; });
    EXPECT_EQ(green, on);
  }
}

// Text keeps its size beside the rest of the document: a 12-point font is
// 16 screen pixels high at 96 pixels per inch, and the mapping puts S of
// them in a printer inch, whatever the printer's own resolution.
TEST_F(PrintFixture, FontsAreSizedInScreenPixels) {
  viewer.LoadFromString("<p style='font-size:12pt'>twelve points</p><div style='width:192px;height:10px;background:red'></div>");
  for (const int dpi : {96, 300, 600}) {
    SCOPED_TRACE(dpi);
    printer.pages.clear();
    printer.caps = TPrinterCaps{dpi, dpi, 8 * dpi, 10 * dpi, 8 * dpi, 10 * dpi, 0, 0};
    TPrintJob job = Job();
    job.Scale = 2.0;
    PrintDocument(viewer.Document(), job, 1, 1);
    ASSERT_EQ(printer.pages.size(), 1u);
    std::vector<std::string> fonts;
    for (const std::string& c : printer.pages[0])
      if (c.rfind("font ", 0) == 0) fonts.push_back(c);
    ASSERT_FALSE(fonts.empty());
    for (const std::string& f : fonts) EXPECT_NE(f.find(" h16 "), std::string::npos) << f;
    EXPECT_NE(std::find(printer.pages[0].begin(), printer.pages[0].end(), "viewport 0,0 " + std::to_string(dpi) + "x" +
                                                                             std::to_string(dpi)),
              printer.pages[0].end());
  }
}

// A text drawn on paper: where it starts and the height of its font.
struct TPrintedText {
  int32_t X = 0, Em = 0;
  std::string Text;
};

// The texts a page drew on the paper with their positions (the window's
// origin at the printable area's left edge).
std::vector<TPrintedText> PlacedTexts(const std::vector<std::string>& page) {
  std::vector<TPrintedText> out;
  std::map<std::string, int32_t> heights;
  int32_t em = 0;
  bool onPaper = true;
  for (const std::string& c : page) {
    if (c.rfind("window ", 0) == 0) onPaper = std::stoi(c.substr(7)) > -2000;
    if (c.rfind("font ", 0) == 0) {
      const std::string id = c.substr(5, c.find(' ', 5) - 5);
      heights[id] = std::stoi(c.substr(c.find(" h", c.find('"', c.find('"') + 1)) + 2));
    }
    if (c.rfind("select-font ", 0) == 0) em = heights[c.substr(12)];
    if (onPaper && c.rfind("text ", 0) == 0) {
      const size_t q = c.find('"');
      out.push_back({std::stoi(c.substr(5)), em, c.substr(q + 1, c.rfind('"') - q - 1)});
    }
  }
  return out;
}

// Whether pieces, in order, are line less only blanks between them: nothing
// but the blanks a wrapped line ended with is missing.
::testing::AssertionResult PiecesOf(const std::string& line, const std::vector<std::string>& pieces) {
  size_t at = 0;
  for (const std::string& p : pieces) {
    const size_t found = line.find(p, at);
    if (found == std::string::npos || line.find_first_not_of(' ', at) < found)
      return ::testing::AssertionFailure() << "\"" << p << "\" does not follow at " << at << " in \"" << line << "\"";
    at = found + p.size();
  }
  if (line.find_first_not_of(' ', at) != std::string::npos)
    return ::testing::AssertionFailure() << "\"" << line.substr(at) << "\" did not print";
  return ::testing::AssertionSuccess();
}

// A plain-text line wider than the page continues on the next lines, at a
// blank where one fits and inside a word where none does: every character
// reaches the paper, none beyond the page's right edge. So does an HTML
// <pre> line. Short lines print as they always did.
TEST_F(PrintFixture, LinesWiderThanThePageWrap) {
  std::string words;  // 300 characters, words of 2 to 9 letters, two blanks here and there
  for (int i = 0; words.size() < 300; ++i) {
    words += std::string(size_t(2 + i % 8), char('a' + i % 26));
    words += i % 5 == 4 ? "  " : " ";
  }
  words.resize(300);
  std::string url = "http://example.com/";
  while (url.size() < 300) url += char('a' + url.size() % 26);
  const std::vector<std::string> shortLines{"From: ann@example.com", "Subject: wide lines", "",
                                            "Shall we meet at noon?", "   The usual  place."};
  Page96(1000);
  const int32_t width = PrintGeometry(printer.caps, 96, 1.0, 0, 0, 0, 0).W;

  // The height of the document laid out at the page width without wrapping.
  auto unwrapped = [&] {
    std::unique_ptr<TSectionList> copy = viewer.Document().CreatePrintCopy();
    copy->WrapPreformatted = false;
    TFixedCanvas canvas;
    canvas.Printing = true;
    int32_t maxWidth = 0;
    const int32_t h = copy->DoLayoutDocument(canvas, width, 1000, maxWidth);
    copy->ReleaseCanvasResources();
    return h;
  };
  auto print = [&] {
    printer.pages.clear();
    TPrintJob job = Job();
    PrintDocument(viewer.Document(), job, 1, 9999);
    std::vector<TPrintedText> texts;
    for (const auto& p : printer.pages)
      for (const TPrintedText& t : PlacedTexts(p)) {
        // Nothing reaches past the right edge of the printable area.
        int64_t right = t.X;
        for (char c : t.Text) right += TFixedMetricsCanvas::Advance(t.Em, char16_t(c));
        EXPECT_GE(t.X, 0) << t.Text;
        EXPECT_LE(right, width) << t.Text;
        texts.push_back(t);
      }
    return std::make_pair(texts, job.DocumentHeight);
  };

  {
    SCOPED_TRACE("short lines");
    viewer.LoadTextStrings(shortLines);
    const auto [texts, height] = print();
    std::vector<std::string> printed;
    for (const TPrintedText& t : texts) printed.push_back(t.Text);
    EXPECT_EQ(printed, (std::vector<std::string>{"From: ann@example.com", "Subject: wide lines",
                                                 "Shall we meet at noon?", "   The usual  place."}));
    for (const TPrintedText& t : texts) EXPECT_EQ(t.X, texts[0].X);
    EXPECT_EQ(height, unwrapped());
  }
  {
    SCOPED_TRACE("plain text");
    std::vector<std::string> lines = shortLines;
    lines.push_back(words);
    lines.push_back(url);
    lines.push_back("Last line.");
    viewer.LoadTextStrings(lines);
    const auto [texts, height] = print();
    ASSERT_GE(texts.size(), 4u + 3 + 3 + 1);
    // The four short lines, the words line's pieces, the address's pieces
    // (from the one that begins it) and the last line.
    std::vector<std::string> wrappedWords, wrappedUrl;
    for (size_t i = 0; i < texts.size(); ++i) {
      const std::string& t = texts[i].Text;
      if (i < 4) EXPECT_EQ(t, shortLines[i < 2 ? i : i + 1]);
      else if (i + 1 == texts.size()) EXPECT_EQ(t, "Last line.");
      else if (wrappedUrl.empty() && t.rfind("http:", 0) != 0) wrappedWords.push_back(t);
      else wrappedUrl.push_back(t);
      EXPECT_EQ(texts[i].X, texts[0].X) << "a continued line starts at the left edge";
    }
    EXPECT_GE(wrappedWords.size(), 3u);
    EXPECT_TRUE(PiecesOf(words, wrappedWords));
    // Every break of the words line is at a blank: each piece ends a word.
    size_t at = 0;
    for (const std::string& p : wrappedWords) {
      at = words.find(p, at) + p.size();
      EXPECT_TRUE(at >= words.size() || words[at] == ' ') << p;
    }
    // No blank in the address: it is cut where the page ends, nothing lost.
    EXPECT_GE(wrappedUrl.size(), 3u);
    std::string joined;
    for (const std::string& p : wrappedUrl) joined += p;
    EXPECT_EQ(joined, url);
    EXPECT_GT(height, unwrapped());
  }
  {
    SCOPED_TRACE("html pre");
    viewer.LoadFromString("<p>Before</p><pre>" + words + "\n" + url + "</pre><p>After</p>");
    const auto [texts, height] = print();
    std::string all;
    for (const TPrintedText& t : texts) all += t.Text;
    std::string expect = "Before" + words + url + "After";
    expect.erase(std::remove(expect.begin(), expect.end(), ' '), expect.end());
    all.erase(std::remove(all.begin(), all.end(), ' '), all.end());
    EXPECT_EQ(all, expect);
    EXPECT_GE(texts.size(), 2u + 3 + 3);
  }
}

// Every corpus message, built as the viewer builds it, is cut into pages
// at A4 and Letter at 600 dpi with the default margins and a print scale of
// 1.25: the loop ends, page tops strictly increase and stay inside the
// document, no page but an empty message's is white, and the job ends.
TEST(PrintCorpusTest, EveryMessagePaginatesAtA4AndLetter) {
  TRecordedPrinter printer;
  printer.keep = false;
  TDriverScope scope{&printer};
  const TPrinterCaps sizes[] = {{600, 600, 4960, 7015, 5100, 7100, 50, 60}, {600, 600, 4900, 6400, 5100, 6600, 100, 100}};
  sievra::testing::TTestCodePages cp;
  size_t documents = 0, pages = 0, html = 0;
  int empty = 0;  // messages with nothing to show
  for (const char* kind : {"spam", "ham", "hard-ham"}) {
    const std::string folder = test::CorpusFolder(kind);
    const std::vector<std::string> names = ListFiles(folder, "*.eml");
    ASSERT_FALSE(names.empty()) << folder;
    for (const std::string& name : names) {
      SCOPED_TRACE(std::string(kind) + "/" + name);
      std::string text;
      ASSERT_TRUE(ReadFileBytes(JoinPath(folder, name), text));
      THeaders headers;
      TStringList body;
      SplitMessageText(text, headers, body);
      TDeMIME mime;
      mime.SafeDecodeHeaders(headers);
      mime.Decode(headers, body);
      TSectionList root;
      root.CodePages = &cp;
      root.CodePage = 1252;
      TStyleList styles;
      styles.SetScreenFonts({"Arial", "Times New Roman", "Courier New"});
      styles.Initialize("Times New Roman", "MS Sans Serif", 12, 0, 0xFF0000, 0x800080, 0x0000FF, true, 0, 10, 5);
      THtmlParseEvents events;
      THtmlParseResult result;
      try {
        if (mime.IsHtml) ParseHtmlDocument(body.Text(), root, styles, events, result);
        else ParsePlainText(body.Text(), root, styles);
      } catch (const EParseError&) {
      }
      html += mime.IsHtml;
      for (const TPrinterCaps& caps : sizes) {
        printer.caps = caps;
        TPrintJob job;
        job.Scale = 1.25;
        int32_t last = 0;
        try {
          last = PrintDocument(root, job, 1, 9999);
        } catch (const EProcessError&) {
          continue;  // the table's column limit, reported as on screen
        }
        ++documents;
        pages += size_t(last);
        ASSERT_GE(last, 1);
        ASSERT_LT(last, 9999);
        ASSERT_EQ(job.PageTops.size(), size_t(last));
        for (size_t i = 1; i < job.PageTops.size(); ++i) ASSERT_GT(job.PageTops[i], job.PageTops[i - 1]);
        ASSERT_LT(job.PageTops.back(), std::max(1, job.DocumentHeight));
        ASSERT_EQ(printer.spool.back(), "EndDoc");
        printer.spool.clear();
        empty += job.DocumentHeight < 50;
      }
    }
  }
  EXPECT_GE(documents, 6000u);
  EXPECT_GT(html, 300u);
  EXPECT_GT(pages, documents);
  // No page of white after the last line: only an empty message prints one.
  EXPECT_LE(printer.blankPages, empty);
  std::printf("corpus printed: %zu documents, %zu pages, %d without ink\n", documents, pages, printer.blankPages);
}

}  // namespace
