// The building of SMTP message data from hostile text: lines split at every
// line end, quoted-printable that decodes back to the text, and data whose
// only terminator is its end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "access/SMTP.h"
#include "core/MIME.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sievra;
  // The input holds header and text, separated by the first NUL.
  const std::string all(reinterpret_cast<const char*>(data), size);
  const size_t nul = all.find('\0');
  const std::string head = nul == std::string::npos ? std::string() : all.substr(0, nul);
  const std::string body = nul == std::string::npos ? all : all.substr(nul + 1);

  TStringList in, split;
  in.Add(body);
  TSMTP::SplitLines(in, split);
  for (const auto& l : split)
    if (l.find_first_of("\r\n") != std::string::npos) std::abort();

  TStringList qp;
  TSMTP::EncodeQuotedPrintable(split, qp);
  for (const auto& l : qp)
    if (l.size() > 76) std::abort();
  TStringList decoded = qp;
  DecodeQuotedPrintable(decoded);
  if (decoded.Items() != split.Items()) std::abort();

  THeaders headers;
  headers.Add(head);
  const std::string msg = TSMTP::BuildData(headers, split);
  // Every line ends in CR LF, and the line "." comes only at the end.
  for (size_t i = 0; i < msg.size(); ++i) {
    if (msg[i] == '\n' && (i == 0 || msg[i - 1] != '\r')) std::abort();
    if (msg[i] == '\r' && (i + 1 >= msg.size() || msg[i + 1] != '\n')) std::abort();
  }
  if (msg.rfind(".\r\n", 0) == 0) std::abort();
  if (msg.find("\r\n.\r\n") + 5 != msg.size()) std::abort();
  return 0;
}
