/*
 * Moves settings between their stored form and the dialog's controls. ShowSettings builds the
 * view, holding every stored number inside what its edit and up-down can show. SettingsEnabling
 * derives the enabled controls from that view. CheckSettings refuses OK at the first bad field,
 * and StoreSettings then writes the view back, reporting what live objects must take up. The small
 * mappings beneath them turn combo indexes, list ticks and edit texts into stored values and back
 * again. StoreSettings expects a view that CheckSettings accepted; its number fallbacks only cover
 * edits whose box was off.
 */
#include "app/SettingsLogic.h"

#include <algorithm>

#include "app/FilterDlgLogic.h"
#include "core/Filters.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "rtl/SysUtils.h"

namespace sievra {

namespace {

// Keeps the first Max bytes, so an over-long stored value still fits the edit's limit.
std::string Cut(const std::string& Text, size_t Max) { return Text.size() > Max ? Text.substr(0, Max) : Text; }

// A damaged stored value shows as the nearest bound, e.g. a close-after of 0 shows "1" for
// ClosePopupRange.
std::string Shown(int32_t Value, TNumberRange Range) { return IntToStr(ClampToRange(Value, Range)); }

// Text that is no number fails just as an out-of-range one does; " 5 " passes for 1 to 60.
bool InRange(const std::string& Text, TNumberRange Range) {
  const std::optional<int> n = EditNumber(Text);
  return n && *n >= Range.Low && *n <= Range.High;
}

}  // namespace

// ---- single mappings ----

const std::vector<std::string>& FontSizeNames() {
  static const std::vector<std::string> names{"Normal", "Large", "Larger", "Very large"};
  return names;
}

// The "+ 2" matters because C++ % keeps the dividend's sign: -3 % 2 is -1, and (-1 + 2) % 2 gives
// 1, so odd negatives also round down.
int FontIndexOf(int32_t FontSize) {
  // Rounded down to even first: 9 is shown as 8, -3 as the smallest.
  const int32_t even = FontSize - (FontSize % 2 + 2) % 2;
  // 12 gives 6 - 4 = 2 ("Larger"); 20 is clamped to 14 and gives 3.
  return (std::clamp<int32_t>(even, 8, 14) / 2) - 4;
}

// Index 2 stores 12; a stray index 7 is clamped to 3 and stores 14.
int32_t FontSizeAt(int Index) { return (std::clamp(Index, 0, 3) + 4) * 2; }

const std::vector<std::string>& PrinterSizeNames() {
  static const std::vector<std::string> names{"Small", "Normal", "Large"};
  return names;
}

// Only exact 8 and 12 match; an odd stored 11 shows Normal and is stored back as 10 on OK.
int PrinterSizeIndexOf(int32_t Size) {
  switch (Size) {
    case 8: return 0;
    case 12: return 2;
    default: return 1;
  }
}

// Indexes 0, 1 and 2 give 8, 10 and 12.
int32_t PrinterSizeAt(int Index) { return 8 + 2 * std::clamp(Index, 0, 2); }

const std::vector<std::string>& OfferedFilterNames() {
  static const std::vector<std::string> names{"Sender filters", "Subject filters", "Message text filters",
                                              "Country filters", "Header filters"};
  return names;
}

// Tick i is bit OfferedFilterTypes[i]. For example, type 5 (bit value 32) drives tick 2. Bits of
// types not offered are ignored here.
std::array<bool, 5> ActiveFilterTicks(uint8_t ActiveFilters) {
  std::array<bool, 5> ticks{};
  for (size_t i = 0; i < OfferedFilterTypes.size(); ++i) ticks[i] = (ActiveFilters >> OfferedFilterTypes[i]) & 1;
  return ticks;
}

// Starting from FixedFilterTypes keeps those bits set whatever is ticked. Type 7's bit still fits
// the uint8_t.
uint8_t ActiveFiltersFrom(const std::array<bool, 5>& Ticks) {
  unsigned set = TSettings::FixedFilterTypes;
  for (size_t i = 0; i < OfferedFilterTypes.size(); ++i)
    if (Ticks[i]) set |= 1u << OfferedFilterTypes[i];
  return static_cast<uint8_t>(set);
}

int ClampToRange(int32_t Value, TNumberRange Range) { return std::clamp<int32_t>(Value, Range.Low, Range.High); }

// Bytes to whole kilobytes, truncated: 1536 gives 1; 0 is raised to 1.
int SkipKilobytes(int32_t SkipSize) { return ClampToRange(SkipSize / 1024, LargeMsgRange); }

// At most nine digits, so value * 10 cannot overflow int. "-" alone, "+5" and "" all give nullopt;
// "-0" gives 0.
std::optional<int> EditNumber(std::string_view Text) {
  const std::string t = Trim(Text);
  size_t i = t.size() > 0 && t[0] == '-' ? 1 : 0;
  // More digits than any range here needs cannot be in range anyway.
  if (i == t.size() || t.size() - i > 9) return std::nullopt;
  int value = 0;
  for (size_t j = i; j < t.size(); ++j) {
    if (t[j] < '0' || t[j] > '9') return std::nullopt;
    value = value * 10 + (t[j] - '0');
  }
  return i ? -value : value;
}

// Without fonts the list is the stored name alone, or empty with index -1 when nothing is stored.
// With fonts, an unlisted stored name is not added and the first font is selected.
TPrinterFontChoice PrinterFontChoice(const std::vector<std::string>& Fonts, const std::string& Stored) {
  TPrinterFontChoice c;
  c.Names = Fonts;
  if (c.Names.empty()) {
    if (!Stored.empty()) c.Names.push_back(Stored);
    c.Index = c.Names.empty() ? -1 : 0;
    return c;
  }
  c.Index = 0;
  for (size_t i = 0; i < c.Names.size(); ++i)
    if (SameText(c.Names[i], Stored)) {
      c.Index = static_cast<int>(i);
      break;
    }
  return c;
}

// Results are offset by one because index 0 is "(Other)". A quoted command matches its unquoted
// entry and the other way round; a blank command selects "(Other)".
int EmailProgramIndexOf(const std::vector<std::string>& Commands, const std::string& Command) {
  const std::string cmd = Trim(Command);
  if (cmd.empty()) return 0;
  for (size_t i = 0; i < Commands.size(); ++i) {
    const std::string& c = Commands[i];
    if (SameText(c, cmd) || SameText("\"" + c + "\"", cmd) || SameText(c, "\"" + cmd + "\""))
      return static_cast<int>(i) + 1;
  }
  return 0;
}

// The first case-insensitive match wins.
int TemplateIndexOf(const std::vector<std::string>& Names, const std::string& Name) {
  for (size_t i = 0; i < Names.size(); ++i)
    if (SameText(Names[i], Name)) return static_cast<int>(i);
  return Names.empty() ? -1 : 0;
}

// Old 5 with Count 3 gives 2; Old -1 gives 0.
int TemplateListSelection(int Old, int Count) {
  if (Count <= 0) return -1;
  return Old < 0 ? 0 : std::min(Old, Count - 1);
}

// ---- the dialog's values ----

TSettingsView ShowSettings(const TSettings& S) {
  TSettingsView v;
  v.EmailProgram = Cut(S.EmailClient, EmailProgramMax);
  v.EnableSounds = S.EnableSounds;
  v.UsePassword = S.UsePassword;
  v.Password = Cut(S.PlainPassword(), PasswordMax);
  v.FontIndex = FontIndexOf(S.FontSize);
  v.ShowHints = S.ShowHints;
  v.ToolBarText = S.ToolBarText;
  v.ShowPopup = S.ShowPopUp;
  v.ClosePopup = S.HidePopup;
  v.ClosePopupSeconds = Shown(S.HidePopUpAfter, ClosePopupRange);
  // An icon mode outside 0 to 2 shows the nearest mode.
  v.IconMode = std::clamp<int32_t>(S.IconMode, 0, 2);
  v.ResetIcon = S.ResetCountOnClose;
  v.ActiveTypes = ActiveFilterTicks(S.ActiveFilters);
  v.FriendsOnly = S.AcceptFriendsOnly;
  // The stored action is held to the span faAccept to faKillErrorMessage before it is mapped to an
  // index.
  v.StdActionIndex = ReactionIndexOf(std::clamp<int32_t>(S.StdAction, faAccept, faKillErrorMessage));
  v.AutoUpdates = S.AutoCheckUpdates;
  v.MarkAsRead = S.AutoRead;
  v.MarkAsReadSeconds = Shown(S.AutoReadAfter, MarkAsReadRange);
  v.PrinterFont = S.PrinterFont;
  v.PrinterSizeIndex = PrinterSizeIndexOf(S.PrinterFontSize);
  v.SkipLarge = S.Skip;
  v.LargeSize = IntToStr(SkipKilobytes(S.SkipSize));
  v.SaveKilled = S.SaveKills;
  v.AutoDelKilled = S.AutoPurge;
  v.AutoDelDays = Shown(S.AutoPurgeDays, AutoDelRange);
  v.AskFirst = S.AutoPurgePrompt;
  v.StdError = S.RemoveComplaint;
  v.StdUser = S.UserComplaint;
  v.StdAdmin = S.AdminComplaint;
  v.Proxy = S.FTPProxy;
  v.ProxyName = Cut(S.FTPProxyName, ProxyNameMax);
  v.ProxyPort = Shown(S.FTPProxyPort, ProxyPortRange);
  v.DelBounces = S.BounceKill;
  v.AutoSetToKill = S.BounceSetKill;
  v.Recent = S.RecentComplaints;
  v.RecentCount = Shown(S.NumRecentComplaints, RecentRange);
  // Only the five recipients the pop-up offers.
  v.RemoveAddr = S.RemoveAddr & 0x1F;
  v.ComplainAddr = S.ComplainAddr & 0x1F;
  v.Logging = S.Logging;
  return v;
}

// OtherProgram comes from the combo, since the view holds only the command text.
TSettingsEnabling SettingsEnabling(const TSettingsView& V, bool OtherProgram) {
  TSettingsEnabling e;
  e.BrowseProgram = OtherProgram;
  e.Password = V.UsePassword;
  e.ClosePopup = V.ShowPopup;
  e.FilterList = !V.FriendsOnly;
  e.AutoDelete = V.SaveKilled;
  // Nested: needs auto-delete enabled (saving kills) and ticked.
  e.AskFirst = e.AutoDelete && V.AutoDelKilled;
  e.ProxyFields = V.Proxy;
  e.DelBounces = V.ActiveTypes[TextFilterItem];
  // Likewise needs "Message text filters" ticked and the delete box ticked.
  e.AutoSetToKill = e.DelBounces && V.DelBounces;
  e.RecentCount = V.Recent;
  return e;
}

std::string NumberRangeText(TNumberRange Range) {
  return Format("You must enter a number between %d and %d in this field.", Range.Low, Range.High);
}

std::optional<TSettingsRefusal> CheckSettings(const TSettingsView& V) {
  auto blank = [](TSettingsField Field, TSettingsPage Page) {
    return TSettingsRefusal{Field, Page, SettingsBlankText};
  };
  auto range = [](TSettingsField Field, TSettingsPage Page, TNumberRange Range) {
    return TSettingsRefusal{Field, Page, NumberRangeText(Range)};
  };
  // A proxy name of blanks counts as blank; the password is not trimmed.
  if (V.UsePassword && V.Password.empty()) return blank(TSettingsField::Password, spGeneral);
  if (V.Proxy && Trim(V.ProxyName).empty()) return blank(TSettingsField::ProxyName, spAdvanced);
  // The close-after edit is enabled by "show notification window".
  if (V.ShowPopup && !InRange(V.ClosePopupSeconds, ClosePopupRange))
    return range(TSettingsField::ClosePopupSeconds, spDisplay, ClosePopupRange);
  // These three edits are checked whatever their boxes say; the popup, recent and port edits only
  // when their box is on.
  if (!InRange(V.MarkAsReadSeconds, MarkAsReadRange))
    return range(TSettingsField::MarkAsReadSeconds, spMessages, MarkAsReadRange);
  if (!InRange(V.AutoDelDays, AutoDelRange)) return range(TSettingsField::AutoDelDays, spMessages, AutoDelRange);
  if (!InRange(V.LargeSize, LargeMsgRange)) return range(TSettingsField::LargeSize, spMessages, LargeMsgRange);
  if (V.Recent && !InRange(V.RecentCount, RecentRange))
    return range(TSettingsField::RecentCount, spAdvanced, RecentRange);
  if (V.Proxy && !InRange(V.ProxyPort, ProxyPortRange))
    return range(TSettingsField::ProxyPort, spAdvanced, ProxyPortRange);
  return std::nullopt;
}

TSettingsStored StoreSettings(const TSettingsView& V, TSettings& S) {
  TSettingsStored r;
  // A number edit that was not checked (its box off) and holds no valid
  // number keeps the stored value.
  auto number = [](const std::string& Text, TNumberRange Range, int32_t Old) {
    const std::optional<int> n = EditNumber(Text);
    return n && *n >= Range.Low && *n <= Range.High ? *n : Old;
  };
  // Fields are written in the view's order; each number goes through number() so an edit left
  // invalid keeps the stored value.
  S.EmailClient = Trim(V.EmailProgram);
  S.EnableSounds = V.EnableSounds;
  S.UsePassword = V.UsePassword;
  S.SetPlainPassword(V.Password);
  S.FontSize = FontSizeAt(V.FontIndex);
  S.ShowHints = V.ShowHints;
  S.ToolBarText = V.ToolBarText;
  S.ShowPopUp = V.ShowPopup;
  S.HidePopup = V.ClosePopup;
  S.HidePopUpAfter = number(V.ClosePopupSeconds, ClosePopupRange, S.HidePopUpAfter);
  S.IconMode = std::clamp(V.IconMode, 0, 2);
  S.ResetCountOnClose = V.ResetIcon;
  S.ActiveFilters = ActiveFiltersFrom(V.ActiveTypes);
  S.AcceptFriendsOnly = V.FriendsOnly;
  S.StdAction = ReactionAt(V.StdActionIndex);
  S.AutoCheckUpdates = V.AutoUpdates;
  S.AutoRead = V.MarkAsRead;
  S.AutoReadAfter = number(V.MarkAsReadSeconds, MarkAsReadRange, S.AutoReadAfter);
  // An empty font choice (no list selection) leaves the stored font.
  if (!V.PrinterFont.empty()) S.PrinterFont = V.PrinterFont;
  S.PrinterFontSize = PrinterSizeAt(V.PrinterSizeIndex);
  S.Skip = V.SkipLarge;
  // A kept limit still passes through kilobytes, so it is truncated: 1500 stored bytes become 1
  // KB, then 1024 bytes.
  S.SkipSize = SkipBytes(number(V.LargeSize, LargeMsgRange, SkipKilobytes(S.SkipSize)));
  S.SaveKills = V.SaveKilled;
  S.AutoPurge = V.AutoDelKilled;
  // Compared before overwriting: 30 to 7 days sets PurgeDaysLowered, while the same or more does
  // not.
  const int32_t days = number(V.AutoDelDays, AutoDelRange, S.AutoPurgeDays);
  r.PurgeDaysLowered = days < S.AutoPurgeDays;
  S.AutoPurgeDays = days;
  S.AutoPurgePrompt = V.AskFirst;
  S.RemoveComplaint = V.StdError;
  S.UserComplaint = V.StdUser;
  S.AdminComplaint = V.StdAdmin;
  S.FTPProxy = V.Proxy;
  S.FTPProxyName = Trim(V.ProxyName);
  S.FTPProxyPort = number(V.ProxyPort, ProxyPortRange, S.FTPProxyPort);
  S.BounceKill = V.DelBounces;
  S.BounceSetKill = V.AutoSetToKill;
  S.RecentComplaints = V.Recent;
  S.NumRecentComplaints = number(V.RecentCount, RecentRange, S.NumRecentComplaints);
  // Left nullopt when "&Remember" is off, so no capacity is passed on.
  if (V.Recent) r.RecentCapacity = S.NumRecentComplaints;
  S.RemoveAddr = V.RemoveAddr & 0x1F;
  S.ComplainAddr = V.ComplainAddr & 0x1F;
  // Compared before the assignment below, which would hide the change.
  r.LoggingChanged = S.Logging != V.Logging;
  S.Logging = V.Logging;
  return r;
}

// Counts every filter with Action, even one whose recipients were already equal. The list is
// marked modified and saved even when none matched.
int ApplyRecipientsToAction(TFilterList& Filters, int Action, uint8_t Recipients) {
  int changed = 0;
  for (size_t i = 0; i < Filters.Count(); ++i) {
    TFilter* f = Filters[i];
    if (f->Action != Action) continue;
    f->ComplainTo = static_cast<TComplainSet>(Recipients & 0x1F);
    ++changed;
  }
  Filters.Modified = true;
  Filters.Save();
  return changed;
}

}  // namespace sievra
