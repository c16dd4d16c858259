// The account kinds that reach a mailbox over HTTP instead of POP3: the
// web-mail base (the request routine with its status and redirect
// handling, the pending error, the registry values of web accounts,
// sending over HTTP or SMTP, rescue), the HTTPMail kind (WebDAV requests
// with XML answers to the provider's HTTPMail service) and the page-reading
// kind (the provider's ordinary web pages, read line by line). Every
// message is found by its server id, never by its place in a listing.
// Portable: the request routine is an IWebRequester, the system's WinInet
// on Win32 (access/WebMailWin32.cpp); a build without one fails every
// request as a failed connection.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "access/Account.h"
#include "access/SMTPInfo.h"

namespace sievra {

class TAccountKinds;
class TRegistry;
class TSMTP;

// The answer of one request.
struct THttpReply {
  int Status = 0;
  std::string Location;  // of a 302 answer
  std::string Body;      // of a 2xx answer
  bool TooLarge = false;  // the body went past the limit; Body holds its start
};

// One HTTP request at a time through the system's internet library.
class IWebRequester {
public:
  virtual ~IWebRequester() = default;
  // Opens the internet handle with UserAgent (the system's proxy settings
  // apply); false when it cannot be had.
  virtual bool Open(const std::string& UserAgent) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  // Connects to the host of Url on port 80 (with UserName and Password
  // when UserName is not empty), sends Verb for the path with the header
  // block Headers (lines separated by CR LF) and Body (nullptr: none), and
  // reads the answer: the status, the Location of a 302, the body of a 2xx
  // (at most BodyLimit bytes). True when the status line was read and a
  // 2xx body came whole (a body shorter than its Content-Length did not).
  virtual bool Request(const std::string& Verb, const std::string& Url, const std::string& UserName,
                       const std::string& Password, const std::string& Headers, const std::string* Body,
                       size_t BodyLimit, THttpReply& Reply) = 0;
  // The limits of the requests that follow: the connect, send and receive
  // time-out (each: silence for that long ends a request), the floor rate
  // of a request's deadline (it starts at TimeoutMs and grows with every
  // byte received at that many bytes a second, so a steady slow answer
  // arrives and a trickle ends; 0: no overall limit), and Stopped, asked
  // while a request runs (true ends it as a failure). A requester that
  // cannot enforce them ignores them.
  struct TLimits {
    unsigned TimeoutMs = 60000;
    unsigned FloorRate = 0;  // bytes a second; 0: none
    std::function<bool()> Stopped;
  };
  virtual void SetLimits(const TLimits&) {}
};
// The request routine of this build; nullptr where there is none.
std::unique_ptr<IWebRequester> NewSystemWebRequester();

// The providers' fixed addresses, in one place. The paths are the
// services' own; the hosts are configuration (tests set their own).
struct TWebMailHosts {
  // HTTPMail: the service address, the log-out host and the mail exchanger
  // named by "%POP3".
  std::string HttpMailService = "http://services.httpmail-provider.example/svcs/hotmail/httpmail.asp";
  std::string HttpMailLogoutHost = "login.httpmail-provider.example";
  std::string HttpMailExchanger = "mx.httpmail-provider.example";
  // The provider's two mail domains: an address of the main one is an
  // HTTPMail mailbox; an incoming server name ending in "." and the second
  // one logs in securely, and an address of the second one is served at
  // the second service address.
  std::string HttpMailDomain = "httpmail-provider.example";
  std::string HttpMailSecondDomain = "httpmail-second.example";
  std::string HttpMailSecondService = "http://services.httpmail-second.example/cgi-bin/hmdata";
  // Page-reading: log-in, mail portal, the portal's start page (the
  // ".done" address of the log-in), address book and mail exchanger.
  std::string PagesLoginHost = "login.pages-provider.example";
  std::string PagesPortalHost = "mail.pages-provider.example";
  std::string PagesStartPage = "http://mail.pages-provider.example";
  std::string PagesAddressBookHost = "address.pages-provider.example";
  std::string PagesExchanger = "mx.pages-provider.example";
};
TWebMailHosts& WebMailHosts();
// The key of the host names, below the program's key: a string value named
// as a field ("HttpMailService", "PagesLoginHost", ...) replaces that
// field's default.
inline constexpr const char* WebMailHostsKey = "\\Software\\Tarvane\\Sievra\\WebMail";
// Reads the stored host names into WebMailHosts() (at start-up): each value
// that is there and not blank replaces its default; a missing key leaves
// them all.
void LoadWebMailHosts(TRegistry& Registry);
// Whether the domain of Address (blanks around it ignored, case ignored)
// is the HTTPMail provider's main mail domain.
bool IsHttpMailAddress(std::string_view Address);
// Whether an incoming server name ends in "." and the provider's second
// mail domain (case ignored): such servers take the secure log-in.
bool HasHttpMailServerSuffix(std::string_view Server);
// The HTTPMail service address for an address without a found account:
// the second service for an address of the second domain, else the first.
std::string HttpMailServiceFor(std::string_view Address);

// The base of the web kinds.
class TWebMailAccount : public TAccount {
public:
  TWebMailAccount();
  ~TWebMailAccount() override;

