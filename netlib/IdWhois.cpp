#include "netlib/IdWhois.h"

namespace sievra {

TIdWhois::TIdWhois() {
  Host = "whois.internic.net";
  Port = 43;
  ReadTimeout = kDefaultTimeout;
  ConnectTimeout = kDefaultTimeout;
}

std::string TIdWhois::WhoIs(const std::string& query) {
  struct Closer {
    TIdWhois* w;
    int savedTimeout;
    ~Closer() {
      w->ReadTimeout = savedTimeout;
      w->Disconnect();
    }
  } closer{this, ReadTimeout};
  if (ReadTimeout <= 0) ReadTimeout = DefaultTimeout;
  TIdTCPClient::Connect(-1);
  WriteLn(query);
  return AllData(MaxReplySize);
}

}  // namespace sievra
