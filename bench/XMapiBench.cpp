// The MAPI account over a store in memory: one check of a store of 1,000 to
// 5,000 messages (the listing, every transport header, the filters) that
// kills the tenth of them that is spam, each with its ".msg" copy. Each
// message is found by its record key and a deletion leaves the listing
// without reading it again, so items_per_second stays level as the store
// grows (a listing read again after each deletion would fall with it).
// Then the RTF conversion in MB/s over RTF bodies made from the corpus
// HTML, beside the HTML-to-text conversion of the same bodies.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "access/RTFParser.h"
#include "access/XMapiAccount.h"
#include "core/Filters.h"
#include "core/Globals.h"
#include "core/MIME.h"
#include "core/Settings.h"
#include "rtl/Registry.h"
#include "rtl/SysUtils.h"
#include "bench/XMapiBenchWorld.h"
#include "tests/access/XMapiMemoryStore.h"

namespace sievra {
namespace {

// The world in a fresh folder of its own, removed afterwards.
class TBenchWorld {
public:
  TBenchWorld() : path_(MakeFolder()), world_(path_) {}
  ~TBenchWorld() {
    if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
  }
  TFilterList& filters() { return world_.filters; }

private:
  std::string path_;
  TXMapiBenchWorld world_;
  static std::string MakeFolder() {
    std::string base = DirectoryExists("/dev/shm") ? "/dev/shm" : "/tmp";
    std::string templ = base + "/sievra-xmapi-XXXXXX";
    return mkdtemp(templ.data()) ? templ + "/" : std::string();
  }
};

void Fill(test::TMapiData& Data, int N) {
  Data.Inbox.clear();
  for (int i = 0; i < N; ++i) {
    const bool spam = i % 10 == 3;
    Data.Add("Message-ID: <" + std::to_string(i) + "@bench>\r\nFrom: " +
                 (spam ? "Spammer <s@spam.example>" : "Ann <ann@ok.example>") + "\r\nSubject: " +
                 (spam ? "SPAM offer " : "Lunch ") + std::to_string(i) +
                 "\r\nDate: Mon, 5 Jan 2004 10:00:00 +0000\r\nReceived: from relay.example by mx.example;\r\n"
                 " Mon, 5 Jan 2004 10:00:01 +0000\r\n\r\n",
             "Body line one.\r\nBody line two.");
  }
}

void BM_XMapiCheck(benchmark::State& State) {
  TBenchWorld world;
  test::TMapiData data;
  test::TMemoryStoreInstalled installed(data);
  const int n = static_cast<int>(State.range(0));
  int killed = 0;
  for (auto _ : State) {
    State.PauseTiming();
    Fill(data, n);
    auto a = std::make_unique<TXMapiAccount>();
    a->SetID(1);
    a->FilterList = &world.filters();
    a->Description = "bench";
    a->Killed.DeleteAll();
    data.Shuffle = true;
    State.ResumeTiming();
    a->Check();
    State.PauseTiming();
    killed = static_cast<int>(a->Killed.Count());
    a->Killed.DeleteAll();
    a.reset();
    State.ResumeTiming();
  }
  if (killed != n / 10) State.SkipWithError("not every spam was killed");
  State.counters["killed"] = killed;
  State.SetItemsProcessed(State.iterations() * n);
}
BENCHMARK(BM_XMapiCheck)->Arg(1000)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- RTF bodies from the corpus HTML ----

std::string Env(const char* name, const char* def) {
  const char* v = std::getenv(name);
  return v && *v ? v : def;
}

struct THtmlBodies {
  std::vector<TStringList> html;
  std::vector<std::string> rtf;
  size_t htmlBytes = 0, rtfBytes = 0;
};

// HTML as a store keeps it in RTF: the tags in their own groups, the text
// escaped, line ends as paragraph words.
std::string HtmlAsRtf(const TStringList& Lines) {
  std::string r = "{\\rtf1\\ansi\\ansicpg1252\\fromhtml1 \\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\r\n";
  for (const std::string& line : Lines) {
    for (size_t i = 0; i < line.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(line[i]);
      if (c == '<') {
        size_t end = line.find('>', i);
        if (end == std::string::npos) end = line.size() - 1;
        r += "{\\*\\htmltag64 " + line.substr(i, end - i + 1) + "}";
        i = end;
      } else if (c == '\\' || c == '{' || c == '}') {
        r += '\\';
        r += static_cast<char>(c);
      } else if (c >= 128) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\'%02x", c);
        r += hex;
      } else {
        r += static_cast<char>(c);
      }
    }
    r += "\\par\r\n";
  }
  return r + "}";
}

const THtmlBodies& Bodies() {
  static const THtmlBodies bodies = [] {
    THtmlBodies b;
    const std::string root = JoinPath(Env("SIEVRA_SHARED", "/work/shared"), "corpus");
    for (const char* kind : {"spam", "ham", "hard-ham"}) {
      const std::string folder = JoinPath(root, kind);
      for (const auto& name : ListFiles(folder, "*.eml")) {
        std::string text;
        if (!ReadFileBytes(JoinPath(folder, name), text)) continue;
        THeaders headers;
        TStringList body;
        SplitMessageText(text, headers, body);
        TDeMIME mime;
        mime.DecodeHeaders(headers);
        mime.Decode(headers, body);
        if (!mime.IsHtml) continue;
        for (const auto& l : body) b.htmlBytes += l.size() + 2;
        b.rtf.push_back(HtmlAsRtf(body));
        b.rtfBytes += b.rtf.back().size();
        b.html.push_back(std::move(body));
      }
    }
    return b;
  }();
  return bodies;
}

void BM_RTFParserCorpus(benchmark::State& State) {
  const THtmlBodies& b = Bodies();
  if (b.rtf.empty()) State.SkipWithError("no HTML bodies in the corpus");
  TRTFParser p;
  for (auto _ : State)
    for (const auto& r : b.rtf) benchmark::DoNotOptimize(p.Convert(r).size());
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * b.rtfBytes));
  State.counters["bodies"] = static_cast<double>(b.rtf.size());
}
BENCHMARK(BM_RTFParserCorpus)->Unit(benchmark::kMillisecond);

void BM_HtmlToTextCorpus(benchmark::State& State) {
  const THtmlBodies& b = Bodies();
  if (b.html.empty()) State.SkipWithError("no HTML bodies in the corpus");
  for (auto _ : State) {
    for (const auto& h : b.html) {
      TStringList lines = h;
      HtmlToText(lines);
      benchmark::DoNotOptimize(lines.Count());
    }
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * b.htmlBytes));
}
BENCHMARK(BM_HtmlToTextCorpus)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sievra

BENCHMARK_MAIN();
