// Pagination beside its floor, on the fixed-metric canvas: a long HTML
// message (paragraphs, up to 1 MB) and a long plain one (lines, up to
// 10 MB) cut into A4 pages at 600 dpi and a print scale of 1.25, against one
// paint pass over the whole document laid out at the page width (the print
// copy made and laid out in both). The goal is pagination within twice the
// floor, and time growing with the number of pages alone: the copy is laid
// out once and each page paints only its slice.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "bench/BenchText.h"
#include "html/Htmlsbs1.h"
#include "html/Readhtml.h"
#include "html/vwPrint.h"
#include "tests/html/support/FixedCanvas.h"

namespace sievra {
namespace {

using testing::TFixedMetricsCanvas;

using bench::Words;

std::string Html(size_t bytes) {
  std::string s = "<html><body>";
  for (uint32_t i = 0; s.size() < bytes; ++i) s += "<p>" + Words(400, i) + "</p>\n";
  return s + "</body></html>";
}

std::string Text(size_t bytes) {
  std::string s;
  for (uint32_t i = 0; s.size() < bytes; ++i) s += Words(72, i) + "\r\n";
  return s;
}

std::unique_ptr<TSectionList> Build(bool html, size_t bytes) {
  auto doc = std::make_unique<TSectionList>();
  TStyleList styles;
  styles.SetScreenFonts({"Arial", "Times New Roman", "Courier New"});
  styles.Initialize("Times New Roman", "Courier New", 12, 0, 0xFF0000, 0x800080, 0x0000FF, true, 0, 10, 5);
  THtmlParseEvents events;
  THtmlParseResult result;
  if (html) ParseHtmlDocument(Html(bytes), *doc, styles, events, result);
  else ParsePlainText(Text(bytes), *doc, styles);
  return doc;
}

// A printer that draws on the fixed metrics and counts pages.
struct TCountingPrinter final : IPrinterDriver {
  TPrinterCaps caps{600, 600, 4960, 7015, 5100, 7100, 50, 60};
  int64_t pages = 0;
  struct Context final : IPrinterContext {
    TCountingPrinter& p;
    TFixedMetricsCanvas canvas;
    explicit Context(TCountingPrinter& printer) : p(printer) { canvas.Printing = true; }
    ICanvas& Canvas() override { return canvas; }
    TPrinterCaps Caps() override { return p.caps; }
    bool StartDoc(const std::string&, std::function<bool()>) override { return true; }
    bool StartPage() override { return true; }
    bool EndPage() override { return ++p.pages > 0; }
    bool EndDoc() override { return true; }
    bool AbortDoc() override { return true; }
  };
  std::unique_ptr<IPrinterContext> Open(bool) override { return std::make_unique<Context>(*this); }
};

void Paginate(benchmark::State& state, bool html) {
  const auto doc = Build(html, size_t(state.range(0)));
  TCountingPrinter printer;
  IPrinterDriver* old = SetPrinterDriver(&printer);
  int32_t last = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    TPrintJob job;
    job.Scale = 1.25;
    last = PrintDocument(*doc, job, 1, 9999);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  SetPrinterDriver(old);
  state.counters["pages"] = last;
  state.counters["us/page"] = last ? seconds * 1e6 / double(state.iterations()) / last : 0;
  state.SetComplexityN(last);
}

// The floor: the same copy laid out at the page width and painted once,
// whole, on the same canvas.
void Floor(benchmark::State& state, bool html) {
  const auto doc = Build(html, size_t(state.range(0)));
  TPrinterCaps caps = TCountingPrinter().caps;
  const TPrintGeometry g = PrintGeometry(caps, 96, 1.25, 2, 2, 2, 2);
  TFixedMetricsCanvas canvas;
  canvas.Printing = true;
  for (auto _ : state) {
    auto copy = doc->CreatePrintCopy();
    int32_t maxWidth = 0;
    const int32_t d = copy->DoLayoutDocument(canvas, g.W, g.H, maxWidth);
    copy->PaintDocument(canvas, TRect{0, 0, g.W, d});
    benchmark::DoNotOptimize(d);
  }
}

void BM_PaginateHtml(benchmark::State& s) { Paginate(s, true); }
void BM_FloorHtml(benchmark::State& s) { Floor(s, true); }
void BM_PaginateText(benchmark::State& s) { Paginate(s, false); }
void BM_FloorText(benchmark::State& s) { Floor(s, false); }

BENCHMARK(BM_FloorHtml)->Arg(250 << 10)->Arg(500 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaginateHtml)->Arg(250 << 10)->Arg(500 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_FloorText)->Arg(2500 << 10)->Arg(5 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaginateText)->Arg(2500 << 10)->Arg(5 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
}  // namespace sievra

BENCHMARK_MAIN();
