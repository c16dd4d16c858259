/*
 * Maps each numbered setting to a registry value name and a TSettings member through the kDefs
 * table, and moves those members to and from the settings key. Load walks the table in index order
 * and reads each value through ReadSetting. On a missing or unfit value it copies that one field
 * from a freshly built default object and records the name. Afterwards it forces the fixed filter
 * bits and keeps or makes the forward token. Save and the Save* helpers write only the indices set
 * in a bit set, packing binary values little-endian at the offsets ReadSetting unpacks; a failed
 * save logs the names reached to Settings.log before raising.
 */
#include "core/Settings.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <variant>

#include "rtl/Exceptions.h"
#include "core/Globals.h"
#include "core/LogFile.h"
#include "core/SvcString.h"
#include "rtl/SysUtils.h"

namespace sievra {

namespace {

using TBands = std::array<TBandRecord, BandCount>;
using TColumns = std::array<int32_t, ColumnCount>;

// The field of a setting; its C++ type selects the registry type:
// int32 = integer, bool = Boolean (integer 0/1), string = string,
// uint8 = binary 1, double = date-time (binary 8), TRect = binary 16,
// bands = binary 120, columns = binary 40, window state = integer 0..2.
using TField = std::variant<std::monostate, int32_t TSettings::*, bool TSettings::*,
                            std::string TSettings::*, uint8_t TSettings::*, TDateTime TSettings::*,
                            TRect TSettings::*, TBands TSettings::*, TColumns TSettings::*,
                            TWindowState TSettings::*>;

// One row of kDefs: the value name, the member it maps to, and whether Load reads it. A monostate
// Field makes both Load and Save pass the row by, through IsWritten.
struct TSettingDef {
  const char* Name;
  TField Field;   // monostate: neither read nor written
  bool Read = true;  // false: the loop of Load passes it by
};

// Index i is kDefs[i - 1].
const TSettingDef kDefs[SettingCount] = {
    {"DialUpConnection", {}},
    {"Window", &TSettings::Window},
    {"WindowsCaption", {}},
    {"ToolBarText", &TSettings::ToolBarText},
    {"LastAcct", &TSettings::LastAcct},
    {"ActiveFilters", &TSettings::ActiveFilters},
    {"SaveKills", &TSettings::SaveKills},
    {"AutoPurge", &TSettings::AutoPurge},
    {"AutoPurgeDays", &TSettings::AutoPurgeDays},
    {"AutoPurgePrompt", &TSettings::AutoPurgePrompt},
    {"BounceKill", &TSettings::BounceKill},
    {"BounceSetKill", &TSettings::BounceSetKill},
    {"Skip", &TSettings::Skip},
    {"SkipSize", &TSettings::SkipSize},
    {"UserComplaint", &TSettings::UserComplaint},
    {"AdminComplaint", &TSettings::AdminComplaint},
    {"AutoCheckUpdates", &TSettings::AutoCheckUpdates},
    {"LastUpdate", &TSettings::LastUpdate},
    {"FTPProxy", &TSettings::FTPProxy},
    {"FTPProxyName", &TSettings::FTPProxyName},
    {"FTPProxyPort", &TSettings::FTPProxyPort},
    {"IconMode", &TSettings::IconMode},
    {"ResetCountOnClose", &TSettings::ResetCountOnClose},
    {"SplitInbox", &TSettings::SplitInbox},
    {"SplitKilled", &TSettings::SplitKilled},
    {"EmailClient", &TSettings::EmailClient},
    {"RemoveComplaint", &TSettings::RemoveComplaint},
    {"RemoveAddr", &TSettings::RemoveAddr},
    {"ComplainAddr", &TSettings::ComplainAddr},
    {"BandInfo", &TSettings::BandInfo},
    {"RecentComplaints", &TSettings::RecentComplaints},
    {"NumRecentComplaints", &TSettings::NumRecentComplaints},
    {"ShowPopUp", &TSettings::ShowPopUp},
    {"StdAction", &TSettings::StdAction},
    {"FontSize", &TSettings::FontSize},
    {"AcceptFriendsOnly", &TSettings::AcceptFriendsOnly},
    {"SplitUpdates", &TSettings::SplitUpdates},
    {"EnableSounds", &TSettings::EnableSounds},
    {"TopParam", {}},
    {"ShowHints", &TSettings::ShowHints},
    {"UsePassword", &TSettings::UsePassword},
    {"Password", &TSettings::Password},
    {"WindowState", &TSettings::WindowState},
    {"HidePopup", &TSettings::HidePopup},
    {"HidePopUpAfter", &TSettings::HidePopUpAfter},
    {"AutoRead", &TSettings::AutoRead},
    {"AutoReadAfter", &TSettings::AutoReadAfter},
    {"PrinterFont", &TSettings::PrinterFont},
    {"PrinterFontSize", &TSettings::PrinterFontSize},
    {"ColsInbox", &TSettings::ColsInbox},
    {"ColsKilled", &TSettings::ColsKilled},
    {"UseHTTPProxy", {}},
    {"HTTPProxy", {}},
    {"HTTPProxyPort", {}},
    {"HTTPProxyUser", {}},
    {"HTTPProxyPassword", {}},
    {"MainFolder", {}},
    {"LastUpdateCheck", &TSettings::LastUpdateCheck},
    {"Logging", &TSettings::Logging},
    {"Install Dir", &TSettings::InstallDir, false},
    {"ForwardToken", &TSettings::ForwardToken, false},
};

// ---- little-endian packing of the binary values ----

void PutInt(std::string& out, int32_t v) {
  // Appends the four bytes lowest first; going through uint32_t keeps the shifts defined for
  // negative values, so -1 becomes FF FF FF FF.
  uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) out += static_cast<char>(u >> (8 * i));
}

// The reverse of PutInt: the caller must ensure pos + 4 <= in.size(), which the exact-size check
// of ReadSized gives. Each char is cast to uint8_t first so a byte such as 0xFF is not
// sign-extended into the higher bytes.
int32_t GetInt(const std::string& in, size_t pos) {
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(static_cast<uint8_t>(in[pos + i])) << (8 * i);
  return static_cast<int32_t>(u);
}

// Left, Top, Right, Bottom at offsets 0, 4, 8 and 12, the 16-byte layout ReadSetting unpacks.
std::string PackRect(const TRect& r) {
  std::string s;
  PutInt(s, r.Left);
  PutInt(s, r.Top);
  PutInt(s, r.Right);
  PutInt(s, r.Bottom);
  return s;
}

// Each record is 12 bytes: the break flag as 0 or 1, three zero padding bytes, Width at +4 and
// Extra at +8. Ten bands give the 120 bytes ReadSetting checks for.
std::string PackBands(const TBands& bands) {
  std::string s;
  for (const auto& b : bands) {
    s += static_cast<char>(b.Break ? 1 : 0);
    s.append(3, '\0');
    PutInt(s, b.Width);
    PutInt(s, b.Extra);
  }
  return s;
}

std::string PackColumns(const TColumns& cols) {
  std::string s;
  // Ten widths of 4 bytes each, 40 bytes in all.
  for (int32_t c : cols) PutInt(s, c);
  return s;
}

// A stored binary value of exactly Size bytes, else nothing.
bool ReadSized(TRegistry& reg, const char* name, size_t size, std::string& data) {
  // Any other length, an empty read included, makes the value unfit, so the unpacking that follows
  // never indexes past data.
  data = reg.ReadBinary(name);
  return data.size() == size;
}

// Reads one setting into S; false when the value is missing or unfit.
bool ReadSetting(TRegistry& reg, const TSettingDef& def, TSettings& s) {
  const char* name = def.Name;
  std::string data;
  // Dispatches on the member-pointer type held in Field; each branch is compiled only for its own
  // alternative, so the registry call matches the stored type. Exceptions from the registry reads
  // pass up to Load, which treats them as a failed read.
  return std::visit(
      [&](auto field) -> bool {
        using F = decltype(field);
        if constexpr (std::is_same_v<F, std::monostate>) {
          return true;
        } else if constexpr (std::is_same_v<F, int32_t TSettings::*>) {
          s.*field = reg.ReadInteger(name);
          return true;
        } else if constexpr (std::is_same_v<F, bool TSettings::*>) {
          s.*field = reg.ReadBool(name);
          return true;
        } else if constexpr (std::is_same_v<F, std::string TSettings::*>) {
          s.*field = reg.ReadString(name);
          return true;
        } else if constexpr (std::is_same_v<F, uint8_t TSettings::*>) {
          if (!ReadSized(reg, name, 1, data)) return false;
          s.*field = static_cast<uint8_t>(data[0]);
          return true;
        } else if constexpr (std::is_same_v<F, TDateTime TSettings::*>) {
          double v = reg.ReadDateTime(name);
          if (!std::isfinite(v)) return false;  // the date routines need a real number
          s.*field = v;
          return true;
        } else if constexpr (std::is_same_v<F, TRect TSettings::*>) {
          if (!ReadSized(reg, name, 16, data)) return false;
          s.*field = TRect{GetInt(data, 0), GetInt(data, 4), GetInt(data, 8), GetInt(data, 12)};
          return true;
        } else if constexpr (std::is_same_v<F, TBands TSettings::*>) {
          // 12 bytes per band as PackBands writes them; padding bytes 1 to 3 of each record are
          // not looked at.
          if (!ReadSized(reg, name, 12 * BandCount, data)) return false;
          TBands& bands = s.*field;
          for (size_t i = 0; i < BandCount; ++i) {
            bands[i].Break = data[12 * i] != 0;
            bands[i].Width = GetInt(data, 12 * i + 4);
            bands[i].Extra = GetInt(data, 12 * i + 8);
          }
          return true;
        } else if constexpr (std::is_same_v<F, TColumns TSettings::*>) {
          if (!ReadSized(reg, name, 4 * ColumnCount, data)) return false;
          for (size_t i = 0; i < ColumnCount; ++i) (s.*field)[i] = GetInt(data, 4 * i);
          return true;
        } else {
          static_assert(std::is_same_v<F, TWindowState TSettings::*>);
          int32_t v = reg.ReadInteger(name);
          // An integer outside wsNormal..wsMaximized makes the value take its default instead of
          // becoming an enum value the window code does not handle.
          if (v < wsNormal || v > wsMaximized) return false;
          s.*field = static_cast<TWindowState>(v);
          return true;
        }
      },
      def.Field);
}

// Copies the field of Def from From to To.
void CopySetting(const TSettingDef& def, const TSettings& from, TSettings& to) {
  std::visit(
      [&](auto field) {
        // Load uses this to restore one field from its default object; a monostate row copies
        // nothing.
        if constexpr (!std::is_same_v<decltype(field), std::monostate>) to.*field = from.*field;
      },
      def.Field);
}

void WriteSetting(TRegistry& reg, const TSettingDef& def, const TSettings& s) {
  const char* name = def.Name;
  // Mirrors ReadSetting branch by branch, so each value is written in the type and byte layout it
  // is read back with; the window state goes out as its integer.
  std::visit(
      [&](auto field) {
        using F = decltype(field);
        if constexpr (std::is_same_v<F, std::monostate>) {
        } else if constexpr (std::is_same_v<F, int32_t TSettings::*>) {
          reg.WriteInteger(name, s.*field);
        } else if constexpr (std::is_same_v<F, bool TSettings::*>) {
          reg.WriteBool(name, s.*field);
        } else if constexpr (std::is_same_v<F, std::string TSettings::*>) {
          reg.WriteString(name, s.*field);
        } else if constexpr (std::is_same_v<F, uint8_t TSettings::*>) {
          uint8_t b = s.*field;
          reg.WriteBinaryData(name, &b, 1);
        } else if constexpr (std::is_same_v<F, TDateTime TSettings::*>) {
          reg.WriteDateTime(name, s.*field);
        } else if constexpr (std::is_same_v<F, TRect TSettings::*>) {
          std::string d = PackRect(s.*field);
          reg.WriteBinaryData(name, d.data(), d.size());
        } else if constexpr (std::is_same_v<F, TBands TSettings::*>) {
          std::string d = PackBands(s.*field);
          reg.WriteBinaryData(name, d.data(), d.size());
        } else if constexpr (std::is_same_v<F, TColumns TSettings::*>) {
          std::string d = PackColumns(s.*field);
          reg.WriteBinaryData(name, d.data(), d.size());
        } else {
          reg.WriteInteger(name, static_cast<int32_t>(s.*field));
        }
      },
      def.Field);
}

// The secret of the rescue mark: 16 random bytes as lower-case hex.
constexpr size_t kForwardTokenBytes = 16;

// Exactly 32 characters from 0-9 and a-f; upper-case hex or any other length counts as malformed,
// and Load then makes a new token.
bool IsForwardToken(const std::string& s) {
  return s.size() == 2 * kForwardTokenBytes &&
         std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A new secret; empty when the system has no random source to give one.
std::string NewForwardToken() {
  unsigned char bytes[kForwardTokenBytes];
  // Without random bytes the token stays empty rather than being built from predictable data; Load
  // then does not save it.
  if (!RandomBytes(bytes, sizeof bytes)) return {};
  static const char kHex[] = "0123456789abcdef";
  std::string s;
  for (unsigned char b : bytes) {
    // High nibble first, so byte 0x3c becomes "3c".
    s += kHex[b >> 4];
    s += kHex[b & 15];
  }
  return s;
}

// Rows with a monostate field are neither loaded nor saved; that is how indices 1, 3, 39 and 52 to
// 57 are passed over.
bool IsWritten(const TSettingDef& def) { return !std::holds_alternative<std::monostate>(def.Field); }

std::string RetrieveError() { return LoadStr(sErrorDuringStartup) + LoadStr(sSettingsRetrieveError); }

// "1", "2", ... : the positive number a history value is named by, else 0.
long HistoryNumber(const std::string& name) {
  // Rejects empty names, names over nine digits (so n stays below 10^9 and fits a long) and
  // leading zeros, so "01" or "1a" are never taken for an entry and are left alone by the delete
  // pass.
  if (name.empty() || name.size() > 9 || name[0] == '0') return 0;
  long n = 0;
  for (char c : name) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n;
}

}  // namespace

TSettingIndices SettingIndices(std::initializer_list<int> Indices) {
  TSettingIndices set;
  for (int i : Indices)
    if (i >= 0 && i < 64) set.set(static_cast<size_t>(i));
  return set;
}

TSettingIndices AllSettingIndices() {
  TSettingIndices set;
  // Bit 0 stays clear, since indices start at 1.
  for (int i = 1; i <= SettingCount; ++i) set.set(static_cast<size_t>(i));
  return set;
}

TSettings::TSettings(TRegistryStore& Registry, std::string ProgramFolder)
    : InstallDir(ProgramFolder), registry_(Registry), programFolder_(std::move(ProgramFolder)) {}

TSettings::TSettings(TRegistryStore& Registry) : TSettings(Registry, sievra::ProgramFolder()) {}

// The name goes both to DefaultedValues and to the general log; Load later writes the collected
// names to Settings.log as well.
void TSettings::Defaulted(const std::string& Name) {
  defaulted_.Add(Name);
  LogFile().Add(LoadStr(sSettingsValueDefaulted) + Name);
}

void TSettings::Load() {
  // Cleared first so DefaultedValues reflects only this run.
  defaulted_.Clear();
  TRegistry reg(registry_);
  // A missing key aborts the whole load, unlike a single missing value.
  if (!reg.OpenKeyReadOnly(SettingsKey)) throw Exception(RetrieveError());
  // A second object on the same store whose members hold the built-in defaults; it is only copied
  // from and never loaded.
  const TSettings defaults(registry_, programFolder_);
  for (int index = 1; index <= SettingCount; ++index) {
    const TSettingDef& def = kDefs[index - 1];
    // Rows with Read false (Install Dir, ForwardToken) are skipped here; ForwardToken is read
    // after the loop.
    if (!def.Read || !IsWritten(def)) continue;
    bool ok = false;
    try {
      ok = ReadSetting(reg, def, *this);
    } catch (const ERegistryException&) {
      ok = false;
    }
    if (!ok) {
      // One damaged or missing value (an older version, a hand edit) must
      // not cost the user every later setting: it alone takes its default.
      CopySetting(def, defaults, *this);
      Defaulted(def.Name);
    }
  }
  // Forces bits 2 and 8 on whatever was stored, so a stored 0 becomes 10.
  ActiveFilters |= FixedFilterTypes;
  // An installation older than the rescue mark's secret has none: that is
  // not damage, so no log line; a new one is made and stored at once, so
  // that mail rescued in this run is still known in the next.
  std::string token;
  try {
    // A read failure leaves token empty, which IsForwardToken below rejects.
    token = reg.ReadString(kDefs[siForwardToken - 1].Name);
  } catch (const ERegistryException&) {
  }
  if (IsForwardToken(token)) {
    ForwardToken = token;
  } else {
    ForwardToken = NewForwardToken();
    if (!ForwardToken.empty()) {
      try {
        // Saves only this index, so the values just loaded or defaulted are not written back.
        Save(SettingIndices({siForwardToken}));
      } catch (const Exception&) {
        // Settings.log names it; the secret serves this run only.
      }
    }
  }
  if (!defaulted_.Empty()) {
    TStringList lines;
    lines.Add(SettingsKey);
    for (const auto& name : defaulted_) lines.Add(LoadStr(sSettingsValueDefaulted) + name);
    WriteSettingsLog(lines);
  }
}

void TSettings::WriteSettingsLog(const TStringList& Lines) const {
  // With no program folder there is nowhere for the log, so nothing is written.
  if (programFolder_.empty()) return;
  Lines.SaveToFile(JoinPath(programFolder_, "Settings.log"));  // best effort
}

void TSettings::Save(const TSettingIndices& Indices) {
  TStringList written;
  written.Add(SettingsKey);
  try {
    TRegistry reg(registry_);
    // A key that cannot be opened or created takes the same path as a failed write, so the log
    // then holds only the key path.
    if (!reg.OpenKey(SettingsKey, true)) throw ERegistryException(sSettingsSaveError);
    for (int index = 1; index <= SettingCount; ++index) {
      // Settings are written in index order whatever order the caller listed them in. Each name is
      // added to written before its write, so after a failure the last logged name is the one that
      // failed.
      if (!Indices.test(static_cast<size_t>(index))) continue;
      const TSettingDef& def = kDefs[index - 1];
      if (!IsWritten(def)) continue;
      written.Add(def.Name);
      WriteSetting(reg, def, *this);
    }
  } catch (const std::exception&) {
    WriteSettingsLog(written);
    throw Exception(sSettingsSaveError);
  }
}

void TSettings::SaveAll() { Save(AllSettingIndices()); }

void TSettings::SaveWindowLayout(const TRect& WindowRect, const TRect& NormalRect,
                                 TWindowState State, const std::vector<TBandLayout>& CoolBar,
                                 int32_t SplitInbox, int32_t SplitKilled, int32_t SplitUpdates) {
  // A normal window stores its current bounds; otherwise the restore rectangle is used unless it
  // is empty.
  if (State == wsNormal) {
    Window = WindowRect;
  } else if (!NormalRect.IsEmpty()) {
    Window = NormalRect;
  }  // else the last normal rectangle stays
  // A minimised state is stored as normal.
  WindowState = State == wsMaximized ? wsMaximized : wsNormal;
  // At most BandCount bands are copied; Extra keeps its loaded value, so it survives the round
  // trip.
  for (size_t i = 0; i < CoolBar.size() && i < BandCount; ++i) {
    BandInfo[i].Break = CoolBar[i].Break;
    BandInfo[i].Width = CoolBar[i].Width;
  }
  // this-> tells the members from the parameters of the same names.
  this->SplitInbox = SplitInbox;
  this->SplitKilled = SplitKilled;
  this->SplitUpdates = SplitUpdates;
  Save(SettingIndices({siWindow, siSplitInbox, siSplitKilled, siBandInfo, siSplitUpdates, siWindowState}));
}

void TSettings::SaveLastAccount(int32_t Index) {
  LastAcct = Index < 0 ? 0 : Index;
  Save(SettingIndices({siLastAcct}));
}

void TSettings::ApplyColumnWidths(std::vector<int32_t>& InboxWidths,
                                  std::vector<int32_t>& KilledWidths) const {
  // Stops at column 8 or at the first zero Inbox width. A zero Killed width keeps that list's
  // current width without ending the loop. Stored Inbox widths 80, 120, 0 set columns 0 and 1
  // only.
  for (size_t i = 0; i <= 8 && ColsInbox[i] != 0; ++i) {
    if (i < InboxWidths.size()) InboxWidths[i] = ColsInbox[i];
    if (i < KilledWidths.size() && ColsKilled[i] != 0) KilledWidths[i] = ColsKilled[i];
  }
}

void TSettings::SaveColumnWidths(const std::vector<int32_t>& InboxWidths,
                                 const std::vector<int32_t>& KilledWidths) {
  for (size_t i = 0; i < ColumnCount; ++i) {
    // Slots past a list's length become 0, so no widths from an earlier, longer list stay behind.
    ColsInbox[i] = i < InboxWidths.size() ? InboxWidths[i] : 0;
    ColsKilled[i] = i < KilledWidths.size() ? KilledWidths[i] : 0;
  }
  Save(SettingIndices({siColsInbox, siColsKilled}));
}

void TSettings::TransferHistoryList(TStringList& List, bool Save) {
  std::string path = std::string(SettingsKey) + "\\" + HistoryKey;
  if (Save) {
    TStringList written;
    written.Add(path);
    try {
      TRegistry reg(registry_);
      if (!reg.OpenKey(path, true)) throw ERegistryException(sSettingsSaveError);
      for (size_t i = 0; i < List.Count(); ++i) {
        // Values are named by 1-based position, so the list order lives in the names.
        std::string name = IntToStr(static_cast<int64_t>(i + 1));
        written.Add(name);
        reg.WriteString(name, List[i]);
      }
      // Entries the user removed must not come back on the next load.
      for (const auto& name : reg.GetValueNames()) {
        // Only plainly numbered values above the new count are deleted: saving 3 lines over 5
        // stored removes "4" and "5", while names such as "x" or "07" stay.
        long n = HistoryNumber(name);
        if (n > static_cast<long>(List.Count()) && !reg.DeleteValue(name))
          throw ERegistryException(sSettingsSaveError);
      }
    } catch (const std::exception&) {
      WriteSettingsLog(written);
      throw Exception(sSettingsSaveError);
    }
    return;
  }
  // List is emptied first, so a key that cannot be opened leaves it empty.
  List.Clear();
  TRegistry reg(registry_);
  // Opening for writing creates the key when missing; the read-only open is the fallback. If
  // neither works, the empty list is returned without raising.
  if (!reg.OpenKey(path, true) && !reg.OpenKeyReadOnly(path)) return;
  // Reading stops at the first missing number, so a gap hides every later entry.
  for (long n = 1;; ++n) {
    std::string name = IntToStr(n);
    if (!reg.ValueExists(name)) break;
    try {
      List.Add(reg.ReadString(name));
    } catch (const ERegistryException&) {
      // A value of another type is not a history line; the rest still are.
    }
  }
}

std::string TSettings::PlainPassword() const { return UnscramblePassword(Password); }

void TSettings::SetPlainPassword(const std::string& Text) { Password = ScramblePassword(Text); }

}  // namespace sievra
