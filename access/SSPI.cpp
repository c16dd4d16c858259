/*
 * Runs the secure password login over a socket lent by a POP3 or SMTP client. Init loads the
 * security library, from a test factory when one is set, and finds the package and its largest
 * token. Login then takes over the socket's read and error events, sends the AUTH line and trades
 * Base64 tokens with the server until the library stops asking to continue. Failures land in
 * LastError, taken from the server's reply or built from Status and FunctionName.
 */
#include "access/SSPI.h"

#include "core/Globals.h"
#include "core/LogFile.h"
#include "rtl/Messages.h"
#include "rtl/Platform.h"
#include "rtl/SysUtils.h"

namespace sievra {

namespace {

TSecurityLibraryFactory& Factory() {
  static TSecurityLibraryFactory f;
  return f;
}

bool BeginsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

void SetSecurityLibraryFactory(TSecurityLibraryFactory F) { Factory() = std::move(F); }

#if !defined(_WIN32)
// The native build has no security library: secure login reports so.
std::unique_ptr<TSecurityLibrary> NewSystemSecurityLibrary() { return nullptr; }
#endif

TSSPI::TSSPI(std::string Name) : PackageName(std::move(Name)) {}

TSSPI::~TSSPI() {
  if (library_ && loaded_) library_->Unload();
}

void TSSPI::LogText(const std::string& Text) {
  if (Log) Log->Add(Text);
}

bool TSSPI::Init() {
  LastError.clear();
  // The library object is made once and kept. A factory that is set wins over the system's
  // library, which is null on builds without one, and then the load fails.
  if (!library_) library_ = Factory() ? Factory()() : NewSystemSecurityLibrary();
  if (!loaded_) loaded_ = library_ && library_->Load();
  if (!loaded_) {
    LastError = LoadStr(sSSPINoLibrary);
    return false;
  }
  std::vector<TSecurityLibrary::Package> packages;
  uint32_t status = 0;
  bool found = false;
  if (library_->EnumeratePackages(packages, status)) {
    for (const auto& p : packages)
      if (SameText(p.Name, PackageName)) {
        MaxToken = p.MaxToken;
        found = true;
        break;
      }
  }
  if (!found) {
    LastError = LoadStr(sSSPINoPackage);
    library_->Unload();
    loaded_ = false;
    return false;
  }
  return true;
}

void TSSPI::SetStatusError() {
  // Status shows as eight hex digits next to the step that failed, for example 80090308 with
  // "Decode Response".
  LastError = Format(LoadStr(sSSPIError).c_str(), IntToHex(Status, 8).c_str(), FunctionName.c_str());
}

std::string TSSPI::ReplyLine() const {
  size_t lf = Received.find('\n');
  std::string line = Received.substr(0, lf);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  return line;
}

bool TSSPI::SendAndWait(const std::string& Line) {
  // A reply counts only when it answers this line.
  Received.clear();
  LineReceived = false;
  // The timer is off while the line is sent and switched back on for the wait.
  if (Timer) Timer->SetEnabled(false);
  if (!Socket->SendText(Line + "\r\n")) lost_ = true;
  if (Timer) Timer->SetEnabled(true);
  while (!LineReceived && !Abort && !lost_) {
    if (Received.size() > 64 * 1024) lost_ = true;  // no line, only bytes: not a login
    Platform().ProcessMessages();
    if (Platform().Terminating()) Abort = true;
    if (!LineReceived && !Abort && !lost_) {
      if (!Socket->Connected()) lost_ = true;
      else SocketWait(1);
    }
  }
  if (LineReceived) return true;
  // A failed or closed connection is reported as the socket's failure.
  if (lost_ && !Abort) LastError = SocketErrorText(socketError_ ? socketError_ : 10054);
  return false;
}

bool TSSPI::Login(const std::string& UserAtDomain, const std::string& Password, bool SmtpMode) {
  Abort = false;
  LineReceived = false;
  lost_ = false;
  socketError_ = 0;
  Received.clear();
  LastError.clear();
  Status = 0;
  // These handlers replace the client's for the whole login, and the SMTP client binds its own
  // again afterwards. Received gathers every byte, but LineReceived is set and the log written
  // only once, at the first line feed.
  Socket->OnRead = [this](TClientSocket& s) {
    Received += s.ReceiveText();
    if (!LineReceived && Received.find('\n') != std::string::npos) {
      LineReceived = true;
      LogText("SSPI: " + Received);
    }
  };
  Socket->OnError = [this](TClientSocket&, TErrorEvent, int& Code) {
    Status = static_cast<uint32_t>(Code);
    socketError_ = Code;
    lost_ = true;
    // socketError_ keeps the code, and lost_ ends any wait. Code is zeroed before it goes back to
    // the socket.
    Code = 0;
  };
  // Waits while the socket is still connecting; a socket that is no longer active ends the wait,
  // and the check below then returns false.
  while (!Socket->Connected() && !Abort && (Socket->Active() || !lost_)) {
    Platform().ProcessMessages();
    if (!Socket->Active()) break;
    SocketWait(1);
  }
  if (Abort || !Socket->Connected()) return false;

  // A full address as user name keeps its own "@": the domain is what
  // follows the last one.
  size_t at = UserAtDomain.rfind('@');
  // For "a@b@c" the user is "a@b" and the domain "c"; with no "@" the domain is empty.
  std::string user = at == std::string::npos ? UserAtDomain : UserAtDomain.substr(0, at);
  std::string domain = at == std::string::npos ? std::string() : UserAtDomain.substr(at + 1);

  bool ok = false;
  bool acquired = false;
  std::string out;
  do {
    FunctionName = "AcquireCredentialsHandle";
    Status = library_->AcquireCredentials(PackageName, user, domain, Password);
    if (SecFailed(Status)) {
      SetStatusError();
      break;
    }
    acquired = true;

    FunctionName = "Socket Write";
    LogText("SSPI: AUTH " + PackageName);
    if (!SendAndWait("AUTH " + PackageName)) break;
    std::string reply = ReplyLine();
    if (BeginsWith(reply, "-") || BeginsWith(reply, "4") || BeginsWith(reply, "5")) {
      LastError = reply;
      break;
    }

    FunctionName = "InitializeSecurityContext";
    // The first call has no input token; its output is the first token to send.
    Status = library_->InitializeContext(nullptr, out, MaxToken);
    if (Timer) Timer->SetEnabled(true);
    bool failed = false;
    // Each round sends the library's token, reads the server's challenge and feeds it back, until
    // the status is anything but continue-needed.
    while (Status == SecContinueNeeded) {
      FunctionName = "Buffer Send";
      if (!SendAndWait(Base64.EncodeString(out))) {
        failed = true;
        break;
      }
      reply = ReplyLine();
      // Anything but a continuation ends the exchange with the server's word.
      if (BeginsWith(reply, "-") || BeginsWith(reply, "4") || BeginsWith(reply, "5") ||
          (!SmtpMode && BeginsWith(reply, "+OK")) || (SmtpMode && BeginsWith(reply, "2"))) {
        LastError = reply;
        failed = true;
        break;
      }
      FunctionName = "Decode Response";
      size_t blank = reply.find(' ');
      // The challenge is the text after the first blank; a reply with no blank decodes an empty
      // string.
      std::string token = Base64.DecodeString(blank == std::string::npos ? std::string() : reply.substr(blank + 1));
      // A challenge larger than the package's largest token is refused; a MaxToken of zero skips
      // this check.
      if (MaxToken && token.size() > MaxToken) {
        Status = 0x80090308;  // the token is invalid
        SetStatusError();
        failed = true;
        break;
      }
      FunctionName = "InitializeSecurityContext";
      Status = library_->InitializeContext(&token, out, MaxToken);
      if (Timer) Timer->SetEnabled(true);
    }
    if (failed) break;
    if (SecFailed(Status)) {
      SetStatusError();
      break;
    }
    FunctionName = "Buffer Send";
    if (!SendAndWait(Base64.EncodeString(out))) break;
    reply = ReplyLine();
    // Success rests only on the server's answer to the last token.
    ok = SmtpMode ? BeginsWith(reply, "2") : BeginsWith(reply, "+OK");
    if (!ok) LastError = reply;
  } while (false);

  if (acquired) library_->Release();
  if (Abort) LastError.clear();
  return ok;
}

}  // namespace sievra
