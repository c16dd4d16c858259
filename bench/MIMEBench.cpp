// Decode throughput of the MIME decoder over the shared corpus and over
// 100 KB HTML, quoted-printable and Base64 bodies; header look-ups per second
// for a header block with 30 Received lines; and, in the same run, GMime
// parsing and decoding the same corpus messages for comparison.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/MIME.h"
#include "core/SvcString.h"
#include "rtl/SysUtils.h"

#if defined(SIEVRA_HAVE_GMIME)
#include <gmime/gmime.h>
#endif

namespace sievra {
namespace {

// An unset variable and one set to empty text both give def.
std::string Env(const char* name, const char* def) {
  const char* v = std::getenv(name);
  return v && *v ? v : def;
}

// bytes is the total size of every message read, so a benchmark that walks all messages once per
// iteration can report bytes per second.
struct TCorpus {
  std::vector<std::string> messages;
  size_t bytes = 0;
};

// Built once, on the first call, and shared by the decoder and GMime benchmarks so both time the
// same messages in the same order: the spam, ham and hard-ham folders in turn. A file that cannot
// be read is left out of both the list and the byte total.
const TCorpus& Corpus() {
  static const TCorpus corpus = [] {
    TCorpus c;
    const std::string root = JoinPath(Env("SIEVRA_SHARED", "/work/shared"), "corpus");
    for (const char* kind : {"spam", "ham", "hard-ham"}) {
      const std::string folder = JoinPath(root, kind);
      for (const auto& name : ListFiles(folder, "*.eml")) {
        std::string text;
        if (!ReadFileBytes(JoinPath(folder, name), text)) continue;
        c.bytes += text.size();
        c.messages.push_back(std::move(text));
      }
    }
    return c;
  }();
  return corpus;
}

// Headers are decoded before the body, as a filter would see them. The returned line and header
// count exists only to give DoNotOptimize a value that depends on the decoding.
size_t DecodeOne(const std::string& text) {
  THeaders headers;
  TStringList body;
  SplitMessageText(text, headers, body);
  TDeMIME mime;
  mime.ConvertHtml = true;
  mime.DecodeHeaders(headers);
  mime.Decode(headers, body);
  return body.Count() + headers.Count();
}

void BM_DecodeCorpus(benchmark::State& state) {
  const TCorpus& c = Corpus();
  // An empty corpus is reported as an error instead of timing an empty loop at near zero.
  if (c.messages.empty()) {
    state.SkipWithError("no corpus (set SIEVRA_SHARED)");
    return;
  }
  for (auto _ : state)
    for (const auto& m : c.messages) benchmark::DoNotOptimize(DecodeOne(m));
  // Each iteration decodes the whole corpus, so one iteration counts as every corpus byte and
  // every message.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.bytes));
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(c.messages.size()));
  state.counters["messages"] = double(c.messages.size());
}
BENCHMARK(BM_DecodeCorpus)->Unit(benchmark::kMillisecond);

#if defined(SIEVRA_HAVE_GMIME)
// Sums the lengths of all header values so every value is read; a header with a null value adds
// nothing.
size_t GMimeHeaders(GMimeObject* object) {
  size_t n = 0;
  GMimeHeaderList* list = g_mime_object_get_header_list(object);
  int count = g_mime_header_list_get_count(list);
  for (int i = 0; i < count; ++i) {
    const char* v = g_mime_header_get_value(g_mime_header_list_get_header_at(list, i));
    if (v) n += std::char_traits<char>::length(v);
  }
  return n;
}

// Decodes every leaf part's content (transfer encoding removed) and every
// header value, descending into multiparts and enclosed messages.
size_t GMimeWalk(GMimeObject* object, int depth) {
  // A null part gives 0, and the depth cap of 50 stops the recursion on parts nested deeper than
  // that.
  if (!object || depth > 50) return 0;
  size_t n = GMimeHeaders(object);
  if (GMIME_IS_MULTIPART(object)) {
    GMimeMultipart* mp = GMIME_MULTIPART(object);
    int count = g_mime_multipart_get_count(mp);
    for (int i = 0; i < count; ++i) n += GMimeWalk(g_mime_multipart_get_part(mp, i), depth + 1);
  } else if (GMIME_IS_MESSAGE_PART(object)) {
    GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
    if (inner) {
      n += GMimeHeaders(GMIME_OBJECT(inner));
      n += GMimeWalk(g_mime_message_get_mime_part(inner), depth + 1);
    }
  } else if (GMIME_IS_PART(object)) {
    // A leaf part's content is written through its data wrapper into a memory stream, which
    // removes the transfer encoding; the decoded length is added.
    GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(object));
    if (content) {
      GMimeStream* out = g_mime_stream_mem_new();
      g_mime_data_wrapper_write_to_stream(content, out);
      n += size_t(g_mime_stream_length(out));
      g_object_unref(out);
    }
  }
  return n;
}

