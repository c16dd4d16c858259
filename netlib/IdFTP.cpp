/*
 * Retrieves files over FTP, using the control connection inherited from TIdTCPClient. Connect
 * reaches the server or its proxy, reads the greeting and can log in. Get picks overwrite or
 * resume, then TransferIn opens a passive data connection to the control peer, streams the data
 * into a ".part" file and checks the final reply before Get renames that file over the target.
 * canResume_ caches one REST probe per connection and is reset by Connect. LoadList turns listing
 * lines into items by trying a UNIX, a "<DIR>"-style and a "DSK:" parser in turn.
 */
#include "netlib/IdFTP.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "rtl/SysUtils.h"
#include "netlib/IdException.h"

namespace sievra {

namespace {

// Deleter for TFile, so a stream is closed on every exit, including a throw; a null handle is
// skipped.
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
  // Both files are opened before either is checked, so a failure to open either one reports the
  // destination path.
  if (!in || !out) CannotWrite(to);
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, in.get())) > 0)
    if (std::fwrite(buf, 1, n, out.get()) != n) CannotWrite(to);
  // out is released and closed explicitly so that an error while flushing on close is reported;
  // ferror tells a read error apart from the end of file that ended the loop.
  if (std::ferror(in.get()) || std::fclose(out.release()) != 0) CannotWrite(to);
}

}  // namespace

