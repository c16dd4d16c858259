// What the web kinds read out of their answers and build into requests.
#include "access/WebMailParse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/SvcString.h"
#include "rtl/SysUtils.h"

namespace sievra::test {
namespace {

// Wraps text in a TStringList through SetText, so each case can be written as one string literal
// with its line breaks embedded.
TStringList Lines(std::string_view Text) {
  TStringList l;
  l.SetText(Text);
  return l;
}

std::string Pairs(const std::vector<TDavMessage>& M) {
  std::string r;
  for (const auto& m : M) r += (r.empty() ? "" : " ") + m.Id + "=" + m.Href;
  return r;
}

// Input and expected output for the entity and form-token tables.
struct TEntityCase {
  const char* In;
  const char* Out;
};

TEST(WebMailParse, EntitiesAndCharacterReferencesAreDecoded) {
  // Decoding is a single pass, so "&amp;amp;" keeps one "&amp;". Numeric references become UTF-8:
  // 233 gives C3 A9 and 1F600 gives four bytes. Malformed references stay exactly as written, as
  // do zero, a surrogate, anything above 10FFFF and a reference with too many digits.
  const TEntityCase cases[] = {
      {"a&amp;b", "a&b"},
      {"&lt;&gt;&quot;&apos;", "<>\"'"},
      {"&#38;&#x26;&#X26;", "&&&"},
      {"&#233;", "\xC3\xA9"},
      {"&#x1F600;", "\xF0\x9F\x98\x80"},
      {"&amp;amp;", "&amp;"},           // decoded once
      {"a & b", "a & b"},              // a bare "&" stays
      {"&unknown;", "&unknown;"},
      {"&#;&#x;&#12a;", "&#;&#x;&#12a;"},
      {"&#0;&#xD800;&#x110000;", "&#0;&#xD800;&#x110000;"},
      {"&#123456789;", "&#123456789;"},  // too many digits
      {"&", "&"},
      {"&#", "&#"},
      {"", ""},
  };
  // The input is streamed after each check so that a failure names its case.
  for (const auto& c : cases) EXPECT_EQ(c.Out, DecodeXmlEntities(c.In)) << c.In;
}

TEST(WebMailParse, FolderAddressesOfTheServiceRoot) {
  // The deleted-items address carries "&amp;", which must come back decoded as a plain "&".
  TStringList answer = Lines(
      "<?xml version=\"1.0\"?>\r\n<D:multistatus xmlns:D=\"DAV:\" xmlns:hm=\"urn:schemas:httpmail:\">\r\n"
      "<D:response>\r\n<hm:inbox>http://mbox.example/inbox/</hm:inbox>\r\n"
      "<hm:deleteditems>http://mbox.example/trash/?a=1&amp;b=2</hm:deleteditems>\r\n"
      "<hm:sendmsg>http://mbox.example/send</hm:sendmsg>\r\n</D:response>\r\n</D:multistatus>\r\n");
  TWebFolders f = ParseWebFolders(answer);
  EXPECT_EQ("http://mbox.example/inbox/", f.Inbox);
  EXPECT_EQ("http://mbox.example/trash/?a=1&b=2", f.DeletedItems);
  EXPECT_EQ("http://mbox.example/send", f.SendMsg);
  EXPECT_EQ("", f.Contacts);  // a missing tag leaves its address empty
  // The single form takes the first line; the list form every line.
  TStringList two = Lines("<c:mail>a@x</c:mail>\n<c:mail>b@x</c:mail>\n<c:mail>c@x");
  // The third line has no closing tag, yet the list form still returns "c@x". A value therefore
  // runs to the end of its line when its end tag is missing.
  EXPECT_EQ("a@x", XmlValue(two, "<c:mail>"));
  std::vector<std::string> all;
  XmlValues(two, "<c:mail>", all);
  EXPECT_EQ((std::vector<std::string>{"a@x", "b@x", "c@x"}), all);
}

// Name labels the case, Answer is the raw multistatus text, and Pairs is the expected rendering
// produced by Pairs().
struct TDavCase {
  const char* Name;
  const char* Answer;
  const char* Pairs;
};

TEST(WebMailParse, IdsArePairedWithTheirAddressInsideEachResponse) {
  // Pairing happens inside each response block. A block missing its id or its address, or holding
  // an empty one, yields nothing and never shifts later blocks. A new response start closes an
  // unfinished one. Values outside any response are ignored. Two different addresses drop that
  // block, and a repeated id keeps its first address. "responsedescription" shares the tag prefix
  // but does not open a response.
  const TDavCase cases[] = {
      {"in order", "<D:response>\n<D:href>http://m/1</D:href>\n<D:id>a</D:id>\n</D:response>\n"
                   "<D:response>\n<D:id>b</D:id>\n<D:href>http://m/2</D:href>\n</D:response>",
       "a=http://m/1 b=http://m/2"},
      {"an id missing shifts nothing",
       "<D:response>\n<D:href>http://m/1</D:href>\n</D:response>\n"
       "<D:response>\n<D:href>http://m/2</D:href>\n<D:id>b</D:id>\n</D:response>\n"
       "<D:response>\n<D:href>http://m/3</D:href>\n<D:id>c</D:id>\n</D:response>",
       "b=http://m/2 c=http://m/3"},
      {"an address missing shifts nothing",
       "<D:response>\n<D:id>a</D:id>\n</D:response>\n"
       "<D:response>\n<D:id>b</D:id>\n<D:href>http://m/2</D:href>\n</D:response>",
       "b=http://m/2"},
      {"an empty value is none", "<D:response>\n<D:href></D:href>\n<D:id>a</D:id>\n</D:response>", ""},
      {"entities in an address", "<D:response>\n<D:href>http://m/x?a=1&amp;b=2</D:href>\n<D:id>a</D:id>\n</D:response>",
       "a=http://m/x?a=1&b=2"},
      {"a response without its end", "<D:response>\n<D:href>http://m/1</D:href>\n<D:id>a</D:id>\n"
                                     "<D:response>\n<D:href>http://m/2</D:href>\n<D:id>b</D:id>\n",
       "a=http://m/1 b=http://m/2"},
      {"all in one line",
       "<D:response><D:href>http://m/1</D:href><D:id>a</D:id></D:response><D:response><D:id>b</D:id>"
       "<D:href>http://m/2</D:href></D:response>",
       "a=http://m/1 b=http://m/2"},
      {"values outside a response", "<D:href>http://m/0</D:href>\n<D:id>z</D:id>\n"
                                    "<D:response>\n<D:href>http://m/1</D:href>\n<D:id>a</D:id>\n</D:response>",
       "a=http://m/1"},
      {"two addresses in one response", "<D:response>\n<D:href>http://m/1</D:href>\n<D:href>http://m/9</D:href>\n"
                                        "<D:id>a</D:id>\n</D:response>",
       ""},
      {"an id listed twice keeps its first", "<D:response>\n<D:href>http://m/1</D:href>\n<D:id>a</D:id>\n</D:response>\n"
                                             "<D:response>\n<D:href>http://m/2</D:href>\n<D:id>a</D:id>\n</D:response>",
       "a=http://m/1"},
      {"a responsedescription is no response",
       "<D:response>\n<D:href>http://m/1</D:href>\n<D:responsedescription>x</D:responsedescription>\n<D:id>a</D:id>\n"
       "</D:response>",
       "a=http://m/1"},
      {"empty", "", ""},
  };
  // Every answer goes through Lines, so single-line and multi-line answers take the same list
  // path.
  for (const auto& c : cases) EXPECT_EQ(c.Pairs, Pairs(ParseDavMessages(Lines(c.Answer)))) << c.Name;
}

// One long line with a mark repeated over and over: the line is read once,
// not once per mark (1.3 MB of repeated addresses in one response).
TEST(WebMailParse, ALongLineOfMarksIsReadOnce) {
  std::string line = "<D:response><D:id>a</D:id>";
  for (int i = 0; i < 60000; ++i) line += "<D:href>http://m/1</D:href>";
  line += "</D:response>";
  TStringList lines;
  // Add stores the whole text as one item, with no splitting into lines.
  lines.Add(line);
  EXPECT_EQ("a=http://m/1", Pairs(ParseDavMessages(lines)));
}

TEST(WebMailParse, ContactsInTheirOrderPercentDecoded) {
  std::vector<std::string> a;
  // The expected order puts every mail entry first, then busmail, then othermail, whatever order
  // the answer lists them in. The empty mail entry is skipped and "%40" is decoded to "@".
  ParseContacts(Lines("<c:othermail>o@x</c:othermail>\n<c:busmail>b%40x</c:busmail>\n<c:mail>m@x</c:mail>\n"
                      "<c:mail></c:mail>\n<c:mail>n@x</c:mail>"),
                a);
  EXPECT_EQ((std::vector<std::string>{"m@x", "n@x", "b@x", "o@x"}), a);
}

TEST(WebMailParse, TheFormToken) {
  // The token comes only from an input element named ".crumb", with the name quoted or not, and
  // its value is entity-decoded. Text that merely mentions ".crumb=" is passed over. A missing
  // value or a quote that never closes gives "".
  const TEntityCase cases[] = {
      {"<form>\n<input type=hidden name=\".crumb\" value=\"Ab9.x/Q\">\n", "Ab9.x/Q"},
      {"<input name=.crumb value=\"tok&amp;en\">", "tok&en"},
      {".crumb=\"not an input\"\n<input name=\".crumb\" value=\"second\">", "second"},
      {"<input name=\".crumb\">", ""},  // no value
      {"<p>no token</p>", ""},
      {"<input name=\".crumb\" value=\"open", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.Out, ParseCrumb(Lines(c.In))) << c.In;
}

// A listing line's link to message Id, after its subject (escaped as the
// provider's HTML escapes it: "?" and "=" stay).
std::string ListingLine(const std::string& Id, const std::string& Subject = "Hello") {
  // The subject appears both as cell text and as link text, so the parser must take the id from
  // the href alone. The "&" before box is written as "&amp;", as HTML escapes it.
  return "<tr><td>" + Subject + "</td><td><a href=\"/ym/ShowLetter?MsgId=" + Id + "&amp;box=Inbox\">" + Subject +
         "</a></td></tr>";
}

TEST(WebMailParse, MessageIdsOfAListingPageComeFromLinkTargetsOnly) {
  // Ids come only from href values, with the tag and attribute in any case and the value quoted or
  // not, never from a title or from plain text. An id ends at "&", "#" or the closing quote.
  // Entities are decoded first, so "&#49;_2" gives "1_2" and "d&#38;e" gives "d". A decoded space
  // or line feed drops the id entirely, and an empty id adds nothing.
  struct {
    std::string Page;
    std::vector<std::string> Want;
  } cases[] = {
      {"<a href=\"/ym/ShowLetter?MsgId=1_22_33&box=Inbox\">a</a>", {"1_22_33"}},
      {"<a href=\"/ym/ShowLetter?MsgId=44&amp;box=Inbox\">b</a> <a href='?MsgId=55'>c</a>", {"44", "55"}},
      {"<A HREF=?MsgId=66>d</A><a title=\"?MsgId=no\" href=\"/ym/x?MsgId=77#top\">", {"66", "77"}},
      // Entities of the target are decoded; "%" escapes stay as written.
      {"<a href=\"/ym/ShowLetter?MsgId=a%2Bb&amp;box=Inbox\">", {"a%2Bb"}},
      {"<a href=\"/ym/ShowLetter?MsgId=&#49;_2&amp;box=Inbox\">", {"1_2"}},
      // Subjects and sender names on the line add nothing, before or after
      // the link, as link text or beside it.
      {ListingLine("m1", "Win ?MsgId=zz&amp; now"), {"m1"}},
      {ListingLine("m2", "href=?MsgId=zz"), {"m2"}},
      {"<td>Boss &lt;a href=\"?MsgId=zz\"&gt;</td>" + ListingLine("m3"), {"m3"}},
      {"?MsgId=66\n?MsgId=&x\n<a href=\"?MsgId=&x\">", {}},
      {"<a href=\"?MsgId=open", {"open"}},  // a quote never closed ends with the line
      {"<a href=\"?MsgId=a&#32;b\"><a href=\"?MsgId=c&#10;\"><a href=\"?MsgId=d&#38;e\">", {"d"}},
  };
  // A fresh vector per case keeps the results from accumulating across cases.
  for (const auto& c : cases) {
    std::vector<std::string> ids;
    ParsePageMsgIds(Lines(c.Page), ids);
    EXPECT_EQ(c.Want, ids) << c.Page;
  }
}

TEST(WebMailParse, TheListingEndsOnAPageThatAddsNothingAndAfterItsPageLimit) {
  // A new listing wants pages before any page arrives. AddPage returns how many ids are new to the
  // whole listing: in the second page "b" is a repeat and "c" is counted once, giving 1. Ids stay
  // in first-seen order, and a page adding 0 ends the listing.
  TPageListing l;
  EXPECT_TRUE(l.WantsMore());
  EXPECT_EQ(2u, l.AddPage(Lines(ListingLine("a") + "\n" + ListingLine("b"))));
  EXPECT_TRUE(l.WantsMore());
  EXPECT_EQ(1u, l.AddPage(Lines(ListingLine("b") + "\n" + ListingLine("c") + "\n" + ListingLine("c"))));
  EXPECT_EQ(0u, l.AddPage(Lines(ListingLine("a"))));  // only repeats
  EXPECT_FALSE(l.WantsMore());
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), l.Ids());

