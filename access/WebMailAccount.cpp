/*
 * Runs mail accounts whose server is reached over HTTP through an IWebRequester: the base class
 * issues requests, follows redirects, turns numbered pending errors into exceptions and brackets
 * work in log-in and log-out sessions, sending either through SMTP or as a submission posted to
 * the service. The HTTPMail account lists and moves messages in folders whose addresses a PROPFIND
 * of the service names; the page-reading account logs in through a query URL and reads listing,
 * header and text pages. Host names come from one shared table, which LoadWebMailHosts may
 * overwrite from the registry before accounts read it. Operations set PendingError, and
 * RaisePendingError throws and clears it; a Stop sets it to -2.
 */
#include "access/WebMailAccount.h"

#include <algorithm>
#include <functional>
#include <chrono>
#include <random>

#include "access/AccountList.h"
#include "access/AccountValues.h"
#include "access/POP3Account.h"
#include "access/SMTP.h"
#include "access/WebMailParse.h"
#include "rtl/Deadline.h"
#include "core/Globals.h"
#include "core/LogFile.h"
#include "core/MIME.h"
#include "core/SvcString.h"
#include "rtl/Registry.h"
#include "rtl/SysUtils.h"
#include "winlib/Sockets.h"

namespace sievra {

#ifdef _WIN32
std::unique_ptr<IWebRequester> NewWinInetRequester();  // access/WebMailWin32.cpp
// On Win32 the requester is the WinInet one; elsewhere it is null, and every Request then fails
// and counts as unanswered.
std::unique_ptr<IWebRequester> NewSystemWebRequester() { return NewWinInetRequester(); }
#else
std::unique_ptr<IWebRequester> NewSystemWebRequester() { return nullptr; }
#endif

// One table for the whole program, built on first use with its default hosts and read by every
// account.
TWebMailHosts& WebMailHosts() {
  static TWebMailHosts hosts;
  return hosts;
}

void LoadWebMailHosts(TRegistry& Registry) {
  TWebMailHosts& h = WebMailHosts();
  // Each registry value name is paired with the field it may replace; a field keeps its default
  // unless the value passes the checks below.
  const std::pair<const char*, std::string*> values[] = {
      {"HttpMailService", &h.HttpMailService},     {"HttpMailLogoutHost", &h.HttpMailLogoutHost},
      {"HttpMailExchanger", &h.HttpMailExchanger}, {"HttpMailDomain", &h.HttpMailDomain},
      {"HttpMailSecondDomain", &h.HttpMailSecondDomain}, {"HttpMailSecondService", &h.HttpMailSecondService},
      {"PagesLoginHost", &h.PagesLoginHost},       {"PagesPortalHost", &h.PagesPortalHost},
      {"PagesStartPage", &h.PagesStartPage},       {"PagesAddressBookHost", &h.PagesAddressBookHost},
      {"PagesExchanger", &h.PagesExchanger}};
  // When the key cannot be opened every default stays and no key is left to close.
  if (!Registry.OpenKeyReadOnly(WebMailHostsKey)) return;
  for (const auto& [name, field] : values) {
    if (Registry.GetDataType(name) != rdString && Registry.GetDataType(name) != rdExpandString) continue;
    // A name with blanks or control characters inside is no host name.
    const std::string v = Trim(Registry.ReadString(name));
    // The check runs after Trim, so outer blanks are dropped but inner ones reject the value: " x
    // " becomes "x", while "x y" leaves the default.
    if (!v.empty() && std::none_of(v.begin(), v.end(), [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == 127; }))
      *field = v;
  }
  Registry.CloseKey();
}

namespace {

// The domain part of an address, lower-cased; empty without "@".
std::string AddressDomain(std::string_view Address) {
  const std::string a = LowerCase(Trim(Address));
  // rfind takes the last "@", so "a@b@c" has the domain "c".
  const size_t at = a.rfind('@');
  return at == std::string::npos ? std::string() : a.substr(at + 1);
}

}  // namespace

bool IsHttpMailAddress(std::string_view Address) {
  const std::string domain = WebMailHosts().HttpMailDomain;
  // An empty configured domain never matches, even an address that has no domain.
  return !domain.empty() && AddressDomain(Address) == LowerCase(domain);
}

bool HasHttpMailServerSuffix(std::string_view Server) {
  const std::string domain = LowerCase(WebMailHosts().HttpMailSecondDomain);
  const std::string suffix = "." + domain, server = LowerCase(Trim(Server));
  // The server must be longer than "." plus the domain: with the domain "d", "mx.d" matches, but
  // ".d" and "d" do not.
  return !domain.empty() && server.size() > suffix.size() &&
         server.compare(server.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string HttpMailServiceFor(std::string_view Address) {
  const TWebMailHosts& h = WebMailHosts();
  const std::string domain = LowerCase(h.HttpMailSecondDomain);
  // The lower-cased address is searched for "@" followed by the second domain; without a second
  // domain the first service is always used.
  if (!domain.empty() && LowerCase(Address).find("@" + domain) != std::string::npos) return h.HttpMailSecondService;
  return h.HttpMailService;
}

// 32 << 20 is 33,554,432 bytes, the largest reply body Request asks the requester to keep.
size_t TWebMailAccount::MaxBodyBytes = 32u << 20;

namespace {

bool Is2xx(int Status) { return Status >= 200 && Status <= 299; }

bool HasControl(const std::string& S) {
  return std::any_of(S.begin(), S.end(), [](char c) { return static_cast<unsigned char>(c) < 32 || c == 127; });
}

// The bare addresses of a list, each checked.
bool BareAddresses(const TStringList& List, std::vector<std::string>& Out) {
  for (const auto& a : List) {
    std::string bare = ExtractEmailAddress(a);
    if (!IsSafeSubmissionAddress(bare)) return false;
    Out.push_back(bare);
  }
  return true;
}

// A value shown in an error text: on one line, not too long.
std::string OneLineForLog(const std::string& S) {
  std::string r = S.substr(0, 200);
  for (char& c : r)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
  return r;
}

void CheckHeaderValue(const std::string& Value) {
  // The view is given a length of three so that the NUL is part of the set; a plain literal would
  // end at it.
  if (Value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
    throw Exception(Format(LoadStr(sSMTPInvalidAddress).c_str(), OneLineForLog(Value).c_str()));
}

}  // namespace

// ---- the base ----

TWebMailAccount::TWebMailAccount() : requester_(NewSystemWebRequester()) {}
TWebMailAccount::~TWebMailAccount() = default;

void TWebMailAccount::SetRequester(std::unique_ptr<IWebRequester> Requester) { requester_ = std::move(Requester); }

// By default no request carries the account's log-in; subclasses name the hosts that may receive
// it.
bool TWebMailAccount::CredentialsFor(const std::string&) const { return false; }

bool TWebMailAccount::Request(const std::string& Verb, const std::string& Url, const std::string* Body,
                              bool SplitLines) {
  // All reply state is reset first, so after a failed call no caller sees the body, status or
  // location of an earlier request.
  ResponseBody.Clear();
  rawBody_.clear();
  StatusCode = 0;
  RedirectLocation.clear();
  lastTooLarge_ = false;
  if (!requester_ || !requester_->IsOpen()) {
    // Counted as an unanswered request, so SessionUsable turns false after two such calls in a
    // row.
    ++unanswered_;
    return false;
  }
  THttpReply reply;
  // Each wait has the account's time-out, the whole request the deadline
  // that grows with the bytes received (as the mail clients' replies), and
  // a Stop given meanwhile ends it.
  const unsigned timeout = static_cast<unsigned>(std::max(1, Timeout)) * 1000u;
  requester_->SetLimits({timeout, TDeadline::DefaultFloorRate, [this] { return Abort; }});
  const bool creds = CredentialsFor(Url);
  const bool ran = requester_->Request(Verb, Url, creds ? Email : std::string(),
                                       creds ? UnscramblePassword(Password) : std::string(), RequestHeaders, Body,
                                       MaxBodyBytes, reply);
  StatusCode = reply.Status;
  // Any status resets the unanswered count; only a request that brought no status at all adds to
  // it.
  unanswered_ = StatusCode != 0 ? 0 : unanswered_ + 1;
  if (StatusCode == 302) RedirectLocation = reply.Location;
  // The body is kept only for a 2xx reply; the lines are split only when asked, since raw callers
  // take rawBody_ directly.
  if (ran && Is2xx(StatusCode)) {
    rawBody_ = std::move(reply.Body);
    lastTooLarge_ = reply.TooLarge;
    if (SplitLines) ResponseBody.SetText(rawBody_);
  }
  return ran;
}

bool TWebMailAccount::RequestFollowing(const std::string& Verb, const std::string& Url, std::string* FinalUrl,
                                       bool SplitLines) {
  std::string url = Url;
  // Makes at most MaxRedirects + 1 requests; each 302 is resolved against the URL that answered
  // it, and the same verb is sent again without a body.
  for (int hop = 0; hop <= MaxRedirects; ++hop) {
    if (!Request(Verb, url, nullptr, SplitLines)) return false;
    if (StatusCode != 302) {
      if (FinalUrl) *FinalUrl = url;
      // A final status that is neither 302 nor 2xx counts as failure, though FinalUrl is still
      // set.
      return Is2xx(StatusCode);
    }
    std::string next = ResolveLocation(url, RedirectLocation);
    // An unresolvable Location ends the chain as a failure without logging.
    if (next.empty()) return false;
    url = next;
  }
  LogFile().Add("Too many redirections from " + AddressForLog(Url) + ": " + Description);
  return false;
}

bool TWebMailAccount::Propfind(const std::string& Url) { return RequestFollowing("PROPFIND", Url); }
bool TWebMailAccount::GetUrl(const std::string&, std::string&) { return false; }
bool TWebMailAccount::MoveUrl(const std::string&, const std::string&) { return false; }
bool TWebMailAccount::GetUrlNoBody(const std::string&) { return false; }
bool TWebMailAccount::PostData(const std::string&) { return false; }
bool TWebMailAccount::RequestFolder(const std::string&) { return false; }
bool TWebMailAccount::ReadAddressBook(TStringList&) { return false; }
bool TWebMailAccount::FetchText(int) { return false; }
bool TWebMailAccount::Lists(const std::string&) const { return false; }

// Codes 1 to 4 are the web steps that set them (connect, Inbox, retrieve, send); anything else, -2
// from a Stop included, goes to the socket texts.
std::string TWebMailAccount::PendingErrorText(int Code) {
  switch (Code) {
    case 1: return LoadStr(sWebConnectFailed);
    case 2: return LoadStr(sWebInboxFailed);
    case 3: return LoadStr(sWebRetrieveFailed);
    case 4: return LoadStr(sWebSendFailed);
    default: return SocketErrorText(Code);
  }
}

void TWebMailAccount::RaisePendingError() {
  const int code = PendingError;
  if (code == 0) return;
  // Cleared before throwing, so a second RaisePendingError does not raise the same error again.
  PendingError = 0;
  throw Exception(PendingErrorText(code));
}

void TWebMailAccount::SetAbort(bool Value) {
  if (Value && UseSMTP && smtp_) {
    // A failure to stop SMTP is swallowed so that the account is still marked aborted and
    // PendingError still set.
    try {
      smtp_->SetAbort(true);
    } catch (...) {
    }
  }
  TAccount::SetAbort(Value);
  // -2 makes the next RaisePendingError throw, ending the running operation at its next check.
  if (Value) PendingError = -2;
}

void TWebMailAccount::SetLogging(bool Value) {
  // Remembered so that an SMTP object created later by PrepareSMTP takes over the same setting.
  logging_ = Value;
  if (smtp_) smtp_->Log = Value ? &LogFile() : nullptr;
}

std::string TWebMailAccount::GetUID(int Number) {
  std::string uid = TAccount::GetUID(Number);
  RaisePendingError();
  return uid;
}

// The first message of the listing, or the one with Uid when given.
std::unique_ptr<TEmail> TWebMailAccount::FetchFirstHeader(const std::string& Uid) { return FetchHeader(1, Uid); }

bool TWebMailAccount::IsForwarded(int Index) { return InboxItem(Index).Headers.Exists(hnForwarded); }

void TWebMailAccount::FetchMessage(int Index, int) {
  TEmail& e = InboxItem(Index);
  // The text came with the header only when it is still in memory; else
  // (a text that could not be saved, a message too large to take whole)
  // it is fetched again, and a text that does not come is never marked
  // loaded.
  if (!(e.TextLoaded && e.TextState == tsFetched)) {
    if (e.TextState == tsStored) e.LoadText();
    if (!e.TextLoaded) {
      // A message the server no longer lists is reported as gone rather than fetched.
      if (!Lists(e.Uid)) throw TNoMessageException();
      // A message too large to take whole is judged by its header: no
      // error that would fail every check while it is there.
      if (!FetchText(Index) && !lastTooLarge_ && PendingError == 0) PendingError = 3;
    }
  }
  RaisePendingError();
}

// Usable while fewer than two requests in a row went unanswered and the requester is open.
bool TWebMailAccount::SessionUsable() { return unanswered_ < 2 && requester_ && requester_->IsOpen(); }

void TWebMailAccount::SaveKilledCopy(int, int) {}
void TWebMailAccount::FetchMessages(const std::vector<int>&) {}

int TWebMailAccount::FindByUID(int Index) {
  const std::string& uid = InboxItem(Index).Uid;
  // Returns the message's 1-based position in the current listing, matched by exact id.
  for (size_t i = 0; i < UIDList.Count(); ++i)
    if (UIDList[i] == uid) return static_cast<int>(i) + 1;
  throw TNoMessageException();
}

void TWebMailAccount::DeleteMessage(int Index, int) { DeleteByUid(InboxItem(Index).Uid); }

int TWebMailAccount::LoginIncoming() {
  TAccount::LoginIncoming();
  // Cleared after the base log-in so a Stop left over from the last session does not fail this
  // one.
  PendingError = 0;
  if (requester_) {
    // Closing and reopening gives each log-in a new requester session carrying the account's
    // UserAgent.
    requester_->Close();
    requester_->Open(UserAgent);
  }
  return 0;
}

std::string TWebMailAccount::GreetingName() const { return GreetingNameFor(TPOP3Account::ComputerName ? TPOP3Account::ComputerName() : std::string(), Email); }

void TWebMailAccount::PrepareSMTP() {
  if (!smtp_) {
    // Created once per account; SetLogging then attaches the log to it if logging was already on.
    smtp_ = std::make_unique<TSMTP>();
    SetLogging(logging_);
  }
  // The server settings, greeting name and timeout are applied again on every preparation, so
  // changed settings take effect.
  SetUpSMTP(*smtp_, SMTPInfo, Email, GreetingName(), Timeout);
}

int TWebMailAccount::LoginOutgoing() {
  Connected = false;
  // A new session: a Stop that came after the last operation ended (in the
  // pause after a check, during its log-out) is no failure of this one.
  PendingError = 0;
  TAccount::LoginOutgoing();
  if (UseSMTP) {
    PrepareSMTP();
    smtp_->Connect();
  } else {
    // A session that only sends does not list the Inbox: the log-in is
    // told so before it runs.
    OutgoingOpen = true;
    // HTTPMail's LoginIncoming clears OutgoingOpen when it ends, which is why it is set again just
    // below.
    LoginIncoming();
  }
  OutgoingOpen = true;
  Connected = true;
  return 0;
}

void TWebMailAccount::LogoutOutgoing() {
  // Cleared first, so a log-out that throws still leaves the outgoing side marked closed.
  OutgoingOpen = false;
  TAccount::LogoutOutgoing();
  if (UseSMTP) {
    if (smtp_) smtp_->Quit();
  } else {
    LogoutIncoming();
  }
}

void TWebMailAccount::SendOne(TEmail& Email, const TStringList& Recipients, bool BothLists) {
  if (UseSMTP) {
    // A connection dropped since LoginOutgoing is made again before sending.
    if (!smtp_ || !smtp_->Socket().Connected()) {
      PrepareSMTP();
      smtp_->Connect();
    }
    smtp_->SendMail(Email.From, Recipients, Email.Text, Email.Headers);
    // Reset after each message so the next SendMail starts a new transaction on the same
    // connection.
    smtp_->Reset();
    return;
  }
  std::vector<std::string> to;
  const std::string sender = ExtractEmailAddress(Email.From);
  // With BothLists the copy addresses join the same submission, so one post reaches both lists.
  bool safe = BareAddresses(Email.ToList, to);
  if (BothLists) safe = safe && BareAddresses(Email.CcList, to);
  std::string text;
  if (!safe || !BuildSubmissionText(sender, to, Email.Headers, Email.Text, text))
    throw Exception(Format(LoadStr(sSMTPInvalidAddress).c_str(), OneLineForLog(sender).c_str()));
  // The failure is left pending; the caller's RaisePendingError throws it after the send.
  if (!PostData(text)) PendingError = 4;
}

void TWebMailAccount::SendEmail(TEmail& Email) {
  // Every address that goes into a header line or the submission text is
  // checked first: a spam sender's text never becomes a line of its own.
  CheckHeaderValue(Email.From);
  std::string to;
  for (size_t i = 0; i < Email.ToList.Count(); ++i) {
    CheckHeaderValue(Email.ToList[i]);
    // Joins the To entries with ", ": ["a", "b"] gives "To: a, b".
    to += (i ? ", " : "") + Email.ToList[i];
  }
  for (const auto& cc : Email.CcList) CheckHeaderValue(cc);
  Email.Headers.Add("From: " + Email.From);
  Email.Headers.Add("To: " + to);
  if (!Email.CcList.Empty()) Email.Headers.Add("Cc: " + Email.CcList[0]);
  if (UseSMTP) {
    // Over SMTP each list goes as its own transaction, and the Cc list only when it is not empty.
    SendOne(Email, Email.ToList, false);
    if (!Email.CcList.Empty()) SendOne(Email, Email.CcList, false);
  } else {
    SendOne(Email, Email.ToList, true);
  }
  RaisePendingError();
}

void TWebMailAccount::ForwardMessage(TEmail& Email) {
  // Runs in an outgoing session whose log-out errors count as well, so a forward that fails to
  // close is reported.
  InSession(true, true, [&] {
    Email.Headers.Add(ForwardedLine());
    // The line just added is the last one; its index is kept so it can be removed after the send.
    const size_t added = Email.Headers.Count() - 1;
    try {
      if (UseSMTP) {
        smtp_->SendMail(Email.From, Email.ToList, Email.Text, Email.Headers);
        if (!Email.CcList.Empty()) smtp_->SendMail(Email.From, Email.CcList, Email.Text, Email.Headers);
      } else {
        SendOne(Email, Email.ToList, true);
      }
      RaisePendingError();
    } catch (...) {
      // Removes the forwarded line on failure too, so the message is left as it was before the
      // call.
      if (added < Email.Headers.Count()) Email.Headers.Delete(added);
      throw;
    }
    if (added < Email.Headers.Count()) Email.Headers.Delete(added);
  });
}

void TWebMailAccount::InSession(bool Outgoing, bool KeepLogoutError, const std::function<void()>& Work) {
  bool dialed = false;
  // dialed turns true only when this call made a dial-up connection, which is then hung up at the
  // end.
  EnsureConnected(dialed);
  std::exception_ptr failure;
  try {
    if (Outgoing) LoginOutgoing();
    else LoginIncoming();
    Work();
  } catch (...) {
    failure = std::current_exception();
  }
  // Log-out runs whether or not the work succeeded; the first failure from the work always wins.
  try {
    if (Outgoing) LogoutOutgoing();
    else LogoutIncoming();
  } catch (...) {
    // Log-out failures count only when asked for and when the work itself did not fail.
    if (KeepLogoutError && !failure) failure = std::current_exception();
  }
  // Cleared so that nothing set during log-out (a Stop, say) is raised by the next operation.
  PendingError = 0;
  HangUpIfDialed(dialed);
  // The failure is rethrown only after the session is closed and any dialled line hung up.
  if (failure) std::rethrow_exception(failure);
}

void TWebMailAccount::DeleteMessages(const std::vector<int>& Indexes) {
  std::string refused;
  InSession(false, false, [&] {
    std::vector<int> gone;
    for (int index : Indexes) {
      // Indexes outside the Inbox are skipped silently.
      if (index < 0 || static_cast<size_t>(index) >= Inbox.Count()) continue;
      const std::string uid = InboxItem(index).Uid;
      try {
        // A message the server no longer lists is gone already.
        if (Lists(uid)) DeleteByUid(uid);
        gone.push_back(index);
      } catch (const Exception& e) {
        // Only the first refusal's text is kept; the loop goes on with the remaining messages.
        if (refused.empty()) refused = e.what();
      }
    }
    std::sort(gone.begin(), gone.end());
    // Duplicate indexes are merged before deleting: {3, 1, 3} deletes Inbox items 1 and 3 once
    // each.
    gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
    Inbox.DeleteMany(gone, false);
  });
  // Thrown after the session is closed and the deleted messages are removed from the Inbox.
  if (!refused.empty()) throw Exception(refused);
}

void TWebMailAccount::FillHeaders(TEmail& Email, TStringList& HeaderLines) {
  // Continuation lines are joined first, so each stored header is one logical line.
  UnfoldHeaderLines(HeaderLines);
  Email.Headers.Clear();
  for (auto& line : HeaderLines) Email.Headers.Add(std::move(line));
  // Headers are decoded only when the message declares itself MIME.
  if (TDeMIME::IsMime(Email.Headers)) Decoder->SafeDecodeHeaders(Email.Headers);
  Email.ParseHeaderFields();
}

void TWebMailAccount::LoadFromRegistry(TRegistry& R) {
  TAccount::LoadFromRegistry(R);
  TAccountValues v(R, Description, false);
  v.Str("HttpIncoming", HttpIncoming);
  v.Str("HttpUserName", HttpUserName);
  v.Bool("HttpUseSMTP", UseSMTP);
  SMTPInfo.Load(R);
}

void TWebMailAccount::SaveToRegistry(TRegistry& R) {
  TAccount::SaveToRegistry(R);
  R.WriteString("HttpIncoming", HttpIncoming);
  R.WriteString("HttpUserName", HttpUserName);
  R.WriteBool("HttpUseSMTP", UseSMTP);
  SMTPInfo.Save(R);
}

// Adds two variables, numbered 3 and 4 and named "%POP3" and "%SMTP"; the subclasses give their
// values.
int TWebMailAccount::VariableCount() { return TAccount::VariableCount() + 2; }

std::string TWebMailAccount::VariableName(int N) {
  switch (N) {
    case 3: return "%POP3";
    case 4: return "%SMTP";
    default: return TAccount::VariableName(N);
  }
}

// ---- HTTPMail ----

THotmailAccount::THotmailAccount() {
  AccountType = atHTTPMail;
  // The incoming address defaults to the shared table's service, as it stands when the account is
  // built.
  HttpIncoming = WebMailHosts().HttpMailService;
  UserAgent =
      "Outlook Express/5.01 (MSIE 6.0; Windows NT 5.1; MSN 6.1; MSNbMSFT; MSNmsn-us; MSNc00; TmstmpExt)";
}

bool THotmailAccount::CredentialsFor(const std::string& Url) const {
  // A URL without a host never receives the log-in.
  const std::string host = HostOfUrl(Url);
  if (host.empty()) return false;
  // The incoming service's host always gets the log-in; other hosts only after LoginIncoming has
  // trusted them.
  if (host == HostOfUrl(HttpIncoming)) return true;
  return trustedHosts_.count(host) > 0;
}

bool THotmailAccount::RequestFolder(const std::string& Url) { return Propfind(Url); }

bool THotmailAccount::GetUrl(const std::string& Url, std::string& Text) {
  // Follows redirects and takes the raw body whole; the split lines are not needed and are
  // cleared.
  if (!RequestFollowing("GET", Url, nullptr, false)) return false;
  Text = std::move(rawBody_);
  rawBody_.clear();
  ResponseBody.Clear();
  return true;
}

bool THotmailAccount::MoveUrl(const std::string& Source, const std::string& Destination) {
  // The destination goes into a header line.
  if (HasControl(Destination)) return false;
  RequestHeaders = UserAgentLine() + "\r\nDestination: " + Destination + "\r\nAllow-Rename: t";
  // Only an answer that says the move was made is a deletion.
  return Request("MOVE", Source) && Is2xx(StatusCode);
}

bool THotmailAccount::PostData(const std::string& Data) {
  RequestHeaders = UserAgentLine() + "\r\nContent-Type: message/rfc821\r\nTranslate: t\r\nSAVEINSENT: f";
  return Request("POST", SendMsgURL, &Data) && Is2xx(StatusCode);
}

int THotmailAccount::LoginIncoming() {
  // Any earlier session is ended first, with the service's log-out request, before the base
  // reopens the requester.
  LogoutIncoming();
  TWebMailAccount::LoginIncoming();
  const std::string headers =
      UserAgentLine() + "\r\nContent-Type: text/xml\r\nDepth: 0\r\nX-Timestamp: folders=0,ACTIVE=0";
  RequestHeaders = headers;
  std::string answeredBy;
  // answeredBy receives the URL that gave the final answer after redirects.
  if (!RequestFollowing("PROPFIND", HttpIncoming, &answeredBy)) {
    if (PendingError == 0) PendingError = 1;
  } else {
    const TWebFolders f = ParseWebFolders(ResponseBody);
    InboxURL = f.Inbox;
    DeletedItemsURL = f.DeletedItems;
    SendMsgURL = f.SendMsg;
    ContactsURL = f.Contacts;
    // The folders the service itself named (not a host a redirect chose)
    // get the log-in too.
    trustedHosts_.clear();
    if (CredentialsFor(answeredBy))
      for (const std::string* u : {&InboxURL, &DeletedItemsURL, &SendMsgURL, &ContactsURL})
        if (std::string h = HostOfUrl(*u); !h.empty()) trustedHosts_.insert(h);
    // An outgoing session needs only the folder addresses, so the Inbox is not listed.
    if (!OutgoingOpen) {
      RequestHeaders = headers;
      if (!Propfind(InboxURL)) {
        if (PendingError == 0) PendingError = 2;
      } else {
        size_t dups = 0;
        std::vector<TDavMessage> listed = ParseDavMessages(ResponseBody, &dups);
        if (dups) LogFile().Add("HTTPMail: " + IntToStr(static_cast<int64_t>(dups)) + " repeated ids left out: " + Description);
        UIDList.Clear();
        MessageHrefs.Clear();
        hrefOf_.clear();
        for (auto& m : listed) {
          // Entries with control characters in their id or address are dropped, so neither reaches
          // a header or a URL.
          if (HasControl(m.Id) || HasControl(m.Href)) continue;
          hrefOf_[m.Id] = m.Href;
          UIDList.Add(m.Id);
          MessageHrefs.Add(m.Href);
        }
        // InboxCount counts only the entries that passed the check above.
        InboxCount = static_cast<int32_t>(UIDList.Count());
        ResponseBody.Clear();
        Connected = true;
      }
    } else {
      Connected = true;
    }
  }
  // The outgoing mark lasts for one log-in only.
  OutgoingOpen = false;
  RaisePendingError();
  // When connecting failed RaisePendingError has already thrown, so 1 is returned only if the
  // pending error was cleared elsewhere.
  return Connected ? 0 : 1;
}

void THotmailAccount::LogoutIncoming() {
  TAccount::LogoutIncoming();
  if (IWebRequester* r = Requester()) {
    // The requester is reopened if needed, so the service's log-out request is sent even after a
    // failed session.
    if (!r->IsOpen()) r->Open(UserAgent);
    Propfind("http://" + WebMailHosts().HttpMailLogoutHost + "/cgi-bin/expire");
    r->Close();
  }
  ResponseBody.Clear();
  MessageHrefs.Clear();
  hrefOf_.clear();
}

bool THotmailAccount::Lists(const std::string& Uid) const { return hrefOf_.count(Uid) > 0; }

bool THotmailAccount::GetMessage(const std::string& Href, TEmail& Email, bool HeadersToo) {
  RequestHeaders = UserAgentLine();
  std::string text;
  if (!GetUrl(Href, text)) return false;
  TStringList headerLines, textLines;
  SplitMessageText(text, headerLines, textLines);
  if (HeadersToo) {
    // A body cut at the limit is given the size MaxBodyBytes + 1 (33,554,433 by default) so it
    // counts as larger than any body that was taken whole; both sizes are capped at INT32_MAX.
    Email.Size = lastTooLarge_ ? static_cast<int32_t>(std::min<size_t>(MaxBodyBytes + 1, INT32_MAX))
                               : static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX));
    FillHeaders(Email, headerLines);
  }
  if (lastTooLarge_) {
    // Too large to take whole: judged by its header, its text not loaded.
    LogFile().Add("HTTPMail: a message larger than " + IntToStr(static_cast<int64_t>(MaxBodyBytes)) +
                  " bytes is not taken whole: " + Description);
    Email.Text.Clear();
    Email.TextLoaded = false;
    // A header fetch still succeeds without the text; a text-only fetch of a too-large message
    // fails.
    return HeadersToo;
  }
  // Swapping moves the lines into the message without copying them.
  Email.Text.Items().swap(textLines.Items());
  Email.TextState = tsFetched;
  Email.TextLoaded = true;
  return true;
}

std::unique_ptr<TEmail> THotmailAccount::FetchHeader(int Number, const std::string& Uid) {
  // Number is checked against the listing even when an id is given.
  if (Number < 1 || static_cast<size_t>(Number) > MessageHrefs.Count()) return nullptr;
  // The message is found by its id; its place in the listing only when
  // no id is given.
  std::string uid = Uid.empty() ? UIDList[static_cast<size_t>(Number) - 1] : Uid;
  auto at = hrefOf_.find(uid);
  if (at == hrefOf_.end()) return nullptr;
  auto email = std::make_unique<TEmail>();
  email->Uid = uid;
  if (!GetMessage(at->second, *email, true)) {
    // The error is set and raised at once, so a failed fetch throws rather than returning null.
    PendingError = 3;
    email.reset();
  }
  RaisePendingError();
  return email;
}

bool THotmailAccount::FetchText(int Index) {
  TEmail& e = InboxItem(Index);
  auto at = hrefOf_.find(e.Uid);
  if (at == hrefOf_.end()) return false;
  // True only when the text was taken whole; a message too large to take whole gives false.
  return GetMessage(at->second, e, false) && e.TextLoaded;
}

void THotmailAccount::DeleteByUid(const std::string& Uid) {
  auto at = hrefOf_.find(Uid);
  // An id not in this session's listing is treated as already gone.
  if (at == hrefOf_.end()) return;
  // Deleting moves the message to the deleted-items folder under its own id.
  if (!MoveUrl(at->second, DeletedItemsURL + Uid)) {
    // A pending error (a Stop, say) is thrown first; otherwise the refusal is reported with the
    // status code.
    RaisePendingError();
    throw Exception(LoadStr(sWebDeleteRefused) + " (" + IntToStr(StatusCode) + ")");
  }
  hrefOf_.erase(at);
  // An abort during the move stops the kill here; the next check finds
  // the message gone.
  RaisePendingError();
}

bool THotmailAccount::ReadAddressBook(TStringList& List) {
  bool result = false;
  // The contacts come from the service however mail is sent (an outgoing
  // session with "HttpUseSMTP" speaks only to the SMTP server): an HTTP
  // log-in of its own, for the folder addresses alone, without the listing.
  OutgoingOpen = true;
  try {
    InSession(false, false, [&] {
      RequestHeaders = UserAgentLine() + "\r\nContent-Type: text/xml\r\nDepth: 1,noroot";
      // Depth "1,noroot" asks for the folder's members without the folder itself.
      if (RequestFolder(ContactsURL)) {
        std::vector<std::string> found;
        ParseContacts(ResponseBody, found);
        for (auto& a : found) List.Add(std::move(a));
        ResponseBody.Clear();
        result = true;
      }
    });
  } catch (...) {
    // Reset on both paths, so a failed read does not leave the next log-in skipping the listing.
    OutgoingOpen = false;
    throw;
  }
  OutgoingOpen = false;
  return result;
}

std::string THotmailAccount::VariableValue(int N) {
  switch (N) {
    // The values of variables 3 and 4: the shared exchanger host and the account's SMTP server.
    case 3: return WebMailHosts().HttpMailExchanger;
    case 4: return SMTPInfo.Server;
    default: return TAccount::VariableValue(N);
  }
}

// ---- page-reading ----

TYahooAccount::TYahooAccount() {
  AccountType = atWebPages;
  UserAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)";
}

std::string TYahooAccount::CacheBreaker() {
  // Reseeded from the clock each time.
  std::minstd_rand rng(static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  // Any value from 0 to 2147483646 is appended as YY, so repeated requests carry a different query
  // string.
  std::uniform_int_distribution<int32_t> d(0, 2147483646);
  return "&YY=" + IntToStr(d(rng));
}

bool TYahooAccount::GetUrl(const std::string& Url, std::string& Text) {
  // No redirect is followed; any status outside 2xx fails.
  if (!Request("GET", Url, nullptr, false) || !(StatusCode >= 200 && StatusCode <= 299)) return false;
  Text = std::move(rawBody_);
  rawBody_.clear();
  return true;
}

// Both return whether the request ran; callers check StatusCode themselves.
bool TYahooAccount::GetUrlNoBody(const std::string& Url) { return Request("GET", Url); }
bool TYahooAccount::RequestFolder(const std::string& Url) { return Request("GET", Url); }
bool TYahooAccount::PostData(const std::string&) { return false; }

std::string TYahooAccount::LoginAddress() const {
  const TWebMailHosts& h = WebMailHosts();
  // Both the user name and the password are percent-encoded into the query string of the log-in
  // URL.
  return "http://" + h.PagesLoginHost + "/config/login?.done=" + h.PagesStartPage + "/%FF" +
         "&login=" + PercentEncodeQuery(HttpUserName) + "&passwd=" + PercentEncodeQuery(UnscramblePassword(Password));
}

bool TYahooAccount::ListingComplete() { return !partial_; }

bool TYahooAccount::ReadListing() {
  partial_ = false;
  TPageListing listing(MaxPages);
  bool ran = true;
  // Page p is requested as Npos=p until the listing wants no more or a request fails.
  for (int p = 0; listing.WantsMore(); ++p) {
    const std::string url = Page("/ym/ShowFolder?box=Inbox&view=a&Npos=" + IntToStr(p) + CacheBreaker());
    if (!Request("GET", url)) {
      ran = false;
      break;
    }
    if (StatusCode >= 300) {
      // The listing ends there, but it is not known to be whole.
      if (p > 0) {
        partial_ = true;
        LogFile().Add("Web mail: listing page " + IntToStr(p + 1) + " answered " + IntToStr(StatusCode) +
                      "; the listing may be incomplete: " + Description);
      }
      break;
    }
    listing.AddPage(ResponseBody);
  }
  // Reaching MaxPages means the listing may have been cut short, so it is marked partial.
  if (listing.Pages() >= MaxPages) {
    partial_ = true;
    LogFile().Add("Web mail: the listing ended after " + IntToStr(MaxPages) + " pages: " + Description);
  }
  UIDList.Clear();
  listed_.clear();
  // UIDList and listed_ are rebuilt even when the listing failed, from whatever pages did come.
  for (auto& id : listing.Ids()) {
    listed_.insert(id);
    UIDList.Add(std::move(id));
  }
  // A listing whose first page did not come is no listing.
  return ran && listing.Pages() > 0;
}

int TYahooAccount::LoginIncoming() {
  TWebMailAccount::LoginIncoming();
  MailHost.clear();
  Crumb.clear();
  UIDList.Clear();
  listed_.clear();
  bool done = false;
  RequestHeaders.clear();
  // The provider ends a good log-in on a page that is not there.
  if (!Propfind(LoginAddress()) && StatusCode == 404) {
    // The mail host is the one the portal redirects to, its Location resolved against the portal's
    // root.
    if (GetUrlNoBody("http://" + WebMailHosts().PagesPortalHost)) MailHost = HostOfUrl(ResolveLocation(
        "http://" + WebMailHosts().PagesPortalHost + "/", RedirectLocation));
    if (!MailHost.empty()) {
      if (GetUrlNoBody(Page("/ym/Folders" + CacheBreaker())) && StatusCode >= 200 && StatusCode <= 299) {
        // The crumb from the folders page is needed later by DeleteByUid.
        Crumb = ParseCrumb(ResponseBody);
        if (ReadListing())
          done = true;
        else if (PendingError == 0)
          PendingError = 2;
      }
    }
  }
  // Any step that failed without its own error becomes a connect failure.
  if (!done && PendingError == 0) PendingError = 1;
  ResponseBody.Clear();
  if (done) {
    InboxCount = static_cast<int32_t>(UIDList.Count());
    Connected = true;
  }
  RaisePendingError();
  // Failure is reported by the RaisePendingError above, so the return value is always 0.
  return 0;
}

void TYahooAccount::LogoutIncoming() {
  TAccount::LogoutIncoming();
  listed_.clear();
  if (IWebRequester* r = Requester()) {
    // The log-out page is requested only over an open requester; it is closed in either case.
    if (r->IsOpen()) Request("GET", "http://" + WebMailHosts().PagesLoginHost + "/config/login?logout=1");
    r->Close();
  }
  ResponseBody.Clear();
}

bool TYahooAccount::Lists(const std::string& Uid) const { return listed_.count(Uid) > 0; }

std::unique_ptr<TEmail> TYahooAccount::FetchHeader(int Number, const std::string& Uid) {
  if (Number < 1 || static_cast<size_t>(Number) > UIDList.Count()) return nullptr;
  // The id wins over the position; an id not in the current listing gives null without a request.
  const std::string uid = Uid.empty() ? UIDList[static_cast<size_t>(Number) - 1] : Uid;
  if (!Lists(uid)) return nullptr;
  std::string text;
  if (!GetUrl(Page("/ym/ShowLetter?bodyPart=HEADER&box=Inbox&MsgId=" + EscapeForQuery(uid)), text)) {
    // The cycle passes that message over (the next check asks again); the
    // others are still listed and judged.
    LogFile().Add("Web mail: the header page of a listed message did not come (" + IntToStr(StatusCode) +
                  "): " + Description);
    // A pending error (a Stop, say) is thrown in preference to the retrieval failure.
    RaisePendingError();
    throw Exception(LoadStr(sWebRetrieveFailed) + " (" + IntToStr(StatusCode) + ")");
  }
  auto email = std::make_unique<TEmail>();
  email->Uid = uid;
  // The whole page is header lines; an empty line among them ends none.
  TStringList lines;
  lines.SetText(text);
  // Scans from the end so each deletion leaves the indexes still to be visited unchanged.
  for (size_t i = lines.Count(); i-- > 0;)
    if (lines[i].empty()) lines.Delete(i);
  FillHeaders(*email, lines);
  return email;
}

bool TYahooAccount::FetchText(int Index) {
  TEmail& e = InboxItem(Index);
  if (!Lists(e.Uid)) return false;
  std::string text;
  if (!GetUrl(Page("/ym/ShowLetter?bodyPart=TEXT&box=Inbox&MsgId=" + EscapeForQuery(e.Uid)), text)) return false;
  // A body cut at the limit is not used; the text stays unloaded.
  if (lastTooLarge_) return false;
  e.Text.SetText(text);
  int64_t size = 0;
  // Size counts each line plus two bytes for its line break: three header lines of 10 characters
  // and two text lines of 5 give 36 + 14 = 50.
  for (const auto& l : e.Headers) size += static_cast<int64_t>(l.size()) + 2;
  for (const auto& l : e.Text) size += static_cast<int64_t>(l.size()) + 2;
  e.Size = static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX));
  e.TextState = tsFetched;
  e.TextLoaded = true;
  return true;
}

