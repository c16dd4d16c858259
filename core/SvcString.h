// E-mail address, domain, host and date routines, header folding, password
// scrambling and small phrase helpers. The lists of known top-level and
// second-level domains ("GTLD.dat", "TLD.dat", "SLD.dat") are read from the
// data folder. Parsing routines never raise: they give an empty text, 0 or
// false. Portable.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "rtl/Platform.h"
#include "rtl/Classes.h"

namespace sievra {

// ---- domain lists ----

// Reads the three lists from Folder, each file on its own; a missing or
// unreadable file leaves its list empty and is logged.
void LoadDomainLists(const std::string& Folder);
// The same from the data folder.
void LoadDomainLists();
// Empties the lists (they are loaded again from the data folder on next use).
void ClearDomainLists();
size_t GenericTopLevelDomainCount();
size_t TopLevelDomainCount();
size_t SecondLevelDomainCount();
// The lower-cased Label is in "TLD.dat".
bool IsKnownTopLevelDomain(std::string_view Label);
// The lower-cased two-label Domain ("co.uk") is in "SLD.dat".
bool IsListedSecondLevelDomain(std::string_view Domain);

// ---- one-line values ----

// S with every control character (below 32, and 127) replaced by a blank:
// a value that must stay on one line of a header, a file or a protocol.
std::string BlankControlChars(std::string_view S);

// ---- addresses ----

// Parses one address: "Name" <addr>, Name <addr>, addr (comment) or a bare
// addr. Name falls back to the address; a leading "SMTP:" is removed.
void SplitAddressHeader(std::string_view S, std::string& Name, std::string& Address);
std::string AddressDisplayName(std::string_view S);
// The address of S, trimmed.
std::string ExtractEmailAddress(std::string_view S);
// Before the first "@", without anything up to and including a ":" in it;
// empty when there is no "@".
std::string AddressUserPart(std::string_view Addr);
// After the last "@", or the whole text when there is none.
std::string AddressDomainPart(std::string_view Addr);
// User + "@" + Domain, or the non-empty one alone.
std::string JoinAddress(std::string_view User, std::string_view Domain);

// The same texts as views into their argument, without copying: trimmed
// of bytes up to the blank, the address of an address header value, the
// user and domain parts of an address, and StripAngleBrackets.
std::string_view TrimView(std::string_view S);
std::string_view ExtractEmailAddressView(std::string_view S);
std::string_view AddressUserPartView(std::string_view Addr);
std::string_view AddressDomainPartView(std::string_view Addr);
std::string_view StripAngleBracketsView(std::string_view S);

// One or more runs of atom characters separated by single dots.
bool IsValidDotAtom(std::string_view S);
// A dot-atom of two or more labels whose last label is a known top-level
// domain, or a dotted-quad IPv4 address. With no top-level list loaded the
// last label is not checked (an empty list must not make every address bad).
bool IsValidDomain(std::string_view S);
// The text before the first "@" is a dot-atom, the text after it a domain.
bool IsValidEmailAddress(std::string_view S);
// Trimmed S is four decimal numbers 0..255 joined by single dots.
bool IsDottedQuad(std::string_view S);
// user@1.2.3.4 becomes user@[1.2.3.4]; anything else is returned unchanged.
std::string ToAddressLiteral(std::string_view Addr);
void ToAddressLiterals(TStringList& List);

// The domain under which Host (or the domain part of an address) was
// registered: the last two labels, or three when the last two are listed in
// "SLD.dat"; a domain of one or two labels and an IPv4 literal stay whole.
std::string RegistrableDomain(std::string_view AddrOrHost);
// The last label of the domain part.
std::string TopLevelLabel(std::string_view AddrOrHost);

// Trimmed, trailing ">" and leading "<" removed, trimmed again.
std::string StripAngleBrackets(std::string_view S);
// With at least two characters, one leading and one trailing double quote
// removed.
std::string StripQuotes(std::string_view S);

// Adds to Addresses the lower-cased valid e-mail addresses found in Text and
// to Domains the registrable domains of its web links ("http://" and "www."
// forms); numeric hosts become dotted quads. Entries already in a list are
// not added again.
void HarvestAddressesAndDomains(std::string_view Text, TStringList& Addresses, TStringList& Domains);
// "%" and two hexadecimal digits become that byte; a "%" with fewer than
// two characters after it is dropped.
std::string PercentDecode(std::string_view S);

// HostName := IP, or for a dotted quad the name the resolver gives.
void ReverseLookupHost(const std::string& IP, std::string& HostName);
// "host:port" gives both (a port that is no number gives DefaultPort);
// without ":" Host := S and Port := DefaultPort.
void SplitHostPort(std::string_view S, std::string& Host, int& Port, int DefaultPort);

// ---- dates ----

// Reads an RFC 822 style date ("Mon, 5 Jan 2004 10:00:00 +0100", also
// without weekday, "1/5/2004 ..." and "2004-01-05 ..."). The result is the
// date and time as written (the zone is not applied); ZoneMinutes, when
// given, receives the zone's offset east of UTC (0 when none). 0 on failure.
TDateTime ParseMailDate(std::string_view S, int* ZoneMinutes = nullptr);
// "ddd, d mmm yyyy hh:nn:ss +hhmm" with the local zone of the platform;
// empty on failure.
std::string FormatMailDate(TDateTime DT);

// ---- header lines ----

// A line beginning with a tab or blank loses them and is appended, after
// one blank, to the line before it.
void UnfoldHeaderLines(TStringList& Lines);
// A line longer than 998 characters is cut at the last blank within its
// first 998 characters (at 998 when none); the rest becomes the next line,
// starting with a tab, and is folded the same way.
void FoldLongLines(TStringList& Lines);

// ---- phrases for the user interface ----

// Empty when DT is 0; Prefix + " " + the time when DT is today, else
// Prefix + " " + date and time.
std::string DateTimeCaption(std::string_view Prefix, TDateTime DT);
// "no messages", "one message", "5 messages".
std::string CountPhrase(int64_t N, std::string_view Noun);
// "1 hour 5 minutes 3 seconds"; parts that are 0 are left out.
std::string DurationText(int64_t Seconds);

// The program part of a command line: the shortest prefix, ending before a
// blank, whose last part has a file extension (else the whole line),
// trimmed, optionally without surrounding quotes.
std::string ExtractProgramPath(std::string_view CommandLine, bool RemoveQuotes);
// The trimmed rest after the program part.
std::string ExtractProgramParams(std::string_view CommandLine);

// ---- passwords ----

// Each byte exclusive-or 0xA7, as two upper-case hexadecimal digits.
std::string ScramblePassword(std::string_view S);
// The reverse; an odd last digit is ignored, a pair that is not hexadecimal
// is skipped.
std::string UnscramblePassword(std::string_view S);

// ---- UTF-8 ----

// UTF-8 text in the program's ANSI code page, for the lists, labels, view,
// print-out and filters, which all work on bytes of that page: a character
// the page lacks becomes "?". Text that is not valid UTF-8 (a mislabelled
// message) is returned as it is.
std::string Utf8ToAnsi(std::string_view Text);
// The encoder Utf8ToAnsi uses (UTF-16 to the ANSI page, "?" for what the
// page lacks). The default knows Windows-1252; the program installs the
// system's own. nullptr restores the default.
using TAnsiEncoder = std::string (*)(std::u16string_view Wide);
void SetAnsiEncoder(TAnsiEncoder Encoder);
// The default: Windows-1252.
std::string WideToWindows1252(std::u16string_view Wide);
// True for a charset name that means UTF-8 ("UTF-8", "utf8", any case).
bool IsUtf8Charset(std::string_view Charset);

}  // namespace sievra