size_t GMimeOne(const std::string& text) {
  GMimeStream* stream = g_mime_stream_mem_new_with_buffer(text.data(), text.size());
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  // The message format also reads a message that starts with an mbox "From " line.
  g_mime_parser_set_format(parser, GMIME_FORMAT_MESSAGE);
  // If parsing yields no message the result is 0, and only the parser and stream are released.
  GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
  size_t n = 0;
  if (message) {
    n += GMimeHeaders(GMIME_OBJECT(message));
    n += GMimeWalk(g_mime_message_get_mime_part(message), 0);
    g_object_unref(message);
  }
  g_object_unref(parser);
  g_object_unref(stream);
  return n;
}

void BM_GMimeCorpus(benchmark::State& state) {
  const TCorpus& c = Corpus();
  if (c.messages.empty()) {
    state.SkipWithError("no corpus (set SIEVRA_SHARED)");
    return;
  }
  // The library is initialised before the timed loop so its setup is not measured.
  g_mime_init();
  for (auto _ : state)
    for (const auto& m : c.messages) benchmark::DoNotOptimize(GMimeOne(m));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.bytes));
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(c.messages.size()));
  state.counters["messages"] = double(c.messages.size());
}
BENCHMARK(BM_GMimeCorpus)->Unit(benchmark::kMillisecond);
#endif

// ---- 100 KB bodies ----

std::string SampleText(size_t size) {
  // The one byte above 126 gives the quoted-printable encoder a character to escape.
  static const char* words[] = {"free",    "offer",   "limited", "time",   "click",    "here",  "money",
                                "back",    "guarantee", "the",   "and",    "you",      "your",  "mortgage",
                                "rates",   "lowest",  "today",   "caf\xe9", "business", "order", "now"};
  // A fixed seed makes the text identical on every run, so figures from different runs compare.
  std::mt19937 rng(1);
  std::string s;
  size_t col = 0;
  while (s.size() < size) {
    const char* w = words[rng() % (sizeof words / sizeof *words)];
    s += w;
    col += std::char_traits<char>::length(w);
    // col counts characters since the last newline, spaces included, so a line breaks after the
    // first word that takes it past 60.
    if (col > 60) {
      s += "\n";
      col = 0;
    } else {
      s += ' ';
      ++col;
    }
  }
  return s;
}

std::string HtmlBody() {
  std::mt19937 rng(2);
  std::string s = "<html><head><title>Offer</title><style>p {color: red}</style></head><body>\n";
  // 200000 bytes of source text, cut into chunks of 40 to 119 bytes.
  std::string text = SampleText(200000);
  size_t at = 0;
  while (s.size() < 100 * 1024) {
    size_t n = 40 + rng() % 80;
    std::string chunk = text.substr(at, n);
    // Wrapping at size - 200 keeps each start at least 200 bytes from the end, so a chunk of at
    // most 119 bytes is never cut short.
    at = (at + n) % (text.size() - 200);
    // Each chunk goes into one of five kinds of mail markup, or stays bare in the sixth case, so
    // the body mixes tags, entities, links, comments and images.
    switch (rng() % 6) {
      case 0: s += "<p align=\"center\"><font face=\"Arial\" size=\"2\">" + chunk + "</font></p>\n"; break;
      case 1: s += "<table><tr><td>" + chunk + "</td><td>&nbsp;&copy; &amp; &eacute;</td></tr></table>\n"; break;
      case 2: s += "<a href=\"http://www.example.com/x?id=1\"><b>" + chunk + "</b></a><br>\n"; break;
      case 3: s += "<div>" + chunk + "<!-- hidden comment --></div>\n"; break;
      case 4: s += "<img src=\"http://www.example.com/i.gif\" width=1 height=1>" + chunk + "\n"; break;
      default: s += chunk + "\n"; break;
    }
  }
  return s + "</body></html>\n";
}

