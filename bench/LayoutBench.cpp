// Layout speed on the fixed-metric canvas, per shape and size (bytes of
// text): many paragraphs, one giant paragraph, one float per KB, one font
// change per 100 bytes, tables of paragraphs, and tables 10 deep. The figures should grow
// linearly with the size. Beside them: breaking a 1 MB paragraph against one
// measuring pass over the same text (the floor), and painting one 1000 x 800
// clip in the middle of a large document against a small one.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/BenchText.h"
#include "html/Htmlsbs1.h"
#include "tests/html/support/FixedCanvas.h"
#include "tests/html/support/TestTrees.h"

namespace sievra {
namespace {

using testing::MakeSection;
using testing::TFixedCanvas;

using bench::Words;

enum TShape { Paragraphs, Giant, Floats, Fonts, Tables, Deep };

// A table of one cell holding the next, depth tables in all, the text in the
// innermost.
std::unique_ptr<ThtmlTable> NestedTable(TSectionList& doc, int depth, const std::string& text) {
  auto t = std::make_unique<ThtmlTable>(&doc, TAttributeList{}, 2 * depth, depth);
  t->NewRow();
  auto cell = std::make_unique<TCellObj>(&doc, 2 * depth + 1, depth, 1, 1);
  if (depth < 10) cell->Cell.Add(NestedTable(doc, depth + 1, text));
  else cell->Cell.Add(MakeSection(doc, text));
  t->AddCell(std::move(cell));
  return t;
}

std::unique_ptr<TSectionList> Build(TShape shape, size_t bytes) {
  auto doc = std::make_unique<TSectionList>();
  switch (shape) {
    case Paragraphs:
      for (size_t done = 0; done < bytes; done += 500) doc->Add(MakeSection(*doc, Words(500, uint32_t(done))));
      break;
    case Giant: doc->Add(MakeSection(*doc, Words(bytes))); break;
    case Floats: {
      std::string d;
      for (size_t done = 0; done < bytes; done += 1000) d += Words(1000, uint32_t(done)) + "[L40x30]";
      doc->Add(MakeSection(*doc, d));
      break;
    }
    case Fonts: {
      std::string d;
      for (size_t done = 0; done < bytes; done += 100) d += Words(100, uint32_t(done)) + (done % 200 ? "{14}" : "{12}");
      doc->Add(MakeSection(*doc, d));
      break;
    }
    case Tables:
      // Newsletter rows: a table of two cells per 1000 bytes.
      for (size_t done = 0; done < bytes; done += 1000) {
        auto t = std::make_unique<ThtmlTable>(doc.get(), TAttributeList{}, 1, 1);
        t->NewRow();
        for (int c = 0; c < 2; ++c) {
          auto cell = std::make_unique<TCellObj>(doc.get(), 2, 1, 1, 1);
          cell->Cell.Add(MakeSection(*doc, Words(500, uint32_t(done + c))));
          t->AddCell(std::move(cell));
        }
        doc->Add(std::move(t));
      }
      break;
    case Deep:
      // Newsletter layouts nest tables: 10 deep, 1000 bytes inside each.
      for (size_t done = 0; done < bytes; done += 1000) doc->Add(NestedTable(*doc, 1, Words(1000, uint32_t(done))));
      break;
  }
  return doc;
}

void BM_Layout(benchmark::State& state) {
  const auto shape = TShape(state.range(0));
  const size_t bytes = size_t(state.range(1));
  auto doc = Build(shape, bytes);
  TFixedCanvas canvas;
  canvas.Recording = false;
  for (auto _ : state) {
    int32_t mw = 0;
    benchmark::DoNotOptimize(doc->DoLayoutDocument(canvas, 800, 600, mw));
    canvas.ClearCalls();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_Layout)->ArgsProduct({{Paragraphs, Giant, Floats, Fonts, Tables, Deep}, {10 << 10, 100 << 10, 1 << 20, 10 << 20}})
    ->Unit(benchmark::kMillisecond);

// The floor: one measuring pass over a 1 MB paragraph's text.
void BM_MeasureFloor(benchmark::State& state) {
  const std::string w = Words(1 << 20);
  const std::u16string text(w.begin(), w.end());
  TFixedCanvas canvas;
  canvas.Recording = false;
  canvas.SelectFont(canvas.NewFont(TFontSpec{"Times New Roman", 16, 0, 1}));
  for (auto _ : state) benchmark::DoNotOptimize(canvas.TextExtent(text.data(), int(text.size())));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_MeasureFloor)->Unit(benchmark::kMillisecond);

// One clip in the middle of a document of the given size.
void BM_PaintClip(benchmark::State& state) {
  auto doc = Build(Paragraphs, size_t(state.range(0)));
  TFixedCanvas canvas;
  canvas.Recording = false;
  int32_t mw = 0;
  const int32_t h = doc->DoLayoutDocument(canvas, 1000, 800, mw);
  doc->SetYOffset(std::max(0, h / 2 - 400));
  for (auto _ : state) {
    doc->PaintDocument(canvas, TRect{0, 0, 1000, 800});
    canvas.ClearCalls();
  }
}
BENCHMARK(BM_PaintClip)->Arg(10 << 10)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace sievra

BENCHMARK_MAIN();
