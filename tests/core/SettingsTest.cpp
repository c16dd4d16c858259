// TSettings over the memory store, driven by one table of every stored
// value (name, registry type, default and another value, each as the bytes
// the registry holds); under Windows also over the real registry.
#include "core/Settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <set>

#include "core/LogFile.h"
#include "core/SvcString.h"
#include "tests/support/TestSupport.h"

#if defined(_WIN32)
#include <windows.h>

#include "rtl/RegistryWin32.h"
#endif

namespace sievra {
namespace {

// ---- registry encodings ----
std::string I32(int32_t v) {
  // Little-endian four bytes, the way an integer value is held. A negative value goes through
  // uint32_t, so -1 becomes four 0xFF bytes.
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(static_cast<uint32_t>(v) >> (8 * i));
  return s;
}
// A string value's bytes include its terminating NUL, so an empty string is one byte.
std::string Str(const std::string& v) { return v + '\0'; }
std::string Byte(uint8_t v) { return std::string(1, static_cast<char>(v)); }
std::string Dbl(double v) {
  std::string s(8, '\0');
  // The host's eight-byte double, copied as is.
  std::memcpy(s.data(), &v, 8);
  return s;
}
// Sixteen bytes, in the order Left, Top, Right, Bottom.
std::string Rect(const TRect& r) { return I32(r.Left) + I32(r.Top) + I32(r.Right) + I32(r.Bottom); }
std::string Bands(const std::array<TBandRecord, BandCount>& b) {
  std::string s;
  // Each band is twelve bytes: a flag byte, three zero padding bytes, the width and the extra
  // value.
  for (const auto& r : b) s += Byte(r.Break ? 1 : 0) + std::string(3, '\0') + I32(r.Width) + I32(r.Extra);
  return s;
}
std::string Cols(const std::array<int32_t, ColumnCount>& c) {
  std::string s;
  // Four bytes per width, for all ColumnCount columns.
  for (int32_t w : c) s += I32(w);
  return s;
}

const std::string kFolder = "C:\\Program Files\\Sievra\\";

std::string OtherBands() {
  std::string s;
  // Ten bands, 120 bytes, the size of the BandInfo default. Every band differs from the all-zero
  // default, at least by its width of 100 plus i.
  for (int i = 0; i < 10; ++i) s += Byte(i % 2) + std::string(3, '\0') + I32(100 + i) + I32(-i);
  return s;
}
std::string OtherCols(int base) {
  std::string s;
  // Ten widths from base upward. The bases 50 and 70 keep the Inbox and Killed rows distinct.
  for (int i = 0; i < 10; ++i) s += I32(base + i);
  return s;
}

// One stored setting. index is the number the siXxx constants, Populate's skip and
// ExpectAllOther's except use. def and other are the exact registry bytes. get encodes the current
// field the same way, so every comparison is byte for byte.
struct Row {
  int index;
  const char* name;
  uint32_t type;
  std::string def;
  std::string other;
  std::function<std::string(const TSettings&)> get;
};

// #f turns the field name into the value name, so the field and its registry value must share a
// name. BOOL derives the other value by negation: BOOL(4, ToolBarText, true) expects I32(1) by
// default and stores I32(0).
#define INT(i, f, d, o) Row{i, #f, rvInteger, I32(d), I32(o), [](const TSettings& s) { return I32(s.f); }}
#define BOOL(i, f, d) Row{i, #f, rvInteger, I32(d), I32(!(d)), [](const TSettings& s) { return I32(s.f); }}
#define STR(i, f, d, o) Row{i, #f, rvString, Str(d), Str(o), [](const TSettings& s) { return Str(s.f); }}
#define BYTE(i, f, d, o) Row{i, #f, rvBinary, Byte(d), Byte(o), [](const TSettings& s) { return Byte(s.f); }}

const std::vector<Row>& Table() {
  // Built once and kept in index order, which the SaveAll test compares against ValueNames.
  // Indices 1, 3, 39 and 52 to 57 have no row.
  static const std::vector<Row> rows = {
      Row{2, "Window", rvBinary, std::string(16, '\0'), Rect({10, 20, 810, 620}),
          [](const TSettings& s) { return Rect(s.Window); }},
      BOOL(4, ToolBarText, true),
      INT(5, LastAcct, 0, 3),
      BYTE(6, ActiveFilters, 254, 2 | 8 | 32),
      BOOL(7, SaveKills, true),
      BOOL(8, AutoPurge, true),
      INT(9, AutoPurgeDays, 30, 7),
      BOOL(10, AutoPurgePrompt, false),
      BOOL(11, BounceKill, true),
      BOOL(12, BounceSetKill, true),
      BOOL(13, Skip, true),
      INT(14, SkipSize, 102400, 50000),
      STR(15, UserComplaint, "Standard user complaint", "Mine"),
      STR(16, AdminComplaint, "Standard administrator complaint", "Admin mine"),
      BOOL(17, AutoCheckUpdates, true),
      INT(18, LastUpdate, 70, 88),
      BOOL(19, FTPProxy, false),
      STR(20, FTPProxyName, "", "proxy.example"),
      INT(21, FTPProxyPort, 21, 8021),
      INT(22, IconMode, 0, 2),
      BOOL(23, ResetCountOnClose, true),
      INT(24, SplitInbox, 0, 120),
      INT(25, SplitKilled, 0, 130),
      STR(26, EmailClient, "", "Mailer"),
      STR(27, RemoveComplaint, "Standard error message", "My error"),
      BYTE(28, RemoveAddr, 2, 1),
      BYTE(29, ComplainAddr, 12, 16),
      Row{30, "BandInfo", rvBinary, std::string(120, '\0'), OtherBands(),
          [](const TSettings& s) { return Bands(s.BandInfo); }},
      BOOL(31, RecentComplaints, true),
      INT(32, NumRecentComplaints, 50, 9),
      BOOL(33, ShowPopUp, false),
      INT(34, StdAction, 3, 4),
      INT(35, FontSize, 8, 12),
      BOOL(36, AcceptFriendsOnly, false),
      INT(37, SplitUpdates, 0, 140),
      BOOL(38, EnableSounds, true),
      BOOL(40, ShowHints, true),
      BOOL(41, UsePassword, false),
      STR(42, Password, "", "F4C2C4D5C2D3"),
      INT(43, WindowState, 0, 2),
      BOOL(44, HidePopup, true),
      INT(45, HidePopUpAfter, 10, 20),
      BOOL(46, AutoRead, true),
      INT(47, AutoReadAfter, 5, 6),
      STR(48, PrinterFont, "Arial", "Courier New"),
      INT(49, PrinterFontSize, 10, 11),
      Row{50, "ColsInbox", rvBinary, std::string(40, '\0'), OtherCols(50),
          [](const TSettings& s) { return Cols(s.ColsInbox); }},
      Row{51, "ColsKilled", rvBinary, std::string(40, '\0'), OtherCols(70),
          [](const TSettings& s) { return Cols(s.ColsKilled); }},
      Row{58, "LastUpdateCheck", rvBinary, Dbl(0), Dbl(38000.5),
          [](const TSettings& s) { return Dbl(s.LastUpdateCheck); }},
      BOOL(59, Logging, false),
      Row{60, "Install Dir", rvString, Str(kFolder), Str("D:\\Elsewhere\\"),
          [](const TSettings& s) { return Str(s.InstallDir); }},
      STR(61, ForwardToken, "", "00112233445566778899aabbccddeeff"),
  };
  return rows;
}

bool IsInstallDir(const Row& r) { return r.index == 60; }

// Raw access to the store, below TRegistry.
std::unique_ptr<TRegKey> SettingsKeyOf(TRegistryStore& store, bool create) {
  // SettingsKey starts with a backslash, as the logged path shows, and skipping it gives a path
  // relative to the current-user root.
  return store.OpenRoot(TRootKey::CurrentUser)->Open(SettingsKey + 1, create, false);
}

// Every value of the table with its other value, except the one at skip.
void Populate(TRegistryStore& store, int skip = -1) {
  auto key = SettingsKeyOf(store, true);
  // An ASSERT inside a void helper only returns from the helper, so the calling test keeps running
  // with whatever was stored so far.
  ASSERT_TRUE(key);
  for (const auto& r : Table()) {
    if (r.index != skip) {
      // Every value gets its non-default form, so a value that fell back to its default stands
      // out.
      ASSERT_TRUE(key->SetValue(r.name, r.type, r.other));
    }
  }
}

// Every value as Populate stored it, the one at except as its default;
// "Install Dir" is never read, so it stays the program folder.
void ExpectAllOther(const TSettings& s, int except) {
  for (const auto& r : Table()) {
    if (IsInstallDir(r)) {
      EXPECT_EQ(r.get(s), Str(s.ProgramFolder())) << "Install Dir is never read";
    } else if (r.index == except) {
      EXPECT_EQ(r.get(s), r.def) << r.name << " should take its default";
    } else {
      EXPECT_EQ(r.get(s), r.other) << r.name << " (index " << except << " damaged)";
    }
  }
}

class SettingsTest : public ::testing::Test {
protected:
  test::TempFolder folder;
  TMemoryRegistry store;
  // Reads the Settings.log that TSettings writes into the program folder when values are defaulted
  // or a save fails.
  std::string LogText() {
    std::string data;
    ReadFileBytes(folder / "Settings.log", data);
    return data;
  }
};

TEST_F(SettingsTest, CreateHoldsEveryDefault) {
  TSettings s(store, kFolder);
  // Construction alone, with no Load, must already hold every default.
  for (const auto& r : Table()) EXPECT_EQ(r.get(s), r.def) << r.name;
}

TEST_F(SettingsTest, SaveAllWritesEveryValueWithItsTypeAndSizeInIndexOrder) {
  TSettings s(store, kFolder);
  s.SaveAll();
  auto key = SettingsKeyOf(store, false);
  ASSERT_TRUE(key);
  std::vector<std::string> expectedNames;
  for (const auto& r : Table()) {
    expectedNames.push_back(r.name);
    uint32_t type = 0;
    std::string data;
    ASSERT_TRUE(key->QueryValue(r.name, type, &data)) << r.name;
    EXPECT_EQ(type, r.type) << r.name;
    // Each value keeps its registry type and exact size, including a string's NUL and the 120-byte
    // band block.
    EXPECT_EQ(data, r.def) << r.name;
  }
  // Nothing else (the indices that are never written stay out), in index order.
  EXPECT_EQ(key->ValueNames(), expectedNames);
}

TEST_F(SettingsTest, LoadReadsEveryValueButInstallDir) {
  Populate(store);
  TSettings s(store, kFolder);
  s.Load();
  ExpectAllOther(s, -1);
  EXPECT_TRUE(s.DefaultedValues().Empty());
  // With nothing defaulted, no Settings.log is written.
  EXPECT_FALSE(FileExists(folder / "Settings.log"));
}

TEST_F(SettingsTest, LoadWithoutTheKeyRaisesTheStartupError) {
  // folder.Path() is used and the key is never created, so Load finds no key.
  TSettings s(store, folder.Path());
  try {
    s.Load();
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "An error occurred during startup: Could not retrieve program settings.");
  }
  EXPECT_FALSE(SettingsKeyOf(store, false)) << "loading must not create the key";
}

// A missing value, or one of another type or size, costs that value alone.
TEST_F(SettingsTest, EachDamagedValueTakesItsDefaultAloneAndIsLogged) {
  // Each row is damaged in each way its type allows and loaded alone. A missing value applies to
  // every type. A binary row also gets an integer, one byte too many and one byte too few. An
  // integer row gets a string, a four-byte binary and an integer shorter than four bytes. A string
  // row gets an integer and a multi-string.
  for (const auto& r : Table()) {
    if (IsInstallDir(r) || r.index == siForwardToken) continue;  // the token is made anew instead
    std::vector<std::pair<uint32_t, std::string>> damages = {{rvNone, ""}};  // missing
    if (r.type == rvBinary) {
      damages.push_back({rvInteger, I32(1)});
      damages.push_back({rvBinary, r.other + '\0'});
      damages.push_back({rvBinary, r.other.substr(0, r.other.size() - 1)});
    } else if (r.type == rvInteger) {
      damages.push_back({rvString, Str("1")});
      damages.push_back({rvBinary, I32(1)});
      damages.push_back({rvInteger, "\x01\x00"});
    } else {
      damages.push_back({rvInteger, I32(1)});
      damages.push_back({rvMultiString, std::string("a\0\0", 3)});
    }
    for (const auto& [type, data] : damages) {
      // A fresh store per damage keeps earlier damages from adding up.
      TMemoryRegistry reg;
      Populate(reg);
      TSettings s(reg, folder.Path());
      // This first Load reads every good value. The second Load must then overwrite the field with
      // its default, not merely leave it unread.
      s.Load();
      // Damaged after a good load: the value is reset, not left as it was.
      auto key = SettingsKeyOf(reg, false);
      if (type == rvNone) {
        ASSERT_TRUE(key->DeleteValue(r.name));
      } else {
        ASSERT_TRUE(key->SetValue(r.name, type, data));
      }
      // Deleting the log means the search below sees only the second Load's entry.
      RemoveFile(folder / "Settings.log");
      ASSERT_NO_THROW(s.Load()) << r.name;
      ExpectAllOther(s, r.index);
      EXPECT_EQ(s.DefaultedValues().Items(), std::vector<std::string>{r.name});
      // Each defaulted value is logged as "default: " plus its name and CRLF.
      EXPECT_NE(LogText().find(std::string("default: ") + r.name + "\r\n"), std::string::npos) << r.name;
    }
  }
}

bool IsToken(const std::string& s) {
  // A token is exactly 32 lower-case hex digits.
  return s.size() == 32 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The rescue mark's secret: kept when well formed, else made anew at random
// and stored at once, without counting as damage.
TEST_F(SettingsTest, AMissingOrUnfitForwardTokenIsMadeAnewAndStored) {
  const std::string good = "00112233445566778899aabbccddeeff";
  struct Case {
    const char* what;
    uint32_t type;
    std::string data;
    bool kept;
  } cases[] = {
      {"well formed", rvString, Str(good), true},
      {"missing", rvNone, "", false},
      {"empty", rvString, Str(""), false},
      {"the bare mark", rvString, Str("Y"), false},
      {"one digit short", rvString, Str(good.substr(1)), false},
      {"one digit long", rvString, Str(good + "0"), false},
      {"upper case", rvString, Str("00112233445566778899AABBCCDDEEFF"), false},
      {"not hex", rvString, Str("00112233445566778899aabbccddeefg"), false},
      {"another type", rvBinary, good, false},
  };
  // Collects the generated tokens, so duplicates between installations would shrink the set.
  std::set<std::string> made;
  for (const auto& c : cases) {
    TMemoryRegistry reg;
    // Every other value is good, so the token case under test is the only change.
    Populate(reg, siForwardToken);
    if (c.type != rvNone) SettingsKeyOf(reg, false)->SetValue("ForwardToken", c.type, c.data);
    TSettings s(reg, folder.Path());
    s.Load();
    EXPECT_TRUE(IsToken(s.ForwardToken)) << c.what << ": " << s.ForwardToken;
    EXPECT_EQ(c.kept, s.ForwardToken == good) << c.what;
    if (!c.kept) made.insert(s.ForwardToken);
    // Making a new token is not damage: nothing is listed and no log is written.
    EXPECT_TRUE(s.DefaultedValues().Empty()) << c.what;
    EXPECT_FALSE(FileExists(folder / "Settings.log")) << c.what;
    uint32_t type = 0;
    std::string data;
    ASSERT_TRUE(SettingsKeyOf(reg, false)->QueryValue("ForwardToken", type, &data)) << c.what;
    EXPECT_EQ(type, rvString) << c.what;
    EXPECT_EQ(data, Str(s.ForwardToken)) << c.what;
    // A second reader of the same store must find the same token, which shows it was stored rather
    // than made again.
    TSettings again(reg, folder.Path());
    again.Load();
    EXPECT_EQ(again.ForwardToken, s.ForwardToken) << c.what << ": made once";
  }
  // Eight cases generate a token, and all eight must differ.
  EXPECT_EQ(made.size(), std::size(cases) - 1) << "each installation has its own";

  // A store that takes no writes: the secret serves this run only.
  TMemoryRegistry locked;
  Populate(locked, siForwardToken);
  // With writes failing, Load must still succeed and supply a token in memory.
  locked.FailWrites = true;
  TSettings s(locked, folder.Path());
  ASSERT_NO_THROW(s.Load());
  EXPECT_TRUE(IsToken(s.ForwardToken));
  uint32_t type = 0;
  std::string data;
  EXPECT_FALSE(SettingsKeyOf(locked, false)->QueryValue("ForwardToken", type, &data));
}

TEST_F(SettingsTest, DamagedValuesGoToTheProgramLog) {
  test::TempFolder logFolder;
  // The program-wide log is pointed at its own temporary file. It is disabled again after reading
  // so later tests do not write to it.
  LogFile().SetFileName(logFolder / "Sievra.log");
  LogFile().SetEnabled(true);
  // SkipSize is left missing, so it is the one value defaulted.
  Populate(store, siSkipSize);
  TSettings s(store, folder.Path());
  s.Load();
  std::string text = LogFile().Text();
  LogFile().SetEnabled(false);
  EXPECT_NE(text.find("replaced by its default: SkipSize]"), std::string::npos) << text;
}

// These values have the right type and size but a value Load rejects: window states 3 and -1, and
// a NaN or infinite update-check time. Each falls back to its default alone.
TEST_F(SettingsTest, UnfitValuesOfTheRightTypeTakeTheirDefaults) {
  struct Case {
    int index;
    uint32_t type;
    std::string data;
  } cases[] = {
      {siWindowState, rvInteger, I32(3)},
      {siWindowState, rvInteger, I32(-1)},
      {siLastUpdateCheck, rvBinary, Dbl(std::numeric_limits<double>::quiet_NaN())},
      {siLastUpdateCheck, rvBinary, Dbl(std::numeric_limits<double>::infinity())},
  };
  for (const auto& c : cases) {
    TMemoryRegistry damaged;
    Populate(damaged);
    const char* name = c.index == siWindowState ? "WindowState" : "LastUpdateCheck";
    SettingsKeyOf(damaged, false)->SetValue(name, c.type, c.data);
    TSettings s(damaged, folder.Path());
    s.Load();
    ExpectAllOther(s, c.index);
  }
}

TEST_F(SettingsTest, TheBuiltInAndFriendFilterTypesStayActive) {
  Populate(store);
  SettingsKeyOf(store, false)->SetValue("ActiveFilters", rvBinary, Byte(0x20));
  TSettings s(store, folder.Path());
  s.Load();
  // 0x20 loads as 0x2A: Load sets bits 2 and 8 whatever was stored.
  EXPECT_EQ(s.ActiveFilters, 0x20 | 2 | 8);
}

TEST_F(SettingsTest, SaveWritesTheNamedIndicesInIndexOrder) {
  TSettings s(store, kFolder);
  // The given order and the indices with no value (1, 39, 57) do not matter. Only the three real
  // settings are written, in index order: LastAcct 5, SkipSize 14, UserComplaint 15.
  s.Save(SettingIndices({siUserComplaint, 1, siLastAcct, 39, siSkipSize, 57}));
  EXPECT_EQ(SettingsKeyOf(store, false)->ValueNames(),
            (std::vector<std::string>{"LastAcct", "SkipSize", "UserComplaint"}));
}

TEST_F(SettingsTest, SaveFailureListsWhatWasBeingWrittenAndRaises) {
  TSettings s(store, folder.Path());
  // SaveAll first creates the key, so the failure below comes from writing a value.
  s.SaveAll();
  store.FailWrites = true;
  try {
    s.Save(SettingIndices({siSkipSize, siUserComplaint}));
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Could not save program settings.");
  }
  // The log holds the key path and then the value whose write failed. Saving stops at SkipSize, so
  // UserComplaint never appears.
  EXPECT_EQ(LogText(), "\\Software\\Tarvane\\Sievra\\Settings\r\nSkipSize\r\n");

  // Without the key, the key could not even be created.
  TMemoryRegistry empty;
  empty.FailWrites = true;
  TSettings t(empty, folder.Path());
  EXPECT_THROW(t.SaveAll(), Exception);
  // Here creating the key fails, so only the key path is logged.
  EXPECT_EQ(LogText(), "\\Software\\Tarvane\\Sievra\\Settings\r\n");
}

TEST_F(SettingsTest, ThePasswordIsStoredOnlyScrambled) {
  TSettings s(store, folder.Path());
  // The field holds only the scrambled form. PlainPassword reverses it after a load.
  s.SetPlainPassword("Secret");
  EXPECT_EQ(s.Password, ScramblePassword("Secret"));
  s.SaveAll();
  uint32_t type;
  std::string data;
  ASSERT_TRUE(SettingsKeyOf(store, false)->QueryValue("Password", type, &data));
  EXPECT_EQ(data, Str(ScramblePassword("Secret")));
  EXPECT_EQ(data.find("Secret"), std::string::npos);
  TSettings t(store, folder.Path());
  t.Load();
  EXPECT_EQ(t.PlainPassword(), "Secret");
}

TEST_F(SettingsTest, WindowLayoutKeepsTheNormalPosition) {
  const TRect previous{1, 2, 301, 202};
  const TRect bounds{50, 60, 850, 660};
  const TRect normal{40, 30, 640, 530};
  // The position a minimised window reports: -32000 for both corners, with a small size.
  const TRect placeholder{-32000, -32000, -31840, -31972};
  struct Case {
    const char* what;
    TRect windowRect;
    TRect normalRect;
    TWindowState state;
    TRect stored;
    TWindowState storedState;
  } cases[] = {
      {"normal", bounds, bounds, wsNormal, bounds, wsNormal},
      {"maximised", {0, 0, 1024, 768}, normal, wsMaximized, normal, wsMaximized},
      {"maximised, no placement", {0, 0, 1024, 768}, {}, wsMaximized, previous, wsMaximized},
      {"minimised", placeholder, normal, wsMinimized, normal, wsNormal},
      {"minimised, no placement", placeholder, {}, wsMinimized, previous, wsNormal},
  };
  for (const auto& c : cases) {
    TMemoryRegistry reg;
    TSettings s(reg, folder.Path());
    s.Window = previous;
    // Extra is set on band 0 to show that SaveWindowLayout replaces only Break and Width and keeps
    // Extra. Band 1 keeps its default Extra of 0, and band 2 is not touched.
    s.BandInfo[0].Extra = 77;
    // The arguments are the window rect, its normal placement, the state, a Break and Width pair
    // for each shown band, then the Inbox, Killed and Updates split positions.
    s.SaveWindowLayout(c.windowRect, c.normalRect, c.state, {{true, 300}, {false, 200}}, 11, 12, 13);
    TSettings t(reg, folder.Path());
    auto key = SettingsKeyOf(reg, false);
    ASSERT_TRUE(key) << c.what;
    // Exactly these six values, in this order, with nothing else written.
    EXPECT_EQ(key->ValueNames(), (std::vector<std::string>{"Window", "SplitInbox", "SplitKilled",
                                                           "BandInfo", "SplitUpdates", "WindowState"}))
        << c.what;
    // Load the six back (the rest are missing and default).
    t.Load();
    // Maximised and minimised windows store the normal placement, or keep the previous rect when
    // the placement is empty. A minimised window is stored as normal.
    EXPECT_EQ(t.Window, c.stored) << c.what;
    EXPECT_EQ(t.WindowState, c.storedState) << c.what;
    EXPECT_EQ(t.BandInfo[0], (TBandRecord{true, 300, 77})) << c.what;
    EXPECT_EQ(t.BandInfo[1], (TBandRecord{false, 200, 0})) << c.what;
    EXPECT_EQ(t.BandInfo[2], TBandRecord{}) << c.what;
    EXPECT_EQ(t.SplitInbox, 11);
    EXPECT_EQ(t.SplitKilled, 12);
    EXPECT_EQ(t.SplitUpdates, 13);
    EXPECT_TRUE(t.HasBandInfo());
  }
}

TEST_F(SettingsTest, ColumnWidthsNeverRunPastALists) {
  TSettings s(store, folder.Path());
  EXPECT_FALSE(s.HasColumnWidths());
  // Six Inbox and seven Killed widths are stored, and the remaining columns are zero.
  s.SaveColumnWidths({100, 110, 120, 130, 140, 150}, {200, 210, 220, 230, 240, 250, 260});
  TSettings t(store, folder.Path());
  t.Load();
  EXPECT_TRUE(t.HasColumnWidths());
  EXPECT_EQ(t.ColsInbox[5], 150);
  EXPECT_EQ(t.ColsInbox[6], 0);
  EXPECT_EQ(t.ColsKilled[6], 260);

  std::vector<int32_t> inbox(6, 1), killed(8, 1);
  t.ApplyColumnWidths(inbox, killed);
  // The Inbox list has only six entries, so no write runs past its end.
  EXPECT_EQ(inbox, (std::vector<int32_t>{100, 110, 120, 130, 140, 150}));
  // Column 6 of the Killed list stays: the stored Inbox width 6 is 0.
  EXPECT_EQ(killed, (std::vector<int32_t>{200, 210, 220, 230, 240, 250, 1, 1}));

  // All ten stored: column 9 is never applied.
  std::vector<int32_t> ten(ColumnCount, 7);
  // The same vector serves as both lists, and all ten stored widths are 5.
  t.SaveColumnWidths(std::vector<int32_t>(ColumnCount, 5), std::vector<int32_t>(ColumnCount, 5));
  t.ApplyColumnWidths(ten, ten);
  EXPECT_EQ(ten[8], 5);
  EXPECT_EQ(ten[9], 7);
}

TEST_F(SettingsTest, LastAccountIsNeverNegative) {
  TSettings s(store, folder.Path());
  s.SaveLastAccount(-3);
  uint32_t type;
  std::string data;
  ASSERT_TRUE(SettingsKeyOf(store, false)->QueryValue("LastAcct", type, &data));
  // A negative account index is stored as 0.
  EXPECT_EQ(data, I32(0));
  s.SaveLastAccount(4);
  SettingsKeyOf(store, false)->QueryValue("LastAcct", type, &data);
  EXPECT_EQ(data, I32(4));
}

TEST_F(SettingsTest, HistoryListShrinksAndKeepsForeignValues) {
  TSettings s(store, folder.Path());
  TStringList list;
  // The second argument chooses saving (true) or loading (false).
  s.TransferHistoryList(list, false);  // nothing stored yet: the key is made
  EXPECT_TRUE(list.Empty());
  auto key = SettingsKeyOf(store, false);
  ASSERT_TRUE(key && key->Open(HistoryKey, false, true));

  TStringList three{"a@x.example", "b@x.example", "c@x.example"};
  s.TransferHistoryList(three, true);
  auto history = SettingsKeyOf(store, false)->Open(HistoryKey, false, false);
  // Foreign values: "Note" is not a number and "07" has a leading zero, so neither counts as a
  // list position.
  history->SetValue("Note", rvString, Str("not ours"));
  history->SetValue("07", rvString, Str("not a position"));
  TStringList one{"z@x.example"};
  s.TransferHistoryList(one, true);
  // Saving one item rewrote "1", deleted "2" and "3", and left the foreign values in place.
  EXPECT_EQ(history->ValueNames(), (std::vector<std::string>{"1", "Note", "07"}));

  TStringList loaded{"stale"};
  s.TransferHistoryList(loaded, false);
  // Loading replaces the list, so "stale" is gone.
  EXPECT_EQ(loaded.Items(), std::vector<std::string>{"z@x.example"});

  // Reading stops at the first missing number; a value of another type is skipped.
  history->SetValue("2", rvInteger, I32(5));
  history->SetValue("3", rvString, Str("third"));
  history->SetValue("5", rvString, Str("after a gap"));
  s.TransferHistoryList(loaded, false);
  // Reading "2" skips the integer value, "3" is read, and the missing "4" ends the read, so "5" is
  // never reached.
  EXPECT_EQ(loaded.Items(), (std::vector<std::string>{"z@x.example", "third"}));

  // An empty list removes every numbered value.
  TStringList none;
  s.TransferHistoryList(none, true);
  EXPECT_EQ(history->ValueNames(), (std::vector<std::string>{"Note", "07"}));
}

TEST_F(SettingsTest, HistorySaveFailureRaisesAndLogs) {
  TSettings s(store, folder.Path());
  store.FailWrites = true;
  TStringList list{"a"};
  EXPECT_THROW(s.TransferHistoryList(list, true), Exception);
  // A failed history save logs the history key's full path.
  EXPECT_EQ(LogText(), "\\Software\\Tarvane\\Sievra\\Settings\\HistoryOther\r\n");
}

#if defined(_WIN32)
// The real registry of the test prefix.
class Win32SettingsTest : public ::testing::Test {
protected:
  test::TempFolder folder;
  // Deleting the settings key before and after each test gives every test a clean start and leaves
  // nothing behind.
  void SetUp() override { TRegistry(Win32Registry()).DeleteKey(SettingsKey); }
  void TearDown() override { TRegistry(Win32Registry()).DeleteKey(SettingsKey); }
};

TEST_F(Win32SettingsTest, EveryValueRoundTripsThroughTheRegistry) {
  Populate(Win32Registry());
  TSettings s(Win32Registry(), kFolder);
  s.Load();
  ExpectAllOther(s, -1);
  // Deleting the key first means every value found afterwards was written by SaveAll.
  ASSERT_TRUE(TRegistry(Win32Registry()).DeleteKey(SettingsKey));
  s.SaveAll();

  HKEY h = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, SettingsKey + 1, 0, KEY_READ, &h), ERROR_SUCCESS);
  for (const auto& r : Table()) {
    DWORD type = 0, size = 0;
    // The first query passes no buffer and only learns the size. The second query reads the data
    // into a buffer of that size.
    ASSERT_EQ(RegQueryValueExA(h, r.name, nullptr, &type, nullptr, &size), ERROR_SUCCESS) << r.name;
    std::string data(size, '\0');
    ASSERT_EQ(RegQueryValueExA(h, r.name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size),
              ERROR_SUCCESS);
    data.resize(size);
    EXPECT_EQ(type, r.type) << r.name;
    // Install Dir is never loaded, so SaveAll writes the folder given to the constructor.
    EXPECT_EQ(data, IsInstallDir(r) ? Str(kFolder) : r.other) << r.name;
  }
  DWORD values = 0;
  RegQueryInfoKeyA(h, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                   nullptr, nullptr);
  // The value count shows SaveAll wrote nothing beyond the table.
  EXPECT_EQ(values, Table().size());
  RegCloseKey(h);
}

