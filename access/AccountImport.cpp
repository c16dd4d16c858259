/*
 * Gathers the mail account settings kept by other mail programs on this machine so they can be
 * offered for import. The constructor runs five readers in a fixed order, and each appends
 * TAccountInfo entries, so the list keeps that order. Two small parsers read the programs' files:
 * TPrefsFile takes key and value pairs from lines of the form name("key", value), and TIniText
 * takes the sections and key=value lines of an ini text. The registry helpers turn string, binary
 * and UTF-16 values into text and numbers, and they answer empty or false instead of raising, so a
 * missing or odd value leaves the entry's default in place.
 */
#include "access/AccountImport.h"

#include <algorithm>
#include <cstring>

#include "rtl/Registry.h"
#include "rtl/SysUtils.h"

namespace sievra {

// Names the program an entry was read from. isInternetAccounts and isMapiProfile can give the same
// program name, and an unknown Source gives an empty string.
std::string TAccountInfo::KindName() const {
  switch (Source) {
    case isInternetAccounts: return "Outlook or Outlook Express";
    case isMapiProfile: return "Outlook";
    case isNetscape4: return "Netscape 4";
    case isNetscape6: return "Netscape 6";
    case isEudora: return "Eudora";
    default: return {};
  }
}

// ---------------------------------------------------------------- readers

namespace {

// IsBlank covers CR and LF as well, although Load has already split lines at them. IsNameChar
// allows letters, digits, underscore and dot in the call name before the bracket.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

void SkipBlanks(std::string_view s, size_t& i) {
  while (i < s.size() && IsBlank(s[i])) ++i;
}

// Answers -1 for anything that is not a hexadecimal digit; ReadQuoted stops counting escape digits
// there.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A quoted JavaScript string at s[i] (the quote); false when it is not
// closed.
bool ReadQuoted(std::string_view s, size_t& i, std::string& out) {
  // Only the same quote character that opened the string closes it, so a single quote inside a
  // double-quoted string is kept as text.
  out.clear();
  char quote = s[i++];
  while (i < s.size()) {
    char c = s[i++];
    if (c == quote) return true;
    if (c != '\\') {
      out += c;
      continue;
    }
    // A backslash as the last character leaves the string unclosed.
    if (i >= s.size()) return false;
    char e = s[i++];
    switch (e) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u':
      case 'x': {
        size_t digits = e == 'u' ? 4 : 2;
        unsigned v = 0;
        size_t k = 0;
        for (; k < digits && i + k < s.size() && HexDigit(s[i + k]) >= 0; ++k) v = v * 16 + HexDigit(s[i + k]);
        // With too few digits only the letter is kept, and i is not advanced, so the digits
        // already seen are read again as plain text: "\x4g" gives "x4g".
        if (k < digits) {
          out += e;  // not an escape after all
          break;
        }
        i += digits;
        out += v < 256 ? static_cast<char>(v) : '?';
        break;
      }
      default: out += e;  // \" \' \\ and the rest stand for themselves
    }
  }
  // The text ended before the closing quote.
  return false;
}

}  // namespace