bool ParsePASVReply(const std::string& reply, std::string& host, uint16_t& port) {
  std::string line = Trim(reply);
  std::string numbers;
  // The ')' is searched from the '(' onward, so a ')' earlier in the reply is not taken.
  size_t open = line.find('('), close = line.find(')', open == std::string::npos ? 0 : open);
  if (open != std::string::npos && close != std::string::npos) {
    numbers = line.substr(open + 1, close - open - 1);
  } else {
    // Without parentheses the last blank-separated word holds the numbers; a reply with no blank
    // is used whole.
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
    // At most three digits are read per number, so v cannot overflow; the check that follows then
    // rejects 256 to 999.
    while (i < numbers.size() && numbers[i] >= '0' && numbers[i] <= '9' && i - start < 3)
      v = v * 10 + (numbers[i++] - '0');
    // Fails on an empty number (",," or a trailing comma), a value over 255, or a seventh number.
    if (i == start || v > 255 || count == 6) return false;
    values[count++] = v;
    while (i < numbers.size() && numbers[i] == ' ') ++i;
    if (i == numbers.size()) break;
    if (numbers[i] != ',') return false;
    ++i;
  }
  if (count != 6) return false;
  host = Format("%d.%d.%d.%d", values[0], values[1], values[2], values[3]);
  // The last two numbers are the port's high and low bytes: p1=4 and p2=1 give 4*256+1 = 1025.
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
  // The proxy is used only when a type is set and a proxy host is given, the same test Login
  // makes.
  const bool viaProxy = ProxySettings.ProxyType != fpcmNone && !ProxySettings.Host.empty();
  if (viaProxy) {
    // The connection goes to the proxy; Host stays the server the log-in names.
    const std::string host = Host;
    const uint16_t port = Port;
    Host = ProxySettings.Host;
    Port = ProxySettings.Port;
    // Puts Host and Port back whether Connect returns or throws, so Host names the real server
    // again for the log-in's USER, SITE or OPEN text.
    struct Restore {
      TIdFTP* f;
      std::string host;
      uint16_t port;
      ~Restore() {
        f->Host = host;
        f->Port = port;
      }
    } restore{this, host, port};
    TIdTCPClient::Connect(timeout);
  } else {
    TIdTCPClient::Connect(timeout);
  }
  try {
    GetResponse({220});
    Greeting = LastCmdResult;
    if (autoLogin) {
      Login();
      if (OnAfterClientLogin) OnAfterClientLogin();
      SetTransferType(TransferType);
      // Any answer to SYST will do (RFC 959 lets a server refuse it).
      int code = SendCmd("SYST", {});
      // A refused or empty SYST reply gives the "unknown system" text instead of failing the
      // connection.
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
  auto plain = [this](const std::string& user, const std::string& password) {
    // 331 asks for a password; 230 means the user is already logged in, so PASS is skipped.
    if (SendCmd("USER " + user, {230, 331}) == 331) SendCmd("PASS " + password, {230, 202});
  };
  const TIdFtpProxySettings& proxy = ProxySettings;
  if (proxy.ProxyType == fpcmNone || proxy.Host.empty()) {
    plain(Username, Password);
  } else {
    // Transparent mode is rejected before any command is sent.
    if (proxy.ProxyType == fpcmTransparent) throw EIdFTPCommandNotSupported();
    // A proxy user name first logs in to the proxy itself, before the server is named.
    if (!proxy.UserName.empty()) plain(proxy.UserName, proxy.Password);
    switch (proxy.ProxyType) {
      case fpcmUserSite: plain(Username + "@" + Host, Password); break;
      case fpcmSite:
        SendCmd("SITE " + Host, {200, 220, 230, 250});
        plain(Username, Password);
        break;
      case fpcmOpen:
        SendCmd("OPEN " + Host, {200, 220, 230, 250});
        plain(Username, Password);
        break;
      case fpcmUserProxy:
        // With Username "u", proxy user "p" and Host "h", this sends "USER u@p@h".
        plain(Username + "@" + proxy.UserName + "@" + Host, Password + "@" + proxy.Password);
        break;
      default: throw EIdFTPCommandNotSupported();
    }
  }
  LoginMsg = LastCmdResult;
}

void TIdFTP::SetTransferType(TIdFTPTransferType type) {
  SendCmd(type == ftASCII ? "TYPE A" : "TYPE I", {200});
}

void TIdFTP::ChangeDir(const std::string& folder) { SendCmd("CWD " + folder, {200, 250}); }

bool TIdFTP::CanResume() {
  if (!canResume_) {
    // REST 1 is only a probe: 350 means restart is supported, and REST 0 then clears the offset so
    // the next transfer starts at byte zero.
    canResume_ = SendCmd("REST 1", {}) == 350;
    if (*canResume_) SendCmd("REST 0", {});
  }
  return *canResume_;
}

void TIdFTP::Get(const std::string& sourceFile, const std::string& destFile, bool canOverwrite,
                 bool resume) {
  int64_t restartAt = 0;
  // Only two cases proceed when destFile exists: overwrite without resume downloads anew, and
  // resume without overwrite continues from its size. When the server cannot resume, resume is
  // dropped, so a resume-only request throws EIdFTPFileAlreadyExists.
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
    // When resuming, the existing file is copied into the temporary one and appended to there, so
    // destFile stays untouched until the rename.
    if (restartAt > 0) CopyInto(destFile, temp);
    TransferIn("RETR " + sourceFile, temp, restartAt);
  } catch (...) {
    RemoveFile(temp);
    throw;
  }
  // If the rename fails, the downloaded data are discarded and the error names destFile.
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
  // The cancel flag, timeouts and session deadline are copied so that the data connection obeys
  // the same limits as the control session.
  data.CancelFlag = CancelFlag;
  data.ProcessMessagesWhileWaiting = ProcessMessagesWhileWaiting;
  data.SessionDeadline = SessionDeadline;
  data.Connect();

  // REST goes right before the retrieval command, once the data connection is up, so the offset
  // applies to this transfer.
  if (restartAt > 0) SendCmd("REST " + IntToStr(restartAt), {350});
  SendCmd(command, {125, 150, 154});

  // "ab" appends to the copy Get made; "wb" starts an empty file.
  TFile file(std::fopen(path.c_str(), restartAt > 0 ? "ab" : "wb"));
  if (!file) CannotWrite(path);
  BeginWork(wmRead);
  // Calls EndWork on every exit, including a failed write or read, so the wmRead count stays
  // balanced.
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

  // 426 and 450 are accepted here only so they can be raised as EIdProtocolReplyError with the
  // server's text, which makes Get delete the partial file.
  int code = GetResponse({225, 226, 250, 426, 450});
  if (code == 426 || code == 450) {
    // The transfer broke off: the file is incomplete and must not count.
    EIdProtocolReplyError failure(code, LastCmdResult.TextString());
    DoStatus(hsText, LoadStr(sIdFTPTransferAborted));
    // A server that was told to abort follows with 226; read it if it comes
    // soon, so the session stays in step.
    try {
      // A further reply is read only if data are already buffered or the socket becomes readable
      // within 2000 ms as bounded by SessionWait; an error from it is swallowed so that the
      // transfer failure is what propagates.
      if (InputBufferSize() > 0 || (io_ && io_->Connected() && io_->Binding().Readable(SessionWait(2000), WaitControl()))) GetResponse({226, 225});
    } catch (const EIdException&) {
    }
    throw failure;
  }
  DoStatus(hsText, LoadStr(sIdFTPTransferComplete));
}

void TIdFTP::Quit() {
  try {
    // Sending QUIT is best effort: a send error is swallowed, no reply is read and the socket is
    // disconnected either way.
    if (Connected()) WriteLn("QUIT");
  } catch (const EIdException&) {
  }
  Disconnect();
}

void TIdFTP::Abort() {
  // Only writes ABOR; no reply is read here.
  if (Connected()) WriteLn("ABOR");
}

// ---- directory listings ----

namespace {

// Takes up to count words separated by blanks or tabs; rest receives what follows the last word
// and its whitespace, so a name with spaces stays whole. "a b  c d" with count 2 gives {"a","b"}
// and rest "c d".
std::vector<std::string> Words(const std::string& line, size_t count, std::string* rest) {
  std::vector<std::string> words;
  size_t i = 0;
  while (words.size() < count) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    words.push_back(line.substr(start, i - start));
  }
  if (rest) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    *rest = line.substr(i);
  }
  return words;
}

