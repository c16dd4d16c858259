#include "access/SMTP.h"

#include "access/SMTPInfo.h"
#include "access/SSPI.h"
#include "core/Base64.h"
#include "rtl/Exceptions.h"
#include "core/Globals.h"
#include "core/LogFile.h"
#include "rtl/Messages.h"
#include "rtl/Platform.h"
#include "core/QStrings.h"
#include "core/SvcString.h"
#include "rtl/SysUtils.h"

namespace sievra {

namespace {

const char kHex[] = "0123456789ABCDEF";

}  // namespace

TSMTP::TSMTP() : TLineClient(30) {}

void TSMTP::BindEvents() {
  socket_->OnConnect = [](TClientSocket& s) { s.SetNotices(snRead | snWrite | snClose); };
  socket_->OnRead = [this](TClientSocket& s) {
    const std::string got = s.ReceiveText();
    Reply += got;
    replyBytes_ += got.size();
    ReplyProgress(got.size());
    // Only the last line of a reply is kept: the complete lines before it
    // go at once, in one cut, so that a reply of many lines costs no more
    // than its length.
    if (Reply.size() > 1) {
      const size_t lf = Reply.rfind('\n', Reply.size() - 2);
      if (lf != std::string::npos) Reply.erase(0, lf + 1);
    }
    if (Reply.size() > MaxReplyLine || replyBytes_ > MaxSMTPReply) StopReading();
  };
  socket_->OnDisconnect = [this](TClientSocket&) { LogText("SMTP: Connection closed."); };
  BindErrorEvent();
}

bool TSMTP::ReplyComplete() const {
  // The last line of a reply has no "-" after its code.
  return Reply.size() >= 4 && Reply[3] != '-' && Reply.find('\n') == Reply.size() - 1;
}

void TSMTP::ReadReply() {
  if (!ReplyAwaited()) StartReply();
  while (ErrorCode == 0 && !ReplyComplete()) {
    if (!socket_->Connected()) {
      ErrorCode = ConnectionLostCode;
      break;
    }
    if (Reply.size() > MaxReplyLine || replyBytes_ > MaxSMTPReply) {
      // A line without end, or lines without end: the server is not
      // speaking SMTP.
      ErrorCode = peTooLong;
      break;
    }
    WaitStep();
  }
  // Lines without end that came all at once are no more a reply.
  if (ErrorCode == 0 && replyBytes_ > MaxSMTPReply) ErrorCode = peTooLong;
  EndReply();
  LogText((ReplyComplete() ? "SMTP: " : "SMTP Error: ") + Reply);
}

bool TSMTP::ReplyOK() {
  if (ErrorCode != 0) return false;
  int code = SafeStrToInt(FirstDigitToken(Reply));
  if (code > 0 && code < 400) return true;
  // A reply without a code is no acceptance.
  ErrorCode = code >= 400 ? code : 500;
  return false;
}

bool TSMTP::Command(const std::string& Text, const std::string& LogAs) {
  if (ErrorCode != peAborted) ErrorCode = 0;
  Reply.clear();
  replyBytes_ = 0;
  LogText("SMTP: " + (LogAs.empty() ? Text : LogAs));
  if (ErrorCode == 0) {
    StartReply();
    if (!socket_->SendText(Text + "\r\n")) ErrorCode = ConnectionLostCode;
    else ReadReply();
    EndReply();
  }
  return ErrorCode == 0;
}

void TSMTP::Connect() {
  LogText("SMTP: Initializing login");
  ErrorCode = 0;
  Abort = false;
  Reply.clear();
  Quitting = false;
  socket_->Close();
  BindEvents();

  std::string address;
  if (IsDottedQuad(Host)) {
    address = Trim(Host);
  } else {
    int code = 0;
    if (!LookupHostAddress(Trim(Host), address, code)) {
      ErrorCode = code ? code : 11001;
      LogText("SMTP: Error resolving address: " + Host);
    }
  }
  CheckError();

  socket_->Address = address;
  socket_->Port = Port;
  if (HeloName.empty()) {
    HeloName = LocalHostName();
    if (HeloName.empty()) LogText("SMTP: Error setting client to LocalHost");
    else LogText("SMTP: Client set to LocalHost: " + HeloName);
  }
  LogText("SMTP: Connecting to " + Host + " on " + IntToStr(Port) + " as " + HeloName + " with " + AuthUser + "@" +
          Domain);
  socket_->SetNotices(snConnect);
  int code = 0;
  if (!socket_->Open(code)) ErrorCode = code;
  // The connection and the greeting: one exchange.
  replyBytes_ = 0;
  StartReply();
  while (ErrorCode == 0 && !socket_->Connected()) {
    if (!socket_->Active()) {
      ErrorCode = ConnectionLostCode;
      break;
    }
    WaitStep();
  }

  if (ErrorCode == 0) {
    ReadReply();
    if (ReplyOK()) {
      if (!Command("EHLO " + HeloName) || !ReplyOK()) {
        // A refusal of EHLO is answered with HELO; a lost connection is not.
        if (ErrorCode >= 400 && ErrorCode != 421) {
          if (Command("HELO " + HeloName)) ReplyOK();
        }
      }
    }
  }
  CheckError();

  if (Auth) {
    if (SPA) {
      SecureLogin();
    } else if (!AuthUser.empty() && !AuthPass.empty()) {
      TBase64 b64;
      // Each step must be asked for (334) and the last one accepted (235).
      bool ok = Command("AUTH LOGIN") && ReplyOK() && Reply.compare(0, 3, "334") == 0;
      if (ok) ok = Command(b64.EncodeString(AuthUser)) && ReplyOK() && Reply.compare(0, 3, "334") == 0;
      if (ok) ok = Command(b64.EncodeString(AuthPass), "<password removed>") && ReplyOK();
      if (ErrorCode == 0 && (!ok || Reply.compare(0, 1, "2") != 0)) ErrorCode = 535;
    }
  }
  CheckError();
}

void TSMTP::SecureLogin() {
  if (!sspi_) sspi_ = std::make_unique<TSSPI>("MSN");
  ErrorCode = peSecureLogin;
  if (sspi_->Init()) {
    sspi_->Socket = socket_.get();
    sspi_->Timer = timer_.get();
    sspi_->Log = Log;
    timer_->SetEnabled(true);
    if (sspi_->Login(AuthUser + "@" + Domain, AuthPass, true)) ErrorCode = 0;
  }
  timer_->SetEnabled(false);
  BindEvents();
}

bool TSMTP::IsSafeAddress(const std::string& Address) {
  if (Trim(Address).empty()) return false;
  for (char c : Address)
    if (c == '\r' || c == '\n' || c == '<' || c == '>' || c == '\0') return false;
  return true;
}

void TSMTP::SplitLines(const TStringList& Lines, TStringList& Result) {
  Result.Clear();
  auto& out = Result.Items();
  out.reserve(Lines.Count());
  for (const auto& line : Lines) {
    if (line.find_first_of("\r\n") == std::string::npos) {
      out.push_back(line);
      continue;
    }
    size_t start = 0;
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] != '\r' && line[i] != '\n') continue;
      out.push_back(line.substr(start, i - start));
      if (line[i] == '\r' && i + 1 < line.size() && line[i + 1] == '\n') ++i;
      start = i + 1;
    }
    // A line end as the last character ends the line; it makes no empty one.
    if (start < line.size()) out.push_back(line.substr(start));
  }
}