// Accepts name ( quoted key , value ) and ignores whatever follows the closing bracket. Lines
// starting with '/' are rejected as comments. For example, user_pref("mail.pop_name", "x"); gives
// the key mail.pop_name and the value x.
bool TPrefsFile::ParseLine(std::string_view Line, std::string& Key, std::string& Value) {
  size_t i = 0;
  SkipBlanks(Line, i);
  if (i >= Line.size() || Line[i] == '/') return false;
  // The call: user_pref, pref, lockPref and the like.
  size_t name = i;
  while (i < Line.size() && IsNameChar(Line[i])) ++i;
  // A line with no call name, such as one that begins with '(', is not of this form.
  if (i == name) return false;
  SkipBlanks(Line, i);
  if (i >= Line.size() || Line[i] != '(') return false;
  ++i;
  SkipBlanks(Line, i);
  if (i >= Line.size() || (Line[i] != '"' && Line[i] != '\'')) return false;
  if (!ReadQuoted(Line, i, Key)) return false;
  SkipBlanks(Line, i);
  if (i >= Line.size() || Line[i] != ',') return false;
  ++i;
  SkipBlanks(Line, i);
  if (i >= Line.size()) return false;
  if (Line[i] == '"' || Line[i] == '\'') {
    if (!ReadQuoted(Line, i, Value)) return false;
    // A quoted value is trimmed and accepted even when it is empty, unlike an unquoted one.
    Value = Trim(Value);
    return true;
  }
  // An unquoted value: a number or true/false, up to the closing bracket.
  size_t start = i;
  while (i < Line.size() && Line[i] != ')' && Line[i] != ';' && Line[i] != ',') ++i;
  if (i >= Line.size() || Line[i] != ')') return false;
  Value = Trim(Line.substr(start, i - start));
  return !Value.empty();
}

// The text is split at every CR or LF, so a CRLF pair yields an empty line, which ParseLine
// rejects. When a key appears again, the later value replaces the earlier one. The last line is
// read even without a line end, because the loop breaks only once end reaches the text's size.
void TPrefsFile::Load(std::string_view Text) {
  values_.clear();
  size_t start = 0;
  while (start <= Text.size()) {
    size_t end = Text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = Text.size();
    std::string key, value;
    if (ParseLine(Text.substr(start, end - start), key, value)) values_[key] = value;
    if (end == Text.size()) break;
    start = end + 1;
  }
}

// Unlike Value, this tells a missing key apart from an empty value.
bool TPrefsFile::Find(const std::string& Key, std::string& Value) const {
  auto it = values_.find(Key);
  if (it == values_.end()) return false;
  Value = it->second;
  return true;
}

std::string TPrefsFile::Value(const std::string& Key) const {
  auto it = values_.find(Key);
  return it == values_.end() ? std::string() : it->second;
}

// Section names match ignoring case, and a repeated header carries on the earlier section, so its
// keys are appended to it. Lines before any header, lines starting with ';' and lines without '='
// are ignored.
void TIniText::Load(std::string_view Text) {
  sections_.clear();
  Section* current = nullptr;
  size_t start = 0;
  while (start <= Text.size()) {
    size_t end = Text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = Text.size();
    std::string line = Trim(Text.substr(start, end - start));
    if (!line.empty() && line[0] == '[') {
      size_t close = line.find(']');
      // The name is taken up to ']', or to the end of the line when there is none: "[ Settings ]"
      // and "[Settings" both give "Settings".
      std::string name = Trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
      current = nullptr;
      for (Section& s : sections_)
        if (SameText(s.name, name)) current = &s;
      if (!current) {
        sections_.push_back({name, {}});
        current = &sections_.back();
      }
    } else if (current && !line.empty() && line[0] != ';') {
      size_t eq = line.find('=');
      if (eq != std::string::npos) {
        std::string key = Trim(line.substr(0, eq));
        // Repeated keys are all kept in file order; Find answers with the first one.
        if (!key.empty()) current->values.emplace_back(key, Trim(line.substr(eq + 1)));
      }
    }
    if (end == Text.size()) break;
    start = end + 1;
  }
}

const TIniText::Section* TIniText::FindSection(std::string_view Name) const {
  for (const Section& s : sections_)
    if (SameText(s.name, Name)) return &s;
  return nullptr;
}

bool TIniText::HasSection(std::string_view Section) const { return FindSection(Section) != nullptr; }

bool TIniText::Find(std::string_view Section, std::string_view Key, std::string& Value) const {
  const auto* s = FindSection(Section);
  if (!s) return false;
  for (const auto& [k, v] : s->values)
    if (SameText(k, Key)) {
      Value = v;
      return true;
    }
  return false;
}