// An empty string is not a number.
bool AllDigits(const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos; }

// The month number 1 to 12, case-insensitive; 0 for any other text.
int MonthOf(const std::string& name) {
  static const char* const months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                       "jul", "aug", "sep", "oct", "nov", "dec"};
  for (int m = 0; m < 12; ++m)
    if (SameText(name, months[m])) return m + 1;
  return 0;
}

// "hh:mm", or a 12-hour "hh:mmAM"/"hh:mmPM"; false for any other form.
bool ParseClock(std::string text, TDateTime& t) {
  int half = -1;  // 0 AM, 1 PM, -1 a 24-hour time
  // The length check keeps "AM" or "PM" alone from being stripped to an empty string.
  if (text.size() > 2) {
    const std::string tail = UpperCase(text.substr(text.size() - 2));
    if (tail == "AM" || tail == "PM") {
      half = tail == "PM" ? 1 : 0;
      text.resize(text.size() - 2);
    }
  }
  const size_t colon = text.find(':');
  // A colon at position 1 or 2 allows one- or two-digit hours only.
  if (colon == std::string::npos || colon == 0 || colon > 2) return false;
  const std::string h = text.substr(0, colon), m = text.substr(colon + 1);
  if (!AllDigits(h) || !AllDigits(m) || m.size() != 2) return false;
  int hour = std::stoi(h);
  if (half >= 0) {
    if (hour < 1 || hour > 12) return false;
    // Converts to 24-hour time: 12AM gives 0, 12PM gives 12, 1PM gives 13.
    hour = hour % 12 + (half ? 12 : 0);
  }
  return TryEncodeTime(hour, std::stoi(m), 0, 0, t);
}

// "mm/dd/yyyy" or "mm-dd-yy" (years below 70 are 20xx).
bool ParseDosDate(const std::string& text, TDateTime& d) {
  const char sep = text.find('/') != std::string::npos ? '/' : '-';
  const size_t a = text.find(sep), b = a == std::string::npos ? a : text.find(sep, a + 1);
  if (b == std::string::npos) return false;
  const std::string mm = text.substr(0, a), dd = text.substr(a + 1, b - a - 1), yy = text.substr(b + 1);
  if (!AllDigits(mm) || !AllDigits(dd) || !AllDigits(yy) || mm.size() > 2 || dd.size() > 2 ||
      (yy.size() != 2 && yy.size() != 4))
    return false;
  int year = std::stoi(yy);
  // A two-digit year "05" becomes 2005 and "99" becomes 1999.
  if (yy.size() == 2) year += year < 70 ? 2000 : 1900;
  return TryEncodeDate(year, std::stoi(mm), std::stoi(dd), d);
}