void TSMTP::EncodeQuotedPrintable(const TStringList& Lines, TStringList& Result) {
  Result.Clear();
  for (const auto& line : Lines) {
    std::string cur;
    for (size_t i = 0; i < line.size(); ++i) {
      auto u = static_cast<unsigned char>(line[i]);
      if (u == '=' || u >= 128) {
        cur += '=';
        cur += kHex[u >> 4];
        cur += kHex[u & 15];
      } else {
        cur += static_cast<char>(u);
      }
      if (cur.size() > 72 && i + 1 < line.size()) {
        cur += '=';
        Result.Add(std::move(cur));
        cur.clear();
      }
    }
    Result.Add(std::move(cur));
  }
}

std::string TSMTP::BuildData(const TStringList& HeaderLines, const TStringList& TextLines) {
  size_t size = 8;
  for (const auto& l : HeaderLines) size += l.size() + 2;
  for (const auto& l : TextLines) size += l.size() + 3;
  std::string data;
  data.reserve(size);
  for (const auto& l : HeaderLines) {
    // Stuffed like every line of the data; and a line break inside a
    // header line would start a header of its own.
    if (!l.empty() && l[0] == '.') data += '.';
    for (char c : l) data += (c == '\r' || c == '\n') ? ' ' : c;
    data += "\r\n";
  }
  data += "\r\n";
  for (const auto& l : TextLines) {
    if (!l.empty() && l[0] == '.') data += '.';
    data += l;
    data += "\r\n";
  }
  data += ".\r\n";
  return data;
}

