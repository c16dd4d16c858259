// The mail accounts other mail programs configured on this machine, found
// for the new-account wizard: the internet account keys of the two mail
// programs of the system, the MAPI profiles and the accounts inside them,
// the "prefs.js" files of the Navigator family and "Eudora.ini". Nothing is
// written back. Portable: the registry is a TRegistryStore, the folders come
// from TAccountImportPlaces; the readers of the file formats and of the
// binary registry texts are exposed for tests and fuzzing.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sievra {

class TRegistryStore;

// Where an account was found.
enum TAccountInfoSource : uint8_t {
  isInternetAccounts = 1,  // "Outlook or Outlook Express"
  isMapiProfile = 2,       // "Outlook"
  isNetscape4 = 3,
  isNetscape6 = 4,
  isEudora = 5,
};

struct TAccountInfo {
  uint8_t AccountType = 0;  // 1 POP3, 3 MAPI, 4 HTTPMail web mail
  uint8_t Source = 0;       // TAccountInfoSource
  std::string Name;
  std::string Email;
  std::string POP3Server;
  int32_t POP3Port = 110;
  std::string SMTPServer;
  int32_t SMTPPort = 25;
  bool SMTPAuth = false;
  bool SMTPSPA = false;
  std::string SMTPUser;
  std::string HTTPMailServer;
  std::string UserName;     // log-in name (POP3 or HTTPMail)
  std::string DisplayName;  // the user's real name
  std::string Profile;      // MAPI profile name

  // The name of Source; empty for an unknown source.
  std::string KindName() const;
};

// ---- readers ----

// The preferences of one "prefs.js" file: every user_pref("key", value)
// line, the quoted value unescaped, an unquoted one (numbers, true/false) as
// written. A key written twice keeps its last value.
class TPrefsFile {
public:
  void Load(std::string_view Text);
  // False when the key is not set.
  bool Find(const std::string& Key, std::string& Value) const;
  std::string Value(const std::string& Key) const;  // empty when not set
  size_t Count() const { return values_.size(); }

  // One line; false when it sets nothing (empty, a comment, malformed).
  static bool ParseLine(std::string_view Line, std::string& Key, std::string& Value);

private:
  std::map<std::string, std::string> values_;
};

// The sections of an ini file: section and key names compared without
// regard to case, values trimmed, the first of two equal keys counts, ";"
// comments skipped.
class TIniText {
public:
  void Load(std::string_view Text);
  bool HasSection(std::string_view Section) const;
  bool Find(std::string_view Section, std::string_view Key, std::string& Value) const;
  std::string ReadString(std::string_view Section, std::string_view Key) const;
  // The values of a section in file order.
  std::vector<std::string> SectionValues(std::string_view Section) const;

private:
  struct Section {
    std::string name;
    std::vector<std::pair<std::string, std::string>> values;
  };
  std::vector<Section> sections_;
  const Section* FindSection(std::string_view Name) const;
};

// A text stored as binary UTF-16 (little-endian) data: it ends at the first
// NUL or at the end of the data; an odd last byte is ignored; characters
// beyond 255 become "?".
std::string Utf16ValueText(std::string_view Data);

// A number given as host, colon and port ("pop.example.net:995"); Port
// keeps DefaultPort without a usable port.
void SplitHostPort(const std::string& Text, int32_t DefaultPort, std::string& Host, int32_t& Port);

// The program file a command line starts: a quoted path, else the longest
// leading run of words that names an existing file (a path may hold blanks),
// else the text before the first blank.
std::string CommandLineProgram(std::string_view CommandLine,
                               const std::function<bool(const std::string&)>& FileExists);

// ---- the list ----

struct TAccountImportPlaces {
  bool WindowsNT = true;     // chooses the MAPI profiles key
  std::string UserProfile;   // "%USERPROFILE%" expanded
};

class TAccountInfoList {
public:
  // Collects every account at once; sources that cannot be read are
  // skipped.
  TAccountInfoList(TRegistryStore& Registry, const TAccountImportPlaces& Places);
  ~TAccountInfoList();

  int Count() const { return static_cast<int>(items_.size()); }
  TAccountInfo& GetItem(int Index) { return *items_.at(static_cast<size_t>(Index)); }
  // Trimmed, case-insensitive match on Name; nullptr when none.
  TAccountInfo* FindByName(std::string_view Name);

  // A "prefs.js" text in the manner of Netscape 4 (one account) or of
  // Mozilla (one per POP3 account); each appends what it finds and returns
  // the number of entries added.
  int AddNetscape4(const TPrefsFile& Prefs, uint8_t Source);
  int AddMozilla(const TPrefsFile& Prefs, uint8_t Source);
  // The accounts of an "Eudora.ini" text.
  int AddEudora(const TIniText& Ini);

private:
  std::vector<std::unique_ptr<TAccountInfo>> items_;
  TRegistryStore& registry_;
  TAccountImportPlaces places_;

  void ReadInternetAccounts();
  void ReadMapiProfiles();
  void ReadNetscape4();
  void ReadMozilla();
  void ReadEudora();
  void ReadPrefsFile(const std::string& Path, uint8_t Source, bool MozillaFirst);
  TAccountInfo& Add();
};

// The list over the system registry and the user's folders (Win32).
std::unique_ptr<TAccountInfoList> CollectSystemAccounts();

}  // namespace sievra
