#include "netlib/IdFTP.h"

#include <cstdio>
#include <memory>

#include "rtl/SysUtils.h"
#include "netlib/IdException.h"

namespace sievra {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using TFile = std::unique_ptr<std::FILE, FileCloser>;

[[noreturn]] void CannotWrite(const std::string& path) {
  throw EIdException(Format(LoadStr(sIdCannotWriteFile).c_str(), path.c_str()));
}

// A copy of from at to (for resuming into the temporary file).
void CopyInto(const std::string& from, const std::string& to) {
  TFile in(std::fopen(from.c_str(), "rb"));
  TFile out(std::fopen(to.c_str(), "wb"));
  if (!in || !out) CannotWrite(to);
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, in.get())) > 0)
    if (std::fwrite(buf, 1, n, out.get()) != n) CannotWrite(to);
  if (std::ferror(in.get()) || std::fclose(out.release()) != 0) CannotWrite(to);
}

}  // namespace

bool ParsePASVReply(const std::string& reply, std::string& host, uint16_t& port) {
  std::string line = Trim(reply);
  std::string numbers;
  size_t open = line.find('('), close = line.find(')', open == std::string::npos ? 0 : open);
  if (open != std::string::npos && close != std::string::npos) {
    numbers = line.substr(open + 1, close - open - 1);
  } else {
    size_t blank = line.find_last_of(' ');
    numbers = blank == std::string::npos ? line : line.substr(blank + 1);
  }
  int values[6];
  int count = 0;
  size_t i = 0;
  while (true) {
    while (i < numbers.size() && numbers[i] == ' ') ++i;
    size_t start = i;
    int v = 0;
    while (i < numbers.size() && numbers[i] >= '0' && numbers[i] <= '9' && i - start < 3)
      v = v * 10 + (numbers[i++] - '0');
    if (i == start || v > 255 || count == 6) return false;
    values[count++] = v;
    while (i < numbers.size() && numbers[i] == ' ') ++i;
    if (i == numbers.size()) break;
    if (numbers[i] != ',') return false;
    ++i;
  }
  if (count != 6) return false;
  host = Format("%d.%d.%d.%d", values[0], values[1], values[2], values[3]);
  port = static_cast<uint16_t>(values[4] * 256 + values[5]);
  return true;
}

TIdFTP::TIdFTP() {
  Port = 21;
  ReadTimeout = 60000;
  ConnectTimeout = 60000;
}

void TIdFTP::Connect(bool autoLogin, int timeout) {
  canResume_.reset();
  TIdTCPClient::Connect(timeout);
  try {
    GetResponse({220});
    Greeting = LastCmdResult;
    if (autoLogin) {
      Login();
      if (OnAfterClientLogin) OnAfterClientLogin();
      SetTransferType(TransferType);
      // Any answer to SYST will do (RFC 959 lets a server refuse it).
      int code = SendCmd("SYST", {});
      if (code >= 200 && code < 300 && LastCmdResult.Text.Count() > 0)
        SystemDesc = Trim(LastCmdResult.Text[0]);
      else
        SystemDesc = LoadStr(sIdFTPUnknownSystem);
      DoStatus(hsText, LoadStr(sIdFTPConnectionEstablished));
    }
  } catch (...) {
    // A half-opened session must not block the next attempt.
    Disconnect();
    throw;
  }
}

void TIdFTP::Login() {
  if (SendCmd("USER " + Username, {230, 331}) == 331) SendCmd("PASS " + Password, {230, 202});
  LoginMsg = LastCmdResult;
}

void TIdFTP::SetTransferType(TIdFTPTransferType type) {
  SendCmd(type == ftASCII ? "TYPE A" : "TYPE I", {200});
}

void TIdFTP::ChangeDir(const std::string& folder) { SendCmd("CWD " + folder, {200, 250}); }

bool TIdFTP::CanResume() {
  if (!canResume_) {
    canResume_ = SendCmd("REST 1", {}) == 350;
    if (*canResume_) SendCmd("REST 0", {});
  }
  return *canResume_;
}

