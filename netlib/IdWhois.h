// A whois client: one query, the server's whole answer as text.
#pragma once
#include <string>

#include "netlib/IdTCPClient.h"

namespace sievra {

class TIdWhois : public TIdTCPClient {
public:
  TIdWhois();

  // Largest answer taken; a larger one raises EIdDataLimitExceeded.
  size_t MaxReplySize = 1u << 20;

  static constexpr int kDefaultTimeout = 30000;

  // The read limit (ms) of a look-up whose ReadTimeout is 0 (none asked).
  int DefaultTimeout = kDefaultTimeout;
  // The longest the whole answer may take (ms), however it trickles in;
  // 0: none beyond the read limit.
  int Deadline = 2 * kDefaultTimeout;

  // Connects, sends the query line and returns everything the server sends
  // until it closes. The connection is closed on every exit, so a failed
  // look-up leaves the component ready for the next. A ReadTimeout of 0
  // counts as DefaultTimeout: a look-up never waits without limit.
  std::string WhoIs(const std::string& query);
};

}  // namespace sievra