void TSMTP::SendMail(const std::string& From, const TStringList& Recipients, const TStringList& Text,
                     const THeaders& Headers) {
  TStringList headers;
  for (const auto& h : Headers) headers.Add(h);
  TStringList text;
  SplitLines(Text, text);
  if (Headers.IndexOfName("MIME-Version") < 0) {
    headers.Add("MIME-Version: 1.0");
    headers.Add("Content-Type: text/plain; charset=\"iso-8859-1\"");
    headers.Add("Content-Transfer-Encoding: quoted-printable");
    TStringList encoded;
    EncodeQuotedPrintable(text, encoded);
    text.Items().swap(encoded.Items());
  }
  FoldLongLines(headers);

  // A line break anywhere in an address (which may come from a stranger's
  // header) refuses it before its address part is even looked for.
  auto part = [](const std::string& a) {
    return a.find_first_of("\r\n") == std::string::npos ? ToAddressLiteral(ExtractEmailAddress(a)) : a;
  };
  std::string sender = part(From);
  TStringList to;
  for (const auto& r : Recipients) to.Add(part(r));
  // Addresses come from the headers of strangers' mail: one that could end
  // the command line or the brackets is not sent at all.
  auto refuse = [this](const std::string& a) {
    std::string shown;
    for (char c : a) shown += (static_cast<unsigned char>(c) < 32) ? '?' : c;
    std::string text = Format(LoadStr(sSMTPInvalidAddress).c_str(), ("\"" + shown + "\"").c_str());
    LogText("SMTP: Raising exception: " + text);
    throw Exception(text);
  };
  if (!IsSafeAddress(sender)) refuse(From);
  for (size_t i = 0; i < to.Count(); ++i)
    if (!IsSafeAddress(to[i])) refuse(Recipients[i]);

  std::string data = BuildData(headers, text);

  if (Command("MAIL FROM:<" + sender + ">") && ReplyOK()) {
    bool ok = true;
    for (const auto& r : to) {
      if (!Command("RCPT TO:<" + r + ">") || !ReplyOK()) {
        ok = false;
        break;
      }
    }
    if (ok && Command("DATA") && ReplyOK()) {
      Reply.clear();
      DataSent = false;
      dataState_ = std::make_shared<int>(0);
      std::weak_ptr<int> state = dataState_;
      LogText("SMTP: Sending message data (" + IntToStr(static_cast<int64_t>(data.size())) + " bytes)");
      auto stream = std::make_unique<TMessageStream>(std::move(data), [state](bool sent) {
        if (auto s = state.lock()) *s = sent ? 1 : 2;
      });
      // The data and the reply to it: one exchange, which the bytes sent
      // keep alive.
      replyBytes_ = 0;
      StartReply();
      if (!socket_->SendStream(std::move(stream))) ErrorCode = ConnectionLostCode;
      while (ErrorCode == 0 && *dataState_ == 0) {
        if (!socket_->Connected()) {
          ErrorCode = ConnectionLostCode;
          break;
        }
        WaitStep();
      }
      if (ErrorCode == 0 && *dataState_ == 2) ErrorCode = ConnectionLostCode;
      DataSent = *dataState_ == 1;
      if (ErrorCode == 0) {
        ReadReply();
        ReplyOK();
      }
    }
  }
  CheckError();
}

