// Temporary bodies; replaced by the real routines.
#include "core/SvcString.h"

namespace sievra {

void LoadDomainLists(const std::string& Folder) {  }
void LoadDomainLists() {  }
void ClearDomainLists() {  }
size_t GenericTopLevelDomainCount() { return 0; }
size_t TopLevelDomainCount() { return 0; }
size_t SecondLevelDomainCount() { return 0; }
bool IsKnownTopLevelDomain(std::string_view Label) { return false; }
bool IsListedSecondLevelDomain(std::string_view Domain) { return false; }
void SplitAddressHeader(std::string_view S, std::string& Name, std::string& Address) {  }
std::string AddressDisplayName(std::string_view S) { return {}; }
std::string ExtractEmailAddress(std::string_view S) { return {}; }
std::string AddressUserPart(std::string_view Addr) { return {}; }
std::string AddressDomainPart(std::string_view Addr) { return {}; }
std::string JoinAddress(std::string_view User, std::string_view Domain) { return {}; }
bool IsValidDotAtom(std::string_view S) { return false; }
bool IsValidDomain(std::string_view S) { return false; }
bool IsValidEmailAddress(std::string_view S) { return false; }
bool IsDottedQuad(std::string_view S) { return false; }
std::string ToAddressLiteral(std::string_view Addr) { return {}; }
void ToAddressLiterals(TStringList& List) {  }
std::string RegistrableDomain(std::string_view AddrOrHost) { return {}; }
std::string TopLevelLabel(std::string_view AddrOrHost) { return {}; }
std::string StripAngleBrackets(std::string_view S) { return {}; }
std::string StripQuotes(std::string_view S) { return {}; }
void HarvestAddressesAndDomains(std::string_view Text, TStringList& Addresses, TStringList& Domains) {  }
std::string PercentDecode(std::string_view S) { return {}; }
void ReverseLookupHost(const std::string& IP, std::string& HostName) {  }
void SplitHostPort(std::string_view S, std::string& Host, int& Port, int DefaultPort) {  }
TDateTime ParseMailDate(std::string_view S, int* ZoneMinutes) { return 0; }
std::string FormatMailDate(TDateTime DT) { return {}; }
void UnfoldHeaderLines(TStringList& Lines) {  }
void FoldLongLines(TStringList& Lines) {  }
std::string DateTimeCaption(std::string_view Prefix, TDateTime DT) { return {}; }
std::string CountPhrase(int64_t N, std::string_view Noun) { return {}; }
std::string DurationText(int64_t Seconds) { return {}; }
std::string ExtractProgramPath(std::string_view CommandLine, bool RemoveQuotes) { return {}; }
std::string ExtractProgramParams(std::string_view CommandLine) { return {}; }
std::string ScramblePassword(std::string_view S) { return {}; }
std::string UnscramblePassword(std::string_view S) { return {}; }

}  // namespace sievra
