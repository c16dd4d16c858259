// Corpus mail for the tests that check real mailboxes: the texts as a
// server holds them, the message a POP3 account makes of a header, a
// Dovecot mailbox seeded with texts, and a mix of ham and of spam that
// sender filters kill.
#pragma once
#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/Emails.h"
#include "core/Filters.h"
#include "core/MIME.h"
#include "core/SvcString.h"
#include "rtl/SysUtils.h"
#include "tests/servers/TestServer.h"
#include "tests/support/FilterSets.h"
#include "tests/support/TestSupport.h"

namespace sievra::test {

// A corpus file as a mail server holds it: without the mbox "From " line.
inline std::string StoredText(const std::string& Path) {
  std::string data;
  ReadFileBytes(Path, data);
  if (data.rfind("From ", 0) == 0) data.erase(0, data.find('\n') + 1);
  return data;
}

// A corpus text as an Extended MAPI store keeps it: the transport headers
// with CR LF line ends and their empty line, and the body after it.
inline void SplitForMapiStore(const std::string& Text, std::string& Headers, std::string& Body) {
  std::string text;
  for (size_t k = 0; k < Text.size(); ++k) {
    if (Text[k] == '\n' && (k == 0 || Text[k - 1] != '\r')) text += '\r';
    text += Text[k];
  }
  const size_t end = text.find("\r\n\r\n");
  Headers = text.substr(0, end == std::string::npos ? text.size() : end + 4);
  Body = end == std::string::npos ? std::string() : text.substr(end + 4);
}

// The message as the POP3 account makes it from the header the server
// sends: unfolded, encoded words decoded, fields parsed.
inline std::unique_ptr<TEmail> HeaderOf(const std::string& Text) {
  TStringList lines;
  lines.SetText(Text.substr(0, std::min(Text.find("\r\n\r\n"), Text.find("\n\n"))));
  UnfoldHeaderLines(lines);
  auto e = std::make_unique<TEmail>();
  for (auto& l : lines) e->Headers.Add(l);
  if (TDeMIME::IsMime(e->Headers)) TDeMIME().SafeDecodeHeaders(e->Headers);
  e->ParseHeaderFields();
  return e;
}

// One Dovecot mailbox (user "ann", password "secret") seeded with the
// given texts, in order.
class TDovecotBox {
public:
  TDovecotBox() : proc_("pop3_dovecot.py") {}
  // Unreadable: the positions (from 1, comma-separated) of the messages
  // whose files the server lists but cannot read.
  void Start(const std::vector<std::string>& Texts, const std::string& Unreadable = std::string()) {
    const std::string seed = proc_.WorkPath("seed");
    ForceDirectories(seed);
    for (size_t i = 0; i < Texts.size(); ++i)
      WriteFileBytes(JoinPath(seed, Format("%05d.eml", static_cast<int>(i))), Texts[i]);
    std::vector<std::string> args = {"--seed", proc_.UnixPath("seed"), "--user", "ann", "--password", "secret"};
    if (!Unreadable.empty()) args.insert(args.end(), {"--unreadable", Unreadable});
    proc_.Start(args);
  }
  uint16_t Port() const { return proc_.Port(); }
  // The user's maildir as the server's side names it (where a delivery
  // agent, such as aiosmtpd's --maildir, puts mail for the user).
  std::string MaildirUnixPath() const { return proc_.UnixPath("dovecot/mail/ann"); }
  // The texts left in the maildir.
  std::multiset<std::string> Left() const {
    std::multiset<std::string> r;
    const std::string box = JoinPath(JoinPath(proc_.WorkPath("dovecot"), "mail"), "ann");
    for (const char* sub : {"new", "cur"})
      for (const auto& f : ListFiles(JoinPath(box, sub), "*")) {
        std::string text;
        if (ReadFileBytes(JoinPath(JoinPath(box, sub), f), text)) r.insert(text);
      }
    return r;
  }

private:
  TServerProcess proc_;
};

// The first HamPerKind messages of each corpus folder of HamKinds, and up
// to SpamMax spam messages from senders none of that ham comes from, each
// with a sender filter ("Kill") added to Filters.
inline void SenderFilteredCorpus(TFilterList& Filters, size_t HamPerKind, size_t SpamMax,
                                 std::vector<std::string>& Ham, std::vector<std::string>& Spam,
                                 const std::vector<std::string>& HamKinds = {"ham", "hard-ham"}) {
  std::set<std::string> hamSenders;
  for (const std::string& kind : HamKinds) {
    std::vector<std::string> names = ListFiles(CorpusFolder(kind), "*.eml");
    std::sort(names.begin(), names.end());
    for (size_t i = 0; i < names.size() && i < HamPerKind; ++i) {
      Ham.push_back(StoredText(JoinPath(CorpusFolder(kind), names[i])));
      hamSenders.insert(LowerCase(ExtractEmailAddress(HeaderOf(Ham.back())->From)));
    }
  }
  std::vector<std::string> names = ListFiles(CorpusFolder("spam"), "*.eml");
  std::sort(names.begin(), names.end());
  for (size_t i = 0; i < names.size() && Spam.size() < SpamMax; ++i) {
    std::string text = StoredText(JoinPath(CorpusFolder("spam"), names[i]));
    std::string from = LowerCase(ExtractEmailAddress(HeaderOf(text)->From));
    auto f = SenderFilterFor(from, faKill);
    if (!f || hamSenders.count(from)) continue;
    Filters.Add(std::move(f));
    Spam.push_back(text);
  }
}

}  // namespace sievra::test
