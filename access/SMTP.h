// The SMTP client that sends complaints, error messages and rescued mail,
// with optional AUTH LOGIN or secure password login. It follows the POP3
// client: a non-blocking socket, a time-out timer, waits that let the
// window system run, and an error code raised as an exception at the end
// of each operation. Portable (the socket comes from the class layer).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "access/LineClient.h"
#include "core/Headers.h"
#include "rtl/Classes.h"

namespace sievra {

// The message data on its way to the server; it tells its owner when the
// socket frees it, and whether everything in it was sent by then.
class TMessageStream : public TSocketStream {
public:
  TMessageStream(std::string Data, std::function<void(bool Sent)> OnFreed)
      : TSocketStream(std::move(Data)), onFreed_(std::move(OnFreed)) {}
  ~TMessageStream() override {
    if (onFreed_) onFreed_(Sent);
  }

private:
  std::function<void(bool)> onFreed_;
};

class TSMTP : public TLineClient {
public:
  TSMTP();

  // Connects, reads the greeting, says EHLO (else HELO) and logs in.
  void Connect();
  // Sends one mail from From (its address part) to Recipients. Text and
  // Headers are not changed: the mail is built from copies.
  void SendMail(const std::string& From, const TStringList& Recipients, const TStringList& Text,
                const THeaders& Headers);
  // "RSET"; its answer does not matter.
  void Reset();
  // "QUIT" and close; never raises.
  void Quit();

  std::string Host;
  uint16_t Port = 25;
  std::string HeloName;  // the local host name when empty
  bool SPA = false;
  std::string Domain;  // the sender's domain, joined to AuthUser for the log and secure login
  bool Auth = false;
  std::string AuthUser;
  std::string AuthPass;
  std::string Reply;  // the last reply line received
  bool DataSent = false;
  bool Quitting = false;

  std::string ErrorText() const;

  // The steps of building the data (public for tests and the fuzz target).
  // Lines split at every CR LF, bare CR and bare LF.
  static void SplitLines(const TStringList& Lines, TStringList& Result);
  // Quoted-printable: "=" and bytes of 128 and above as "=XX", soft breaks
  // once a line grows past 72 characters and input remains.
  static void EncodeQuotedPrintable(const TStringList& Lines, TStringList& Result);
  // The DATA block: header lines, an empty line, the text lines, each line
  // with a "." before it when it begins with "."; then the line ".".
  static std::string BuildData(const TStringList& HeaderLines, const TStringList& TextLines);
  // An address that can go between "<" and ">" of MAIL FROM / RCPT TO.
  static bool IsSafeAddress(const std::string& Address);

protected:
  // A secure login object exists only while one is used.
  bool SecureLoginRunning() const override { return true; }

private:
  std::shared_ptr<int> dataState_;  // 0 sending, 1 sent, 2 lost (shared with the stream)
  size_t replyBytes_ = 0;  // bytes of the reply awaited, all its lines

  void BindEvents();
  bool ReplyComplete() const;
  void ReadReply();
  bool ReplyOK();
  bool Command(const std::string& Text, const std::string& LogAs = std::string());
  void CheckError();
  void SecureLogin();
};

class TSMTPInfo;

// The domain of an address; empty when it has none.
std::string AddressDomain(const std::string& Address);
// The name a client greets a server with: the computer's name less blanks,
// quotes, "!", "~" and DEL; else the domain of the account's address; else
// "localhost" (a greeting needs some name, and the loopback one says least
// about the machine).
std::string GreetingNameFor(const std::string& ComputerName, const std::string& Email);
// Sets a client up for an account's outgoing server: host, port,
// authentication, greeting name, time-out and domain.
void SetUpSMTP(TSMTP& Smtp, const TSMTPInfo& Info, const std::string& Email, const std::string& HeloName,
               int Timeout);

}  // namespace sievra
