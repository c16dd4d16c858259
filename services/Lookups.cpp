/*
 * Builds the names a domain look-up tries for one host. LoadLookupPrefixes reads a prefix file and
 * hands its text to ParseLookupPrefixes, which keeps only the lines that can begin a host name.
 * LookupNames then lists the host itself and each prefix joined to the host's registrable domain.
 */
#include "services/Lookups.h"

#include "core/SvcString.h"
#include "rtl/SysUtils.h"

namespace sievra {

namespace {

bool IsPrefixChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

}  // namespace

TStringList ParseLookupPrefixes(std::string_view Text) {
  TStringList lines;
  lines.SetText(Text);
  TStringList r;
  for (const std::string& line : lines) {
    std::string p = LowerCase(Trim(line));
    // 63 characters is the longest label of a DNS name.
    if (p.empty() || p.size() > 63) continue;
    bool ok = true;
    for (char c : p) ok = ok && IsPrefixChar(c);
    if (ok) r.Add(p);
  }
  return r;
}

TStringList LoadLookupPrefixes(const std::string& Path) {
  TStringList file;
  if (!FileExists(Path) || !file.LoadFromFile(Path)) return {};
  return ParseLookupPrefixes(file.Text());
}

TStringList LookupNames(std::string_view Host, const TStringList& Prefixes) {
  TStringList r;
  std::string host = LowerCase(Trim(Host));
  if (host.empty()) return r;
  for (unsigned char c : host)
    if (c < 0x20 || c == 0x7F) return r;  // no host name: nothing to look up
  r.Add(host);
  // A dotted address, or a name that is not a valid domain, gives only the host itself.
  if (IsDottedQuad(host) || !IsValidDomain(host)) return r;
  const std::string domain = RegistrableDomain(host);
  if (domain.empty()) return r;
  for (const std::string& p : Prefixes) {
    std::string name = p + domain;
    // Skips a name already listed, for example the host itself.
    if (r.IndexOf(name) < 0) r.Add(std::move(name));
  }
  return r;
}

}  // namespace sievra
