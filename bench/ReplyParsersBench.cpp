// The reply parsers that must cost no more than the length of what they
// read, at 1 MB and 8 MB (the time per MB must stay flat): an SMTP reply
// flooded with empty lines (read until the reply's cap stops it), the
// HTTPMail Inbox answer as one long line of repeated addresses, and the
// split of a body of bare line breaks into lines.
#include <benchmark/benchmark.h>

#include <string>

#include "access/SMTP.h"
#include "access/WebMailParse.h"
#include "rtl/Exceptions.h"
#include "rtl/SysUtils.h"
#include "tests/access/MailServers.h"

namespace sievra {
namespace {

test::TScriptedMailServer& Smtp() {
  static test::TScriptedMailServer* server = [] {
    auto* s = new test::TScriptedMailServer("smtp_scripted.py");
    s->Start();
    return s;
  }();
  return *server;
}

// The greeting's answer to EHLO: MB megabytes of empty lines, then a line
// that would end the reply. The client stops at the reply's cap.
void BM_SMTPReplyFlood(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(0)) << 20;
  Smtp().SetScenario(test::JObj({{"replies", test::JObj({{"EHLO", test::JStr(std::string(bytes / 2, '\n') + "250 ok")}})}}));
  for (auto _ : state) {
    TSMTP smtp;
    smtp.Host = "127.0.0.1";
    smtp.Port = Smtp().Port();
    smtp.HeloName = "bench.example";
    smtp.SetTimeout(30);
    try {
      smtp.Connect();
    } catch (const Exception&) {
    }
    smtp.Quit();
  }
  const size_t read = bytes < MaxSMTPReply ? bytes : MaxSMTPReply;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(read));
}
BENCHMARK(BM_SMTPReplyFlood)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// One response whose line repeats its address to MB megabytes.
void BM_ParseDavMessages(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(0)) << 20;
  std::string line = "<D:response><D:id>a</D:id>";
  const std::string href = "<D:href>http://m/1</D:href>";
  while (line.size() < bytes) line += href;
  line += "</D:response>";
  TStringList lines;
  lines.Add(line);
  for (auto _ : state) benchmark::DoNotOptimize(ParseDavMessages(lines));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(line.size()));
}
BENCHMARK(BM_ParseDavMessages)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

// A message answer of MB megabytes of bare line breaks, split as the
// message's lines (the one split a fetched message still needs).
void BM_BodySplit(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(0)) << 20;
  const std::string answer = "Subject: x\r\n\r\n" + std::string(bytes, '\n');
  for (auto _ : state) {
    TStringList headers, text;
    SplitMessageText(answer, headers, text);
    benchmark::DoNotOptimize(text.Count());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_BodySplit)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sievra

BENCHMARK_MAIN();