  // 302 answers followed in a row at most; one more ends the operation as
  // its failure.
  static constexpr int MaxRedirects = 10;
  // The largest body read (a larger message is too large, not an error).
  static size_t MaxBodyBytes;

  // ---- state of the last request ----
  std::string RequestHeaders;
  int32_t StatusCode = 0;
  std::string RedirectLocation;
  TStringList ResponseBody;
  bool OutgoingOpen = false;
  // 0 none, 1 connect, 2 inbox, 3 retrieve, 4 send, -2 aborted.
  int32_t PendingError = 0;

  // ---- settings ----
  std::string HttpIncoming;  // "HttpIncoming"
  std::string UserAgent;
  std::string HttpUserName;  // "HttpUserName"
  bool UseSMTP = false;      // "HttpUseSMTP"
  TSMTPInfo SMTPInfo;
  int Timeout = 60;  // seconds, for the SMTP client and each wait of a request

  // The request routine (tests and the program install one; the system's
  // by default).
  void SetRequester(std::unique_ptr<IWebRequester> Requester);
  IWebRequester* Requester() { return requester_.get(); }
  TSMTP* SMTP() { return smtp_.get(); }

  // ---- web operations ----
  virtual bool Propfind(const std::string& Url);
  virtual bool GetUrl(const std::string& Url, std::string& Text);
  virtual bool MoveUrl(const std::string& Source, const std::string& Destination);
  virtual bool GetUrlNoBody(const std::string& Url);
  virtual bool PostData(const std::string& Data);
  virtual bool RequestFolder(const std::string& Url);
  virtual bool ReadAddressBook(TStringList& List);

  // ---- the base's operations ----
  void SetAbort(bool Value) override;
  void SetLogging(bool Value) override;
  std::string GetUID(int Number) override;
  std::unique_ptr<TEmail> FetchFirstHeader(const std::string& Uid) override;
  bool IsForwarded(int Index) override;
  void FetchMessage(int Index, int Number) override;
  // The service still answers: of the last two requests one at least had
  // an answer (whatever its status). One request without an answer may be
  // that message's (a connection cut in its body); two in a row tell that
  // the others would fare no better.
  bool SessionUsable() override;
  void SaveKilledCopy(int Index, int Number) override;
  void SendEmail(TEmail& Email) override;
  int LoginIncoming() override;
  int LoginOutgoing() override;
  void LogoutOutgoing() override;
  int FindByUID(int Index) override;
  void ForwardMessage(TEmail& Email) override;
  void FetchMessages(const std::vector<int>& Indexes) override;
  void DeleteMessages(const std::vector<int>& Indexes) override;
  void DeleteMessage(int Index, int Number) override;
  void LoadFromRegistry(TRegistry& Registry) override;
  void SaveToRegistry(TRegistry& Registry) override;
  int VariableCount() override;
  std::string VariableName(int N) override;

  // Raises the pending error's text (the code reset first); 0 raises
  // nothing.
  void RaisePendingError();
  // The text of a pending error code.
  static std::string PendingErrorText(int Code);