// Empty both for a missing key and for an empty value.
std::string TIniText::ReadString(std::string_view Section, std::string_view Key) const {
  std::string v;
  Find(Section, Key, v);
  return v;
}

// Gives the values of the section in file order with the keys dropped, or nothing when the section
// is missing; AddEudora reads its list of section names this way.
std::vector<std::string> TIniText::SectionValues(std::string_view Section) const {
  std::vector<std::string> out;
  if (const auto* s = FindSection(Section))
    for (const auto& kv : s->values) out.push_back(kv.second);
  return out;
}

// Reads the bytes as little-endian 16-bit units and stops at the first zero unit. A trailing odd
// byte is ignored, and units above 255 become '?': the bytes 41 00 42 00 00 00 give "AB".
std::string Utf16ValueText(std::string_view Data) {
  std::string out;
  out.reserve(Data.size() / 2);
  for (size_t i = 0; i + 1 < Data.size(); i += 2) {
    unsigned c = static_cast<unsigned char>(Data[i]) | (static_cast<unsigned char>(Data[i + 1]) << 8);
    if (c == 0) break;
    out += c < 256 ? static_cast<char>(c) : '?';
  }
  return out;
}

// Splits at the last colon. The port replaces DefaultPort only when it is an integer from 1 to
// 65535; otherwise the host is still cut off. "host:995" gives host and 995, "host:abc" gives host
// and DefaultPort, and "host" keeps DefaultPort.
void SplitHostPort(const std::string& Text, int32_t DefaultPort, std::string& Host, int32_t& Port) {
  std::string t = Trim(Text);
  size_t colon = t.rfind(':');
  Port = DefaultPort;
  if (colon == std::string::npos) {
    Host = t;
    return;
  }
  Host = Trim(t.substr(0, colon));
  int p = 0;
  if (TryStrToInt(t.substr(colon + 1), p) && p > 0 && p < 65536) Port = p;
}

// A quoted line gives the text inside the first pair of quotes, or the rest of the line when the
// closing quote is missing. Otherwise each prefix that ends before a space, plus the whole line,
// is tested, and the longest one that FileExists accepts wins. With C:\Program Files\X\x.exe /a,
// the prefix ending at x.exe is the one found.
std::string CommandLineProgram(std::string_view CommandLine,
                               const std::function<bool(const std::string&)>& FileExists) {
  std::string line = Trim(CommandLine);
  if (!line.empty() && line[0] == '"') {
    size_t close = line.find('"', 1);
    return line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
  }
  // The longest run of words that names a file: arguments follow the path.
  std::string found;
  for (size_t i = 0; i <= line.size(); ++i) {
    if (i == line.size() || line[i] == ' ') {
      std::string candidate = line.substr(0, i);
      if (!candidate.empty() && FileExists(candidate)) found = candidate;
    }
  }
  if (!found.empty()) return found;
  // When no prefix names a file, the first word is taken.
  return line.substr(0, line.find(' '));
}

// ---------------------------------------------------------------- registry

