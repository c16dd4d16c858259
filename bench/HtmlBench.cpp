// The HTML scanner and the cascade. The scanner side by side with gumbo
// 0.10 (comparison only; never linked into the product) over the decoded
// HTML bodies of the shared corpus, each body scanned alone; then the
// scanner over documents of 10 KB to 10 MB made of those bodies, whose time
// per MB must not grow; then Combine with 10 and with 10,000 rules that
// cannot match the element.
#include <benchmark/benchmark.h>
#include <gumbo.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench/BenchCorpus.h"
#include "core/MIME.h"
#include "html/Readhtml.h"
#include "html/StylePars.h"
#include "html/StyleUn.h"
#include "rtl/SysUtils.h"
#include "tests/html/support/IconvCodePages.h"

namespace sievra {
namespace {

const std::vector<std::string>& Bodies() {
  static const std::vector<std::string> bodies = bench::CorpusHtmlBodies();
  return bodies;
}

size_t TotalBytes(const std::vector<std::string>& v) {
  size_t n = 0;
  for (const auto& s : v) n += s.size();
  return n;
}

// Every token fetched, style sheets read as the builder reads them.
size_t ScanOne(const std::string& source, ICodePageConverter& cp) {
  THtmlScanner sc(source, cp);
  sc.CodePage = 1252;
  TStyleList styles;
  size_t tokens = 0;
  try {
    for (;;) {
      sc.Next();
      ++tokens;
      if (sc.Sy == EofSy) break;
      if (sc.Sy == StyleSy) ParseStyleSheet(styles, sc, sc.Ch, "");
    }
  } catch (const EParseError&) {
  }
  return tokens;
}

void BM_ScannerCorpus(benchmark::State& state) {
  const auto& bodies = Bodies();
  testing::TIconvCodePages cp;
  for (auto _ : state)
    for (const auto& b : bodies) benchmark::DoNotOptimize(ScanOne(b, cp));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * TotalBytes(bodies)));
  state.counters["bodies"] = static_cast<double>(bodies.size());
}
BENCHMARK(BM_ScannerCorpus)->Unit(benchmark::kMillisecond);

void BM_GumboCorpus(benchmark::State& state) {
  const auto& bodies = Bodies();
  for (auto _ : state)
    for (const auto& b : bodies) {
      GumboOutput* out = gumbo_parse_with_options(&kGumboDefaultOptions, b.data(), b.size());
      benchmark::DoNotOptimize(out);
      gumbo_destroy_output(&kGumboDefaultOptions, out);
    }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * TotalBytes(bodies)));
}
BENCHMARK(BM_GumboCorpus)->Unit(benchmark::kMillisecond);

// Every token fetched, or false when the scanner stops with an error.
bool ScansToTheEnd(const std::string& source, ICodePageConverter& cp) {
  try {
    THtmlScanner sc(source, cp);
    for (;;) {
      sc.Next();
      if (sc.Sy == EofSy) return true;
    }
  } catch (const EParseError&) {
    return false;
  }
}

// A document of the given size made of the corpus bodies that scan to their
// end, one after another.
std::string DocumentOf(size_t size) {
  static const std::vector<std::string> bodies = [] {
    testing::TIconvCodePages cp;
    std::vector<std::string> ok;
    for (const auto& b : Bodies())
      if (ScansToTheEnd(b, cp) && b.find('\0') == std::string::npos && b.find(EofChar) == std::string::npos)
        ok.push_back(b);
    return ok;
  }();
  std::string doc;
  doc.reserve(size + 100000);
  for (size_t i = 0; doc.size() < size; i = (i + 1) % bodies.size()) doc += bodies[i];
  doc.resize(size);
  return doc;
}

void BM_ScannerGrowth(benchmark::State& state) {
  const std::string doc = DocumentOf(static_cast<size_t>(state.range(0)));
  testing::TIconvCodePages cp;
  for (auto _ : state) benchmark::DoNotOptimize(ScanOne(doc, cp));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
  // Seconds per MB: the growth figure (flat when the scan is linear).
  state.counters["s_per_MB"] = benchmark::Counter(static_cast<double>(state.iterations() * doc.size()) / 1048576.0,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ScannerGrowth)->Arg(10 << 10)->Arg(100 << 10)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond);

void BM_GumboGrowth(benchmark::State& state) {
  const std::string doc = DocumentOf(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    GumboOutput* out = gumbo_parse_with_options(&kGumboDefaultOptions, doc.data(), doc.size());
    benchmark::DoNotOptimize(out);
    gumbo_destroy_output(&kGumboDefaultOptions, out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_GumboGrowth)->Arg(100 << 10)->Arg(10 << 20)->Unit(benchmark::kMillisecond);

// N rules for classes, IDs, tags and descendants of other names than the
// element's, then one element combined as the builder does (five enclosing
// elements).
void BM_CombineNonMatching(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  TStyleList styles;
  styles.SetScreenFonts({"Arial", "Times New Roman"});
  styles.Initialize("Times New Roman", "Courier New", 12, 0, 0xFF0000, 0x800080, 0x0000FF, true, 0, 10, 10);
  std::string css;
  for (int i = 0; i < n; ++i) {
    const std::string k = std::to_string(i);
    switch (i % 4) {
      case 0: css += ".c" + k + " { color: red }\n"; break;
      case 1: css += "#i" + k + " { margin: 1px }\n"; break;
      case 2: css += "t" + k + " { font-size: 2em }\n"; break;
      default: css += "div .d" + k + " { font-weight: bold }\n"; break;
    }
  }
  ParseStyleSheetText(styles, css, "");
  std::vector<std::unique_ptr<TProperties>> stack;
  std::vector<const TProperties*> enclosing;
  const char* tags[] = {"default", "body", "table", "td", "div"};
  for (const char* t : tags) {
    auto p = std::make_unique<TProperties>();
    p->Inherit(t, stack.empty() ? nullptr : stack.back().get());
    p->Combine(styles, t, "box", "", "", "", nullptr, 0, enclosing);
    enclosing.push_back(p.get());
    stack.push_back(std::move(p));
  }
  for (auto _ : state) {
    TProperties e;
    e.Inherit("p", stack.back().get());
    e.Combine(styles, "p", "note", "main", "", "", nullptr, 0, enclosing);
    benchmark::DoNotOptimize(e.Props[0]);
  }
  state.counters["rules"] = n;
}
BENCHMARK(BM_CombineNonMatching)->Arg(10)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace sievra

BENCHMARK_MAIN();
