#include "netlib/IdWhois.h"

#include "rtl/Platform.h"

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
    std::shared_ptr<TDeadline> savedDeadline;
    ~Closer() {
      w->ReadTimeout = savedTimeout;
      w->SessionDeadline = savedDeadline;
      if (mine) w->Disconnect();
    }
  } closer{this, ReadTimeout, !Connected(), SessionDeadline};
  if (ReadTimeout <= 0) ReadTimeout = DefaultTimeout;
  // The look-up as a whole, connecting and the query included, ends at
  // Deadline however the answer trickles in (each wait within the read
  // limit). A session deadline the caller set stays in charge.
  if (!SessionDeadline && Deadline > 0)
    StartSessionDeadline(static_cast<uint32_t>(Deadline), TDeadline::DefaultFloorRate,
                         static_cast<uint32_t>(Deadline));
  TIdTCPClient::Connect(-1);
  WriteLn(query);
  std::string reply;
  ReadStream(
      [&](const char* p, size_t n) {
        reply.append(p, n);
        // A step for the window between the pieces too, not only while a
        // wait finds nothing.
        if (ProcessMessagesWhileWaiting) Platform().ProcessMessages();
      },
      -1, MaxReplySize, Deadline > 0 ? Deadline : -1);
  return reply;
}

}  // namespace sievra