void TIdFTP::Get(const std::string& sourceFile, const std::string& destFile, bool canOverwrite,
                 bool resume) {
  int64_t restartAt = 0;
  if (FileExists(destFile)) {
    resume = resume && CanResume();
    if (canOverwrite && !resume) {
      // replaced after a successful transfer
    } else if (!canOverwrite && resume) {
      restartAt = FileSize(destFile);
    } else {
      throw EIdFTPFileAlreadyExists();
    }
  }
  const std::string temp = destFile + ".part";
  RemoveFile(temp);
  try {
    if (restartAt > 0) CopyInto(destFile, temp);
    TransferIn("RETR " + sourceFile, temp, restartAt);
  } catch (...) {
    RemoveFile(temp);
    throw;
  }
  if (!RenameFile(temp, destFile)) {
    RemoveFile(temp);
    CannotWrite(destFile);
  }
}

void TIdFTP::TransferIn(const std::string& command, const std::string& path, int64_t restartAt) {
  DoStatus(hsText, LoadStr(sIdFTPStartTransfer));
  SendCmd("PASV", {227});
  std::string ignoredHost;
  uint16_t dataPort = 0;
  const std::string first = LastCmdResult.Text.Count() ? LastCmdResult.Text[0] : std::string();
  if (!ParsePASVReply(first, ignoredHost, dataPort))
    throw EIdException(Format(LoadStr(sIdInvalidPassiveReply).c_str(), first.c_str()));

  // The data connection goes to the server this session talks to; the
  // address in the reply could point anywhere.
  TIdTCPClient data;
  data.Host = io_->Binding().PeerIP;
  data.Port = dataPort;
  data.ReadTimeout = ReadTimeout;
  data.ConnectTimeout = ConnectTimeout;
  data.RecvBufferSize = RecvBufferSize;
  data.CancelFlag = CancelFlag;
  data.ProcessMessagesWhileWaiting = ProcessMessagesWhileWaiting;
  data.SessionDeadline = SessionDeadline;
  data.Connect();

  if (restartAt > 0) SendCmd("REST " + IntToStr(restartAt), {350});
  SendCmd(command, {125, 150, 154});

  TFile file(std::fopen(path.c_str(), restartAt > 0 ? "ab" : "wb"));
  if (!file) CannotWrite(path);
  BeginWork(wmRead);
  struct WorkGuard {
    TIdFTP* f;
    ~WorkGuard() { f->EndWork(wmRead); }
  } guard{this};
  int64_t received = 0;
  data.ReadStream(
      [&](const char* p, size_t n) {
        if (std::fwrite(p, 1, n, file.get()) != n) CannotWrite(path);
        received += static_cast<int64_t>(n);
        DoWork(wmRead, received);
      },
      -1, MaxFileSize, TransferTimeout > 0 ? TransferTimeout : -1);
  data.Disconnect();
  if (std::fclose(file.release()) != 0) CannotWrite(path);

  int code = GetResponse({225, 226, 250, 426, 450});
  if (code == 426 || code == 450) {
    // The transfer broke off: the file is incomplete and must not count.
    EIdProtocolReplyError failure(code, LastCmdResult.TextString());
    DoStatus(hsText, LoadStr(sIdFTPTransferAborted));
    // A server that was told to abort follows with 226; read it if it comes
    // soon, so the session stays in step.
    try {
      if (InputBufferSize() > 0 || (io_ && io_->Connected() && io_->Binding().Readable(SessionWait(2000), WaitControl()))) GetResponse({226, 225});
    } catch (const EIdException&) {
    }
    throw failure;
  }
  DoStatus(hsText, LoadStr(sIdFTPTransferComplete));
}

void TIdFTP::Quit() {
  try {
    if (Connected()) WriteLn("QUIT");
  } catch (const EIdException&) {
  }
  Disconnect();
}

void TIdFTP::Abort() {
  if (Connected()) WriteLn("ABOR");
}

}  // namespace sievra