// An escape such as "=E9" for byte 0xE9 or "=3D" for '=' is added whole: if it would take the line
// past 75 characters, the line is first ended with a soft break "=\n". A newline in the input ends
// the line as a hard break. Bytes above 126, '=' and control characters other than tab are
// escaped.
std::string QuotedPrintable(const std::string& plain) {
  std::string out, line;
  auto put = [&](const std::string& piece) {
    if (line.size() + piece.size() > 75) {
      out += line + "=\n";
      line.clear();
    }
    line += piece;
  };
  for (char c : plain) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '\n') {
      out += line + "\n";
      line.clear();
    } else if (u > 126 || c == '=' || (u < 32 && c != '\t')) {
      put(Format("=%02X", u));
    } else {
      put(std::string(1, c));
    }
  }
  // The last, unterminated line is flushed with a closing newline.
  return out + line + "\n";
}

std::string Base64Lines(const std::string& plain) {
  std::string enc = TBase64().EncodeString(plain), out;
  // Lines of 76 characters, the last one shorter when the encoding does not fill it.
  for (size_t i = 0; i < enc.size(); i += 76) out += enc.substr(i, 76) + "\n";
  return out;
}

// The headers and body are split once, outside the loop. Each iteration decodes a fresh copy of
// proto, so every pass starts from the same encoded lines; that copy is part of the timed work.
void DecodeBody(benchmark::State& state, const std::string& headerText, const std::string& bodyText) {
  THeaders headers;
  TStringList proto;
  // The blank line is what separates the header block from the body.
  SplitMessageText(headerText + "\n\n" + bodyText, headers, proto);
  TDeMIME mime;
  mime.ConvertHtml = true;
  for (auto _ : state) {
    TStringList lines = proto;
    mime.Decode(headers, lines);
    benchmark::DoNotOptimize(lines.Count());
  }
  // Only the encoded body's bytes count toward throughput, not the headers.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bodyText.size()));
  state.counters["body_KB"] = double(bodyText.size()) / 1024;
}

void BM_DecodeHtml100K(benchmark::State& state) {
  static const std::string body = HtmlBody();
  DecodeBody(state, "Content-Type: text/html; charset=iso-8859-1", body);
}
BENCHMARK(BM_DecodeHtml100K);

void BM_DecodeQuotedPrintableHtml100K(benchmark::State& state) {
  static const std::string body = QuotedPrintable(HtmlBody());
  DecodeBody(state, "Content-Type: text/html\nContent-Transfer-Encoding: quoted-printable", body);
}
BENCHMARK(BM_DecodeQuotedPrintableHtml100K);

void BM_DecodeQuotedPrintable100K(benchmark::State& state) {
  // The tail adds '=' and the byte 0xE9, both of which the encoder escapes, so the escaping path
  // is exercised.
  static const std::string body = QuotedPrintable(SampleText(80 * 1024) + "price=100%\xe9\n");
  DecodeBody(state, "Content-Type: text/plain\nContent-Transfer-Encoding: quoted-printable", body);
}
BENCHMARK(BM_DecodeQuotedPrintable100K);

void BM_DecodeBase64_100K(benchmark::State& state) {
  // 75 KB of text encodes to 102400 Base64 characters, 100 KB, plus one newline per 76 characters.
  static const std::string body = Base64Lines(SampleText(75 * 1024));
  DecodeBody(state, "Content-Type: text/plain\nContent-Transfer-Encoding: base64", body);
}
BENCHMARK(BM_DecodeBase64_100K);

