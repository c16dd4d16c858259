// Complaint templates, complaints and the recent-complaints list.
#include "services/Templates.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>
#include <utility>

#include "rtl/Exceptions.h"
#include "core/Globals.h"
#include "core/Headers.h"
#include "core/LogFile.h"
#include "core/Settings.h"
#include "core/SvcString.h"
#include "rtl/SysUtils.h"

namespace sievra {

namespace {

// Compares bytes as unsigned: with a signed char, bytes from 0x80 up would be negative and would
// count as blanks in the tests "<= 32".
inline unsigned char U8(char c) { return static_cast<unsigned char>(c); }

const char* const kCrLf = "\r\n";

// Defaults of the complaint settings when no settings object exists.
constexpr TComplainTargets kDefaultComplainAddr = ctAbuse | ctPostmaster;
// These defaults are used only when ProgramSettings() returns null.
constexpr TComplainTargets kDefaultRemoveAddr = ctReplyTo;
const char* const kDefaultUserComplaint = "Standard user complaint";
const char* const kDefaultAdminComplaint = "Standard administrator complaint";
const char* const kDefaultRemoveComplaint = "Standard error message";

// A function-local static, so the hook exists at its first use whatever the order of static
// initialisation; it stays empty until SetOwnAddressTest fills it.
TOwnAddressTest& OwnAddressTest() {
  static TOwnAddressTest test;
  return test;
}

// Set through SetProgramTemplates; this unit never deletes it.
TTemplates* gTemplates = nullptr;

// The loaded message is the format pattern, and Arg is its only argument.
std::string MessageWith(TMsgId Id, const std::string& Arg) { return Format(LoadStr(Id).c_str(), Arg.c_str()); }

// The lines of Src appended to Dst; a line holding a line break (possible
// for text that never went through a file) becomes several lines, so that
// no line of a mail carries a bare CR or LF.
void AppendLines(TStringList& Dst, const TStringList& Src) {
  // Lines without CR or LF are copied as they are; only the others pay for a split.
  for (const auto& line : Src) {
    if (line.find_first_of("\r\n") == std::string::npos) {
      Dst.Add(line);
      continue;
    }
    TStringList parts;
    parts.SetText(line);
    for (auto& p : parts) Dst.Add(std::move(p));
  }
}

// The body of a message is in memory: loaded from its file, or fetched and
// not yet saved. Otherwise Text holds at most the program's explanation.
bool TextUsable(const TEmail& Email) { return Email.TextLoaded || Email.TextState == tsFetched; }

// ---- "Recent.lst" dates ----

constexpr TDateTime kLastDate = 2958466;  // 10000-01-01

// The fixed form written: "yyyy-mm-ddThh:nn:ss", whatever the locale.
std::string FormatRecentDate(TDateTime DT) {
  // Anything out of range, and NaN (which fails both comparisons), is written as 0.
  if (!(DT >= 0 && DT < kLastDate)) DT = 0;
  double days = std::floor(DT);
  // The time of day is rounded to whole seconds. Rounding can reach 86400, for example at 0.4 s
  // before midnight, and that becomes 00:00:00 of the next day.
  long long secs = std::llround((DT - days) * 86400.0);
  if (secs >= 86400) {
    days += 1;
    secs -= 86400;
  }
  int y = 0, m = 0, d = 0;
  DecodeDate(days, y, m, d);
  // Example: a fraction of 0.5 gives 43200 seconds, written as 12:00:00.
  return Format("%04d-%02d-%02dT%02d:%02d:%02d", y, m, d, static_cast<int>(secs / 3600),
                static_cast<int>(secs / 60 % 60), static_cast<int>(secs % 60));
}

// Exactly Count decimal digits from Pos, with no sign or blanks; false when the text is too short
// or holds any other character.
bool ReadDigits(std::string_view S, size_t Pos, size_t Count, int& Value) {
  if (Pos + Count > S.size()) return false;
  Value = 0;
  for (size_t i = Pos; i < Pos + Count; ++i) {
    if (S[i] < '0' || S[i] > '9') return false;
    Value = Value * 10 + (S[i] - '0');
  }
  return true;
}

bool TryParseFixedDate(std::string_view S, TDateTime& DT) {
  int y, m, d, h, n, s;
  // The layout is checked before any digit is read: length 19, "-" at 4 and 7, "T" or a blank at
  // 10, ":" at 13 and 16.
  if (S.size() != 19 || S[4] != '-' || S[7] != '-' || (S[10] != 'T' && S[10] != ' ') || S[13] != ':' ||
      S[16] != ':')
    return false;
  if (!ReadDigits(S, 0, 4, y) || !ReadDigits(S, 5, 2, m) || !ReadDigits(S, 8, 2, d) || !ReadDigits(S, 11, 2, h) ||
      !ReadDigits(S, 14, 2, n) || !ReadDigits(S, 17, 2, s))
    return false;
  TDateTime date, time;
  // The encoders reject impossible fields such as month 13 or hour 24.
  if (!TryEncodeDate(y, m, d, date) || !TryEncodeTime(h, n, s, 0, time)) return false;
  DT = date + time;
  return true;
}

// The fixed form, else the locale's date and time (entries written by
// earlier versions); 0 when neither reads.
bool TryParseRecentDate(std::string_view S, TDateTime& DT) {
  std::string t = Trim(S);
  TDateTime v = 0;
  // The fixed form is tried first, so a locale's date order cannot misread it.
  if (!TryParseFixedDate(t, v) && !TryStrToDateTime(t, v)) return false;
  // Same range as FormatRecentDate accepts, so a date read here is written back unchanged.
  if (!(v >= 0 && v < kLastDate)) return false;
  DT = v;
  return true;
}

// The version field: the program version, which must hold a "." (a first
// field without one marks a line of the old form).
std::string VersionField() {
  std::string v = BlankControlChars(ProgramVersion());
  // Example: "2" becomes "2.0" and an empty version becomes "0.0", so the written line is never
  // taken for the old form.
  if (v.find('.') == std::string::npos) v = v.empty() ? "0.0" : v + ".0";
  return v;
}

// Count copies of Name as one comma text, so each recipient converted from an old line gets its
// kind's single template.
std::string RepeatedNames(const std::string& Name, size_t Count) {
  TStringList l;
  for (size_t i = 0; i < Count; ++i) l.Add(Name);
  return ListToCommaText(l);
}

// One of the domains of the user's own addresses, as the account list hands
// them over. Complaints never go to them: a spam that forges the user's
// address must not bring complaints to the user's own provider either.
bool IsOwnDomain(std::string_view Domain) {
  // No list or a blank domain gives false; the names are compared trimmed, with case ignored.
  const TStringList* own = OwnDomainNames();
  if (!own || Trim(Domain).empty()) return false;
  for (const auto& d : *own)
    if (SameText(Trim(d), Trim(Domain))) return true;
  return false;
}

void AddAdministrators(const TStringList& Domains, TComplainTargets Options, TStringList& Out, bool SkipOwn) {
  static const struct {
    TComplainTargets bit;
    const char* prefix;
  } kAdmins[] = {{ctAbuse, "abuse@"}, {ctPostmaster, "postmaster@"}, {ctWebmaster, "webmaster@"}};
  std::unordered_set<std::string> present;
  // Seeded with the lower-cased addresses already in Out, so no address is added twice in another
  // case.
  for (const auto& o : Out) present.insert(LowerCase(o));
  for (const auto& d : Domains) {
    // ConvertOldRecentLine passes SkipOwn false and gets every combination.
    if (SkipOwn && IsOwnDomain(d)) continue;
    for (const auto& a : kAdmins) {
      if (!(Options & a.bit)) continue;
      std::string addr = a.prefix + d;
      if (SkipOwn && IsOwnAddress(addr)) continue;
      if (present.insert(LowerCase(addr)).second) Out.Add(std::move(addr));
    }
  }
}

// Cuts the list, or pads it with empty strings, to exactly Count items.
void Resize(TStringList& List, size_t Count) { List.Items().resize(Count); }

// A template file of that name is in the folder, its name's case ignored as
// the system does.
bool TemplateFileExists(const std::string& Name) {
  const std::string file = Name + ".txt";
  // No complaints folder: no file can exist.
  if (ComplaintsFolder().empty()) return false;
  if (FileExists(JoinPath(ComplaintsFolder(), file))) return true;
  // When the direct test fails, the listing is compared with case ignored, which also catches a
  // file system that keeps case apart.
  for (const auto& f : ListFiles(ComplaintsFolder(), "*.txt"))
    if (SameText(f, file)) return true;
  return false;
}

void Sanitize(TStringList& List) {
  for (auto& s : List) s = BlankControlChars(s);
}

void LowerAll(TStringList& List) {
  for (auto& s : List) s = LowerCase(s);
}

// Renames a file to a name that differs only in case. Some file systems
// take a direct rename for a no-op on the same file; then the file goes
// through a temporary name.
bool RenameCase(const std::string& From, const std::string& To) {
  const std::string want = ExtractFileName(To);
  // A successful rename alone is not enough: the listing must show the name in exactly the case
  // wanted.
  auto named = [&] {
    for (const auto& f : ListFiles(ExtractFilePath(To), "*"))
      if (f == want) return true;
    return false;
  };
  if (RenameFile(From, To) && named()) return true;
  const std::string tmp = To + ".rename";
  // When the detour's second rename fails, the file is put back under its old name and false is
  // returned.
  if (!RenameFile(From, tmp)) return false;
  if (RenameFile(tmp, To)) return true;
  RenameFile(tmp, From);
  return false;
}

// Step 3 of the analysis: the addresses and link domains of the text.
void AnalyseText(TComplaint& C, std::unordered_set<std::string>& domains, std::unordered_set<std::string>& users) {
  TStringList addresses, links;
  HarvestAddressesAndDomains(C.Spam->Text.Text(), addresses, links);
  for (auto& x : addresses) {
    std::string d = AddressDomainPart(x);
    // An own address never becomes a recipient, but its domain still goes through the set check.
    if (!IsOwnAddress(x) && users.insert(x).second) {
      C.UserRecipients.Add(x);
      C.FoundIn.Add("Text");
    }
    if (domains.insert(d).second) C.Domains.Add(std::move(d));
  }
  for (auto& x : links)
    if (domains.insert(x).second) C.Domains.Add(std::move(x));
}

}  // namespace

// ---- helpers ----

std::string ListToCommaText(const TStringList& List) {
  // A single empty item is written as "" so that it reads back as one item and not as an empty
  // list.
  if (List.Count() == 1 && List[0].empty()) return "\"\"";
  return CommaJoin(List, [](std::string_view s) {
    // Items holding a blank, a control character, a quote or a comma are the ones quoted.
    return std::any_of(s.begin(), s.end(), [](char c) { return U8(c) <= 32 || c == '"' || c == ','; });
  });
}

// The reverse of ListToCommaText. A quoted item ends at a lone quote, and "" inside it gives one
// quote; an unquoted item ends at a blank or a comma. Example: `a, "b,c" ,` gives "a", "b,c" and
// "".
void CommaTextToList(std::string_view T, TStringList& List) {
  List.Clear();
  auto blank = [](char c) { return U8(c) <= 32; };
  const size_t n = T.size();
  size_t p = 0;
  while (p < n && blank(T[p])) ++p;
  while (p < n) {
    std::string s;
    if (T[p] == '"') {
      ++p;
      while (p < n) {
        if (T[p] == '"') {
          if (p + 1 < n && T[p + 1] == '"') {
            s += '"';
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        s += T[p++];
      }
    } else {
      size_t a = p;
      while (p < n && !blank(T[p]) && T[p] != ',') ++p;
      s.assign(T.substr(a, p - a));
    }
    List.Add(std::move(s));
    while (p < n && blank(T[p])) ++p;
    if (p < n && T[p] == ',') {
      // A comma at the very end adds an empty last item; without this, "a," would read as just
      // "a".
      if (p + 1 == n) List.Add(std::string());
      do {
        ++p;
      } while (p < n && blank(T[p]));
    }
  }
}

void SetOwnAddressTest(TOwnAddressTest Test) { OwnAddressTest() = std::move(Test); }

bool IsOwnAddress(std::string_view Address) {
  const auto& test = OwnAddressTest();
  std::string a = Trim(Address);
  // Trimmed before the hook is called; with no hook set, or a blank address, the answer is false.
  return test && !a.empty() && test(a);
}

bool IsValidTemplateName(std::string_view Name) {
  if (Trim(Name).empty() || Name == "." || Name == "..") return false;
  for (char c : Name) {
    if (U8(c) < 32 || U8(c) == 127 || std::strchr("\\/:*?\"<>|", c)) return false;
  }
  // The system takes these names, with any extension, for devices.
  std::string base = UpperCase(TrimRight(Name.substr(0, Name.find('.'))));
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CLOCK$", "CONIN$", "CONOUT$"};
  for (const char* d : kDevices)
    if (base == d) return false;
  // COM0 to COM9 and LPT0 to LPT9.
  if (base.size() == 4 && (StartsStr("COM", base) || StartsStr("LPT", base)) && base[3] >= '0' && base[3] <= '9')
    return false;
  return true;
}

// ---- TTemplate ----

std::string TTemplate::FilePath() const {
  // Empty when there is no complaints folder; WriteTo refuses an empty path.
  if (ComplaintsFolder().empty()) return {};
  return JoinPath(ComplaintsFolder(), Name + ".txt");
}

void TTemplate::LoadFromText(std::string_view Data) {
  // Every field is reset first, so nothing of an earlier load survives a shorter file.
  Version = 0;
  Response = false;
  Sender.clear();
  InclSubject = false;
  InclHeaders = false;
  InclText = true;
  Cc.clear();
  Subject.clear();
  Text.SetText(Data);
  auto& lines = Text.Items();
  // The name part of a key line: the text before "=" (empty without one).
  auto split = [](const std::string& line, std::string& value) -> std::string {
    size_t p = line.find('=');
    if (p == std::string::npos) {
      value.clear();
      return {};
    }
    value = line.substr(p + 1);
    return line.substr(0, p);
  };
  size_t i = 0;
  std::string value;
  // Only the first line can carry the version.
  if (!lines.empty() && split(lines[0], value) == "VERSION") {
    int v = 0;
    // A version line marks the current format even when its number is
    // unreadable; the file is then written back with a good one.
    Version = TryStrToInt(value, v) ? v : 1;
    ++i;
  }
  // The old form has no key lines: line one is the subject, line two the Cc, headers are included
  // and the rest is the body.
  if (Version < 1) {
    if (i < lines.size()) Subject = lines[i++];
    if (i < lines.size()) Cc = lines[i++];
    InclHeaders = true;
  } else {
    // Key lines run up to the first empty line; unknown keys are ignored, and a flag is on only
    // for exactly "Y".
    for (; i < lines.size() && !lines[i].empty(); ++i) {
      std::string key = split(lines[i], value);
      // "NAME" is written for older versions; the file name is the
      // template's identity, so the line does not rename it.
      if (key == "SENDER")
        Sender = value;
      else if (key == "CC")
        Cc = value;
      else if (key == "SUBJECT")
        Subject = value;
      else if (key == "INCLSUBJECT")
        InclSubject = value == "Y";
      else if (key == "INCLHEADERS")
        InclHeaders = value == "Y";
      else if (key == "INCLTEXT")
        InclText = value == "Y";
      else if (key == "RESPONSE")
        Response = value == "Y";
    }
    if (i < lines.size()) ++i;  // the separator line
  }
  // What remains is the body.
  lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(i));
}

std::string TTemplate::SaveToText() {
  // Saving always stamps the current version, so LoadFromPath does not rewrite the file again.
  Version = TemplateVersion;
  auto yn = [](bool b) { return b ? "=Y" : "=N"; };
  std::string r;
  // The version is written as "$" followed by four hex digits.
  r += "VERSION=$" + IntToHex(static_cast<uint32_t>(Version), 4) + kCrLf;
  r += std::string("RESPONSE") + yn(Response) + kCrLf;
  r += "NAME=" + BlankControlChars(Name) + kCrLf;
  r += "SENDER=" + BlankControlChars(Sender) + kCrLf;
  r += std::string("INCLSUBJECT") + yn(InclSubject) + kCrLf;
  r += std::string("INCLHEADERS") + yn(InclHeaders) + kCrLf;
  r += std::string("INCLTEXT") + yn(InclText) + kCrLf;
  // Cc is written only when set; the other keys always are.
  if (!Cc.empty()) r += "CC=" + BlankControlChars(Cc) + kCrLf;
  r += "SUBJECT=" + BlankControlChars(Subject) + kCrLf;
  // This empty line ends the key lines for LoadFromText.
  r += kCrLf;
  r += Text.Text();
  return r;
}

void TTemplate::WriteTo(const std::string& Path) {
  std::string data = SaveToText();
  if (Path.empty()) throw Exception(MessageWith(sTemplateSaveError, Name));
  ForceDirectories(ExtractFilePath(Path));
  // path_ changes only after a successful write, so a failed save keeps the old file as the
  // template's own.
  if (!WriteFileAtomic(Path, data)) throw Exception(MessageWith(sTemplateSaveError, Path));
  path_ = Path;
}

void TTemplate::SaveToFile() {
  // The name is checked before any path is built from it.
  if (!IsValidTemplateName(Name)) throw Exception(MessageWith(sTemplateNameInvalid, Name));
  // The file it came from, when that is the file of its name (a listing may
  // give the extension in another case).
  if (!path_.empty() && ExtractFilePath(path_) == ComplaintsFolder() && SameText(ExtractFileName(path_), Name + ".txt"))
    WriteTo(path_);
  else
    WriteTo(FilePath());
}

void TTemplate::LoadFromFile(const std::string& TemplateName) {
  // Checked before Name changes, so a refused name leaves the template as it was.
  if (!IsValidTemplateName(TemplateName)) throw Exception(MessageWith(sTemplateNameInvalid, TemplateName));
  Name = TemplateName;
  LoadFromPath(TemplateName, FilePath());
}

void TTemplate::LoadFromPath(const std::string& TemplateName, const std::string& Path) {
  std::string data;
  // A failed read throws before any field changes.
  if (Path.empty() || !ReadFileBytes(Path, data)) throw Exception(MessageWith(sTemplateUnreadable, Path));
  Name = TemplateName;
  path_ = Path;
  LoadFromText(data);
  // An older file is rewritten in the current format; a failure is only logged, so a read-only
  // template still loads.
  if (Version < TemplateVersion) {
    try {
      WriteTo(Path);
    } catch (const Exception& e) {
      LogFile().Add(std::string("Complaint templates: ") + e.what());
    }
  }
}

std::unique_ptr<TEmail> TTemplate::BuildMessage(const TEmail& Spam) const {
  auto mail = std::make_unique<TEmail>();
  std::string subject = Subject;
  // The spam subject is cut to SpamSubjectCut characters and added in parentheses.
  if (InclSubject) subject += " (" + BlankControlChars(Spam.Subject).substr(0, SpamSubjectCut) + ")";
  // Blanked again as a whole, because the template's own subject may also hold control characters.
  subject = BlankControlChars(subject);
  mail->Subject = subject;
  mail->Headers.Add("Subject: " + subject);
  mail->From = BlankControlChars(Sender);
  if (!Cc.empty()) mail->CcList.Add(BlankControlChars(Cc));
  AppendLines(mail->Text, Text);
  // An empty line follows the template's body, and another follows the header block.
  mail->Text.Add(std::string());
  if (InclHeaders) {
    for (const auto& h : Spam.Headers) mail->Text.Add(BlankControlChars(h));
    mail->Text.Add(std::string());
  }
  // The spam body is added only when it is really in memory, so the program's explanation text is
  // never mailed.
  if (InclText && TextUsable(Spam)) AppendLines(mail->Text, Spam.Text);
  // Marked as held in memory, so nothing tries to load the new mail's body from a file.
  mail->TextLoaded = true;
  mail->TextState = tsFetched;
  return mail;
}

// ---- TTemplates ----

TTemplates::TTemplates() { LoadAll(); }

int TTemplates::IndexOf(const TTemplate* Template) const {
  // Matched by pointer, not by name.
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == Template) return static_cast<int>(i);
  return -1;
}

void TTemplates::Clear() {
  items_.clear();
  Names.Clear();
}

void TTemplates::LoadAll() {
  Clear();
  LogFile().Add("Loading complaint templates");
  const std::string folder = ComplaintsFolder();
  std::vector<std::string> files;
  // Hidden and system files are not templates.
  if (!folder.empty()) files = ListOrdinaryFiles(folder, "*.txt");
  // Case-insensitive order with byte order for ties, so names that differ only in case always load
  // in the same order.
  std::sort(files.begin(), files.end(),
            [](const std::string& a, const std::string& b) {
              int c = CompareText(a, b);
              return c != 0 ? c < 0 : a < b;
            });
  for (const auto& file : files) {
    // Drops the ".txt" of the listing's pattern (four characters).
    std::string name = file.substr(0, file.size() - 4);
    if (!IsValidTemplateName(name)) {
      LogFile().Add("  Skipping " + file + ": not a valid name for a complaint template");
      continue;
    }
    if (Names.IndexOf(name) >= 0) {
      LogFile().Add("  Skipping " + file + ": another template has this name");
      continue;
    }
    auto t = std::make_unique<TTemplate>();
    // A file that cannot be read is logged and skipped; the other templates still load.
    try {
      t->LoadFromPath(name, JoinPath(folder, file));
    } catch (const Exception& e) {
      LogFile().Add(std::string("  Skipping ") + file + ": " + e.what());
      continue;
    }
    LogFile().Add("  " + name);
    Names.Add(name);
    items_.push_back(std::move(t));
  }
  LogFile().Add("Done loading complaint templates");
}

TTemplate* TTemplates::Find(std::string_view Name) const {
  int i = Names.IndexOf(Name);
  // Names and items_ are parallel, so a name's index is its template's index.
  return i < 0 ? nullptr : items_[static_cast<size_t>(i)].get();
}

// Except is the template's own index, so it may keep its name or change only its case.
void TTemplates::CheckNewName(const std::string& Name, int Except) const {
  if (!IsValidTemplateName(Name)) throw Exception(MessageWith(sTemplateNameInvalid, Name));
  for (size_t i = 0; i < Names.Count(); ++i)
    if (static_cast<int>(i) != Except && SameText(Names[i], Name)) throw Exception(MessageWith(sTemplateNameExists, Name));
}

void TTemplates::Add(std::unique_ptr<TTemplate>&& Template) {
  if (!Template) return;
  // The checks come before the write, and the list changes only after it, so a failure leaves both
  // the list and the folder as they were.
  CheckNewName(Template->Name, -1);
  std::string path = Template->FilePath();
  if (path.empty()) throw Exception(MessageWith(sTemplateSaveError, Template->Name));
  // A file of that name that the list does not hold (put there since the
  // last load) is never overwritten.
  if (TemplateFileExists(Template->Name)) throw Exception(MessageWith(sTemplateNameExists, Template->Name));
  Template->WriteTo(path);
  Names.Add(Template->Name);
  items_.push_back(std::move(Template));
}

void TTemplates::Update(TTemplate* Template) {
  int idx = IndexOf(Template);
  if (idx < 0) throw Exception(MessageWith(sTemplateSaveError, Template ? Template->Name : std::string()));
  const std::string oldName = Names[static_cast<size_t>(idx)];
  const std::string newName = Template->Name;
  // A template never loaded or saved has no path_; its old path is built from the old name by
  // setting Name back for a moment.
  std::string oldPath = Template->path_;
  if (oldPath.empty()) {
    Template->Name = oldName;
    oldPath = Template->FilePath();
    Template->Name = newName;
  }
  // Any failure restores the old name, so the template and Names agree again before the exception
  // goes on.
  try {
    CheckNewName(newName, idx);
    const std::string newPath = Template->FilePath();
    if (newPath.empty()) throw Exception(MessageWith(sTemplateSaveError, newName));
    if (newName == oldName) {
      Template->WriteTo(oldPath);
    } else if (SameText(newName, oldName)) {
      // Only the case changes: the new text goes into the old file, which
      // is then renamed, so that no moment passes without the file.
      Template->WriteTo(oldPath);
      // A failed rename is only logged; path_ then stays on the old file, which already holds the
      // new text.
      if (RenameCase(oldPath, newPath))
        Template->path_ = newPath;
      else
        LogFile().Add("Complaint templates: unable to rename " + oldPath + " to " + newPath);
    } else {
      // The new file is written before the old one is removed; a failed removal is only logged.
      if (TemplateFileExists(newName)) throw Exception(MessageWith(sTemplateNameExists, newName));
      Template->WriteTo(newPath);
      if (FileExists(oldPath) && !RemoveFile(oldPath))
        LogFile().Add("Complaint templates: unable to delete the old file " + oldPath);
    }
  } catch (...) {
    Template->Name = oldName;
    throw;
  }
  // Names changes only after every step succeeded.
  Names[static_cast<size_t>(idx)] = newName;
}

void TTemplates::Delete(std::string_view Name) {
  int idx = Names.IndexOf(Name);
  if (idx < 0) return;
  TTemplate* t = items_[static_cast<size_t>(idx)].get();
  // Without a recorded file, the name's own path is used.
  std::string path = t->path_.empty() ? t->FilePath() : t->path_;
  // A failed removal throws and leaves the entry; a file already gone just drops the entry.
  if (!path.empty() && FileExists(path) && !RemoveFile(path))
    throw Exception(MessageWith(sTemplateDeleteError, path));
  items_.erase(items_.begin() + idx);
  Names.Delete(static_cast<size_t>(idx));
}

TTemplates* ProgramTemplates() { return gTemplates; }
void SetProgramTemplates(TTemplates* Templates) { gTemplates = Templates; }

// ---- TComplaint ----

TComplaint::TComplaint() : Created(Now()) {}

TComplaint::~TComplaint() {
  // A body fetched and not yet saved cannot be loaded again: it stays.
  if (Spam && Spam->TextState != tsFetched) Spam->UnloadText();
}

void TComplaint::SetMessage(TEmail* Email) {
  Spam = Email;
  if (!Email) {
    Subject.clear();
    return;
  }
  // The subject is kept with control characters blanked.
  Subject = BlankControlChars(Email->Subject);
  if (!Email->TextLoaded && Email->TextState != tsFetched) {
    // Loaded only when it is neither in memory nor just fetched.
    Email->LoadText();
    // A body that cannot be had leaves the text empty: the explanation shown
    // in its place is no part of the spam.
    if (!Email->TextLoaded) Email->Text.Clear();
  }
}

void TComplaint::AddUserAddress(const std::string& Address) {
  // Invalid, own and already listed addresses are skipped.
  if (!IsValidEmailAddress(Address) || IsOwnAddress(Address)) return;
  if (UserRecipients.IndexOf(Address) >= 0) return;
  UserRecipients.Add(Address);
}

void TComplaint::Prepare(const TFilter* F, TComplainTargets Targets) {
  Filter = F;
  Options = Targets;
  if (!Spam) return;
  const THeaders& h = Spam->Headers;
  const std::string from = ExtractEmailAddress(h.ValueOf("From"));
  const std::string reply = ExtractEmailAddress(h.ValueOf("Reply-To"));
  const size_t before = UserRecipients.Count();
  // Reply-To goes in first, so it becomes the first user recipient.
  if (Options & ctReplyTo) AddUserAddress(reply);
  if (Options & ctSender)
    AddUserAddress(from);
  else if ((Options & ctReplyTo) && UserRecipients.Count() == before)
    AddUserAddress(from);
  if (Options & ctAdministrators) {
    // An address in the user's own domain counts as missing.
    auto usable = [](const std::string& a) { return IsValidEmailAddress(a) && !IsOwnDomain(AddressDomainPart(a)); };
    // The Reply-To domain is preferred; the From domain is used when Reply-To is unusable, and
    // neither gives no domain.
    const std::string& addr = usable(reply) ? reply : from;
    if (usable(addr)) {
      std::string d = LowerCase(AddressDomainPart(addr));
      if (Domains.IndexOf(d) < 0) Domains.Add(d);
    }
  }
  // Administrator addresses for every domain in the list, including those present before, with the
  // user's own domains and addresses skipped.
  AddAdministrators(Domains, Options, AdminRecipients, true);
}

void TComplaint::PrepareComplaint(const TFilter* F) {
  const TSettings* s = ProgramSettings();
  // The filter's targets come first, then the settings, then the built-in default.
  Prepare(F, F ? F->ComplainTo : (s ? s->ComplainAddr : kDefaultComplainAddr));
  const std::string admin = s ? s->AdminComplaint : kDefaultAdminComplaint;
  const std::string user = s ? s->UserComplaint : kDefaultUserComplaint;
  AdminTemplates.Clear();
  // One template name per recipient, so the two lists stay parallel by index.
  for (size_t i = 0; i < AdminRecipients.Count(); ++i) AdminTemplates.Add(admin);
  UserTemplates.Clear();
  for (size_t i = 0; i < UserRecipients.Count(); ++i) UserTemplates.Add(user);
}

void TComplaint::PrepareErrorMessage(const TFilter* F) {
  const TSettings* s = ProgramSettings();
  // Set before Prepare; BuildPair later picks the mail flags from it.
  State = csErrorMessage;
  Prepare(F, F ? F->ComplainTo : (s ? s->RemoveAddr : kDefaultRemoveAddr));
  const std::string name = s ? s->RemoveComplaint : kDefaultRemoveComplaint;
  AdminTemplates.Clear();
  for (size_t i = 0; i < AdminRecipients.Count(); ++i) AdminTemplates.Add(name);
  UserTemplates.Clear();
  for (size_t i = 0; i < UserRecipients.Count(); ++i) UserTemplates.Add(name);
}

void TComplaint::Analyse() {
  if (!Spam) return;
  const THeaders& h = Spam->Headers;
  // "Unless already there" for every domain and text address: kept in hash
  // sets, so a message with thousands of links stays linear.
  std::unordered_set<std::string> domains, users;
  // Seeded lower-cased, so a case variant of a listed domain or address is not added again.
  for (const auto& d : Domains) domains.insert(LowerCase(d));
  for (const auto& u : UserRecipients) users.insert(LowerCase(u));
  // The user's own domains count as already there, so they are never offered.
  if (const TStringList* own = OwnDomainNames())
    for (const auto& d : *own) domains.insert(LowerCase(Trim(d)));
  auto addDomain = [&](std::string d) {
    if (!d.empty() && domains.insert(d).second) Domains.Add(std::move(d));
  };
  // FoundIn is padded to the recipients already present before step 1 appends, so entry i belongs
  // to recipient i.
  Resize(FoundIn, UserRecipients.Count());
  // Every recipient found gets the default template of its kind, so that
  // each recipient list keeps its template list beside it.
  const TSettings* settings = ProgramSettings();
  const std::string userTemplate = settings ? settings->UserComplaint : kDefaultUserComplaint;
  // Cut to at most one per recipient here; the loop at the end pads the rest with the default.
  Resize(UserTemplates, std::min(UserTemplates.Count(), UserRecipients.Count()));

  // 1. The address headers, in kind order.
  for (int k = 1; k <= HeaderKindCount; ++k) {
    THeaderKind kind = static_cast<THeaderKind>(k);
    if (!HasKind(AddressKinds, kind)) continue;
    int idx = h.IndexOfKind(kind);
    if (idx < 0) continue;
    std::string addr = LowerCase(h.NormalizedValue(idx, kind));
    if (!IsValidEmailAddress(addr)) continue;
    // An own address is not offered as a recipient, but its domain still goes to addDomain.
    if (!IsOwnAddress(addr)) {
      FoundIn.Add(HeaderKindName(kind));
      UserRecipients.Add(addr);
      users.insert(addr);
    }
    std::string d = AddressDomainPart(addr);
    if (IsValidDomain(d)) addDomain(std::move(d));
  }

  // 2. The hosts the message came through.
  TStringList hosts;
  h.GetKindValues(hkReceived, hosts, true);
  for (const auto& host : hosts) {
    std::string hl = LowerCase(Trim(host));
    // A dotted address is kept whole, a host name is reduced to its registrable domain; an empty
    // result is not added.
    addDomain(IsDottedQuad(hl) ? hl : RegistrableDomain(hl));
  }

  // 3. Addresses and link domains of the text.
  if (TextUsable(*Spam)) AnalyseText(*this, domains, users);
  while (UserTemplates.Count() < UserRecipients.Count()) UserTemplates.Add(userTemplate);
}

std::string TComplaint::AutoReplyValue() const {
  // The bounce handler reads the filter back as value div 10^7 (type) and
  // mod 10^7 (ID); an ID beyond that would name another filter.
  constexpr int64_t kTypeFactor = 10000000;
  // Without a filter, or with an ID that would spill into the type, the value is "0". Example:
  // type 2 and ID 345 give 20000345.
  if (!Filter || Filter->ID >= kTypeFactor) return "0";
  return IntToStr(static_cast<int64_t>(Filter->FilterType) * kTypeFactor + Filter->ID);
}

void TComplaint::BuildPair(TEmailList& List, const TTemplates& Templates, const TStringList& Recipients,
                           const TStringList& TemplateNames, bool SkipOwn) {
  for (size_t i = 0; i < Recipients.Count(); ++i) {
    const std::string to = Trim(Recipients[i]);
    // A missing template name is empty, is not found, and the recipient is logged and skipped.
    const std::string name = i < TemplateNames.Count() ? TemplateNames[i] : std::string();
    const TTemplate* t = Templates.Find(name);
    if (!t) {
      LogFile().Add("No mail to " + BlankControlChars(to) + ": the complaint template '" + BlankControlChars(name) +
                    "' does not exist");
      continue;
    }
    // Every recipient reaches the SMTP session as a command argument.
    if (!IsValidEmailAddress(to)) {
      LogFile().Add("No mail to '" + BlankControlChars(to) + "': not a valid address");
      continue;
    }
    if (SkipOwn && IsOwnAddress(to)) {
      LogFile().Add("No mail to " + to + ": it is one of your own addresses");
      continue;
    }
    auto mail = t->BuildMessage(*Spam);
    // An error message and a complaint mark their mails with different flags.
    mail->AssignFlags(State == csErrorMessage ? efRemoveSent : efComplained);
    mail->ToList.Add(to);
    mail->Headers.Add(std::string(hnAutoReply) + ": " + AutoReplyValue());
    // Add returns the index of the new mail.
    int k = List.Add(std::move(mail));
    // The account marks the spam message by this id once the mail is sent.
    List[static_cast<size_t>(k)]->Id = Spam->Id;
  }
}

void TComplaint::BuildMessages(TEmailList& List) {
  if (TTemplates* t = ProgramTemplates()) {
    BuildMessages(List, *t);
    return;
  }
  LogFile().Add("No complaint templates are loaded: no mails built");
}

void TComplaint::BuildMessages(TEmailList& List, const TTemplates& Templates) {
  if (!Spam) return;
  // User mails first, then administrator mails; the other recipients are not checked against the
  // user's own addresses.
  BuildPair(List, Templates, UserRecipients, UserTemplates, true);
  BuildPair(List, Templates, AdminRecipients, AdminTemplates, true);
  BuildPair(List, Templates, OtherRecipients, OtherTemplates, false);
}

std::string TComplaint::SaveToString() const {
  TStringList f;
  // The fields are: version, state, date, subject, then the eight lists, each as its own comma
  // text; the whole is comma text again.
  f.Add(VersionField());
  f.Add(IntToStr(State));
  f.Add(FormatRecentDate(Created));
  f.Add(BlankControlChars(Subject));
  for (const TStringList* l : {&UserRecipients, &FoundIn, &UserTemplates, &Domains, &AdminRecipients, &AdminTemplates,
                               &OtherRecipients, &OtherTemplates}) {
    TStringList clean = *l;
    // Cleaned on a copy, so the complaint itself is unchanged.
    Sanitize(clean);
    f.Add(ListToCommaText(clean));
  }
  return ListToCommaText(f);
}

void TComplaint::LoadFromString(std::string_view Line) {
  TStringList f;
  // An old line is converted first, so the fields below are always in the current layout.
  CommaTextToList(ConvertOldRecentLine(Line), f);
  auto field = [&](size_t i) { return i < f.Count() ? f[i] : std::string(); };
  // Any state other than the error message, including an unreadable one, is read as a complaint.
  State = StrToIntDef(Trim(field(1)), csComplaint) == csErrorMessage ? csErrorMessage : csComplaint;
  Created = 0;
  // An unreadable date leaves Created at 0.
  TryParseRecentDate(field(2), Created);
  Subject = BlankControlChars(field(3));
  TStringList* lists[] = {&UserRecipients, &FoundIn, &UserTemplates, &Domains, &AdminRecipients, &AdminTemplates,
                          &OtherRecipients, &OtherTemplates};
  for (size_t i = 0; i < 8; ++i) {
    CommaTextToList(field(4 + i), *lists[i]);
    Sanitize(*lists[i]);
  }
  LowerAll(UserRecipients);
  LowerAll(AdminRecipients);
  LowerAll(OtherRecipients);
  // Each recipient has its template (and each user recipient its origin),
  // whatever a damaged line holds.
  Resize(FoundIn, UserRecipients.Count());
  Resize(UserTemplates, UserRecipients.Count());
  Resize(AdminTemplates, AdminRecipients.Count());
  Resize(OtherTemplates, OtherRecipients.Count());
}

std::string ConvertOldRecentLine(std::string_view Line) {
  TStringList f;
  CommaTextToList(Line, f);
  // A current line starts with a version holding "."; an empty line, or one of the current form,
  // comes back unchanged.
  if (f.Empty() || f[0].find('.') != std::string::npos) return std::string(Line);
  auto field = [&](size_t i) { return i < f.Count() ? f[i] : std::string(); };
  TStringList users, domains, others, admins;
  CommaTextToList(field(3), users);
  CommaTextToList(field(7), domains);
  CommaTextToList(field(9), others);
  // Old lines keep no administrator addresses: they are rebuilt from the domains (field 7) and the
  // target bits (field 6), the user's own ones included.
  AddAdministrators(domains, BitStringToByteSet(field(6)), admins, false);
  std::string created = field(1);
  TDateTime dt = 0;
  // A readable date is rewritten in the fixed form; an unreadable one is kept as it is.
  if (TryParseRecentDate(created, dt)) created = FormatRecentDate(dt);
  TStringList out;
  out.Add(VersionField());
  out.Add(field(0));
  out.Add(created);
  out.Add(field(2));
  out.Add(field(3));
  out.Add(field(4));
  // The old form had one template name per kind; each recipient now gets its own copy of it.
  out.Add(RepeatedNames(field(5), users.Count()));
  out.Add(field(7));
  out.Add(ListToCommaText(admins));
  out.Add(RepeatedNames(field(8), admins.Count()));
  out.Add(field(9));
  out.Add(RepeatedNames(field(10), others.Count()));
  return ListToCommaText(out);
}

// ---- TRecentComplaints ----

TRecentComplaints::TRecentComplaints() {
  // Without settings, MaxCount keeps its default.
  if (const TSettings* s = ProgramSettings()) MaxCount = s->NumRecentComplaints;
}

// Saves any change that is still pending before clearing.
TRecentComplaints::~TRecentComplaints() { Release(); }

std::string TRecentComplaints::FilePath() const {
  if (ComplaintsFolder().empty()) return {};
  return JoinPath(ComplaintsFolder(), FileName);
}

bool TRecentComplaints::LoadFromText(std::string_view Data) {
  Clear();
  TStringList lines;
  lines.SetText(Data);
  bool converted = false;
  for (const auto& line : lines) {
    // Blank lines are dropped.
    if (Trim(line).empty()) continue;
    std::string c = ConvertOldRecentLine(line);
    // True when any line changed, so the caller writes the converted file back.
    if (c != line) converted = true;
    Add(std::move(c));
  }
  loaded_ = true;
  return converted;
}

void TRecentComplaints::Load() {
  Clear();
  Modified = false;
  loaded_ = false;
  const std::string path = FilePath();
  if (path.empty()) {
    LogFile().Add("Recent complaints: no complaints folder");
    return;
  }
  // Only a missing file: the empty list is saved as the new file.
  if (!FileExists(path)) {
    // Only a missing file is made afresh.
    refused_ = false;
    loaded_ = true;
    Save();
    return;
  }
  std::string data;
  // An unreadable file sets refused_, which stops Save from writing over it; loaded_ stays false,
  // so the next AddComplaint tries again.
  if (!ReadFileBytes(path, data)) {
    refused_ = true;
    LogFile().Add("Recent complaints: unable to read " + path + "; the file is left as it is");
    return;
  }
  refused_ = false;
  // Saved only when a line was converted.
  if (LoadFromText(data)) Save();
}

bool TRecentComplaints::Save() {
  const std::string path = FilePath();
  // A file that could not be read is never overwritten.
  if (refused_) {
    LogFile().Add("Recent complaints: not saving over " + path + ", which could not be read");
    return false;
  }
  if (path.empty()) return false;
  ForceDirectories(ComplaintsFolder());
  if (!WriteFileAtomic(path, Text())) {
    LogFile().Add("Recent complaints: unable to save " + path);
    return false;
  }
  // Modified is cleared only after a successful write, so a failed save is tried again by Release.
  Modified = false;
  return true;
}

void TRecentComplaints::Release() {
  if (Modified) Save();
  Clear();
  Modified = false;
  loaded_ = false;
}

void TRecentComplaints::AddComplaint(const TComplaint& C) {
  // Loads on first use, so the new entry joins the entries saved before.
  if (!loaded_) Load();
  Insert(0, C.SaveToString());
  while (Count() > static_cast<size_t>(std::max<int32_t>(MaxCount, 0))) Delete(Count() - 1);
  Modified = true;
}

void TRecentComplaints::RemoveComplaint(int Index) {
  if (Index < 0 || static_cast<size_t>(Index) >= Count()) return;
  Delete(static_cast<size_t>(Index));
  Modified = true;
}

void TRecentComplaints::SwapWithFirst(int Index) {
  if (Index < 0 || static_cast<size_t>(Index) >= Count()) return;
  // A swap, not a move: the old first entry takes Index's place.
  std::swap(Items()[0], Items()[static_cast<size_t>(Index)]);
  Modified = true;
}

TComplaint* TRecentComplaints::GetComplaint(int Index) {
  if (Index < 0 || static_cast<size_t>(Index) >= Count()) return nullptr;
  // The one Complaint member is reused, so the returned pointer shows the entry read by the latest
  // call.
  Complaint.LoadFromString((*this)[static_cast<size_t>(Index)]);
  return &Complaint;
}

std::string TRecentComplaints::FirstUserRecipient(int Index) const {
  if (Index < 0 || static_cast<size_t>(Index) >= Count()) return {};
  TComplaint c;
  c.LoadFromString((*this)[static_cast<size_t>(Index)]);
  // Empty when the entry has no user recipient.
  return c.UserRecipients.Empty() ? std::string() : c.UserRecipients[0];
}

bool TRecentComplaints::FindByUsers(const TStringList& Addresses, int& Index) const {
  for (size_t i = 0; i < Count(); ++i) {
    TComplaint c;
    c.LoadFromString((*this)[i]);
    for (const auto& a : Addresses) {
      std::string t = Trim(a);
      // The first entry holding any of the non-blank addresses wins.
      if (!t.empty() && c.UserRecipients.IndexOf(t) >= 0) {
        Index = static_cast<int>(i);
        return true;
      }
    }
  }
  // Not found: Index is set one past the last entry.
  Index = static_cast<int>(Count());
  return false;
}

}  // namespace sievra