namespace {

// A text value: a string, or the bytes of a binary one up to its NUL.
std::string RegText(TRegistry& Reg, std::string_view Name) {
  // Strings are returned as they are and binary values up to their first NUL. Other types, and any
  // exception such as a missing value, give an empty text.
  try {
    switch (Reg.GetDataType(Name)) {
      case rdString:
      case rdExpandString: return Reg.ReadString(Name);
      case rdBinary: {
        std::string b = Reg.ReadBinary(Name);
        return b.substr(0, b.find('\0'));
      }
      default: return {};
    }
  } catch (const std::exception&) {
    return {};
  }
}

// A text value stored as binary UTF-16; a string value is taken as it is.
std::string RegUtf16(TRegistry& Reg, std::string_view Name) {
  // Binary data is decoded by Utf16ValueText; a string value needs no decoding.
  try {
    switch (Reg.GetDataType(Name)) {
      case rdBinary: return Utf16ValueText(Reg.ReadBinary(Name));
      case rdString:
      case rdExpandString: return Reg.ReadString(Name);
      default: return {};
    }
  } catch (const std::exception&) {
    return {};
  }
}

// An integer value (or a four-byte binary one); false when there is none.
bool RegNumber(TRegistry& Reg, std::string_view Name, int32_t& Value) {
  // A binary value must be exactly four bytes, read with byte 0 lowest: 6E 00 00 00 gives 110. On
  // false, Value is left untouched, so the caller's default port or flag stands.
  try {
    switch (Reg.GetDataType(Name)) {
      case rdInteger: Value = Reg.ReadInteger(Name); return true;
      case rdBinary: {
        std::string b = Reg.ReadBinary(Name);
        if (b.size() != 4) return false;
        uint32_t v = 0;
        for (int k = 3; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(b[static_cast<size_t>(k)]);
        Value = static_cast<int32_t>(v);
        return true;
      }
      default: return false;
    }
  } catch (const std::exception&) {
    return false;
  }
}

// The sub-key names of a key given from the root; empty when it is missing.
std::vector<std::string> SubKeys(TRegistryStore& Store, TRootKey Root, const std::string& Path) {
  // The key is opened read-only; a missing key gives no names.
  TRegistry reg(Store, Root);
  if (!reg.OpenKeyReadOnly(Path)) return {};
  return reg.GetKeyNames();
}

// The sub-folders of a folder whose names do not begin with ".", in name
// order (the system lists them in no promised order).
std::vector<std::string> VisibleFolders(const std::string& Folder) {
  // Folders are sorted by name ignoring case, so the entries come out in a stable order.
  std::vector<std::string> out;
  for (std::string& f : ListFolders(Folder))
    if (!f.empty() && f[0] != '.') out.push_back(std::move(f));
  std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; });
  return out;
}

}  // namespace

// ---------------------------------------------------------------- the list

TAccountInfoList::TAccountInfoList(TRegistryStore& Registry, const TAccountImportPlaces& Places)
    : registry_(Registry), places_(Places) {
  // This call order fixes the order of the list. Each reader returns quietly when its program's
  // data is absent.
  ReadInternetAccounts();
  ReadMapiProfiles();
  ReadNetscape4();
  ReadMozilla();
  ReadEudora();
}

TAccountInfoList::~TAccountInfoList() = default;

// The entries are held through unique_ptr, so a reference returned here stays valid as the list
// grows. The callers fill a local copy and then assign it with Add() = a.
TAccountInfo& TAccountInfoList::Add() {
  items_.push_back(std::make_unique<TAccountInfo>());
  return *items_.back();
}

// Names are compared trimmed and ignoring case; the first match wins.
TAccountInfo* TAccountInfoList::FindByName(std::string_view Name) {
  std::string n = Trim(Name);
  for (auto& i : items_)
    if (SameText(Trim(i->Name), n)) return i.get();
  return nullptr;
}

