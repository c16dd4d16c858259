// The POP3 client: one session with one server over the class layer's
// non-blocking socket. Every call sends one command and waits, letting the
// window system run, until the reply is complete, the time-out timer fires,
// the socket fails or the caller aborts. A failure is kept as an error code
// and raised as an exception (with the socket closed first) at the end of
// the operation. Portable (the socket comes from the class layer).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/Headers.h"
#include "rtl/Classes.h"
#include "winlib/Sockets.h"

namespace sievra {

class TLogFile;
class TSSPI;

// TPOP3::ErrorCode. Other values are WinSock error codes.
enum TPOP3Error : int {
  peNone = 0,
  peGreeting = 1,    // the greeting was not positive
  peUser = 2,        // "USER" refused
  pePass = 3,        // "PASS" refused
  peRetr = 4,        // "RETR" refused: the text of a message could not be had
  peTooLong = 5,     // a reply beyond any sensible size (a broken or hostile server)
  peTimeout = -1,
  peAborted = -2,
  peSecureLogin = -3,
};

// The most a reply may hold: a line, and a whole message. A server that
// sends more is not waited for (the time-out restarts with each piece).
inline constexpr size_t MaxReplyLine = 64 * 1024;
inline constexpr size_t MaxReplyData = 128u * 1024 * 1024;

// The code given when the server closes the connection before its reply is
// complete (WinSock's "connection reset"): a cut-off reply is never a reply.
inline constexpr int ConnectionLostCode = 10054;

class TPOP3 {
public:
  // State.
  enum : uint8_t { stClosed = 0, stGreeting = 1, stUser = 2, stPass = 3, stReady = 4, stQuitting = 5, stSecure = 6 };

  TPOP3();
  ~TPOP3();
  TPOP3(const TPOP3&) = delete;
  TPOP3& operator=(const TPOP3&) = delete;

  // Opens the session and logs in, then reads the message count.
  void Connect();
  // Sends "QUIT" and closes; never raises.
  void Quit();
  // The whole message: header lines into Headers (when given, unfolded),
  // the text lines into Body. Raises when the server refuses it.
  void Retr(int Number, THeaders* Headers, TStringList& Body);
  // The header of a message ("TOP n 1", else from RETR).
  void TopHeaders(int Number, THeaders& Headers);
  // True when the server accepted the deletion.
  bool Dele(int Number);
  // The size of one message; 0 when refused.
  int ListSize(int Number);
  // Sizes / unique ids of all messages, line n-1 for message n (a number
  // the server leaves out gives an empty line). True on a positive reply.
  bool ListAll(TStringList& List);
  bool UidlAll(TStringList& List);
  // The unique id of one message; false (Uid empty) when refused.
  bool Uidl(int Number, std::string& Uid);
  void SetTimeout(int Seconds);
  void SetAbort(bool Value);

  TClientSocket& Socket() { return *socket_; }
  TTimer& Timer() { return *timer_; }
  TSSPI* SSPI() { return sspi_.get(); }

  uint8_t State = stClosed;
  std::string Buffer;     // bytes received since the last command was sent
  std::string LastReply;  // first line of the last positive reply, line end included
  bool SPA = false;
  std::string Host;
  int Port = 110;
  std::string UserName;
  std::string Domain;  // joined to UserName with "@" for the log and the secure login
  std::string Password;
  int Timeout = 45;      // seconds
  int QuitTimeout = 10;  // seconds the server gets to answer QUIT and close
  int MessageCount = 0;
  int LastNumber = 0;
  int ErrorCode = 0;
  bool Abort = false;
  TLogFile* Log = nullptr;

  // The text of ErrorCode.
  std::string ErrorText() const;

  // The replies as the client reads them (for tests and the fuzz target).
  // The multi-line reply in Buffer is complete: a negative one at its first
  // line end, a positive one at the line "." (searched from *ScanFrom on,
  // which is moved on so the next search looks at new data only).
  static bool MultiLineComplete(std::string_view Buffer, size_t* ScanFrom = nullptr);
  // The data lines of a complete positive multi-line reply: the status
  // line and the final "." left out, the stuffing dot of each line that
  // begins with "." removed.
  static void MultiLineData(std::string_view Buffer, TStringList& Lines);
  // Lines "n value" placed at index n-1 (a line that is not of that form is
  // skipped).
  static void NumberedValues(const TStringList& Lines, TStringList& List);

private:
  std::unique_ptr<TClientSocket> socket_;
  std::unique_ptr<TTimer> timer_;
  std::unique_ptr<TSSPI> sspi_;
  bool replyPending_ = false;  // a command waits for its reply
  bool wasConnected_ = false;

  void BindEvents();
  void LogText(const std::string& Text);
  void WaitStep();
  bool Waiting() const;
  void SendLine(const std::string& Text);
  bool SendCommand(const std::string& Text, bool MultiLine);
  bool IsOK();
  void LoginStep();
  void GetStat();
  void SplitMessage(THeaders* Headers, TStringList& Lines);
  void CheckError();
  void ResolveHost(std::string& Address);
  bool RunMulti(const std::string& Command, TStringList& Lines);
};

}  // namespace sievra
