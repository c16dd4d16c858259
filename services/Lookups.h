// What the domain look-up dialog asks for: the host-name prefixes of
// "Lookups.txt" and the names looked up for one host. Portable.
#pragma once
#include <string>
#include <string_view>

#include "rtl/Classes.h"

namespace sievra {

// The prefixes of a "Lookups.txt" text, one a line ("www.", "mail."):
// trimmed and lower-cased; empty lines, and lines that could not begin a
// host name (anything but letters, digits, "-" and ".", or longer than 63),
// are skipped.
TStringList ParseLookupPrefixes(std::string_view Text);
// The prefixes of the file Path; a missing or unreadable file gives none.
TStringList LoadLookupPrefixes(const std::string& Path);

// The names to look up for Host, in order and lower-cased: Host itself,
// then, when it is a valid domain and not a dotted address, every prefix
// followed by its registrable domain; a name already listed is not
// repeated. A host with control characters gives none.
TStringList LookupNames(std::string_view Host, const TStringList& Prefixes);

}  // namespace sievra