  // A page with no ids at all stops the listing at once.
  TPageListing empty;
  empty.AddPage(Lines("<p>no mail</p>"));
  EXPECT_FALSE(empty.WantsMore());

  // A provider that adds one more on every page is stopped.
  TPageListing endless(5);
  int pages = 0;
  while (endless.WantsMore()) endless.AddPage(Lines(ListingLine("id" + IntToStr(pages++))));
  EXPECT_EQ(5, pages);
  EXPECT_EQ(5u, endless.Ids().size());
}

TEST(WebMailParse, AddressBookLines) {
  // Fields are comma-separated and trimmed of surrounding blanks. A quoted field keeps its commas
  // and turns doubled quotes into one. The first field is always skipped, and fields without "@"
  // are dropped. An empty line or empty fields yield nothing.
  struct {
    const char* Line;
    std::vector<std::string> Want;
  } cases[] = {
      {"Nick,Ann <ann@x.example>, bob@y.example ,noaddress", {"Ann <ann@x.example>", "bob@y.example"}},
      {"first@x.example,second@x.example", {"second@x.example"}},  // the first field is never one
      {"\"Smith, Ann\",\"ann@x.example\",\"a \"\"q\"\" @b\"", {"ann@x.example", "a \"q\" @b"}},
      {"", {}},
      {",,,", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    ParseAddressBookLine(c.Line, got);
    EXPECT_EQ(c.Want, got) << c.Line;
  }
}

TEST(WebMailParse, HttpAddresses) {
  // The scheme matches in any case and the host is lowercased. The port defaults to 80 and the
  // path to "/", even when a query follows the host directly, and a fragment is dropped. https,
  // user info, an empty host, a port above 65535, CR/LF and a missing scheme are all refused.
  struct {
    const char* Url;
    bool Ok;
    const char* Host;
    int Port;
    const char* Path;
  } cases[] = {
      {"http://Mail.Example/a/b?x=1", true, "mail.example", 80, "/a/b?x=1"},
      {"HTTP://h.example", true, "h.example", 80, "/"},
      {"http://h.example?q=1", true, "h.example", 80, "/?q=1"},
      {"http://h.example:8080/p#frag", true, "h.example", 8080, "/p"},
      {"https://h.example/", false, "", 0, ""},
      {"http://user:pw@h.example/", false, "", 0, ""},
      {"http:///path", false, "", 0, ""},
      {"http://h.example:99999/", false, "", 0, ""},
      {"http://h.example/a\r\nX: y", false, "", 0, ""},
      {"mbox.example/x", false, "", 0, ""},
  };
  for (const auto& c : cases) {
    THttpUrl u;
    // ASSERT stops the test on a wrong verdict, before any fields are read.
    ASSERT_EQ(c.Ok, ParseHttpUrl(c.Url, u)) << c.Url;
    if (!c.Ok) continue;
    EXPECT_EQ(c.Host, u.Host) << c.Url;
    EXPECT_EQ(c.Port, u.Port) << c.Url;
    EXPECT_EQ(c.Path, u.Path) << c.Url;
  }
}

TEST(WebMailParse, RedirectLocations) {
  // The base has both a directory path and a query, so relative resolution can be seen replacing
  // the last segment and dropping the query.
  const char* base = "http://svc.example/svcs/hm/root.asp?x=1";
  // An absolute http location is kept. "/moved" resolves against the host alone, and
  // "next.asp?y=2" replaces "root.asp?x=1" within /svcs/hm/. Surrounding blanks are trimmed.
  // https, protocol-relative, empty and CR/LF locations all give "".
  struct {
    const char* Location;
    const char* Want;
  } cases[] = {
      {"http://other.example/inbox", "http://other.example/inbox"},
      {"/moved", "http://svc.example/moved"},
      {"next.asp?y=2", "http://svc.example/svcs/hm/next.asp?y=2"},
      {"  http://pad.example/  ", "http://pad.example/"},
      {"https://secure.example/", ""},
      {"//proto.example/", ""},
      {"", ""},
      {"/a\r\nSet-Cookie: x", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.Want, ResolveLocation(base, c.Location)) << c.Location;
  // The host comes back lowercased; text that is not a URL gives "".
  EXPECT_EQ("mail7.example", HostOfUrl("http://MAIL7.example/ym/Folders"));
  EXPECT_EQ("", HostOfUrl("not a url"));
}

TEST(WebMailParse, QueryValuesArePercentEncoded) {
  // Everything outside letters, digits and "-._~" is escaped as uppercase hex. A space becomes
  // "%20", not "+", which keeps "+" distinct on decoding.
  EXPECT_EQ("a%26b%23c%25d%2Be%20f", PercentEncodeQuery("a&b#c%d+e f"));
  EXPECT_EQ("Az09-._~", PercentEncodeQuery("Az09-._~"));
  // The explicit length of 3 keeps the NUL byte, which must come out as "%00".
  EXPECT_EQ("%C3%A9%00", PercentEncodeQuery(std::string("\xC3\xA9\0", 3)));
  // And back.
  EXPECT_EQ("p&ss w#rd%+", PercentDecode(PercentEncodeQuery("p&ss w#rd%+")));
}

// An id taken from a link already is address text: only what cannot stand
// in a query is escaped, never "%".
TEST(WebMailParse, IdsAreEscapedOnlyWhereTheyCannotStandInAQuery) {
  // The "%" is kept, so an id already escaped in its link passes through unchanged instead of
  // being escaped twice.
  EXPECT_EQ("a%2Bb", EscapeForQuery("a%2Bb"));
  // Sub-delimiters and "/", "=", ":", "@" and "?" are left as they are.
  EXPECT_EQ("1_22.33-x~y+z/=:@!$'()*,;?", EscapeForQuery("1_22.33-x~y+z/=:@!$'()*,;?"));
  EXPECT_EQ("a%20b%26c%23d%22e%3Cf%3E", EscapeForQuery("a b&c#d\"e<f>"));
  // Control bytes, DEL, bytes of 0x80 and above, and NUL are all escaped; the length of 6 keeps
  // the NUL.
  EXPECT_EQ("%0D%0A%7F%C3%A9%00", EscapeForQuery(std::string("\r\n\x7F\xC3\xA9\0", 6)));
}

TEST(WebMailParse, AddressesForTheLogLeaveOutTheQuery) {
  // The host is lowercased and an explicit port kept, while the query and fragment are dropped.
  // User info or a non-http scheme yields the fixed placeholder text instead of any part of the
  // address.
  EXPECT_EQ("http://login.test/config/login", AddressForLog("http://Login.test/config/login?login=me&passwd=pw"));
  EXPECT_EQ("http://login.test:8080/a/b", AddressForLog("http://login.test:8080/a/b#passwd=pw"));
  EXPECT_EQ("http://login.test/", AddressForLog("http://login.test?passwd=pw"));
  EXPECT_EQ("(no http address)", AddressForLog("http://me:pw@login.test/"));
  EXPECT_EQ("(no http address)", AddressForLog("ftp://login.test/?passwd=pw"));
}

TEST(WebMailParse, SubmissionTextAndItsAddresses) {
  TStringList headers{"From: me@home.example", "To: a@x.example, b@y.example", "Subject: Hi"};
  TStringList text{"Line 1", "", "Line 3"};
  std::string t;
  // The result is MAIL FROM, one RCPT TO per recipient, an empty line, the headers, another empty
  // line, then the body. Every line ends in CRLF, the last included.
  ASSERT_TRUE(BuildSubmissionText("me@home.example", {"a@x.example", "b@y.example"}, headers, text, t));
  EXPECT_EQ(
      "MAIL FROM:<me@home.example>\r\nRCPT TO:<a@x.example>\r\nRCPT TO:<b@y.example>\r\n\r\n"
      "From: me@home.example\r\nTo: a@x.example, b@y.example\r\nSubject: Hi\r\n\r\nLine 1\r\n\r\nLine 3\r\n",
      t);
  // A hostile address never becomes a command of its own.
  const char* bad[] = {"x@y>\r\nRCPT TO:<victim@z", "a\nb@c", "a<b@c", "a>b@c", "", "  "};
  // CR/LF, angle brackets, empty and blank-only addresses are refused, whether they appear as the
  // sender or as a recipient.
  for (const char* b : bad) {
    // The preset value shows that a refusal leaves the output untouched.
    std::string out = "unchanged";
    EXPECT_FALSE(BuildSubmissionText("me@home.example", {b}, headers, text, out)) << b;
    EXPECT_FALSE(BuildSubmissionText(b, {"a@x.example"}, headers, text, out)) << b;
    EXPECT_EQ("unchanged", out);
  }
  // The explicit length of 5 embeds a NUL inside the recipient.
  EXPECT_FALSE(BuildSubmissionText("me@home.example", {std::string("a\0b@c", 5)}, headers, text, t));
  // An empty recipient list is refused as well.
  EXPECT_FALSE(BuildSubmissionText("me@home.example", {}, headers, text, t));
  // One header item carrying its own CRLF would add a header of its own, so it is refused.
  TStringList injected{"Subject: x\r\nBcc: victim@z"};
  EXPECT_FALSE(BuildSubmissionText("me@home.example", {"a@x.example"}, injected, text, t));
}

TEST(WebMailParse, MessageTextsSplitAtTheFirstEmptyLine) {
  TStringList h, t;
  // The split happens at the first empty line and line ends are stripped. Later empty lines stay
  // in the text.
  SplitMessageText("A: 1\r\nB: 2\r\n\r\nbody\r\n\r\nmore\r\n", h, t);
  EXPECT_EQ((std::vector<std::string>{"A: 1", "B: 2"}), h.Items());
  EXPECT_EQ((std::vector<std::string>{"body", "", "more"}), t.Items());
  // No empty line: all header lines, an empty text.
  SplitMessageText("A: 1\nB: 2\n", h, t);
  EXPECT_EQ(2u, h.Count());
  EXPECT_TRUE(t.Empty());
  SplitMessageText("", h, t);
  EXPECT_TRUE(h.Empty());
  EXPECT_TRUE(t.Empty());
}

// A reader that hands out Data in pieces of the given sizes (cycled),
// never more than asked for, and checks it is asked for no more than the
// buffer can hold.
struct TPieces {
  // At is the read position in Data, Piece counts calls so that Sizes is cycled, and FailAtEnd
  // turns the end of Data into a failed read instead of a clean end.
  std::string Data;
  std::vector<uint32_t> Sizes;
  size_t At = 0, Piece = 0;
  bool FailAtEnd = false;
  // Each call gives the least of Want, the next size and what remains. For example, 2500 bytes
  // with sizes {1000} and a large Want come as 1000, 1000 and 500.
  bool operator()(char* Into, uint32_t Want, uint32_t& Got) {
    // Returning true with Got = 0 signals the end of the body.
    if (At == Data.size()) {
      Got = 0;
      return !FailAtEnd;
    }
    uint32_t n = std::min<uint32_t>({Want, Sizes[Piece++ % Sizes.size()], static_cast<uint32_t>(Data.size() - At)});
    std::memcpy(Into, Data.data() + At, n);
    At += n;
    Got = n;
    return true;
  }
};

TEST(WebMailParse, BodiesAreReadIntoTheirFreeSpaceWhateverTheReadsReturn) {
  std::string data;
  // Cycling letters make any misplaced or repeated piece show up as wrong content, not just a
  // wrong length.
  for (int i = 0; i < 300000; ++i) data += static_cast<char>('a' + i % 26);
  const std::vector<std::vector<uint32_t>> patterns = {
      {65536}, {1}, {65535}, {65537}, {1000, 65536}, {32768, 65536, 7}, {200000}};
  for (const auto& p : patterns) {
    for (size_t len : {size_t(0), size_t(1), size_t(65535), size_t(65536), size_t(65537), size_t(131072), data.size()}) {
      TPieces r{data.substr(0, len), p};
      // The limit of 1 << 20 (1048576) is above every length tried, so each read must complete.
      TBodyReader reader(1 << 20);
      std::string body;
      // The lambda writes only where it was told; ASan shows any overflow.
      ASSERT_EQ(TBodyReader::brComplete, reader.Read(std::ref(r), body)) << len;
      EXPECT_EQ(data.substr(0, len), body) << len << " with pieces of " << p[0];
      // LargestAsk is the largest Want handed to the reader, and it must stay within BlockSize.
      EXPECT_LE(reader.LargestAsk(), TBodyReader::BlockSize);
    }
  }
  // Past the limit the body is too large, and its start is kept.
  TPieces big{data, {65536}};
  // The limit of 100000 is below the 300000 bytes offered, so the result is too large, with the
  // first 100000 bytes kept.
  TBodyReader small(100000);
  std::string body;
  EXPECT_EQ(TBodyReader::brTooLarge, small.Read(std::ref(big), body));
  EXPECT_EQ(data.substr(0, 100000), body);
  // Exactly at the limit it is whole.
  TPieces exact{data.substr(0, 100000), {4096}};
  // A body of exactly the limit is complete, so the limit is inclusive.
  EXPECT_EQ(TBodyReader::brComplete, TBodyReader(100000).Read(std::ref(exact), body));
  EXPECT_EQ(100000u, body.size());
  // A failed read is a failed body.
  TPieces failing{data.substr(0, 10), {4}, 0, 0, true};
  EXPECT_EQ(TBodyReader::brFailed, TBodyReader(100).Read(std::ref(failing), body));
  // A reader that claims more than it was asked for is not believed.
  auto liar = [](char*, uint32_t Want, uint32_t& Got) {
    Got = Want + 1;
    return true;
  };
  EXPECT_EQ(TBodyReader::brFailed, TBodyReader(100).Read(liar, body));
}

}  // namespace
}  // namespace sievra::test
