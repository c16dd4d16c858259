// The rules of the settings dialog that need no window: how each stored
// setting is shown (damaged values clamped so that every control can show
// them), which controls are enabled, the checks made before OK in their
// order, and how the shown values are stored back. The dialog only moves
// values between these functions and its controls. Portable.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sievra {

class TFilterList;
class TSettings;

// The dialog's pages, in tab order.
enum TSettingsPage : int { spGeneral = 0, spDisplay, spFiltering, spMessages, spComplaints, spAdvanced };
inline constexpr int SettingsPageCount = 6;

// The most characters the edits take.
inline constexpr size_t EmailProgramMax = 255;
inline constexpr size_t PasswordMax = 50;
inline constexpr size_t ProxyNameMax = 50;
inline constexpr size_t ProxyPortMax = 5;

// The ranges of the numeric edits (their up-downs get the same).
struct TNumberRange {
  int Low;
  int High;
};
inline constexpr TNumberRange ClosePopupRange{1, 60};
inline constexpr TNumberRange MarkAsReadRange{1, 60};
inline constexpr TNumberRange LargeMsgRange{1, 32767};
inline constexpr TNumberRange AutoDelRange{1, 365};
inline constexpr TNumberRange RecentRange{1, 1000};
inline constexpr TNumberRange ProxyPortRange{0, 65535};

// ---- single mappings ----

// "Normal", "Large", "Larger", "Very large".
const std::vector<std::string>& FontSizeNames();
// The combo index of a stored size: rounded down to even and clamped to 8
// to 14 first.
int FontIndexOf(int32_t FontSize);
// The size stored for a combo index (8, 10, 12, 14; clamped).
int32_t FontSizeAt(int Index);

// "Small", "Normal", "Large" = 8, 10, 12; any other size shows "Normal".
const std::vector<std::string>& PrinterSizeNames();
int PrinterSizeIndexOf(int32_t Size);
int32_t PrinterSizeAt(int Index);

// The filter types of the "Active filter types" list, in order, and their
// captions.
inline constexpr std::array<int, 5> OfferedFilterTypes{2, 4, 5, 6, 7};
const std::vector<std::string>& OfferedFilterNames();
// The index of "Message text filters" in that list.
inline constexpr int TextFilterItem = 2;
// The ticks the list shows for a stored set.
std::array<bool, 5> ActiveFilterTicks(uint8_t ActiveFilters);
// The set stored for ticks: the ticked types with the built-in filters and
// friends (bits 2 and 8) always set.
uint8_t ActiveFiltersFrom(const std::array<bool, 5>& Ticks);

// The large-message limit in kilobytes as shown (clamped to its range),
// and the bytes stored for a number of kilobytes.
int SkipKilobytes(int32_t SkipSize);
inline int32_t SkipBytes(int Kilobytes) { return static_cast<int32_t>(Kilobytes) * 1024; }

// A stored number held to a range (what its edit and up-down can show).
int ClampToRange(int32_t Value, TNumberRange Range);

// The number an edit holds: decimal digits with an optional minus sign,
// blanks around them ignored; nullopt for anything else.
std::optional<int> EditNumber(std::string_view Text);

// The printer font list: the stored name selected, else the first. With no
// printer fonts at all (no printer) the stored name is the only item, so
// that OK keeps it.
struct TPrinterFontChoice {
  std::vector<std::string> Names;
  int Index = -1;
};
TPrinterFontChoice PrinterFontChoice(const std::vector<std::string>& Fonts, const std::string& Stored);

// The mail program combo: "(Other)" then the installed programs; the one
// whose command line matches Command (case ignored, also in quotes) is
// selected, else "(Other)" (index 0).
int EmailProgramIndexOf(const std::vector<std::string>& Commands, const std::string& Command);

// A default template combo selects its remembered name, the first when it
// is absent (-1 when there are no templates).
int TemplateIndexOf(const std::vector<std::string>& Names, const std::string& Name);
// The template list's selection after a refill: the old one clamped to the
// last item; the first when there was none (-1 when empty).
int TemplateListSelection(int Old, int Count);

// ---- the dialog's values ----

