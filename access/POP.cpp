#include "access/POP.h"

#include "access/SSPI.h"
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

const std::string kCRLF = "\r\n";

bool BeginsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The n-th run (from 1) of printable non-blank characters.
std::string NthPrintableToken(std::string_view s, int n) {
  static const TCharSet printable = CharRange(33, 126);
  return NthTokenInSet(s, n, printable);
}

}  // namespace

TPOP3::TPOP3() : TLineClient(10) {}

void TPOP3::BindEvents() {
  socket_->OnConnect = [this](TClientSocket& s) {
    wasConnected_ = true;
    s.SetNotices(snRead | snWrite | snClose);
  };
  socket_->OnRead = [this](TClientSocket& s) {
    const std::string got = s.ReceiveText();
    // Past the reply's cap nothing more is kept or read: the wait ends at
    // its next step, however much the server still sends meanwhile.
    if (ErrorCode == peTooLong) {
      StopReading();
      return;
    }
    Buffer += got;
    if (Buffer.size() > readCap_ && ErrorCode == 0) {
      ErrorCode = peTooLong;
      StopReading();
    }
    // A long message that keeps arriving earns its time; a trickle does not.
    ReplyProgress(got.size());
  };
  socket_->OnDisconnect = [this](TClientSocket&) {
    if (State == stSecure && sspi_) sspi_->Abort = true;
    // During the log-in the loop of Connect still reads what came before
    // the close and then reports the loss itself.
    if (State == stReady || State == stQuitting) State = stClosed;
    LogText("POP3: Connection closed.");
  };
  BindErrorEvent();
}

void TPOP3::SendLine(const std::string& Text) {
  if (StartsText("PASS ", Text) || SameText(Text, "PASS"))
    LogText("POP3: PASS <password removed>" + kCRLF);
  else
    LogText("POP3: " + Text + kCRLF);
  // Events still queued belong to the previous command.
  Platform().ProcessMessages();
  Buffer.clear();
  readCap_ = MaxReplyLine + MaxReplyLine;
  if (socket_->Connected()) {
    socket_->SendText(Text + kCRLF);
    StartReply();
  }
}

bool TPOP3::SendCommand(const std::string& Text, bool MultiLine) {
  SendLine(Text);
  if (MultiLine) readCap_ = MaxReplyData + MaxReplyLine;
  size_t scan = 0;
  bool complete = false;
  for (;;) {
    complete = MultiLine ? MultiLineComplete(Buffer, &scan) : Buffer.find('\n') != std::string::npos;
    if (complete || ErrorCode != 0) break;
    if (Buffer.size() > (MultiLine && Buffer.find('\n') != std::string::npos ? MaxReplyData : MaxReplyLine)) {
      ErrorCode = peTooLong;
      break;
    }
    if (!socket_->Connected()) {
      // Closed before the reply was whole: what arrived is not a reply.
      ErrorCode = ConnectionLostCode;
      break;
    }
    WaitStep();
  }
  EndReply();
  if (complete) {
    if (MultiLine && BeginsWith(Buffer, "+OK") && Buffer.size() > 4096) {
      // A long listing or message is logged by its status line; its lines
      // follow separately where they matter.
      LogText("POP3: " + Buffer.substr(0, Buffer.find('\n') + 1));
    } else {
      LogText("POP3: " + Buffer);
    }
  }
  return complete && ErrorCode == 0;
}

bool TPOP3::IsOK() {
  if (!BeginsWith(Buffer, "+OK")) return false;
  size_t lf = Buffer.find('\n');
  LastReply = Buffer.substr(0, lf == std::string::npos ? Buffer.size() : lf + 1);
  Buffer.erase(0, LastReply.size());
  return true;
}

