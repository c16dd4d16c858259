// The complaint dialog's analysis of a spam message: a 1 MB body with
// 10,000 links (and addresses) must take well under a second, in the line
// shapes spam comes in: many short lines, one huge line, and links set apart
// only by quotes and brackets.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "core/Emails.h"
#include "core/SvcString.h"
#include "rtl/SysUtils.h"
#include "services/ComplainModel.h"
#include "services/Templates.h"

namespace sievra {
namespace {

const std::string& SourceData() {
  static const std::string dir = [] {
    const char* s = std::getenv("SIEVRA_SOURCE");
    return JoinPath(s && *s ? s : ".", "data");
  }();
  return dir;
}

enum TShape { shLines, shOneLine, shQuoted };

// About 1 MB of text holding Links links to distinct hosts and one address
// per ten links.
std::string Body(TShape Shape, int Links) {
  std::string body;
  const std::string filler(70, 'x');
  for (int i = 0; i < Links; ++i) {
    std::string host = "www.brand" + std::to_string(i) + ".com";
    switch (Shape) {
      case shLines:
        body += "<p>Visit <a href=\"http://" + host + "/offer?id=" + std::to_string(i) + "\">here</a> " + filler;
        if (i % 10 == 0) body += " or mail sales" + std::to_string(i) + "@" + host;
        body += "\r\n";
        break;
      case shOneLine:
        body += " http://" + host + "/p " + filler;
        if (i % 10 == 0) body += " sales" + std::to_string(i) + "@" + host;
        break;
      case shQuoted:
        body += "\"http://" + host + "/p\"(" + filler + ")";
        if (i % 10 == 0) body += "<sales" + std::to_string(i) + "@" + host + ">";
        break;
    }
  }
  while (body.size() < 1000000) body += filler + "\r\n";
  return body;
}

void BM_Analyse(benchmark::State& state) {
  static const bool loaded = (LoadDomainLists(SourceData()), true);
  (void)loaded;
  const TShape shape = static_cast<TShape>(state.range(0));
  const std::string body = Body(shape, static_cast<int>(state.range(1)));
  TEmail spam;
  spam.Headers.Add("Received: from relay.spam.example.net (relay.spam.example.net [192.0.2.7]) by mx.example.org");
  spam.Headers.Add("From: Sales <sales@spam.example.com>");
  spam.Headers.Add("Subject: Offers");
  if (shape == shOneLine)
    spam.Text.Add(body);
  else
    spam.Text.SetText(body);
  spam.TextLoaded = true;
  spam.TextState = tsFetched;
  size_t domains = 0, users = 0;
  for (auto _ : state) {
    TComplaint c;
    c.SetMessage(&spam);
    c.Analyse();
    domains = c.Domains.Count();
    users = c.UserRecipients.Count();
    benchmark::DoNotOptimize(domains);
  }
  state.counters["domains"] = static_cast<double>(domains);
  state.counters["addresses"] = static_cast<double>(users);
  state.counters["MB"] = static_cast<double>(body.size()) / 1e6;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(body.size()));
}
BENCHMARK(BM_Analyse)
    ->ArgNames({"shape", "links"})
    ->Args({shLines, 10000})
    ->Args({shOneLine, 10000})
    ->Args({shQuoted, 10000})
    ->Args({shLines, 1000})
    ->Unit(benchmark::kMillisecond);

// The whois answer of the complaint dialog at its 1 MB cap: one address
// per line (every tenth a repeat), parsed into the sorted list the dialog
// shows. The time must grow with the lines, not with their square.
void BM_WhoisReply(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  std::string reply;
  for (int i = 0; i < lines; ++i) {
    const int n = i % 10 == 9 ? i / 2 : i;
    reply += "abuse" + std::to_string((n * 7919) % lines) + "@net" + std::to_string(n % 97) + ".example\r\n";
  }
  size_t found = 0;
  for (auto _ : state) {
    found = WhoisReplyAddresses(reply).Count();
    benchmark::DoNotOptimize(found);
  }
  state.counters["addresses"] = static_cast<double>(found);
  state.counters["MB"] = static_cast<double>(reply.size()) / 1e6;
}
BENCHMARK(BM_WhoisReply)->ArgName("lines")->Arg(10000)->Arg(40000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sievra

BENCHMARK_MAIN();