void TSMTP::Reset() {
  Command("RSET");
  if (ErrorCode != peAborted) ErrorCode = 0;
  CheckError();
}

void TSMTP::Quit() {
  if (socket_->Connected()) {
    Quitting = true;
    const int saved = Timeout;
    SetTimeout(QuitTimeout);
    if (ErrorCode == peAborted) ErrorCode = 0;
    // The answer to QUIT ends the session; a server that then keeps the
    // line open is not waited for.
    Command("QUIT");
    if (socket_->Connected()) socket_->Close();
    timer_->SetEnabled(false);
    SetTimeout(saved);
    Quitting = false;
  }
  ErrorCode = 0;
  socket_->SetNotices(0);
}

std::string TSMTP::ErrorText() const {
  if (ErrorCode >= 300 && ErrorCode <= 599) {
    std::string text;
    switch (ErrorCode) {
      case 421: text = LoadStr(sSMTPNotAvailable); break;
      case 452:
      case 552: text = LoadStr(sSMTPOutOfResources); break;
      case 554: text = LoadStr(sSMTPTransactionFailed); break;
      case 535: text = LoadStr(sSMTPLoginRefused); break;
      default: text = Format(LoadStr(sSMTPTransferError).c_str(), ErrorCode);
    }
    return text + " " + Trim(Reply);
  }
  if (ErrorCode == peTooLong) return LoadStr(sReplyTooLong);
  if (ErrorCode == peSecureLogin) {
    if (sspi_ && !sspi_->LastError.empty()) return sspi_->LastError;
    return LoadStr(sPOP3SecureLoginFailed);
  }
  return SocketErrorText(ErrorCode);
}

void TSMTP::CheckError() {
  if (ErrorCode == 0 || Quitting) return;
  socket_->Close();
  EndReply();
  timer_->SetEnabled(false);
  std::string text = ErrorText();
  LogText("SMTP: Raising exception: " + text);
  ErrorCode = 0;
  throw Exception(text);
}

std::string AddressDomain(const std::string& Address) {
  size_t at = Address.rfind('@');
  return at == std::string::npos ? std::string() : Trim(Address.substr(at + 1));
}

std::string GreetingNameFor(const std::string& ComputerName, const std::string& Email) {
  std::string name;
  for (char c : ComputerName)
    if (c != ' ' && c != '"' && c != '\'' && c != '!' && c != '~' && c != 127) name += c;
  name = Trim(name);
  if (name.empty()) name = AddressDomain(Email);
  if (name.empty()) name = "localhost";
  return name;
}

void SetUpSMTP(TSMTP& Smtp, const TSMTPInfo& Info, const std::string& Email, const std::string& HeloName,
               int Timeout) {
  Smtp.Host = Info.Server;
  Smtp.Port = static_cast<uint16_t>(Info.Port);
  Smtp.HeloName = HeloName;
  Smtp.SetTimeout(Timeout);
  Smtp.Auth = Info.Auth;
  Smtp.SPA = Info.SPA;
  Smtp.AuthUser = Info.AuthUser;
  Smtp.AuthPass = Info.AuthPass;
  Smtp.Domain = AddressDomain(Email);
}

}  // namespace sievra