// All three key locations are read, so an account kept under more than one of them is listed more
// than once. Ports that RegNumber does not find keep the defaults of TAccountInfo.
void TAccountInfoList::ReadInternetAccounts() {
  static const char* const kKeys[] = {
      "\\Software\\Microsoft\\Internet Account Manager\\Accounts",
      "\\Software\\Microsoft\\Office\\Outlook\\OMI Account Manager\\Accounts",
      "\\Software\\Microsoft\\Office\\Outlook\\Internet Account Manager\\Accounts",
  };
  for (const char* key : kKeys) {
    for (const std::string& sub : SubKeys(registry_, TRootKey::CurrentUser, key)) {
      TRegistry reg(registry_, TRootKey::CurrentUser);
      if (!reg.OpenKeyReadOnly(std::string(key) + "\\" + sub)) continue;
      TAccountInfo a;
      a.Source = isInternetAccounts;
      a.Name = RegText(reg, "Account Name");
      a.Email = Trim(RegText(reg, "SMTP Email Address"));
      a.POP3Server = Trim(RegText(reg, "POP3 Server"));
      RegNumber(reg, "POP3 Port", a.POP3Port);
      a.SMTPServer = Trim(RegText(reg, "SMTP Server"));
      RegNumber(reg, "SMTP Port", a.SMTPPort);
      a.HTTPMailServer = Trim(RegText(reg, "HTTPMail Server"));
      // An HTTPMail server makes the entry type 4 (atHTTPMail), read with its own user name.
      // Otherwise it is type 1 (atPOP3), and SMTP authentication is on exactly when an SMTP user
      // name exists.
      if (!a.HTTPMailServer.empty()) {
        a.AccountType = 4;
        a.UserName = RegText(reg, "HTTPMail User Name");
      } else {
        a.AccountType = 1;
        a.UserName = RegText(reg, "POP3 User Name");
        a.SMTPUser = RegText(reg, "SMTP User Name");
        a.SMTPAuth = !a.SMTPUser.empty();
      }
      a.DisplayName = RegText(reg, "SMTP Display Name");
      // An account with neither an incoming POP3 nor an HTTPMail server is dropped.
      if (a.POP3Server.empty() && a.HTTPMailServer.empty()) continue;
      Add() = a;
    }
  }
}

// The profile path depends on WindowsNT. Each profile first adds its own type 3 (atXMapi) entry,
// named by the profile, ahead of the POP3 accounts found under it.
void TAccountInfoList::ReadMapiProfiles() {
  const std::string profiles =
      places_.WindowsNT ? "\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows Messaging Subsystem\\Profiles"
                        : "\\Software\\Microsoft\\Windows Messaging Subsystem\\Profiles";
  for (const std::string& profile : SubKeys(registry_, TRootKey::CurrentUser, profiles)) {
    const std::string profileKey = profiles + "\\" + profile;
    size_t profileIndex = items_.size();
    TAccountInfo& p = Add();
    p.AccountType = 3;
    p.Source = isMapiProfile;
    p.Profile = p.Email = profile;
    for (const std::string& sub : SubKeys(registry_, TRootKey::CurrentUser, profileKey)) {
      const std::string subKey = profileKey + "\\" + sub;
      TRegistry reg(registry_, TRootKey::CurrentUser);
      if (!reg.OpenKeyReadOnly(subKey)) continue;
      // A sub-key holding the value 001e6750 gives the profile's entry its DisplayName, read from
      // 001e3001.
      if (reg.ValueExists("001e6750")) items_[profileIndex]->DisplayName = RegText(reg, "001e3001");
      // Only sub-keys that hold NextAccountID list accounts, each as a sub-key that must have a
      // "POP3 User" value. Its texts are read as UTF-16 binary.
      if (!reg.ValueExists("NextAccountID")) continue;
      for (const std::string& acc : reg.GetKeyNames()) {
        TRegistry ar(registry_, TRootKey::CurrentUser);
        if (!ar.OpenKeyReadOnly(subKey + "\\" + acc) || !ar.ValueExists("POP3 User")) continue;
        TAccountInfo a;
        a.Source = isMapiProfile;
        a.AccountType = 1;
        a.Name = RegUtf16(ar, "Account Name");
        a.Email = RegUtf16(ar, "Email");
        a.POP3Server = RegUtf16(ar, "POP3 Server");
        RegNumber(ar, "POP3 Port", a.POP3Port);
        a.SMTPServer = RegUtf16(ar, "SMTP Server");
        RegNumber(ar, "SMTP Port", a.SMTPPort);
        int32_t flag = 0;
        if (RegNumber(ar, "SMTP Use Auth", flag)) a.SMTPAuth = flag != 0;
        a.SMTPUser = RegUtf16(ar, "SMTP User");
        flag = 0;
        if (RegNumber(ar, "SMTP Use SPA", flag)) a.SMTPSPA = flag != 0;
        a.UserName = RegUtf16(ar, "POP3 User");
        a.DisplayName = RegUtf16(ar, "Display Name");
        Add() = a;
      }
    }
  }
}

