// The POP3 client's reading of replies: completeness found the same whether
// the reply arrives whole or in pieces, and the data lines of a positive
// multi-line reply read back the same after being sent again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "access/POP.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sievra;
  if (size < 1) return 0;
  const size_t piece = 1 + data[0] % 17;
  const std::string reply(reinterpret_cast<const char*>(data) + 1, size - 1);

  // Arriving piece by piece, the reply is complete at the same length as
  // when the growing buffer is searched from the start each time.
  std::string buf;
  size_t scan = 0;
  for (size_t at = 0; at < reply.size(); at += piece) {
    buf.append(reply, at, piece);
    bool incremental = TPOP3::MultiLineComplete(buf, &scan);
    if (incremental != TPOP3::MultiLineComplete(buf)) std::abort();
    if (incremental) break;
  }

  TStringList lines, values;
  TPOP3::MultiLineData(reply, lines);
  TPOP3::NumberedValues(lines, values);
  if (values.Count() > lines.Count() + 100000) std::abort();

  // Lines without line breaks survive stuffing and reading again.
  if (reply.rfind("+OK", 0) == 0 && TPOP3::MultiLineComplete(reply)) {
    std::string again = "+OK\r\n";
    bool plain = true;
    for (const auto& l : lines) {
      if (l.find_first_of("\r\n") != std::string::npos) plain = false;
      again += (!l.empty() && l[0] == '.' ? "." : "") + l + "\r\n";
    }
    again += ".\r\n";
    if (plain) {
      TStringList back;
      TPOP3::MultiLineData(again, back);
      if (back.Items() != lines.Items()) std::abort();
    }
  }
  return 0;
}