bool TPOP3::MultiLineComplete(std::string_view Buffer, size_t* ScanFrom) {
  size_t lf = Buffer.find('\n');
  if (lf == std::string_view::npos) return false;
  // Only a positive status line is followed by data lines.
  if (!BeginsWith(Buffer, "+OK")) return true;
  size_t dataStart = lf + 1;
  if (BeginsWith(Buffer.substr(dataStart), ".\r\n")) return true;
  // The terminator is LF "." CR LF; the search starts just before the data
  // looked at last time so a terminator split across two reads is found.
  size_t from = dataStart;
  if (ScanFrom && *ScanFrom > from + 4) from = *ScanFrom - 4;
  size_t pos = Buffer.find("\n.\r\n", from > 0 ? from - 1 : 0);
  if (pos != std::string_view::npos && pos + 1 >= dataStart) return true;
  if (ScanFrom) *ScanFrom = Buffer.size();
  return false;
}

void TPOP3::MultiLineData(std::string_view Buffer, TStringList& Lines) {
  Lines.Clear();
  size_t lf = Buffer.find('\n');
  if (lf == std::string_view::npos) return;
  size_t start = lf + 1;
  std::string_view rest = Buffer.substr(start);
  size_t end;
  if (BeginsWith(rest, ".\r\n")) {
    end = 0;
  } else {
    size_t t = rest.find("\n.\r\n");
    end = t == std::string_view::npos ? rest.size() : t + 1;
  }
  Lines.SetText(rest.substr(0, end));
  for (auto& line : Lines)
    if (!line.empty() && line[0] == '.') line.erase(0, 1);
}

void TPOP3::NumberedValues(const TStringList& Lines, TStringList& List) {
  List.Clear();
  auto& items = List.Items();
  for (const auto& line : Lines) {
    std::string t = Trim(line);
    size_t blank = t.find_first_of(" \t");
    if (blank == std::string::npos) continue;
    int n = StrToIntDef(t.substr(0, blank), 0);
    // A number far beyond the lines given is a broken line, not a message.
    if (n < 1 || static_cast<size_t>(n) > Lines.Count() + 100000) continue;
    if (items.size() < static_cast<size_t>(n)) items.resize(static_cast<size_t>(n));
    items[static_cast<size_t>(n) - 1] = Trim(t.substr(blank + 1));
  }
}

void TPOP3::ResolveHost(std::string& Address) {
  if (IsDottedQuad(Host)) {
    Address = Trim(Host);
    return;
  }
  int code = 0;
  if (!LookupHostAddress(Trim(Host), Address, code)) ErrorCode = code ? code : 11001;
}

void TPOP3::LoginStep() {
  // One whole line has arrived for the current login step.
  LogText("POP3: " + Buffer);
  switch (State) {
    case stGreeting:
      if (IsOK()) {
        State = stUser;
        SendLine("USER " + UserName);
      } else {
        ErrorCode = peGreeting;
      }
      break;
    case stUser:
      if (IsOK()) {
        State = stPass;
        SendLine("PASS " + Password);
      } else {
        ErrorCode = peUser;
      }
      break;
    case stPass:
      if (IsOK()) {
        EndReply();
        State = stReady;
      } else {
        ErrorCode = pePass;
      }
      break;
  }
}

