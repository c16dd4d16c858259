// The program-wide options: one object with its defaults, loaded from and
// saved to the registry key "\Software\Tarvane\Sievra\Settings" of the
// current user, in whole or by index. Portable: it works over any registry
// store (the real registry in the program, a memory store in tests).
#pragma once
#include <array>
#include <bitset>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "rtl/Platform.h"
#include "rtl/Classes.h"
#include "rtl/Registry.h"
#include "rtl/Types.h"

namespace sievra {

// The index of each setting; it orders loading and saving.
enum TSettingIndex : int {
  siDialUpConnection = 1,  // not read or written
  siWindow = 2,
  siWindowsCaption = 3,    // not read or written
  siToolBarText = 4,
  siLastAcct = 5,
  siActiveFilters = 6,
  siSaveKills = 7,
  siAutoPurge = 8,
  siAutoPurgeDays = 9,
  siAutoPurgePrompt = 10,
  siBounceKill = 11,
  siBounceSetKill = 12,
  siSkip = 13,
  siSkipSize = 14,
  siUserComplaint = 15,
  siAdminComplaint = 16,
  siAutoCheckUpdates = 17,
  siLastUpdate = 18,
  siFTPProxy = 19,
  siFTPProxyName = 20,
  siFTPProxyPort = 21,
  siIconMode = 22,
  siResetCountOnClose = 23,
  siSplitInbox = 24,
  siSplitKilled = 25,
  siEmailClient = 26,
  siRemoveComplaint = 27,
  siRemoveAddr = 28,
  siComplainAddr = 29,
  siBandInfo = 30,
  siRecentComplaints = 31,
  siNumRecentComplaints = 32,
  siShowPopUp = 33,
  siStdAction = 34,
  siFontSize = 35,
  siAcceptFriendsOnly = 36,
  siSplitUpdates = 37,
  siEnableSounds = 38,
  siTopParam = 39,         // not read or written
  siShowHints = 40,
  siUsePassword = 41,
  siPassword = 42,
  siWindowState = 43,
  siHidePopup = 44,
  siHidePopUpAfter = 45,
  siAutoRead = 46,
  siAutoReadAfter = 47,
  siPrinterFont = 48,
  siPrinterFontSize = 49,
  siColsInbox = 50,
  siColsKilled = 51,
  // 52-57: not read or written by the program
  siLastUpdateCheck = 58,
  siLogging = 59,
  siInstallDir = 60,       // written, never read
  siForwardToken = 61,     // read apart: made by Load when missing
};
inline constexpr int SettingCount = 61;

// A set of setting indices (0..63).
using TSettingIndices = std::bitset<64>;
TSettingIndices SettingIndices(std::initializer_list<int> Indices);
// Every index 1..SettingCount.
TSettingIndices AllSettingIndices();

// One record of the stored tool-bar layout (12 bytes: the break flag and
// three padding bytes, the width, a third value kept unchanged).
struct TBandRecord {
  bool Break = false;
  int32_t Width = 0;
  int32_t Extra = 0;
  bool operator==(const TBandRecord&) const = default;
};
inline constexpr size_t BandCount = 10;
inline constexpr size_t ColumnCount = 10;

// What the tool bar reports of one band when the layout is saved.
struct TBandLayout {
  bool Break = false;
  int32_t Width = 0;
};

// The registry key of the settings, from the current user's root.
inline constexpr const char* SettingsKey = "\\Software\\Tarvane\\Sievra\\Settings";
// The sub-key of the complaint dialog's history of other recipients.
inline constexpr const char* HistoryKey = "HistoryOther";

class TSettings {
public:
  // All defaults. ProgramFolder is written as "Install Dir" and holds
  // "Settings.log".
  explicit TSettings(TRegistryStore& Registry, std::string ProgramFolder);
  // As above with the program folder of the start-up globals.
  explicit TSettings(TRegistryStore& Registry);

