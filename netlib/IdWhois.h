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

  // Connects, sends the query line and returns everything the server sends
  // until it closes. The connection is closed on every exit, so a failed
  // look-up leaves the component ready for the next. A ReadTimeout of 0
  // counts as the 30 s default: a look-up never waits without limit.
  std::string WhoIs(const std::string& query);

  static constexpr int kDefaultTimeout = 30000;
};

}  // namespace sievra