void TPOP3::Connect() {
  State = stGreeting;
  Buffer.clear();
  LastReply.clear();
  ErrorCode = 0;
  Abort = false;
  MessageCount = 0;
  LastNumber = 0;
  QuitConfirmed = false;
  wasConnected_ = false;
  readCap_ = 2 * MaxReplyLine;
  socket_->Close();
  BindEvents();

  std::string address;
  ResolveHost(address);
  if (ErrorCode == 0) {
    socket_->Address = address;
    socket_->Port = static_cast<uint16_t>(Port);
    socket_->SetNotices(snConnect);
    LogText("POP3: Connecting to " + Host + " on " + IntToStr(Port) + " with " + UserName + "@" + Domain);
    StartReply();
    int code = 0;
    if (!socket_->Open(code)) ErrorCode = code;
    // Plain log-in runs to the end here; a secure one first needs the greeting.
    const uint8_t until = SPA ? stUser : stReady;
    while (ErrorCode == 0 && !Abort && State != until) {
      if (Buffer.find('\n') != std::string::npos) {
        if (SPA) {
          LogText("POP3: " + Buffer);
          if (IsOK()) State = stUser;
          else ErrorCode = peGreeting;
          continue;
        }
        LoginStep();
        continue;
      }
      if (wasConnected_ && !socket_->Connected()) break;
      if (Buffer.size() > MaxReplyLine) {
        ErrorCode = peTooLong;
        break;
      }
      WaitStep();
    }
    if (ErrorCode == 0 && State != until) ErrorCode = Abort ? peAborted : ConnectionLostCode;
    EndReply();

    if (SPA && ErrorCode == 0) {
      if (!sspi_) sspi_ = std::make_unique<TSSPI>("MSN");
      sspi_->Log = Log;
      ErrorCode = peSecureLogin;
      if (sspi_->Init()) {
        State = stSecure;
        sspi_->Socket = socket_.get();
        sspi_->Timer = timer_.get();
        timer_->SetEnabled(true);
        if (sspi_->Login(UserName + "@" + Domain, Password, false)) ErrorCode = 0;
        if (ErrorCode == peSecureLogin && sspi_->LastError.empty() && !socket_->Connected())
          ErrorCode = ConnectionLostCode;
        if (State == stSecure) State = stReady;
      }
      timer_->SetEnabled(false);
      BindEvents();
    }
  }
  if (ErrorCode == 0) GetStat();
  if (ErrorCode != 0) State = stClosed;
  CheckError();
}

void TPOP3::GetStat() {
  MessageCount = 0;
  LastNumber = 0;
  if (SendCommand("STAT", false) && IsOK()) {
    MessageCount = LastNumber = SafeStrToInt(FirstDigitToken(LastReply));
    return;
  }
  if (ErrorCode != 0) return;
  TStringList lines;
  if (RunMulti("LIST", lines)) MessageCount = LastNumber = static_cast<int>(lines.Count());
}

bool TPOP3::RunMulti(const std::string& Command, TStringList& Lines) {
  Lines.Clear();
  if (!SendCommand(Command, true)) return false;
  if (!BeginsWith(Buffer, "+OK")) return false;
  MultiLineData(Buffer, Lines);
  IsOK();
  Buffer.clear();
  return true;
}

void TPOP3::SplitMessage(THeaders* Headers, TStringList& Lines) {
  auto& items = Lines.Items();
  size_t blank = 0;
  while (blank < items.size() && !items[blank].empty()) ++blank;
  if (Headers) {
    TStringList head;
    head.Items().assign(std::make_move_iterator(items.begin()), std::make_move_iterator(items.begin() + blank));
    UnfoldHeaderLines(head);
    for (auto& h : head) Headers->Add(std::move(h));
  }
  // The header lines and the empty line that ends them leave the text.
  items.erase(items.begin(), items.begin() + std::min(items.size(), blank + 1));
}

void TPOP3::Retr(int Number, THeaders* Headers, TStringList& Body) {
  if (Headers) Headers->Clear();
  Body.Clear();
  TStringList lines;
  if (RunMulti("RETR " + IntToStr(Number), lines)) {
    SplitMessage(Headers, lines);
    Body.Items().swap(lines.Items());
    if (Log && Log->Enabled()) {
      if (Headers) {
        LogText("POP3: Headers follow");
        Log->AddStrings(*Headers);
      }
      LogText("POP3: Message body follows");
      Log->AddStrings(Body);
    }
  } else if (ErrorCode == 0) {
    // A refused text must never pass for an empty one.
    ErrorCode = peRetr;
  }
  CheckError();
}

void TPOP3::TopHeaders(int Number, THeaders& Headers) {
  Headers.Clear();
  TStringList lines;
  if (RunMulti("TOP " + IntToStr(Number) + " 1", lines)) {
    SplitMessage(&Headers, lines);
    if (Log && Log->Enabled()) {
      LogText("POP3: Headers follow");
      Log->AddStrings(Headers);
    }
    CheckError();
    return;
  }
  if (ErrorCode == 0) {
    // No TOP: the header comes from the whole message.
    TStringList body;
    Retr(Number, &Headers, body);
    return;
  }
  CheckError();
}

bool TPOP3::Dele(int Number) {
  bool ok = SendCommand("DELE " + IntToStr(Number), false) && IsOK();
  if (ok) {
    --MessageCount;
    if (Number == LastNumber) --LastNumber;
  }
  CheckError();
  return ok;
}

