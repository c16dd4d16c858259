// Realistic filter sets and corpus messages for the filter engine's corpus
// test, benchmark and fuzz targets: sender, friend, subject, text, header
// and country filters of every condition, generated from a fixed seed.
#pragma once
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/Countries.h"
#include "core/Emails.h"
#include "core/Filters.h"
#include "core/MIME.h"
#include "core/SvcString.h"
#include "rtl/SysUtils.h"

namespace sievra::test {

// Built once on first call and returned by reference, so the references pick hands out stay valid.
// pick indexes it by rng() % size, so adding, removing or reordering words changes every filter a
// given seed generates.
inline const std::vector<std::string>& SpamWords() {
  static const std::vector<std::string> words = {
      "free", "viagra", "mortgage", "unsubscribe", "click here", "winner", "$$$", "100%", "cash", "offer",
      "limited time", "credit", "loan", "refinance", "casino", "lottery", "prize", "urgent", "act now",
      "guarantee", "weight loss", "pills", "pharmacy", "discount", "cheap", "save big", "remove", "opt-out",
      "investment", "stock", "million", "bank account", "nigeria", "transfer", "dear friend", "congratulations",
      "amazing", "incredible", "risk free", "no obligation", "order now", "buy now", "special promotion",
      "extra income", "work from home", "be your own boss", "meet singles", "adult", "xxx", "hot",
      "rolex", "replica", "watches", "software", "oem", "microsoft", "adobe", "degree", "diploma",
      "insurance", "quote", "debt", "consolidate", "bonus", "rebate", "satisfaction", "password", "verify", "account suspended", "paypal", "ebay", "security alert", "update your",
      "enlarge", "herbal", "miracle", "shocking", "exclusive offer", "clearance", "wholesale",
      "earn money", "extra profit", "instant", "pre-approved", "apply today",
      "bulk email", "email marketing", "targeted leads", "http://www.", ".biz/", "font color=\"#ff0000\"",
      "remove me", "to be removed", "this is not spam", "adult content", "hot stocks", "reply with remove"};
  return words;
}

// Built and indexed the same way as SpamWords; header filters take their first pattern from here,
// so its order also shapes each seeded set.
inline const std::vector<std::string>& HeaderNames() {
  static const std::vector<std::string> names = {
      "X-Mailer", "Received", "Message-Id", "Content-Type", "X-Priority", "X-MSMail-Priority", "Return-Path",
      "Reply-To", "From", "To", "Cc", "Subject", "Date", "X-Originating-IP", "Organization", "List-Id",
      "User-Agent", "X-Spam-Status", "Errors-To", "Sender", "MIME-Version", "X-Complain-To"};
  return names;
}

// A country table with a few blocked countries.
inline std::unique_ptr<TLandInfo> SampleCountries() {
  auto t = std::make_unique<TLandInfo>();
  // Each row is code, name and a blocked flag written as "1" or "0". Only the flag's first
  // character is read, so five of the nine rows come out blocked.
  const char* rows[][3] = {{"ru", "Russia", "1"}, {"cn", "China", "1"}, {"kr", "Korea", "1"},
                           {"br", "Brazil", "0"}, {"de", "Germany", "0"}, {"uk", "United Kingdom", "0"},
                           {"tw", "Taiwan", "1"}, {"ng", "Nigeria", "1"}, {"jp", "Japan", "0"}};
  for (auto& r : rows) t->AddCountry(r[0], r[1], r[2][0] == '1');
  return t;
}

// Adds Count generated filters of every kind and condition to List.
// WithText false leaves out the text filters.
inline void AddGeneratedFilters(TFilterList& List, int Count, bool WithText, unsigned Seed = 17) {
  // One generator serves the whole call, so with the same Count, WithText and Seed the same build
  // draws the same sequence and builds the same list.
  std::mt19937 rng(Seed);
  auto pick = [&](const std::vector<std::string>& v) -> const std::string& { return v[rng() % v.size()]; };
  // Widens the pattern space as Count grows. Above 600, a third of patterns join two words; above
  // 2000, half also get a number from 0 to 99. For example, "cash" becomes "cash offer" and then
  // "cash offer42".
  auto word = [&]() {
    std::string w = pick(SpamWords());
    // Larger sets need more distinct patterns.
    if (Count > 600 && rng() % 3 == 0) w += " " + pick(SpamWords());
    if (Count > 2000 && rng() % 2 == 0) w += std::to_string(rng() % 100);
    return w;
  };
  // Picks one entry of the list uniformly, so an entry listed twice, such as fcContains for
  // subjects, is drawn twice as often.
  auto cond = [&](std::initializer_list<int> l) {
    return static_cast<TFilterCondition>(*(l.begin() + rng() % l.size()));
  };
  auto action = [&]() {
    // Accept only for narrow sender filters (below): a broad accepting
    // filter would let everything through.
    static const TFilterAction actions[] = {faKill, faKill, faKill, faMark, faMark, faMark,
                                            faKillComplain, faIgnore, faKillErrorMessage};
    // Nine entries drawn uniformly: kill and mark each come up three times in nine, and the other
    // three actions once each. faAccept is never drawn here.
    return actions[rng() % 9];
  };
  // Nine suffixes, matching the rng() % 9 used to index them below.
  static const char* const tlds[] = {"com", "net", "org", "biz", "info", "ru", "cn", "de", "co.uk"};
  for (int i = 0; i < Count; ++i) {
    std::unique_ptr<TFilter> f;
    // A draw from 0 to 99 sets the mix: below 30 is a sender filter (30%), 30 to 37 friend (8%),
    // 38 to 57 subject (20%), 58 to 79 text (22%), 80 and 81 country (2%), and the rest header
    // (18%).
    int kind = static_cast<int>(rng() % 100);
    if (kind < 30) {
      auto s = std::make_unique<TSenderFilter>();
      int form = static_cast<int>(rng() % 4);
      if (form == 0) {
        s->Condition1 = cond({fcEquals, fcStartsWith, fcContains, fcNumeric, fcMostlyNumbers, fcStartsWithNumber});
        // The word is cut to its first eight characters, so "click here" becomes "click he".
        s->SetPattern1(pick(SpamWords()).substr(0, 8));
        s->Condition2 = fcNone;
      } else if (form == 1) {
        s->Condition2 = cond({fcEndsWith, fcContains, fcEquals, fcStartsWith});
        s->SetPattern2(pick(SpamWords()).substr(0, 6) + "." + tlds[rng() % 9]);
        // Only this form can accept, one time in four, and only with a pattern on the domain side.
        // The action draw below leaves such a filter alone.
        if (rng() % 4 == 0) s->Action = faAccept;
      } else if (form == 2) {
        s->Condition2 = cond({fcNumeric, fcMostlyNumbers, fcStartsWithNumber, fcNotEndsWith, fcNotContains,
                              fcNotEquals, fcNotStartsWith});
        s->SetPattern2(tlds[rng() % 9]);
        // Sets the header kinds of this form to To and Cc.
        s->HeaderKinds = KindBit(hkTo) | KindBit(hkCc);
      } else {
        static const std::vector<std::string> users = {"info", "sales", "promo", "offers", "admin", "news"};
        s->Condition1 = cond({fcEquals, fcStartsWith});
        s->SetPattern1(pick(users));
        s->Condition2 = fcEndsWith;
        s->SetPattern2(tlds[rng() % 9]);
      }
      // Every sender filter not set to accept above gets a drawn action.
      if (s->Action != faAccept) s->Action = action();
      f = std::move(s);
    } else if (kind < 38) {
      auto fr = std::make_unique<TFriendFilter>();
      // Half the friend filters name one user, user0 to user49; the other half leave the user part
      // unconditioned. The domain is always exampleN with a drawn suffix.
      if (rng() % 2) {
        fr->Condition1 = fcEquals;
        fr->SetPattern1("user" + std::to_string(rng() % 50));
      } else {
        fr->Condition1 = fcNone;
      }
      fr->SetPattern2(std::string("example") + std::to_string(rng() % 40) + "." + tlds[rng() % 9]);
      // One in five friend filters also looks at To, added to whatever kinds the filter already
      // has.
      if (rng() % 5 == 0) fr->HeaderKinds |= KindBit(hkTo);
      f = std::move(fr);
    } else if (kind < 58) {
      auto s = std::make_unique<TSubjectFilter>();
      s->Condition1 = cond({fcContains, fcContains, fcContainsWord, fcNotContains, fcEquals, fcNotEquals,
                            fcStartsWith, fcNotStartsWith, fcEndsWith, fcNotEndsWith, fcBlank, fcNotBlank,
                            fcStartsWithNumber, fcMostlyNumbers, fcNumeric, fcUppercase, fcPresent, fcMissing});
      s->SetPattern1(word());
      s->MatchCase = rng() % 10 == 0;
      s->Action = action();
      f = std::move(s);
    } else if (kind < 80) {
      // Without text filters the slot is redrawn, and --i keeps the total at Count. The extra
      // draws shift the sequence, so the other filters differ from a WithText run with the same
      // seed.
      if (!WithText) {
        --i;
        continue;
      }
      auto t = std::make_unique<TTextFilter>();
      t->Condition1 = cond({fcContains, fcContainsWord, fcContainsWord, fcNotContains, fcBlank, fcUppercase});
      t->SetPattern1(word());
      t->MatchCase = rng() % 8 == 0;
      t->Action = action();
      f = std::move(t);
    } else if (kind < 82) {
      // Country filters keep their constructed conditions and action, and the demotion below skips
      // them.
      f = std::make_unique<TCountryFilter>();
    } else {
      auto h = std::make_unique<THeaderFilter>();
      h->SetPattern1(pick(HeaderNames()));
      // Five header forms: presence of the header, a content test on it, address tests on an
      // address header, comparison with another header kind, and tests with the ffOwnNames flag.
      int form = static_cast<int>(rng() % 5);
      if (form == 0) {
        h->Condition1 = cond({fcPresent, fcMissing});
      } else if (form == 1) {
        h->Condition1 = cond({fcContains, fcContainsWord, fcNotContains, fcEquals, fcStartsWith, fcEndsWith,
                              fcNotEndsWith, fcUppercase, fcBlank, fcNotBlank});
        h->SetPattern2(word());
      } else if (form == 2) {
        static const std::vector<std::string> addressHeaders = {"From", "Reply-To", "Return-Path", "Sender",
                                                                "Errors-To", "To"};
        // Replaces the header name set above, since address tests need a header that carries an
        // address.
        h->SetPattern1(pick(addressHeaders));
        h->SetFlag(ffAddressMode, true);
        h->Condition1 = cond({fcInvalidAddress, fcNumeric, fcMostlyNumbers, fcStartsWithNumber});
      } else if (form == 3) {
        h->SetFlag(ffAddressMode, true);
        h->CompareKind = static_cast<uint8_t>(rng() % 2 ? hkReplyTo : hkTo);
        h->Condition1 = cond({fcEquals, fcNotEquals});
        // One in three adds either ffRegistrable or ffUserPart, chosen by a second draw.
        if (rng() % 3 == 0) h->SetFlag(rng() % 2 ? ffRegistrable : ffUserPart, true);
      } else {
        h->SetFlag(ffAddressMode, true);
        h->SetFlag(ffUserPart, true);
        h->SetFlag(ffOwnNames, true);
        h->Condition1 = cond({fcNotEquals, fcEquals});
        h->SetPattern2(rng() % 2 ? "$USER" : "domains");
      }
      h->Action = action();
      f = std::move(h);
    }
    // Broad conditions at most mark: killing on them would take good mail.
    auto broad = [](int c) {
      return IsNegativeCondition(c) || c == fcBlank || c == fcPresent || c == fcMissing || c == fcUppercase ||
             c == fcMostlyNumbers || c == fcStartsWithNumber;
    };
    // Applies to every kind except friend and country, and leaves ignore alone. Checking both
    // conditions catches a broad Condition2: a form-2 sender filter with fcNotContains and a drawn
    // faKill ends up faMark.
    if (f->FilterType != ftFriend && f->FilterType != ftCountry && f->Action != faIgnore &&
        (broad(f->Condition1) || broad(f->Condition2)))
      f->Action = faMark;
    // Three in four filters are user filters and one in four are update filters.
    f->Origin = rng() % 4 ? foUser : foUpdate;
    List.Add(std::move(f));
  }
}

// A user's filter acting on mail from exactly Address; nullptr when the
// address has no user or domain part a filter can hold.
inline std::unique_ptr<TSenderFilter> SenderFilterFor(const std::string& Address, TFilterAction Action) {
  // Both parts must be non-empty and no longer than FilterPatternMax, because each goes whole into
  // one equals pattern; otherwise the function returns nullptr.
  const std::string user = AddressUserPart(Address), domain = AddressDomainPart(Address);
  if (user.empty() || domain.empty() || user.size() > FilterPatternMax || domain.size() > FilterPatternMax)
    return nullptr;
  auto f = std::make_unique<TSenderFilter>();
  // Tests only the From header, with user and domain each compared for equality, so the filter
  // hits this one address.
  f->HeaderKinds = KindBit(hkFrom);
  f->Condition1 = fcEquals;
  f->SetPattern1(user);
  f->Condition2 = fcEquals;
  f->SetPattern2(domain);
  f->Action = Action;
  f->Origin = foUser;
  return f;
}

// One corpus file as a message with its body loaded.
inline std::unique_ptr<TEmail> LoadCorpusMessage(const std::string& Path) {
  std::string data;
  // An unreadable file gives nullptr, which LoadCorpus skips.
  if (!ReadFileBytes(Path, data)) return nullptr;
  auto e = std::make_unique<TEmail>();
  // The program's own headers are stripped before the header fields are parsed, so the parsed
  // fields never include them.
  SplitMessageText(data, e->Headers, e->Text);
  StripIncomingOwnHeaders(e->Headers);
  e->ParseHeaderFields();
  // Marks the body loaded and fetched, since the whole file was read.
  e->TextLoaded = true;
  e->TextState = tsFetched;
  // Size covers the whole file, headers included, narrowed to int32_t.
  e->Size = static_cast<int32_t>(data.size());
  return e;
}

// Every message of the corpus folders.
inline std::vector<std::unique_ptr<TEmail>> LoadCorpus(const std::vector<std::string>& Folders) {
  std::vector<std::unique_ptr<TEmail>> all;
  // Folders are read in the order given and files in the order ListFiles returns; files that fail
  // to load are left out without notice.
  for (const auto& folder : Folders)
    for (const auto& name : ListFiles(folder, "*.eml"))
      if (auto e = LoadCorpusMessage(JoinPath(folder, name))) all.push_back(std::move(e));
  return all;
}

}  // namespace sievra::test