void TYahooAccount::FetchMessage(int Index, int Number) {
  // The text never comes with the header: the base asks for it (by the
  // message's id) unless it is in memory or stored.
  TWebMailAccount::FetchMessage(Index, Number);
}

void TYahooAccount::DeleteByUid(const std::string& Uid) {
  if (!Lists(Uid)) return;
  // The crumb from the log-in goes into the delete request along with the message id.
  const std::string url = Page("/ym/ShowFolder?.crumb=" + PercentEncodeQuery(Crumb) +
                               "&DEL=1&box=Inbox&Mid=" + EscapeForQuery(Uid));
  const bool ran = GetUrlNoBody(url);
  bool confirmed = ran && StatusCode >= 200 && StatusCode <= 299;
  if (ran && StatusCode == 302) {
    // Back to the folder is the provider's confirmation.
    THttpUrl back;
    // A 302 counts as done only when its Location resolves to a path that starts with
    // "/ym/ShowFolder".
    confirmed = ParseHttpUrl(ResolveLocation(url, RedirectLocation), back) && StartsStr("/ym/ShowFolder", back.Path);
  }
  if (!confirmed) {
    // A pending error is thrown in preference to the refusal.
    RaisePendingError();
    throw Exception(LoadStr(sWebDeleteRefused) + " (" + IntToStr(StatusCode) + ")");
  }
  listed_.erase(Uid);
  // Only the first entry with the id is removed from the listing.
  for (size_t i = 0; i < UIDList.Count(); ++i)
    if (UIDList[i] == Uid) {
      UIDList.Delete(i);
      break;
    }
  RaisePendingError();
}

bool TYahooAccount::ReadAddressBook(TStringList& List) {
  bool result = false;
  InSession(false, false, [&] {
    // The address-book page counts only with a 2xx answer; each of its lines is parsed for
    // addresses.
    if (Request("GET", "http://" + WebMailHosts().PagesAddressBookHost + "/yab2?A=Y" + CacheBreaker()) &&
        StatusCode >= 200 && StatusCode <= 299) {
      std::vector<std::string> found;
      for (const auto& line : ResponseBody) ParseAddressBookLine(line, found);
      for (auto& a : found) List.Add(std::move(a));
      result = true;
    }
  });
  return result;
}

std::string TYahooAccount::VariableValue(int N) {
  switch (N) {
    case 3: return WebMailHosts().PagesExchanger;
    case 4: return SMTPInfo.Server;
    default: return TAccount::VariableValue(N);
  }
}

void RegisterWebMailAccounts(TAccountKinds& Kinds) {
  // Each account type is bound to a factory that builds a new account of its class.
  Kinds.Register(atHTTPMail, [] { return std::make_unique<THotmailAccount>(); });
  Kinds.Register(atWebPages, [] { return std::make_unique<TYahooAccount>(); });
}

}  // namespace sievra