int TPOP3::ListSize(int Number) {
  int size = 0;
  if (SendCommand("LIST " + IntToStr(Number), false) && IsOK()) {
    size = SafeStrToInt(NthAlphaNumToken(LastReply, 3));
    LogText("POP3: Message size: " + IntToStr(size));
  }
  CheckError();
  return size;
}

bool TPOP3::ListAll(TStringList& List) {
  TStringList lines;
  bool ok = RunMulti("LIST", lines);
  NumberedValues(lines, List);
  CheckError();
  return ok;
}

bool TPOP3::UidlAll(TStringList& List) {
  TStringList lines;
  bool ok = RunMulti("UIDL", lines);
  NumberedValues(lines, List);
  CheckError();
  return ok;
}

bool TPOP3::Uidl(int Number, std::string& Uid) {
  Uid.clear();
  bool ok = SendCommand("UIDL " + IntToStr(Number), false) && IsOK();
  if (ok) Uid = Trim(NthPrintableToken(LastReply, 3));
  CheckError();
  return ok;
}

void TPOP3::Quit() {
  const int saved = Timeout;
  SetTimeout(QuitTimeout);
  // Deletions are committed only by QUIT: it is sent even after an abort,
  // and its answer is awaited (within the quit time-out) even then, as
  // only "+OK" tells that the server made them final.
  ErrorCode = 0;
  QuitConfirmed = false;
  State = stQuitting;
  SendLine("QUIT");
  if (socket_->Connected()) {
    LogText("POP3: Waiting for connection to close.");
    // The server answers once the deletions are done; then it may close or
    // not. Its answer is one line: more is no answer.
    while (ErrorCode == 0 && socket_->Connected() && Buffer.find('\n') == std::string::npos) {
      if (Buffer.size() > MaxReplyLine) {
        ErrorCode = peTooLong;
        break;
      }
      WaitStep();
    }
    // What came before a close still counts (the read events run first).
    if (Buffer.find('\n') == std::string::npos) Platform().ProcessMessages();
    if (Buffer.find('\n') != std::string::npos) {
      LogText("POP3: " + Buffer);
      QuitConfirmed = BeginsWith(Buffer, "+OK");
    }
    if (socket_->Connected()) {
      if (ErrorCode != 0) LogText("POP3: Timed out - closing socket.");
      socket_->Close();
    }
    LogText("POP3: Socket closed.");
  }
  if (!QuitConfirmed) LogText("POP3: The server did not confirm QUIT; its deletions may be undone.");
  ErrorCode = 0;
  EndReply();
  timer_->SetEnabled(false);
  socket_->SetNotices(0);
  State = stClosed;
  SetTimeout(saved);
}

std::string TPOP3::ErrorText() const {
  switch (ErrorCode) {
    case peGreeting: return LoadStr(sPOP3RefusedLogin);
    case peUser: return LoadStr(SPA ? sPOP3SecureLoginFailed : sPOP3InvalidUserName);
    case pePass: return LoadStr(sPOP3WrongPassword) + "\r (" + Trim(Buffer) + ")";
    case peRetr: return LoadStr(sPOP3RetrRefused) + "\r (" + Trim(Buffer) + ")";
    case peTooLong: return LoadStr(sReplyTooLong);
    case peSecureLogin: return sspi_ ? sspi_->LastError : LoadStr(sPOP3SecureLoginFailed);
    default: return SocketErrorText(ErrorCode);
  }
}

void TPOP3::CheckError() {
  if (ErrorCode == 0) return;
  // A refused text leaves the session as it was (its deletions still wait
  // for QUIT); every other failure ends it.
  if (ErrorCode != peRetr) socket_->Close();
  EndReply();
  timer_->SetEnabled(false);
  std::string text = ErrorText();
  if (text.empty()) text = LoadStr(sPOP3SecureLoginFailed);
  LogText("POP3: Raising exception: " + text);
  ErrorCode = 0;
  throw Exception(text);
}

}  // namespace sievra