void BM_Base64DecodeString(benchmark::State& state) {
  // One unbroken Base64 string, without line breaks; throughput is counted over the encoded size.
  static const std::string enc = TBase64().EncodeString(SampleText(100 * 1024));
  TBase64 b;
  for (auto _ : state) benchmark::DoNotOptimize(b.DecodeString(enc));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(enc.size()));
}
BENCHMARK(BM_Base64DecodeString);

// ---- headers ----

std::string ReceivedBlock() {
  // Thirty Received headers, each folded onto three lines with tab continuations; host names,
  // address and id vary with i so no two are equal.
  std::string s;
  for (int i = 0; i < 30; ++i)
    s += Format("Received: from mail%d.relay%d.example.com (mail%d.relay%d.example.com [192.0.%d.%d])\n"
                "\tby mx%d.example.net (Postfix) with ESMTP id %08X\n\tfor <user@example.org>; "
                "Thu, 22 Aug 2002 08:17:21 -0400 (EDT)\n",
                i, i, i, i, i, 10 + i, i, 0x1000u + unsigned(i));
  // The address headers hold quoted display names with commas, and the Subject holds an encoded
  // word for DecodeHeaders to decode.
  s += "From: \"Sender, Name\" <sender@example.com>\nTo: \"Doe, John\" <john@example.org>, jane@example.net\n"
       "Cc: other@example.com\nReply-To: reply@example.com\nReturn-Path: <bounce@example.com>\n"
       "Message-Id: <1234.5678@mail.example.com>\nSubject: =?iso-8859-1?Q?Hello_there?=\n"
       "Date: Thu, 22 Aug 2002 13:17:21 +0100\nMIME-Version: 1.0\nContent-Type: text/plain\n";
  return s;
}

// Loads the domain lists at most once per process, however many benchmarks call it, before any
// timed header look-up.
void LoadDomains() {
  static bool done = false;
  if (!done) {
    LoadDomainLists(JoinPath(Env("SIEVRA_SOURCE", "/work/main"), "data"));
    done = true;
  }
}

// What the filters ask of every message: the values of each gathered kind.
void BM_HeaderKindValues30Received(benchmark::State& state) {
  LoadDomains();
  THeaders headers;
  TStringList body;
  // The block is split once, outside the loop, so only the look-ups are timed.
  SplitMessageText(ReceivedBlock() + "\nbody\n", headers, body);
  TStringList values;
  for (auto _ : state) {
    size_t n = 0;
    // Kinds run from 1 to HeaderKindCount, and only those in GatheredKinds are looked up; values
    // is refilled on each call and its counts are summed.
    for (int k = 1; k <= HeaderKindCount; ++k)
      if (HasKind(GatheredKinds, THeaderKind(k))) {
        headers.GetKindValues(THeaderKind(k), values, true);
        n += values.Count();
      }
    benchmark::DoNotOptimize(n);
  }
  // One item is one whole header block, all its gathered kinds included.
  state.SetItemsProcessed(int64_t(state.iterations()));
  state.SetLabel("items = header blocks");
}
BENCHMARK(BM_HeaderKindValues30Received);

// The same block from its text: split, unfolded, encoded words decoded, looked up.
void BM_HeaderBlockFromText30Received(benchmark::State& state) {
  LoadDomains();
  const std::string text = ReceivedBlock() + "\nbody\n";
  TDeMIME mime;
  TStringList values;
  // Splitting, header decoding and look-ups all happen inside the loop, so the difference from the
  // previous benchmark is the cost of building the block from text.
  for (auto _ : state) {
    THeaders headers;
    TStringList body;
    SplitMessageText(text, headers, body);
    mime.DecodeHeaders(headers);
    size_t n = 0;
    for (int k = 1; k <= HeaderKindCount; ++k)
      if (HasKind(GatheredKinds, THeaderKind(k))) {
        headers.GetKindValues(THeaderKind(k), values, true);
        n += values.Count();
      }
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
  state.SetLabel("items = header blocks");
}
BENCHMARK(BM_HeaderBlockFromText30Received);

}  // namespace
}  // namespace sievra

BENCHMARK_MAIN();