bool ParseUnix(const std::string& line, TDateTime today, TIdFTPListItem& item) {
  // The type character and nine mode characters are checked first, so "<DIR>"-style and "DSK:"
  // lines fall through to the other parsers.
  if (line.size() < 10 || !std::strchr("dl-", line[0])) return false;
  for (size_t i = 1; i < 10; ++i)
    if (!std::strchr("rwxsStTl-", line[i])) return false;
  std::string rest;
  // The eight words are mode, links, owner, group, size, month, day, and year or time; the rest is
  // the name.
  const auto w = Words(line, 8, &rest);
  if (w.size() < 8 || rest.empty() || !AllDigits(w[1]) || !AllDigits(w[4])) return false;
  const int month = MonthOf(w[5]);
  if (!month || !AllDigits(w[6])) return false;
  const int day = std::stoi(w[6]);
  TDateTime date = 0, time = 0;
  // Four digits are a year, and the entry then has no time of day.
  if (AllDigits(w[7]) && w[7].size() == 4) {
    if (!TryEncodeDate(std::stoi(w[7]), month, day, date)) return false;
  } else {
    if (!ParseClock(w[7], time)) return false;
    int year, m, d;
    DecodeDate(today, year, m, d);
    // The last half-year: this year's date, or last year's when that is later than today.
    if (!TryEncodeDate(year, month, day, date) || date > static_cast<int64_t>(today))
      if (!TryEncodeDate(year - 1, month, day, date)) return false;
  }
  item.ItemType = line[0] == 'd' ? ditDirectory : line[0] == 'l' ? ditSymbolicLink : ditFile;
  item.Permissions = line.substr(1, 9);
  item.OwnerName = w[2];
  item.GroupName = w[3];
  // Only the first 18 digits are converted, so stoll cannot overflow; a longer size is truncated,
  // not rejected.
  item.Size = std::stoll(w[4].substr(0, 18));
  item.ModifiedDate = date + time;
  item.FileName = rest;
  if (item.ItemType == ditSymbolicLink) {
    // The split is at the first " -> ", so a target that itself contains one stays whole.
    const size_t arrow = rest.find(" -> ");
    if (arrow != std::string::npos) {
      item.FileName = rest.substr(0, arrow);
      item.LinkTarget = rest.substr(arrow + 4);
    }
  }
  return true;
}

bool ParseDos(const std::string& line, TIdFTPListItem& item) {
  std::string rest;
  const auto w = Words(line, 3, &rest);
  if (w.size() < 3 || rest.empty()) return false;
  TDateTime date = 0, time = 0;
  if (!ParseDosDate(w[0], date) || !ParseClock(w[1], time)) return false;
  // "<DIR>" is matched case-insensitively; any other non-numeric third word rejects the line.
  if (SameText(w[2], "<DIR>")) {
    item.ItemType = ditDirectory;
  } else if (AllDigits(w[2])) {
    item.ItemType = ditFile;
    item.Size = std::stoll(w[2].substr(0, 18));
  } else {
    return false;
  }
  item.FileName = rest;
  item.ModifiedDate = date + time;
  return true;
}

bool ParseDsk(const std::string& line, TIdFTPListItem& item) {
  if (line.size() <= 4 || !SameText(line.substr(0, 4), "DSK:")) return false;
  // The name is the part after the last ']', ':' or '>': "DSK:<a>b 7" gives "b" and a size of 7.
  const auto w = Words(line.substr(4), 2, nullptr);
  if (w.empty()) return false;
  std::string name = w[0];
  const size_t cut = name.find_last_of("]:>");
  if (cut != std::string::npos) name = name.substr(cut + 1);
  if (name.empty()) return false;
  if (w.size() > 1) {
    if (!AllDigits(w[1])) return false;
    item.Size = std::stoll(w[1].substr(0, 18));
  }
  item.ItemType = ditFile;
  item.FileName = name;
  return true;
}

}  // namespace

void TIdFTPListItems::LoadList(const std::vector<std::string>& Lines) {
  items_.clear();
  // Today of 0 means the current moment, fixed once for the whole list.
  const TDateTime today = Today != 0 ? Today : Now();
  for (const std::string& raw : Lines) {
    std::string line = raw;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    const std::string trimmed = Trim(line);
    if (trimmed.empty()) continue;
    const auto first = Words(trimmed, 1, nullptr);
    // trimmed is not empty, so first has at least one word.
    if (SameText(first[0], "TOTAL")) continue;
    TIdFTPListItem item;
    item.Data = line;
    // The first parser that accepts the line wins. An unrecognised line throws and leaves items_
    // with the entries parsed before it.
    if (!ParseUnix(line, today, item) && !ParseDos(trimmed, item) && !ParseDsk(trimmed, item))
      throw EIdInvalidFTPListingFormat();
    items_.push_back(std::move(item));
  }
}

}  // namespace sievra