// Reads one account from the flat keys, using useremail as both Name and Email. A present
// smtp_name turns SMTP authentication on, even when it is empty. Ports default to 110 and 25
// through SplitHostPort. Nothing is added, and 0 is returned, when the address is blank.
int TAccountInfoList::AddNetscape4(const TPrefsFile& Prefs, uint8_t Source) {
  TAccountInfo a;
  a.AccountType = 1;
  a.Source = Source;
  a.Email = a.Name = Prefs.Value("mail.identity.useremail");
  a.DisplayName = Prefs.Value("mail.identity.username");
  a.UserName = Prefs.Value("mail.pop_name");
  std::string v;
  if (Prefs.Find("mail.smtp_name", v)) {
    a.SMTPAuth = true;
    a.SMTPUser = v;
  }
  if (Prefs.Find("network.hosts.pop_server", v)) SplitHostPort(v, 110, a.POP3Server, a.POP3Port);
  if (Prefs.Find("network.hosts.smtp_server", v)) SplitHostPort(v, 25, a.SMTPServer, a.SMTPPort);
  if (Trim(a.Email).empty()) return 0;
  Add() = a;
  return 1;
}

// Checks account1 to account20, with gaps allowed, keeping only those whose server type is pop3
// (ignoring case). Only the first identity of a comma-separated list is used, and the one default
// SMTP server is given to every account.
int TAccountInfoList::AddMozilla(const TPrefsFile& Prefs, uint8_t Source) {
  int added = 0;
  const std::string smtp = Prefs.Value("mail.smtp.defaultserver");
  for (int n = 1; n <= 20; ++n) {
    const std::string account = "mail.account.account" + IntToStr(n);
    std::string identity = Prefs.Value(account + ".identities");
    identity = Trim(identity.substr(0, identity.find(',')));
    const std::string server = Trim(Prefs.Value(account + ".server"));
    if (server.empty()) continue;
    const std::string s = "mail.server." + server;
    if (!SameText(Prefs.Value(s + ".type"), "pop3")) continue;
    TAccountInfo a;
    a.AccountType = 1;
    a.Source = Source;
    if (!identity.empty()) {
      a.DisplayName = Prefs.Value("mail.identity." + identity + ".fullName");
      a.Email = Prefs.Value("mail.identity." + identity + ".useremail");
    }
    a.Name = Prefs.Value(s + ".name");
    a.POP3Server = Prefs.Value(s + ".hostname");
    a.UserName = Prefs.Value(s + ".userName");
    int port = 0;
    if (TryStrToInt(Prefs.Value(s + ".port"), port) && port > 0 && port < 65536) a.POP3Port = port;
    if (!smtp.empty()) {
      const std::string t = "mail.smtpserver." + smtp;
      a.SMTPServer = Prefs.Value(t + ".hostname");
      a.SMTPUser = Prefs.Value(t + ".username");
      if (TryStrToInt(Prefs.Value(t + ".port"), port) && port > 0 && port < 65536) a.SMTPPort = port;
    }
    a.SMTPAuth = !a.SMTPUser.empty();
    Add() = a;
    ++added;
  }
  return added;
}