TEST_F(Win32SettingsTest, AValueOfTheWrongTypeDefaultsAlone) {
  Populate(Win32Registry());
  HKEY h = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, SettingsKey + 1, 0, KEY_ALL_ACCESS, &h), ERROR_SUCCESS);
  // Six bytes: "50000" and its NUL, stored as REG_SZ where an integer is expected.
  RegSetValueExA(h, "SkipSize", 0, REG_SZ, reinterpret_cast<const BYTE*>("50000"), 6);
  BYTE three[3] = {1, 2, 3};
  // A 3-byte Window, where 16 bytes are expected.
  RegSetValueExA(h, "Window", 0, REG_BINARY, three, 3);
  RegCloseKey(h);
  TSettings s(Win32Registry(), folder.Path());
  s.Load();
  EXPECT_EQ(s.SkipSize, 102400);
  EXPECT_EQ(s.Window, TRect{});
  // Defaulted names are listed in index order: Window (2) before SkipSize (14).
  EXPECT_EQ(s.DefaultedValues().Items(), (std::vector<std::string>{"Window", "SkipSize"}));
  // The neighbouring values keep what Populate stored.
  EXPECT_EQ(s.AdminComplaint, "Admin mine");
  EXPECT_EQ(s.Logging, true);
}

TEST_F(Win32SettingsTest, AMissingForwardTokenIsMadeAndStoredAsAString) {
  Populate(Win32Registry(), siForwardToken);
  TSettings s(Win32Registry(), folder.Path());
  s.Load();
  ASSERT_TRUE(IsToken(s.ForwardToken)) << s.ForwardToken;
  HKEY h = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, SettingsKey + 1, 0, KEY_READ, &h), ERROR_SUCCESS);
  char data[64] = {};
  DWORD type = 0, size = sizeof data;
  LONG rc = RegQueryValueExA(h, "ForwardToken", nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(h);
  ASSERT_EQ(rc, ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  // size counts the terminating NUL, which Str also appends.
  EXPECT_EQ(std::string(data, size), Str(s.ForwardToken));
  TSettings other(Win32Registry(), folder.Path());
  // other is constructed before the key is deleted and repopulated without a token, so its Load
  // must generate a new, different token.
  ASSERT_TRUE(TRegistry(Win32Registry()).DeleteKey(SettingsKey));
  Populate(Win32Registry(), siForwardToken);
  other.Load();
  EXPECT_NE(other.ForwardToken, s.ForwardToken);
}

TEST_F(Win32SettingsTest, HistoryShrinksInTheRegistry) {
  TSettings s(Win32Registry(), folder.Path());
  TStringList three{"a", "b", "c"}, one{"d"}, loaded;
  s.TransferHistoryList(three, true);
  s.TransferHistoryList(one, true);
  s.TransferHistoryList(loaded, false);
  EXPECT_EQ(loaded.Items(), std::vector<std::string>{"d"});
  TRegistry reg(Win32Registry());
  ASSERT_TRUE(reg.OpenKeyReadOnly(std::string(SettingsKey) + "\\" + HistoryKey));
  // After shrinking to one item, only the "1" value remains under the history key.
  EXPECT_EQ(reg.GetValueNames(), std::vector<std::string>{"1"});
}
#endif

}  // namespace
}  // namespace sievra
