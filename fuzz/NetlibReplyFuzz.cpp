// Server replies as the FTP and whois clients read them: lines (ReadLn with
// both line-length actions), multi-line replies (GetResponse) and passive
// mode replies, fed through a stack that serves the input in pieces.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "netlib/IdException.h"
#include "netlib/IdFTP.h"
#include "netlib/IdStack.h"
#include "netlib/IdTCPClient.h"

namespace sievra {
namespace {

// A connected socket whose peer sends the fuzz input, then closes.
class TInputStack : public TIdStack {
public:
  static inline const uint8_t* data = nullptr;
  static inline size_t size = 0;
  static inline size_t pos = 0;

  TIdStackSocketHandle WSSocket() override { return 7; }
  int WSBind(TIdStackSocketHandle, const std::string&, uint16_t) override { return 0; }
  int WSListen(TIdStackSocketHandle, int) override { return 0; }
  TIdStackSocketHandle WSAccept(TIdStackSocketHandle, std::string&, uint16_t&) override { return Id_INVALID_SOCKET; }
  int WSConnect(TIdStackSocketHandle, const std::string&, uint16_t) override { return 0; }
  int WSCloseSocket(TIdStackSocketHandle) override { return 0; }
  int WSShutdown(TIdStackSocketHandle, TIdShutdown) override { return 0; }
  int WSRecv(TIdStackSocketHandle, void* buf, int len) override {
    if (pos >= size) return 0;
    // Piece sizes vary with the data, so that lines and replies straddle reads.
    size_t piece = 1 + (data[pos] % 97);
    piece = std::min({piece, size - pos, static_cast<size_t>(len)});
    std::memcpy(buf, data + pos, piece);
    pos += piece;
    return static_cast<int>(piece);
  }
  int WSSend(TIdStackSocketHandle, const void*, int len) override { return len; }
  int WSSetBlocking(TIdStackSocketHandle, bool) override { return 0; }
  int WSSocketError(TIdStackSocketHandle) override { return 0; }
  int WSGetPeerName(TIdStackSocketHandle, std::string& ip, uint16_t& port) override {
    ip = "127.0.0.1";
    port = 21;
    return 0;
  }
  int WSGetSockName(TIdStackSocketHandle, std::string& ip, uint16_t& port) override {
    ip = "127.0.0.1";
    port = 40000;
    return 0;
  }
  int WSSelect(TIdSocketList*, TIdSocketList*, int) override { return 1; }
  int WSWait(TIdStackSocketHandle, bool, int) override { return 1; }
  std::string WSGetHostByName(const std::string&, int& error) override {
    error = Id_WSAHOST_NOT_FOUND;
    return {};
  }
  std::string WSGetHostName() override { return "fuzz"; }
  std::vector<std::string> LocalAddresses() override { return {"127.0.0.1"}; }
  int WSGetLastError() override { return 0; }
  size_t SocketListCapacity() const override { return 64; }
};

void Feed(const uint8_t* data, size_t size) {
  TInputStack::data = data;
  TInputStack::size = size;
  TInputStack::pos = 0;
}

}  // namespace
}  // namespace sievra

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sievra;
  static const bool installed = (SetStackFactory([] { return std::make_unique<TInputStack>(); }), true);
  (void)installed;
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  ++data;
  --size;

  // Replies until the input ends, with a small line length so both actions run.
  for (int pass = 0; pass < 2; ++pass) {
    Feed(data, size);
    TIdTCPClient c;
    c.Host = "127.0.0.1";
    c.Port = 21;
    c.MaxLineLength = pass == 0 ? 16384 : 64 + mode;
    c.MaxLineAction = (mode & 1) ? maSplit : maException;
    c.MaxReplyLines = 50;
    c.Connect();
    try {
      for (int i = 0; i < 1000; ++i) {
        if (pass == 0) {
          c.GetResponse({});
          const TIdRFCReply& r = c.LastCmdResult;
          if (r.NumericCode() < 0 || r.NumericCode() > 999) __builtin_trap();
          std::string host;
          uint16_t port;
          if (r.Text.Count() && ParsePASVReply(r.Text[0], host, port) && !TIdStack::IsIP(host)) __builtin_trap();
        } else {
          std::string line = c.ReadLn();
          if (c.MaxLineAction == maSplit && line.size() > static_cast<size_t>(c.MaxLineLength)) __builtin_trap();
        }
      }
    } catch (const EIdException&) {
    }
  }

  // The whole input as one passive mode reply line.
  std::string host;
  uint16_t port;
  std::string line(reinterpret_cast<const char*>(data), size);
  if (ParsePASVReply(line, host, port) && !TIdStack::IsIP(host)) __builtin_trap();
  return 0;
}