// Reads the "Settings" section plus every section that Personalities names, skipping any that are
// missing. A port that is absent or not a number becomes 110 or 25.
int TAccountInfoList::AddEudora(const TIniText& Ini) {
  std::vector<std::string> sections{"Settings"};
  for (const std::string& v : Ini.SectionValues("Personalities"))
    if (!v.empty()) sections.push_back(v);
  int added = 0;
  for (const std::string& section : sections) {
    if (!Ini.HasSection(section)) continue;
    TAccountInfo a;
    a.Source = isEudora;
    a.AccountType = 1;
    a.Email = a.Name = Ini.ReadString(section, "POPAccount");
    a.POP3Server = Ini.ReadString(section, "PopServer");
    a.POP3Port = StrToIntDef(Ini.ReadString(section, "POPPort"), 110);
    a.SMTPServer = Ini.ReadString(section, "SMTPServer");
    a.SMTPPort = StrToIntDef(Ini.ReadString(section, "SMTPPort"), 25);
    a.UserName = Ini.ReadString(section, "LoginName");
    a.DisplayName = Ini.ReadString(section, "RealName");
    Add() = a;
    ++added;
  }
  return added;
}

// A missing or unreadable file adds nothing. With MozillaFirst, the per-account form is tried
// first, and the flat form is read only when that found no account.
void TAccountInfoList::ReadPrefsFile(const std::string& Path, uint8_t Source, bool MozillaFirst) {
  std::string text;
  if (!FileExists(Path) || !ReadFileBytes(Path, text)) return;
  TPrefsFile prefs;
  prefs.Load(text);
  if (MozillaFirst && AddMozilla(prefs, Source) > 0) return;
  AddNetscape4(prefs, Source);
}

// The CurrentVersion value names the sub-key whose Main key gives the install folder. Each visible
// folder under "Users" beside it is read for prefs.js in the flat form.
void TAccountInfoList::ReadNetscape4() {
  TRegistry reg(registry_, TRootKey::LocalMachine);
  const std::string key = "\\SOFTWARE\\Netscape\\Netscape Navigator";
  if (!reg.OpenKeyReadOnly(key)) return;
  const std::string version = RegText(reg, "CurrentVersion");
  if (version.empty() || !reg.OpenKeyReadOnly(key + "\\" + version + "\\Main")) return;
  const std::string install = RegText(reg, "Install Directory");
  const std::string parent = ExtractFilePath(ExcludeTrailingPathDelimiter(Trim(install)));
  if (parent.empty()) return;
  const std::string users = JoinPath(parent, "Users");
  for (const std::string& folder : VisibleFolders(users)) {
    ReadPrefsFile(JoinPath(JoinPath(users, folder), "prefs.js"), isNetscape4, false);
  }
}

// Profiles lie two folder levels under the root, and each inner folder's prefs.js is read with the
// per-account form tried first.
void TAccountInfoList::ReadMozilla() {
  if (places_.UserProfile.empty()) return;
  const std::string root = JoinPath(places_.UserProfile, "Application Data\\Mozilla\\Profiles");
  for (const std::string& profile : VisibleFolders(root)) {
    const std::string pf = JoinPath(root, profile);
    for (const std::string& sub : VisibleFolders(pf)) {
      ReadPrefsFile(JoinPath(JoinPath(pf, sub), "prefs.js"), isNetscape6, true);
    }
  }
}

// The program's path is taken from the "current" command line, and only a file, not a folder,
// counts as the program. Eudora.ini is then read from that program's folder.
void TAccountInfoList::ReadEudora() {
  TRegistry reg(registry_, TRootKey::CurrentUser);
  if (!reg.OpenKeyReadOnly("\\Software\\Qualcomm\\Eudora\\CommandLine")) return;
  const std::string line = RegText(reg, "current");
  if (Trim(line).empty()) return;
  const std::string program =
      CommandLineProgram(line, [](const std::string& p) { return FileExists(p) && !DirectoryExists(p); });
  const std::string folder = ExtractFilePath(program);
  if (folder.empty()) return;
  std::string text;
  const std::string ini = JoinPath(folder, "Eudora.ini");
  if (!FileExists(ini) || !ReadFileBytes(ini, text)) return;
  TIniText parsed;
  parsed.Load(text);
  AddEudora(parsed);
}

}  // namespace sievra
