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

#include "access/LineClient.h"
#include "core/Headers.h"
#include "rtl/Classes.h"

namespace sievra {

// TPOP3::ErrorCode beside the codes of TClientError. Other values are
// WinSock error codes.
enum TPOP3Error : int {
  peNone = 0,
  peGreeting = 1,  // the greeting was not positive
  peUser = 2,      // "USER" refused
  pePass = 3,      // "PASS" refused
  peRetr = 4,      // "RETR" refused: the text of a message could not be had
};

class TPOP3 : public TLineClient {
public:
  // State.
  enum : uint8_t { stClosed = 0, stGreeting = 1, stUser = 2, stPass = 3, stReady = 4, stQuitting = 5, stSecure = 6 };

  TPOP3();

  // Opens the session and logs in, then reads the message count.
  void Connect();
  // Sends "QUIT", waits for its answer (at most QuitTimeout) and closes;
  // never raises. QuitConfirmed tells whether the answer was "+OK", the
  // only one that makes the session's deletions final.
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

  uint8_t State = stClosed;
  std::string Buffer;     // bytes received since the last command was sent
  std::string LastReply;  // first line of the last positive reply, line end included
  bool SPA = false;
  std::string Host;
  int Port = 110;
  std::string UserName;
  std::string Domain;  // joined to UserName with "@" for the log and the secure login
  std::string Password;
  int MessageCount = 0;
  int LastNumber = 0;
  bool QuitConfirmed = false;  // the last QUIT was answered "+OK"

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

protected:
  bool SecureLoginRunning() const override { return State == stSecure; }

private:
  bool wasConnected_ = false;
  // The most the reply awaited may hold before reading stops.
  size_t readCap_ = 2 * MaxReplyLine;

  void BindEvents();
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