  // The greeting name of the SMTP client (as the POP3 kind's).
  std::string GreetingName() const;

protected:
  // One request: ResponseBody, StatusCode and RedirectLocation are emptied
  // first, so a failed request never leaves the last answer for the next.
  // A 2xx body goes to RawBody, and split into lines to ResponseBody when
  // SplitLines (a caller that takes the raw text alone, a message, spares
  // the lines' room). True when the request ran (see IWebRequester::Request).
  bool Request(const std::string& Verb, const std::string& Url, const std::string* Body = nullptr,
               bool SplitLines = true);
  // The same, following 302 answers (at most MaxRedirects); true on a 2xx
  // final answer. FinalUrl receives the address that gave it.
  bool RequestFollowing(const std::string& Verb, const std::string& Url, std::string* FinalUrl = nullptr,
                        bool SplitLines = true);
  // Whether the account's user name and password go to Url's host.
  virtual bool CredentialsFor(const std::string& Url) const;
  // Fetches the text of Inbox[Index] from the server when it is not in
  // memory; false when none came.
  virtual bool FetchText(int Index);
  // Deletes the server message with id Uid; nothing when the session does
  // not list it; raises when the server did not confirm the deletion.
  virtual void DeleteByUid(const std::string& Uid) = 0;
  // The session lists the id.
  virtual bool Lists(const std::string& Uid) const;
  void PrepareSMTP();
  // Runs Work inside an outgoing or an incoming session, dialling first when
  // the account needs it. The session is always closed and the line hung up;
  // Work's error is raised afterwards, and with KeepLogoutError a failing
  // log-out's when Work succeeded.
  void InSession(bool Outgoing, bool KeepLogoutError, const std::function<void()>& Work);
  // Builds a message from an answer holding the header lines (HeaderLines)
  // and text: unfolded, decoded when MIME, fields parsed.
  void FillHeaders(TEmail& Email, TStringList& HeaderLines);

  std::string rawBody_;
  bool lastTooLarge_ = false;
  int unanswered_ = 0;  // requests in a row that had no answer

private:
  std::unique_ptr<IWebRequester> requester_;
  std::unique_ptr<TSMTP> smtp_;
  bool logging_ = false;
  // Sends Email to Recipients over HTTP or SMTP; false (PendingError 4)
  // when it could not be sent.
  void SendOne(TEmail& Email, const TStringList& Recipients, bool BothLists);
};

// The HTTPMail kind (account type 4).
class THotmailAccount : public TWebMailAccount {
public:
  THotmailAccount();

  std::string InboxURL, DeletedItemsURL, SendMsgURL, ContactsURL;
  // The address of each listed message, parallel to UIDList.
  TStringList MessageHrefs;

  bool GetUrl(const std::string& Url, std::string& Text) override;
  bool MoveUrl(const std::string& Source, const std::string& Destination) override;
  bool PostData(const std::string& Data) override;
  bool RequestFolder(const std::string& Url) override;
  bool ReadAddressBook(TStringList& List) override;

  int LoginIncoming() override;
  void LogoutIncoming() override;
  std::unique_ptr<TEmail> FetchHeader(int Number, const std::string& Uid) override;
  std::string VariableValue(int N) override;

  // The header block every request begins with.
  std::string UserAgentLine() const { return "User-Agent: " + UserAgent; }

protected:
  bool CredentialsFor(const std::string& Url) const override;
  bool FetchText(int Index) override;
  void DeleteByUid(const std::string& Uid) override;
  bool Lists(const std::string& Uid) const override;

private:
  std::unordered_map<std::string, std::string> hrefOf_;
  std::unordered_set<std::string> trustedHosts_;
  // Reads a message answer into Email (text loaded); false when none came.
  bool GetMessage(const std::string& Href, TEmail& Email, bool HeadersToo);
};

// The page-reading kind (account type 6).
class TYahooAccount : public TWebMailAccount {
public:
  TYahooAccount();

  std::string MailHost;
  std::string Crumb;
  // Listing pages asked for at most in one log-in.
  int MaxPages = 1000;

  bool GetUrl(const std::string& Url, std::string& Text) override;
  bool GetUrlNoBody(const std::string& Url) override;
  bool RequestFolder(const std::string& Url) override;
  bool PostData(const std::string& Data) override;
  bool ReadAddressBook(TStringList& List) override;

  int LoginIncoming() override;
  void LogoutIncoming() override;
  std::unique_ptr<TEmail> FetchHeader(int Number, const std::string& Uid) override;
  void FetchMessage(int Index, int Number) override;
  // False when a listing page after the first did not come, or the page
  // limit ended the listing.
  bool ListingComplete() override;
  std::string VariableValue(int N) override;

  // The log-in address (user name and password percent-encoded).
  std::string LoginAddress() const;
  // "&YY=" and a random number in 0..2147483646.
  static std::string CacheBreaker();

protected:
  bool CredentialsFor(const std::string& Url) const override { return false; }
  bool FetchText(int Index) override;
  void DeleteByUid(const std::string& Uid) override;
  bool Lists(const std::string& Uid) const override;

private:
  std::unordered_set<std::string> listed_;
  bool partial_ = false;  // the listing of this session may lack messages
  bool ReadListing();
  std::string Page(const std::string& Path) const { return "http://" + MailHost + Path; }
};

// Registers both kinds (registry "Type" 4 and 6) in Kinds.
void RegisterWebMailAccounts(TAccountKinds& Kinds);

}  // namespace sievra