  // ---- the settings, by value name ----
  TRect Window;                 // main window rectangle
  bool ToolBarText = true;
  int32_t LastAcct = 0;
  uint8_t ActiveFilters = 254;  // bit n = filter type n
  bool SaveKills = true;
  bool AutoPurge = true;
  int32_t AutoPurgeDays = 30;
  bool AutoPurgePrompt = false;
  bool BounceKill = true;
  bool BounceSetKill = true;
  bool Skip = true;
  int32_t SkipSize = 102400;
  std::string UserComplaint = "Standard user complaint";
  std::string AdminComplaint = "Standard administrator complaint";
  bool AutoCheckUpdates = true;
  int32_t LastUpdate = 70;
  bool FTPProxy = false;
  std::string FTPProxyName;
  int32_t FTPProxyPort = 21;
  int32_t IconMode = 0;
  bool ResetCountOnClose = true;
  int32_t SplitInbox = 0;
  int32_t SplitKilled = 0;
  std::string EmailClient;
  std::string RemoveComplaint = "Standard error message";
  uint8_t RemoveAddr = 2;     // TComplainTargets: reply address
  uint8_t ComplainAddr = 12;  // TComplainTargets: abuse, postmaster
  std::array<TBandRecord, BandCount> BandInfo{};
  bool RecentComplaints = true;
  int32_t NumRecentComplaints = 50;
  bool ShowPopUp = false;
  int32_t StdAction = 3;
  int32_t FontSize = 8;
  bool AcceptFriendsOnly = false;
  int32_t SplitUpdates = 0;
  bool EnableSounds = true;
  bool ShowHints = true;
  bool UsePassword = false;
  std::string Password;  // the access password, scrambled
  TWindowState WindowState = wsNormal;
  bool HidePopup = true;
  int32_t HidePopUpAfter = 10;
  bool AutoRead = true;
  int32_t AutoReadAfter = 5;
  std::string PrinterFont = "Arial";
  int32_t PrinterFontSize = 10;
  std::array<int32_t, ColumnCount> ColsInbox{};
  std::array<int32_t, ColumnCount> ColsKilled{};
  TDateTime LastUpdateCheck = 0;
  bool Logging = false;
  std::string InstallDir;  // the program folder
  // This installation's secret for the mark on mail it rescues: 32
  // lower-case hex digits, made at random by the first Load that finds no
  // such value, so that a stranger cannot forge the mark. Empty until then.
  std::string ForwardToken;

  // The filter types the dialogs never switch off (built-in filters, friends).
  static constexpr uint8_t FixedFilterTypes = 2 | 8;

  // Reads every stored setting. A missing key raises "An error occurred
  // during startup: Could not retrieve program settings.". A value that is
  // missing, of another type or of the wrong size takes its default alone,
  // is logged and named in DefaultedValues; the others load as usual.
  // ForwardToken is the exception: when it is missing or not well formed a
  // new one is made and saved at once (a failed save leaves it for this run
  // only), without a log line.
  void Load();
  // Value names that the last Load replaced by their defaults.
  const TStringList& DefaultedValues() const { return defaulted_; }

  // Writes the settings whose index is in Indices, in index order, creating
  // the key when missing. On failure the key path and the value names
  // written so far go to "Settings.log" and "Could not save program
  // settings." is raised.
  void Save(const TSettingIndices& Indices);
  void SaveAll();

  // Stores the main window's layout and saves it. WindowRect is the
  // window's bounds, NormalRect its restored position (the placement's
  // normal rectangle): a minimised or maximised window keeps the position
  // it returns to, never the minimised placeholder. A minimised window is
  // stored as normal so that it does not open minimised next time.
  void SaveWindowLayout(const TRect& WindowRect, const TRect& NormalRect, TWindowState State,
                        const std::vector<TBandLayout>& CoolBar, int32_t SplitInbox,
                        int32_t SplitKilled, int32_t SplitUpdates);
  bool HasBandInfo() const { return BandInfo[0].Width != 0; }
  bool HasColumnWidths() const { return ColsInbox[0] != 0; }
  // A negative index becomes 0; saves LastAcct.
  void SaveLastAccount(int32_t Index);
  // Sets the widths of the lists' columns (one entry per column of each
  // list) from the stored widths: columns 0 to 8 while the stored Inbox
  // width is not 0, never past a list's own columns.
  void ApplyColumnWidths(std::vector<int32_t>& InboxWidths, std::vector<int32_t>& KilledWidths) const;
  // Stores the lists' column widths (missing columns as 0) and saves them.
  void SaveColumnWidths(const std::vector<int32_t>& InboxWidths,
                        const std::vector<int32_t>& KilledWidths);

  // The history list in the sub-key "HistoryOther" (values "1", "2", ...).
  // Saving writes List and removes the numbered values beyond it; loading
  // replaces List with the stored lines, reading up to the first missing
  // number. Save failures are handled as by Save; loading never raises.
  void TransferHistoryList(TStringList& List, bool Save);

  // The access password in clear (it is kept and stored scrambled).
  std::string PlainPassword() const;
  void SetPlainPassword(const std::string& Text);

  const std::string& ProgramFolder() const { return programFolder_; }

private:
  TRegistryStore& registry_;
  std::string programFolder_;
  TStringList defaulted_;

  void WriteSettingsLog(const TStringList& Lines) const;
  void Defaulted(const std::string& Name);
};

}  // namespace sievra