// Everything the dialog shows, as its controls hold it: numbers as the
// edits' texts, combos as indexes.
struct TSettingsView {
  // General
  std::string EmailProgram;
  bool EnableSounds = false;
  bool UsePassword = false;
  std::string Password;  // in clear
  // Display
  int FontIndex = 0;
  bool ShowHints = false;
  bool ToolBarText = false;
  bool ShowPopup = false;
  bool ClosePopup = false;
  std::string ClosePopupSeconds;
  int IconMode = 0;  // 0, 1, 2
  bool ResetIcon = false;
  // Filtering
  std::array<bool, 5> ActiveTypes{};
  bool FriendsOnly = false;
  int StdActionIndex = 0;  // the actions 1 to 5 at 0 to 4
  bool AutoUpdates = false;
  // Messages
  bool MarkAsRead = false;
  std::string MarkAsReadSeconds;
  std::string PrinterFont;
  int PrinterSizeIndex = 1;
  bool SkipLarge = false;
  std::string LargeSize;
  bool SaveKilled = false;
  bool AutoDelKilled = false;
  std::string AutoDelDays;
  bool AskFirst = false;
  // Complaints: the default template names
  std::string StdError, StdUser, StdAdmin;
  // Advanced
  bool Proxy = false;
  std::string ProxyName;
  std::string ProxyPort;
  bool DelBounces = false;
  bool AutoSetToKill = false;
  bool Recent = false;
  std::string RecentCount;
  uint8_t RemoveAddr = 0;
  uint8_t ComplainAddr = 0;
  bool Logging = false;
  bool operator==(const TSettingsView&) const = default;
};

// The view of stored settings; damaged values (out of range) show clamped.
TSettingsView ShowSettings(const TSettings& Settings);

// Which controls are enabled for the values shown.
struct TSettingsEnabling {
  bool BrowseProgram = false;   // "(Other)" chosen
  bool Password = false;        // label and edit
  bool ClosePopup = false;      // the close box, its edit, up-down and label
  bool FilterList = false;      // not in friends-only mode
  bool AutoDelete = false;      // the four auto-delete controls
  bool AskFirst = false;        // auto-delete enabled and ticked
  bool ProxyFields = false;     // name and port with their labels
  bool DelBounces = false;      // "Message text filters" ticked
  bool AutoSetToKill = false;   // DelBounces enabled and ticked
  bool RecentCount = false;     // "&Remember" ticked
};
TSettingsEnabling SettingsEnabling(const TSettingsView& View, bool OtherProgram);

// The control a refused OK focuses.
enum class TSettingsField {
  Password,
  ProxyName,
  ClosePopupSeconds,
  MarkAsReadSeconds,
  AutoDelDays,
  LargeSize,
  RecentCount,
  ProxyPort,
};
struct TSettingsRefusal {
  TSettingsField Field;
  TSettingsPage Page;
  std::string Message;
};
inline constexpr const char* SettingsBlankText = "You cannot leave this field blank.";
// "You must enter a number between <low> and <high> in this field."
std::string NumberRangeText(TNumberRange Range);
// The first failing check, in the dialog's order; nullopt when OK may close.
std::optional<TSettingsRefusal> CheckSettings(const TSettingsView& View);

// What storing changed that live objects must take up.
struct TSettingsStored {
  bool PurgeDaysLowered = false;     // the last purge date is cleared
  std::optional<int> RecentCapacity;  // "&Remember" ticked: the new number
  bool LoggingChanged = false;
};
// Writes a view that passed CheckSettings into Settings. A proxy port that
// is not a number (the proxy off) keeps its stored value.
TSettingsStored StoreSettings(const TSettingsView& View, TSettings& Settings);

// The Apply buttons: every filter with Action gets Recipients; the list is
// saved. Returns how many filters changed hands.
int ApplyRecipientsToAction(TFilterList& Filters, int Action, uint8_t Recipients);

// The texts of the dialog's boxes.
inline constexpr const char* SkipWarningText =
    "Please note that disabling this option is not recommended.\r\rDoing so may slow down filtering "
    "substantially.\r\rPlease do not switch off this option unless you are certain that you understand the "
    "implications.";
inline constexpr const char* ApplyErrorText =
    "This will change the complaint recipients of all Error filters. \r\rAre you sure that you want to do this?\r";
inline constexpr const char* ApplyComplainText =
    "This will change the complaint recipients of all Complain filters. \r\rAre you sure that you want to do "
    "this?\r";
inline constexpr const char* DeleteTemplateText = "Are you sure that you want to delete this message?";

}  // namespace sievra
