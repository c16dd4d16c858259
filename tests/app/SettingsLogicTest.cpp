// The settings dialog's rules without windows: stored values shown and
// stored back, damaged values clamped, the enabling rules, the checks
// before OK in their order, and the Apply buttons on a real filter list.
#include <gtest/gtest.h>

#include <climits>

#include "app/SettingsLogic.h"
#include "core/Filters.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "core/SvcString.h"
#include "rtl/Registry.h"
#include "rtl/SysUtils.h"
#include "tests/support/TestSupport.h"

namespace sievra::test {
namespace {

// Each test gets its own temporary folder, an in-memory registry and a TSettings built on both, so
// no test sees values stored by another.
class SettingsLogic : public ::testing::Test {
protected:
  TempFolder folder_;
  TMemoryRegistry registry_;
  // Declared after folder_ and registry_ because members are built in declaration order; moved
  // above them, it would be built from a registry and a path that do not exist yet.
  TSettings settings_{registry_, folder_.Path()};
};

// Stored font sizes map to one of four indexes. The even sizes 8 to 14 map exactly, an odd size
// counts as the even size below it (11 gives 1, as 10 does), anything under 8 gives 0 and anything
// over 14 gives 3. The extremes near INT_MIN and INT_MAX must land on the end indexes too.
TEST_F(SettingsLogic, FontSizesMapBothWaysAndDamagedSizesClamp) {
  struct Case {
    int32_t Stored;
    int Index;
  } cases[] = {
      {8, 0}, {10, 1}, {12, 2}, {14, 3},  // the four sizes the dialog stores
      {9, 0}, {11, 1}, {13, 2}, {15, 3},  // odd: rounded down to even
      {7, 0}, {0, 0}, {-3, 0}, {INT_MIN, 0}, {INT_MIN + 1, 0},
      {16, 3}, {1000, 3}, {INT_MAX, 3},
  };
  // Streaming the stored value names the failing row, since one EXPECT covers the whole table.
  for (const Case& c : cases) EXPECT_EQ(c.Index, FontIndexOf(c.Stored)) << c.Stored;
  // A worked round trip: 10 gives index 1, and index 1 is the name "Large".
  EXPECT_EQ("Large", FontSizeNames()[static_cast<size_t>(FontIndexOf(10))]);
  const int32_t stored[] = {8, 10, 12, 14};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(stored[i], FontSizeAt(i));
  EXPECT_EQ("Very large", FontSizeNames()[3]);
  EXPECT_EQ(14, FontSizeAt(3));
  // FontSizeAt clamps its index as well: -1 gives the first size, 8, and 9 gives the last, 14.
  EXPECT_EQ(8, FontSizeAt(-1));
  EXPECT_EQ(14, FontSizeAt(9));
}

// Printer sizes behave differently from font sizes: only 8, 10 and 12 map to their own index, and
// any other value falls back to index 1 (10), not to the nearest end. So 9, 0, -8 and 72 all give
// 1.
TEST_F(SettingsLogic, PrinterSizesLargeMessagesAndFilterTypesMapBothWays) {
  struct Printer {
    int32_t Stored;
    int Index;
  } printer[] = {{8, 0}, {10, 1}, {12, 2}, {9, 1}, {0, 1}, {-8, 1}, {72, 1}};
  for (const Printer& p : printer) EXPECT_EQ(p.Index, PrinterSizeIndexOf(p.Stored)) << p.Stored;
  EXPECT_EQ((std::vector<int32_t>{8, 10, 12}), (std::vector<int32_t>{PrinterSizeAt(0), PrinterSizeAt(1), PrinterSizeAt(2)}));

  struct Skip {
    int32_t Stored;
    int Shown;
  } skip[] = {{102400, 100}, {1024, 1}, {1536, 1}, {1023, 1}, {0, 1}, {-4096, 1},
              {32767 * 1024, 32767}, {INT_MAX, 32767}};
  // SkipKilobytes shows stored bytes as whole kilobytes, truncating (1536 gives 1). Anything under
  // one kilobyte, zero or negative shows as 1, and the result is capped at 32767, so INT_MAX gives
  // 32767 and not 2097151.
  for (const Skip& s : skip) EXPECT_EQ(s.Shown, SkipKilobytes(s.Stored)) << s.Stored;
  // The way back multiplies by 1024, so 100 shown stores as 102400 bytes.
  EXPECT_EQ(102400, SkipBytes(100));
  EXPECT_EQ(32767 * 1024, SkipBytes(32767));

  using Ticks = std::array<bool, 5>;
  // The five ticks stand for bits 4, 16, 32, 64 and 128, in that order. From the table, 32 ticks
  // only the third box, and 4|128 ticks the first and the fifth, storing back 2|8|4|128 = 142.
  // Bits 2 and 8 never show and are always stored back, and bit 0 is dropped, so 255 and 254 both
  // store back 254.
  struct Filters {
    uint8_t Stored;
    Ticks Shown;
    uint8_t StoredBack;  // bits 2 and 8 always, bit 0 never
  } filters[] = {
      {254, {true, true, true, true, true}, 254},
      {0, {false, false, false, false, false}, 2 | 8},
      {255, {true, true, true, true, true}, 254},
      {32, {false, false, true, false, false}, 2 | 8 | 32},
      {4 | 128, {true, false, false, false, true}, 2 | 8 | 4 | 128},
      {2 | 8, {false, false, false, false, false}, 2 | 8},
  };
  for (const Filters& f : filters) {
    EXPECT_EQ(f.Shown, ActiveFilterTicks(f.Stored)) << int(f.Stored);
    EXPECT_EQ(f.StoredBack, ActiveFiltersFrom(f.Shown)) << int(f.Stored);
  }
}

// Out-of-range stored values must show clamped into the dialog's ranges and then store back inside
// them, so that the first OK after damage does not fail its own checks.
TEST_F(SettingsLogic, DamagedStoredValuesShowClampedAndStoreBackInRange) {
  settings_.IconMode = -1;
  settings_.StdAction = 0;
  settings_.HidePopUpAfter = 0;
  settings_.AutoReadAfter = 600;
  settings_.AutoPurgeDays = 5000;
  settings_.NumRecentComplaints = 0;
  settings_.FTPProxyPort = 70000;
  settings_.SkipSize = -1;
  settings_.RemoveAddr = 0xFF;
  settings_.FTPProxyName = std::string(80, 'p');
  settings_.EmailClient = std::string(300, 'e');
  // From the results below: IconMode -1 shows as 0, popup seconds 0 show as 1, read-after 600
  // shows as 60, purge days 5000 show as 365, recent count 0 shows as 1, port 70000 shows as
  // 65535, SkipSize -1 shows as 1 kilobyte and RemoveAddr 0xFF keeps only its low five bits, 0x1F.
  const TSettingsView v = ShowSettings(settings_);
  EXPECT_EQ(0, v.IconMode);
  EXPECT_EQ(0, v.StdActionIndex);  // "Accept", the first action offered
  EXPECT_EQ("1", v.ClosePopupSeconds);
  EXPECT_EQ("60", v.MarkAsReadSeconds);
  EXPECT_EQ("365", v.AutoDelDays);
  EXPECT_EQ("1", v.RecentCount);
  EXPECT_EQ("65535", v.ProxyPort);
  EXPECT_EQ("1", v.LargeSize);
  EXPECT_EQ(0x1F, v.RemoveAddr);
  EXPECT_EQ(ProxyNameMax, v.ProxyName.size());
  EXPECT_EQ(EmailProgramMax, v.EmailProgram.size());
  // What is shown passes the checks and stores in range.
  EXPECT_FALSE(CheckSettings(v));
  // Storing writes the clamped values; the skip size shown as 1 kilobyte goes back as 1024 bytes.
  StoreSettings(v, settings_);
  EXPECT_EQ(0, settings_.IconMode);
  EXPECT_EQ(faAccept, settings_.StdAction);
  EXPECT_EQ(1, settings_.HidePopUpAfter);
  EXPECT_EQ(60, settings_.AutoReadAfter);
  EXPECT_EQ(365, settings_.AutoPurgeDays);
  EXPECT_EQ(1, settings_.NumRecentComplaints);
  EXPECT_EQ(65535, settings_.FTPProxyPort);
  EXPECT_EQ(1024, settings_.SkipSize);
  EXPECT_EQ(0x1F, settings_.RemoveAddr);

  // Values that are too large clamp to the last choice too: IconMode 9 shows as 2, and the unknown
  // action 77 shows as index 4, the last action.
  settings_.IconMode = 9;
  settings_.StdAction = 77;
  EXPECT_EQ(2, ShowSettings(settings_).IconMode);
  EXPECT_EQ(4, ShowSettings(settings_).StdActionIndex);  // "Kill after error message"
}

// A fresh TSettings with only a password set must show the dialog's defaults, pass every check,
// and, stored into another TSettings, show exactly the same view again.
TEST_F(SettingsLogic, DefaultsShowAsTheDialogExpectsAndStoreBackUnchanged) {
  settings_.SetPlainPassword("pw");
  const TSettingsView v = ShowSettings(settings_);
  EXPECT_EQ("pw", v.Password);  // shown in clear
  EXPECT_EQ(0, v.FontIndex);
  EXPECT_EQ("100", v.LargeSize);
  EXPECT_EQ("10", v.ClosePopupSeconds);
  EXPECT_EQ("5", v.MarkAsReadSeconds);
  EXPECT_EQ("30", v.AutoDelDays);
  EXPECT_EQ("50", v.RecentCount);
  EXPECT_EQ("21", v.ProxyPort);
  EXPECT_EQ(2, v.StdActionIndex);  // "Kill"
  EXPECT_EQ("Standard error message", v.StdError);
  EXPECT_FALSE(CheckSettings(v));
  // A second registry keeps `again` apart from settings_. Its non-default FontSize and
  // ActiveFilters prove that storing overwrites them and does not merge into them.
  TMemoryRegistry otherRegistry;
  TSettings again(otherRegistry, folder_.Path());
  again.FontSize = 12;
  again.ActiveFilters = 0;
  const TSettingsStored effects = StoreSettings(v, again);
  // The whole view compares equal, so showing and storing lose nothing for the default values.
  EXPECT_EQ(v, ShowSettings(again));
  EXPECT_EQ(ScramblePassword("pw"), again.Password);  // stored scrambled
  EXPECT_EQ(8, again.FontSize);
  EXPECT_EQ(254, again.ActiveFilters);
  // Nothing changed, so no effect is reported, and the capacity is the remembered count of 50.
  EXPECT_FALSE(effects.PurgeDaysLowered);
  EXPECT_FALSE(effects.LoggingChanged);
  EXPECT_EQ(50, effects.RecentCapacity);
}

// A port that is not a number (or is out of range) is stored only when it is typed and checked
// with the proxy on. With the proxy off, such a text leaves the stored port at 8080, while " 3128
// " is trimmed and stored. The proxy name is always stored trimmed.
TEST_F(SettingsLogic, StoringTrimsKeepsAnUncheckedBadPortAndReportsWhatChanged) {
  settings_.FTPProxyPort = 8080;
  settings_.AutoPurgeDays = 30;
  struct Case {
    const char* Port;
    bool Proxy;
    int32_t Stored;
  } ports[] = {
      {"x", false, 8080},     // not a number, proxy off: kept
      {"", false, 8080},
      {"99999", false, 8080},  // out of range, not checked: kept
      {" 3128 ", false, 3128},
      {"0", true, 0},
      {"65535", true, 65535},
  };
  for (const Case& c : ports) {
    // Reset on every pass, because the row before may have stored a different port.
    settings_.FTPProxyPort = 8080;
    TSettingsView v = ShowSettings(settings_);
    v.Proxy = c.Proxy;
    v.ProxyName = "  proxy.home.example ";
    v.ProxyPort = c.Port;
    EXPECT_FALSE(CheckSettings(v)) << c.Port;
    StoreSettings(v, settings_);
    EXPECT_EQ(c.Stored, settings_.FTPProxyPort) << c.Port;
    EXPECT_EQ("proxy.home.example", settings_.FTPProxyName);
  }

  struct Days {
    const char* Typed;
    bool Lowered;
  } days[] = {{"29", true}, {"1", true}, {"30", false}, {"31", false}, {"365", false}};
  for (const Days& d : days) {
    // Reset to 30 so that each typed value is compared against the same old value.
    settings_.AutoPurgeDays = 30;
    TSettingsView v = ShowSettings(settings_);
    v.AutoDelDays = d.Typed;
    EXPECT_EQ(d.Lowered, StoreSettings(v, settings_).PurgeDaysLowered) << d.Typed;
    EXPECT_EQ(StrToIntDef(d.Typed, 0), settings_.AutoPurgeDays);
  }

  TSettingsView v = ShowSettings(settings_);
  // Blanks and tabs are cut from both ends only; the quoted path and its argument stay as typed.
  v.EmailProgram = "  \"C:\\Mail\\mail.exe\" -x \t";
  v.Recent = false;
  v.RecentCount = "0";  // not checked while "Remember" is off: kept
  v.Logging = !settings_.Logging;
  v.FontIndex = 3;
  const TSettingsStored effects = StoreSettings(v, settings_);
  EXPECT_EQ("\"C:\\Mail\\mail.exe\" -x", settings_.EmailClient);
  // With "Remember" off, the effects report a capacity of zero, and the stored count stays at its
  // default of 50 despite the "0" typed.
  EXPECT_FALSE(effects.RecentCapacity);
  EXPECT_EQ(50, settings_.NumRecentComplaints);
  EXPECT_TRUE(effects.LoggingChanged);
  // Font index 3 stores the largest size, 14.
  EXPECT_EQ(14, settings_.FontSize);
}

// Each dependent control follows the boxes above it. The second argument of SettingsEnabling alone
// decides BrowseProgram here: false gives false, true gives true.
TEST_F(SettingsLogic, EnablingFollowsTheBoxesThatRuleIt) {
  TSettingsView v = ShowSettings(settings_);
  v.UsePassword = false;
  v.ShowPopup = false;
  v.FriendsOnly = true;
  v.SaveKilled = true;
  v.AutoDelKilled = false;
  v.Proxy = false;
  v.Recent = false;
  v.DelBounces = true;
  v.ActiveTypes = ActiveFilterTicks(254);
  // From the results: FriendsOnly ticked turns off the filter list, SaveKilled ticked turns on
  // AutoDelete, and AskFirst stays off while AutoDelKilled is unticked.
  TSettingsEnabling e = SettingsEnabling(v, false);
  EXPECT_FALSE(e.BrowseProgram);
  EXPECT_FALSE(e.Password);
  EXPECT_FALSE(e.ClosePopup);
  EXPECT_FALSE(e.FilterList);
  EXPECT_TRUE(e.AutoDelete);
  EXPECT_FALSE(e.AskFirst);
  EXPECT_FALSE(e.ProxyFields);
  EXPECT_FALSE(e.RecentCount);
  EXPECT_TRUE(e.DelBounces);
  EXPECT_TRUE(e.AutoSetToKill);
  // "Message text filters" unticked: the bounce box goes, and with it the
  // kill box below it, though that one is still ticked.
  v.ActiveTypes[TextFilterItem] = false;
  e = SettingsEnabling(v, true);
  EXPECT_TRUE(e.BrowseProgram);
  EXPECT_FALSE(e.DelBounces);
  EXPECT_FALSE(e.AutoSetToKill);
  v.ActiveTypes[TextFilterItem] = true;
  v.DelBounces = false;
  // AutoSetToKill also needs its own ruling box, DelBounces, to be ticked, not just enabled.
  EXPECT_FALSE(SettingsEnabling(v, true).AutoSetToKill);
  // Ask first: auto-delete enabled (a kept copy) and ticked.
  v.AutoDelKilled = true;
  EXPECT_TRUE(SettingsEnabling(v, true).AskFirst);
  // SaveKilled unticked turns off AutoDelete, and AskFirst goes with it even though AutoDelKilled
  // is still ticked.
  v.SaveKilled = false;
  e = SettingsEnabling(v, true);
  EXPECT_FALSE(e.AutoDelete);
  EXPECT_FALSE(e.AskFirst);
  // The chained assignment ticks all four boxes at once.
  v.UsePassword = v.ShowPopup = v.Proxy = v.Recent = true;
  v.FriendsOnly = false;
  e = SettingsEnabling(v, true);
  EXPECT_TRUE(e.Password && e.ClosePopup && e.ProxyFields && e.RecentCount && e.FilterList);
}

// The checks run in a fixed order: password, proxy name, popup seconds, mark-as-read seconds,
// purge days, large size, recent count, then proxy port. The proxy port comes last, although the
// proxy name comes second. Each failure names its field, its page and the message with the allowed
// range.
TEST_F(SettingsLogic, ChecksRunInTheirOrderAndFocusTheFirstFailingField) {
  // Every check fails; mending each in turn shows the next one.
  TSettingsView v = ShowSettings(settings_);
  v.UsePassword = true;
  v.Password = "";
  v.Proxy = true;
  // A single blank counts as an empty proxy name, unlike the password (see the next test).
  v.ProxyName = " ";
  v.ShowPopup = true;
  v.ClosePopupSeconds = "61";
  v.MarkAsRead = false;  // checked all the same
  v.MarkAsReadSeconds = "0";
  v.SaveKilled = false;  // checked all the same
  v.AutoDelDays = "366";
  v.SkipLarge = false;  // checked all the same
  v.LargeSize = "32768";
  v.Recent = true;
  v.RecentCount = "1001";
  v.ProxyPort = "65536";
  const std::string blank = "You cannot leave this field blank.";
  struct Step {
    TSettingsField Field;
    TSettingsPage Page;
    std::string Message;
    std::function<void(TSettingsView&)> Mend;
  } steps[] = {
      {TSettingsField::Password, spGeneral, blank, [](TSettingsView& w) { w.Password = "pw"; }},
      {TSettingsField::ProxyName, spAdvanced, blank, [](TSettingsView& w) { w.ProxyName = "proxy"; }},
      {TSettingsField::ClosePopupSeconds, spDisplay, "You must enter a number between 1 and 60 in this field.",
       [](TSettingsView& w) { w.ClosePopupSeconds = "60"; }},
      {TSettingsField::MarkAsReadSeconds, spMessages, "You must enter a number between 1 and 60 in this field.",
       [](TSettingsView& w) { w.MarkAsReadSeconds = "1"; }},
      {TSettingsField::AutoDelDays, spMessages, "You must enter a number between 1 and 365 in this field.",
       [](TSettingsView& w) { w.AutoDelDays = "365"; }},
      {TSettingsField::LargeSize, spMessages, "You must enter a number between 1 and 32767 in this field.",
       [](TSettingsView& w) { w.LargeSize = "32767"; }},
      {TSettingsField::RecentCount, spAdvanced, "You must enter a number between 1 and 1000 in this field.",
       [](TSettingsView& w) { w.RecentCount = "1000"; }},
      {TSettingsField::ProxyPort, spAdvanced, "You must enter a number between 0 and 65535 in this field.",
       [](TSettingsView& w) { w.ProxyPort = "0"; }},
  };
  for (const Step& s : steps) {
    // ASSERT_TRUE and not EXPECT_TRUE: if a check passed too early, the r-> lines below would read
    // an empty result.
    const auto r = CheckSettings(v);
    ASSERT_TRUE(r) << s.Message;
    EXPECT_EQ(s.Field, r->Field) << s.Message;
    EXPECT_EQ(s.Page, r->Page) << s.Message;
    EXPECT_EQ(s.Message, r->Message);
    // Mending the field only after its failure is checked lets the next pass reach the next check
    // in the order.
    s.Mend(v);
  }
  // With all eight fields mended, nothing is refused.
  EXPECT_FALSE(CheckSettings(v));
}

// Each row starts from fresh defaults and breaks one thing. A password of one blank is accepted,
// because the password is not trimmed. "$15" is refused, because numbers are decimal only. Popup
// seconds are checked whenever the popup is ticked, even with ClosePopup off, and mark-as-read
// seconds are checked even with their box off.
TEST_F(SettingsLogic, EachCheckAsksOnlyWhileItsBoxIsTicked) {
  struct Case {
    const char* Name;
    std::function<void(TSettingsView&)> Break;
    bool Refused;
  } cases[] = {
      {"password off", [](TSettingsView& v) { v.UsePassword = false; v.Password = ""; }, false},
      {"password on", [](TSettingsView& v) { v.UsePassword = true; v.Password = ""; }, true},
      {"blank password is not trimmed", [](TSettingsView& v) { v.UsePassword = true; v.Password = " "; }, false},
      {"proxy off", [](TSettingsView& v) { v.Proxy = false; v.ProxyName = ""; v.ProxyPort = "x"; }, false},
      {"proxy port junk", [](TSettingsView& v) { v.Proxy = true; v.ProxyName = "p"; v.ProxyPort = "x"; }, true},
      {"proxy port hex", [](TSettingsView& v) { v.Proxy = true; v.ProxyName = "p"; v.ProxyPort = "$15"; }, true},
      {"proxy port blanks", [](TSettingsView& v) { v.Proxy = true; v.ProxyName = "p"; v.ProxyPort = " 21 "; }, false},
      {"no pop-up", [](TSettingsView& v) { v.ShowPopup = false; v.ClosePopupSeconds = "0"; }, false},
      {"pop-up, close off", [](TSettingsView& v) { v.ShowPopup = true; v.ClosePopup = false; v.ClosePopupSeconds = ""; }, true},
      {"remember off", [](TSettingsView& v) { v.Recent = false; v.RecentCount = "abc"; }, false},
      {"remember on, 0", [](TSettingsView& v) { v.Recent = true; v.RecentCount = "0"; }, true},
      {"remember on, -1", [](TSettingsView& v) { v.Recent = true; v.RecentCount = "-1"; }, true},
      {"large size long", [](TSettingsView& v) { v.LargeSize = "99999999999999999999"; }, true},
      {"mark as read blank", [](TSettingsView& v) { v.MarkAsRead = false; v.MarkAsReadSeconds = ""; }, true},
  };
  // A new view for every row, so that one row's breakage does not leak into the next.
  for (const Case& c : cases) {
    TSettingsView v = ShowSettings(settings_);
    c.Break(v);
    EXPECT_EQ(c.Refused, CheckSettings(v).has_value()) << c.Name;
  }
}

// Index 0 stands for an empty or unknown command, and a match gives its position plus one.
// Matching ignores case, and quotes around the program path, so "\"C:\\Mail\\mail.exe\"" finds the
// unquoted first entry.
TEST_F(SettingsLogic, ChoicesOfProgramsFontsAndTemplates) {
  const std::vector<std::string> commands{"C:\\Mail\\mail.exe", "\"C:\\Net\\net.exe\" -mail"};
  EXPECT_EQ(0, EmailProgramIndexOf(commands, ""));
  EXPECT_EQ(1, EmailProgramIndexOf(commands, "c:\\mail\\MAIL.EXE"));
  EXPECT_EQ(1, EmailProgramIndexOf(commands, "\"C:\\Mail\\mail.exe\""));
  EXPECT_EQ(2, EmailProgramIndexOf(commands, "\"c:\\net\\net.exe\" -mail"));
  EXPECT_EQ(0, EmailProgramIndexOf(commands, "C:\\Other\\other.exe"));
  EXPECT_EQ(0, EmailProgramIndexOf({}, "C:\\Mail\\mail.exe"));

  // Font names match without regard to case, and a name that is not in the list gives index 0.
  TPrinterFontChoice c = PrinterFontChoice({"Arial", "Courier New", "Times"}, "courier new");
  EXPECT_EQ(1, c.Index);
  EXPECT_EQ(0, PrinterFontChoice({"Arial", "Times"}, "Gone").Index);
  // No printer: the stored name is kept as the one item.
  c = PrinterFontChoice({}, "Courier New");
  EXPECT_EQ((std::vector<std::string>{"Courier New"}), c.Names);
  EXPECT_EQ(0, c.Index);
  EXPECT_EQ(-1, PrinterFontChoice({}, "").Index);

  // Template names match without regard to case; an unknown name gives 0, and an empty list gives
  // -1.
  const std::vector<std::string> names{"Alpha", "Beta"};
  EXPECT_EQ(1, TemplateIndexOf(names, "beta"));
  EXPECT_EQ(0, TemplateIndexOf(names, "Gone"));
  EXPECT_EQ(-1, TemplateIndexOf({}, "Alpha"));
  struct Sel {
    int Old, Count, New;
  } sel[] = {{-1, 3, 0}, {1, 3, 1}, {2, 2, 1}, {5, 1, 0}, {0, 0, -1}, {-1, 0, -1}};
  for (const Sel& s : sel) EXPECT_EQ(s.New, TemplateListSelection(s.Old, s.Count)) << s.Old << "/" << s.Count;
}

// EditNumber accepts an optional minus and plain decimal digits, with blanks around them. It
// refuses a plus sign, hex in either form, exponents and inner blanks. Nine digits pass, while ten
// are refused even though 1234567890 fits in an int.
TEST_F(SettingsLogic, EditNumbersAreDecimalOnly) {
  struct Case {
    const char* Text;
    std::optional<int> Value;
  } cases[] = {{"0", 0}, {"42", 42}, {" 7\t", 7}, {"-3", -3}, {"", std::nullopt}, {"-", std::nullopt},
               {"1e3", std::nullopt}, {"$FF", std::nullopt}, {"0x10", std::nullopt}, {"1 2", std::nullopt},
               {"123456789", 123456789}, {"1234567890", std::nullopt}, {"+5", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(c.Value, EditNumber(c.Text)) << c.Text;
}

TEST_F(SettingsLogic, ApplyGivesTheStoredRecipientsOnlyToFiltersOfThatAction) {
  // The filters read the program settings while they are saved. The guard below clears them in its
  // destructor, so they are cleared even when an ASSERT leaves the test early.
  SetProgramSettings(&settings_);
  struct TUnset {
    ~TUnset() { SetProgramSettings(nullptr); }
  } unset;
  TFilterList list;
  // Saving writes into the fixture's temporary folder, where `loaded` reads the file back.
  list.FileName = folder_ / "Filters.dat";
  const TFilterAction actions[] = {faKillErrorMessage, faKillComplain, faKill, faKillErrorMessage};
  for (TFilterAction a : actions) {
    auto f = std::make_unique<TFilter>();
    f->FilterType = ftSubject;
    f->Condition1 = fcContains;
    f->Pattern1 = "offer";
    f->Action = a;
    f->ComplainTo = 1;
    list.Add(std::move(f));
  }
  // Only the two faKillErrorMessage filters take recipients 2; the count of filters changed is
  // returned.
  EXPECT_EQ(2, ApplyRecipientsToAction(list, faKillErrorMessage, 2));
  // 0xFC is cut to its five low bits, 0x1C, on the one faKillComplain filter, while the faKill
  // filter keeps 1.
  EXPECT_EQ(1, ApplyRecipientsToAction(list, faKillComplain, 0xFC));  // beyond the five: dropped
  EXPECT_FALSE(list.Modified);  // saved
  TFilterList loaded;
  loaded.FileName = list.FileName;
  loaded.LoadFromFile();
  ASSERT_EQ(4u, loaded.Count());
  // The expected values, in list order: the two error-message filters hold 2, the complain filter
  // holds 0x1C, and the plain kill filter is untouched.
  const uint8_t expected[] = {2, 0x1C, 1, 2};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(expected[i], loaded[i]->ComplainTo) << i;
}

}  // namespace
}  // namespace sievra::test
