#include "netlib/IdWhois.h"

namespace sievra {

TIdWhois::TIdWhois() {
  Host = "whois.internic.net";
  Port = 43;
  ReadTimeout = kDefaultTimeout;
  ConnectTimeout = kDefaultTimeout;
}

std::string TIdWhois::WhoIs(const std::string& query) {
  // A connection the caller already holds is the caller's: the look-up is
  // refused ("Already connected.") and that connection left open. One the
  // look-up opens is closed on every way out.
  struct Closer {
    TIdWhois* w;
    int savedTimeout;
    bool mine;
    ~Closer() {
      w->ReadTimeout = savedTimeout;
      if (mine) w->Disconnect();
    }
  } closer{this, ReadTimeout, !Connected()};
  if (ReadTimeout <= 0) ReadTimeout = DefaultTimeout;
  TIdTCPClient::Connect(-1);
  WriteLn(query);
  return AllData(MaxReplySize);
}

}  // namespace sievra
