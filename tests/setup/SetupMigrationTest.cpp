// Carrying an older installation over (code 12) with the host's orders, as
// one table of scenarios over a memory system.
#include <gtest/gtest.h>

#include <functional>

#include "setup/Setup.h"
#include "setup/SvcRegistry.h"
#include "tests/setup/SetupWorld.h"

namespace sievra {
namespace {

const std::string kAcct = "Accounts\\0000000001\\";

// The old tree as it should arrive under the program's key: unchanged but
// for "Install Dir", which names the new folder, and the sounds that lay in
// the old folder, which now lie in the new one.
Tree ExpectedNewKey(World& seeded, TRootKey root = LM) {
  Tree t = seeded.Key(root, kOldKey);
  auto folder = [&](const char* name) {
    const auto& values = t.Keys["SETTINGS"].Values;
    auto it = values.find(name);
    return it == values.end() || it->second.Type != rvString ? std::string() : std::string(it->second.Data.c_str());
  };
  std::string old = folder("MAINFOLDER");
  if (old.empty()) old = folder("INSTALL DIR");
  t.Keys["SETTINGS"].Values["INSTALL DIR"] = {rvString, Sz(kNew)};
  if (SameFolder(old, kOld)) {
    Tree& acct = t.Keys["ACCOUNTS"].Keys["0000000001"];
    acct.Keys["ONSPAM"].Values["SOUND"] = {rvString, Sz(kNew + "Sounds\\Spam 1.wav")};
    acct.Keys["ONNEWMAIL"].Values["SOUND"] = {rvExpandString, Sz(kNew + "ding.wav")};
  }
  return t;
}

struct Outcome {
  bool uninstaller = false;  // the old folder's SETUP\SETUP.EXE /u
  bool stub = false;         // the Start-menu one
  bool registry = false;     // the program's key holds the old tree; the old keys' data are gone
  bool files = false;        // data files and killed messages arrived
};

struct Scenario {
  const char* what;
  std::function<void(World&)> seed;
  std::vector<int> codes;
  Outcome expect;
  std::function<void(World&, const Snapshot& before)> check;  // extra checks, may be empty
};

void CheckFilesArrived(World& w, const std::string& what) {
  EXPECT_EQ(w.sys.Content(kNew + "Filters.dat"), "user filters") << what;
  EXPECT_EQ(w.sys.Content(kNew + "Countries.dat"), "user countries") << what;
  EXPECT_EQ(w.NewKilled("0000000002.hdr"), "From: spam\r\n") << what;
  EXPECT_EQ(w.NewKilled("0000000002.txt"), "spam text") << what;
  EXPECT_EQ(w.NewKilled("0000000003.hdr"),
            "From: mapi\r\nX-Sievra-Attachment: " + kNew + kAcct + "Killed\\0000000003.msg\r\n")
      << what;
  EXPECT_EQ(w.NewKilled("0000000003.msg"), "saved MAPI message") << what;
  EXPECT_TRUE(w.sys.FolderExists(kNew + kAcct + "Inbox")) << what;
  EXPECT_FALSE(w.sys.Has(kNew + kAcct + "Inbox\\0000000001.hdr")) << what;
  EXPECT_FALSE(w.sys.Has(kNew + "Accounts\\.x")) << what;
  // The user's own files.
  EXPECT_EQ(w.sys.Content(kNew + "Friends.dat"), "user friends") << what;
  EXPECT_EQ(w.sys.Content(kNew + "Updates\\Updates.log"), "update history") << what;
  EXPECT_FALSE(w.sys.Has(kNew + "Updates\\filters.ver")) << what;
  EXPECT_EQ(w.sys.Content(kNew + "Complaints\\Abuse.txt"), "user template") << what;
  EXPECT_EQ(w.sys.Content(kNew + "Complaints\\Recent.lst"), "recent complaints") << what;
  EXPECT_EQ(w.sys.Content(kNew + "Complaints\\Older\\Kept.txt"), "older template") << what;
  EXPECT_EQ(w.sys.Content(kNew + "Sounds\\Spam 1.wav"), "spam sound") << what;
  EXPECT_FALSE(w.sys.Has(kNew + "Sounds\\.cache")) << what;
}

// The older installation is whole: nothing of it was deleted.
void CheckOldFolderWhole(World& w, const std::string& what) {
  EXPECT_EQ(w.sys.Content(kOld + "Filters.dat"), "user filters") << what;
  EXPECT_EQ(w.sys.Content(kOld + kAcct + "Killed\\0000000002.txt"), "spam text") << what;
  EXPECT_EQ(w.sys.Content(kOld + kAcct + "Killed\\0000000003.msg"), "saved MAPI message") << what;
}

TEST(SetupMigration, Scenarios) {
  const Scenario scenarios[] = {
      {"upgrade, 1 12 8", [](World& w) { w.SeedOld(); }, {1, 12, 8}, {true, false, true, true}, nullptr},
      {"upgrade, 1 8 12", [](World& w) { w.SeedOld(); }, {1, 8, 12}, {true, false, true, true}, nullptr},
      {"upgrade from the current user's key", [](World& w) { w.SeedOld(CU); }, {1, 12, 8},
       {true, false, true, true}, nullptr},
      {"no older installation", [](World&) {}, {1, 12, 8}, {false, true, false, false},
       [](World& w, const Snapshot&) {
         ASSERT_EQ(w.sys.Opened.size(), 1u);
         EXPECT_EQ(w.sys.Opened[0].first, "C:\\Menu\\Programs\\Sievra\\SETUP\\SETUP.EXE");
         EXPECT_EQ(w.sys.Opened[0].second, "/u");
         EXPECT_FALSE(w.Present(CU, kNewKey));
       }},
      {"new key already present", [](World& w) {
         w.SeedOld(CU);
         PutValue(w.sys.Reg, CU, kNewKey + "\\Settings", "Logging", rvInteger, Dword(0));
       }, {1, 12}, {false, false, false, true},
       [](World& w, const Snapshot& before) {
         EXPECT_EQ(w.Key(CU, kOldKey), before.cu.Keys.at("SOFTWARE").Keys.at("HESTREL").Keys.at("SIEVRA"));
         EXPECT_EQ(w.Key(CU, kNewKey), before.cu.Keys.at("SOFTWARE").Keys.at("TARVANE").Keys.at("SIEVRA"));
       }},
      {"old folder is the new one", [](World& w) {
         w.SeedOld();
         PutValue(w.sys.Reg, LM, kOldKey + "\\Settings", "MainFolder", rvString, Sz("c:\\program files\\SIEVRA"));
       }, {1, 12, 8}, {false, false, true, false}, nullptr},
      {"old folder inside the new one", [](World& w) {
         w.SeedOld();
         PutValue(w.sys.Reg, LM, kOldKey + "\\Settings", "MainFolder", rvString, Sz(kNew + "Old\\"));
         w.sys.Put(kNew + "Old\\SETUP\\SETUP.EXE", "old uninstaller");
       }, {1, 12, 8}, {false, false, true, false},
       [](World& w, const Snapshot&) { EXPECT_TRUE(w.sys.Opened.empty()); }},
      {"old folder around the new one", [](World& w) {
         w.SeedOld();
         PutValue(w.sys.Reg, LM, kOldKey + "\\Settings", "MainFolder", rvString, Sz("C:\\Program Files\\"));
       }, {1, 12, 8}, {false, false, true, false},
       [](World& w, const Snapshot&) { EXPECT_TRUE(w.sys.Opened.empty()); }},
      {"a binary value too long for the copy", [](World& w) {
         w.SeedOld();
         PutValue(w.sys.Reg, LM, kOldKey + "\\Settings", "MainWindow", rvBinary, std::string(1026, 'w'));
       }, {1, 12, 8}, {false, false, false, false},
       [](World& w, const Snapshot& before) {
         EXPECT_EQ(w.Key(LM, kOldKey), before.lm.Keys.at("SOFTWARE").Keys.at("HESTREL").Keys.at("SIEVRA"));
         EXPECT_FALSE(w.Present(CU, kOldKey));
         EXPECT_FALSE(w.Present(CU, kNewKey));
         EXPECT_NE(w.sys.LogText().find("\"MainWindow\""), std::string::npos);
       }},
      {"the machine's key cannot be copied while the user's moves", [](World& w) {
         w.SeedOld(CU);
         w.SeedOld();
         PutValue(w.sys.Reg, LM, kOldKey + "\\Settings", "MainWindow", rvBinary, std::string(1026, 'w'));
       }, {1, 12, 8}, {false, false, false, true},
       [](World& w, const Snapshot& before) {
         EXPECT_TRUE(w.Present(CU, kNewKey + "\\Accounts\\0000000001"));
         // Not finished while the machine's key stays: the user's stays too.
         EXPECT_TRUE(w.Present(CU, kOldKey));
         EXPECT_EQ(w.Key(LM, kOldKey), before.lm.Keys.at("SOFTWARE").Keys.at("HESTREL").Keys.at("SIEVRA"));
         EXPECT_TRUE(w.sys.Opened.empty());
       }},
      {"the user's old key already holds values", [](World& w) {
         w.SeedOld();
         PutValue(w.sys.Reg, CU, kOldKey + "\\Settings", "Logging", rvInteger, Dword(7));
       }, {1, 12, 8}, {true, false, false, true},
       [](World& w, const Snapshot&) {
         // The user's own later setting wins over the machine's, and the clash is logged.
         EXPECT_EQ(w.Key(CU, kNewKey).Keys.at("SETTINGS").Values.at("LOGGING").Data, Dword(7));
         EXPECT_EQ(w.Key(CU, kNewKey).Keys.at("ACCOUNTS").Keys.size(), 1u);
         EXPECT_NE(w.sys.LogText().find("value \"Logging\" of \"" + kOldKey + "\\Settings\" differs"),
                   std::string::npos) << w.sys.LogText();
       }},
      {"both roots name a folder: the local machine's wins", [](World& w) {
         w.SeedOld();
         PutValue(w.sys.Reg, CU, kOldKey + "\\Settings", "MainFolder", rvString, Sz("C:\\Other\\"));
         w.sys.Put("C:\\Other\\Filters.dat", "other filters");
         w.sys.Put("C:\\Other\\SETUP\\SETUP.EXE", "another uninstaller");
       }, {1, 12, 8}, {true, false, false, true},
       [](World& w, const Snapshot&) {
         ASSERT_EQ(w.sys.Opened.size(), 1u);
         EXPECT_EQ(w.sys.Opened[0].first, kOld + "SETUP\\SETUP.EXE");
       }},
      {"a killed name present with another message", [](World& w) {
         w.SeedOld();
         w.sys.Put(kNew + kAcct + "Killed\\0000000002.hdr", "From: someone else\r\n");
       }, {1, 12, 8}, {false, false, true, false},
       [](World& w, const Snapshot&) {
         EXPECT_EQ(w.NewKilled("0000000002.hdr"), "From: someone else\r\n");
         EXPECT_FALSE(w.sys.Has(kNew + kAcct + "Killed\\0000000002.txt"));
         EXPECT_EQ(w.NewKilled("0000000003.msg"), "saved MAPI message");
       }},
      {"a killed file held open", [](World& w) {
         w.SeedOld();
         w.sys.Lock(kOld + kAcct + "Killed\\0000000002.txt");
       }, {1, 12, 8}, {false, false, true, false},
       [](World& w, const Snapshot&) {
         EXPECT_FALSE(w.sys.Has(kNew + kAcct + "Killed\\0000000002.hdr"));
         EXPECT_FALSE(w.sys.Has(kNew + kAcct + "Killed\\0000000002.txt"));
       }},
      {"a MAPI copy whose file is missing", [](World& w) {
         w.SeedOld();
         w.sys.DeleteFile(kOld + kAcct + "Killed\\0000000003.msg");
       }, {1, 12, 8}, {false, false, true, false}, nullptr},
      {"a new Filters.dat of its own", [](World& w) {
         w.SeedOld();
         w.sys.Put(kNew + "Filters.dat", "other filters");
       }, {1, 12, 8}, {false, false, true, false},
       [](World& w, const Snapshot&) { EXPECT_EQ(w.sys.Content(kNew + "Filters.dat"), "other filters"); }},
      {"a Friends.dat of the new folder's own", [](World& w) {
         w.SeedOld();
         w.sys.Put(kNew + "Friends.dat", "other friends");
       }, {1, 12, 8}, {false, false, true, false},
       [](World& w, const Snapshot&) {
         EXPECT_EQ(w.sys.Content(kNew + "Friends.dat"), "other friends");
         EXPECT_NE(w.sys.LogText().find("Friends.dat\" differs"), std::string::npos);
       }},
      {"a complaint template present with another text", [](World& w) {
         w.SeedOld();
         w.sys.Put(kNew + "Complaints\\Older\\Kept.txt", "another template");
       }, {1, 12, 8}, {false, false, true, false},
       [](World& w, const Snapshot&) {
         EXPECT_EQ(w.sys.Content(kNew + "Complaints\\Older\\Kept.txt"), "another template");
         EXPECT_EQ(w.sys.Content(kNew + "Complaints\\Recent.lst"), "recent complaints");
         EXPECT_NE(w.sys.LogText().find("Kept.txt\" differs"), std::string::npos);
       }},
      {"a sound held open", [](World& w) {
         w.SeedOld();
         w.sys.Lock(kOld + "Sounds\\Spam 1.wav");
       }, {1, 12, 8}, {false, false, true, false},
       [](World& w, const Snapshot&) { EXPECT_FALSE(w.sys.Has(kNew + "Sounds\\Spam 1.wav")); }},
      {"the update history held open", [](World& w) {
         w.SeedOld();
         w.sys.Lock(kOld + "Updates\\Updates.log");
       }, {1, 12, 8}, {false, false, true, false}, nullptr},
      {"a sound named outside the old folder's Sounds, held open", [](World& w) {
         w.SeedOld();
         w.sys.Lock(kOld + "ding.wav");
       }, {1, 12, 8}, {false, false, true, false}, nullptr},
      {"an Accounts entry that is a file", [](World& w) {
         w.SeedOld();
         w.sys.Put(kOld + "Accounts\\notes.txt", "notes");
       }, {1, 12, 8}, {true, false, true, true},
       [](World& w, const Snapshot&) { EXPECT_EQ(w.sys.Content(kNew + "Accounts\\notes.txt"), "notes"); }},
      {"no Settings key, so no old folder", [](World& w) {
         w.SeedOld();
         DeleteKeyTree(w.sys.Reg, LM, kOldKey + "\\Settings");
       }, {1, 12}, {false, false, false, false},
       [](World& w, const Snapshot&) {
         EXPECT_TRUE(w.sys.Opened.empty());
         EXPECT_FALSE(w.sys.Has(kNew + "Accounts"));
         EXPECT_TRUE(w.Present(CU, kNewKey + "\\Accounts\\0000000001"));
       }},
      {"a relative MainFolder", [](World& w) {
         w.SeedOld();
         PutValue(w.sys.Reg, LM, kOldKey + "\\Settings", "MainFolder", rvString, Sz("Old Sievra"));
       }, {1, 12}, {false, false, false, false},
       [](World& w, const Snapshot&) {
         EXPECT_TRUE(w.sys.Opened.empty());
         EXPECT_NE(w.sys.LogText().find("\"Old Sievra\" is not an absolute folder"), std::string::npos);
       }},
      {"MainFolder of the wrong type, Install Dir usable", [](World& w) {
         w.SeedOld();
         PutValue(w.sys.Reg, LM, kOldKey + "\\Settings", "MainFolder", rvBinary, "C:\\X\\");
         PutValue(w.sys.Reg, LM, kOldKey + "\\Settings", "Install Dir", rvString, Sz(kOld));
       }, {1, 12, 8}, {true, false, false, true}, nullptr},
      {"then removal schedules the new program", [](World& w) { w.SeedOld(); }, {1, 12, 8, 11},
       {true, false, false, false},
       [](World& w, const Snapshot&) {
         EXPECT_EQ(w.sys.Reboot, std::vector<std::string>{kNew + "Sievra.exe"});
         EXPECT_FALSE(w.Present(CU, kNewKey));
       }},
  };
  for (const auto& s : scenarios) {
    World w;
    s.seed(w);
    Tree expected = ExpectedNewKey(w);
    if (!w.Present(LM, kOldKey)) expected = ExpectedNewKey(w, CU);
    Snapshot before = Take(w);
    auto oldFiles = w.sys.Below(kOld);
    bool machineSeeded = w.Present(LM, kOldKey + "\\Settings");
    w.SendAll(s.codes);
    EXPECT_EQ(w.UninstallerStarted(), s.expect.uninstaller) << s.what << "\n" << w.sys.LogText();
    bool stub = false;
    for (const auto& o : w.sys.Opened) stub = stub || o.first == "C:\\Menu\\Programs\\Sievra\\SETUP\\SETUP.EXE";
    EXPECT_EQ(stub, s.expect.stub) << s.what;
    if (s.expect.registry) {
      // Until every file has arrived the program's key carries the mark of
      // the migration under way, and the old keys stay.
      Tree now = w.Key(CU, kNewKey);
      bool marked = now.Values.erase("MIGRATIONFROM") == 1;
      EXPECT_EQ(now, expected) << s.what;
      // Finished (the mark gone) whenever every file arrived.
      if (s.expect.files) {
        EXPECT_FALSE(marked) << s.what;
      }
      // A sound the accounts name in the old folder, outside its Sounds, came along.
      if (s.expect.files) {
        EXPECT_EQ(w.sys.Content(kNew + "ding.wav"), "ding sound") << s.what;
      }
      EXPECT_EQ(w.Present(CU, kOldKey), marked) << s.what;
      for (const char* sub : {"Version", "Accounts", "Settings"})
        EXPECT_EQ(w.Present(LM, kOldKey + "\\" + sub), marked && machineSeeded) << s.what << " " << sub;
      if (w.Present(LM, kOldKey)) {
        // Only the three named sub-keys go: the rest stays.
        EXPECT_TRUE(w.Present(LM, kOldKey + "\\Extra")) << s.what;
        EXPECT_EQ(w.Key(LM, kOldKey).Values.count("OWNER"), 1u) << s.what;
      }
    }
    if (s.expect.files) CheckFilesArrived(w, s.what);
    // Nothing of the old folder is ever changed or deleted.
    EXPECT_EQ(w.sys.Below(kOld), oldFiles) << s.what;
    if (s.check) s.check(w, before);
  }
}

// The two host orders end alike.
TEST(SetupMigration, OrdersEndAlike) {
  World a, b;
  a.SeedOld();
  b.SeedOld();
  a.SendAll({1, 12, 8});
  b.SendAll({1, 8, 12});
  EXPECT_EQ(a.sys.Below(kNew), b.sys.Below(kNew));
  EXPECT_EQ(a.Key(CU, kNewKey), b.Key(CU, kNewKey));
  EXPECT_EQ(a.Key(LM, kOldKey), b.Key(LM, kOldKey));
  EXPECT_EQ(a.sys.Opened, b.sys.Opened);
}

// A second upgrade after the first changes nothing and starts nothing.
TEST(SetupMigration, UpgradeTwiceChangesNothingTheSecondTime) {
  World w;
  w.SeedOld();
  w.SendAll({1, 12, 8});
  ASSERT_TRUE(w.UninstallerStarted());
  Snapshot after = Take(w);
  TSetup again(w.sys);  // the DLL loaded anew
  for (int code : {1, 12, 8}) EXPECT_EQ(again.Callback(code, 0, &Expand, 0), -1);
  EXPECT_EQ(Take(w), after);
}

// A migration that failed half-way (a registry write refused) deletes
// nothing old, and a later run carries everything over.
TEST(SetupMigration, AFailedRunIsRepeatedLater) {
  World probe;
  probe.SeedOld();
  int start = probe.sys.Reg.Writes;
  probe.SendAll({1, 12});
  int writes = probe.sys.Reg.Writes - start;
  ASSERT_GT(writes, 4);
  for (int n = 0; n < writes; n += 3) {
    World w;
    w.SeedOld();
    Tree old = w.Key(LM, kOldKey), moved = ExpectedNewKey(w);
    w.sys.Reg.FailAfterWrites = w.sys.Reg.Writes + n;
    w.SendAll({1, 12});
    w.sys.Reg.FailAfterWrites = -1;
    // Whatever failed, the old account survives whole where it was, or
    // arrived whole (its sounds moved); the old uninstaller starts only in
    // the second case.
    auto whole = [&](TRootKey root, const std::string& key) {
      Tree t = w.Key(root, key);
      const Tree& want = key == kNewKey ? moved : old;
      return t.Keys.count("ACCOUNTS") && t.Keys.at("ACCOUNTS") == want.Keys.at("ACCOUNTS");
    };
    EXPECT_TRUE(whole(LM, kOldKey) || whole(CU, kOldKey) || whole(CU, kNewKey)) << n << "\n" << w.sys.LogText();
    if (w.UninstallerStarted()) {
      EXPECT_TRUE(whole(CU, kNewKey)) << n;
    }
    CheckOldFolderWhole(w, "run " + std::to_string(n));
    // The next run, with writes working: the account is carried over, or
    // (when a half copy could not be removed) stays whole under the old key.
    TSetup again(w.sys);
    for (int code : {1, 12, 8}) again.Callback(code, 0, &Expand, 0);
    EXPECT_TRUE(whole(CU, kNewKey) || whole(CU, kOldKey)) << n << "\n" << w.sys.LogText();
    if (!whole(CU, kNewKey)) {
      EXPECT_FALSE(w.UninstallerStarted()) << n;
    }
    CheckOldFolderWhole(w, "rerun " + std::to_string(n));
  }
}

}  // namespace
}  // namespace sievra

namespace sievra {
namespace {

const char* const kMarker = "MigrationFrom";

bool OldKeysWhole(World& w, const Tree& machine) {
  return w.Key(LM, kOldKey) == machine && w.Present(CU, kOldKey);
}

// An upgrade that cannot carry one file keeps the older installation whole
// (its keys, its files, its uninstaller not started) and installs no
// delivered default in place of the user's file; run again once the file
// can be carried, it finishes: every user file arrives and only then do the
// old keys go and the old uninstaller start.
TEST(SetupMigration, AnInterruptedUpgradeKeepsTheOldKeysAndARetryFinishesIt) {
  struct Case {
    const char* what;
    std::vector<int> codes;
    std::function<void(World&)> hinder, free;
    std::function<void(World&)> meanwhile;  // what the first run left, beyond the common checks
  };
  const std::string killed = kNew + kAcct + "Killed\\";
  const Case cases[] = {
      {"Filters.dat held open, 1 12 8", {1, 12, 8}, [](World& w) { w.sys.Lock(kOld + "Filters.dat"); },
       [](World& w) { w.sys.Unlock(kOld + "Filters.dat"); },
       [](World& w) {
         EXPECT_FALSE(w.sys.Has(kNew + "Filters.dat"));
         EXPECT_EQ(w.sys.Content(kNew + "Filters.da_"), "delivered filters");
         EXPECT_NE(w.sys.LogText().find("the delivered \"" + kNew + "Filters.da_\" is not installed"),
                   std::string::npos) << w.sys.LogText();
       }},
      {"Filters.dat held open, 1 8 12", {1, 8, 12}, [](World& w) { w.sys.Lock(kOld + "Filters.dat"); },
       [](World& w) { w.sys.Unlock(kOld + "Filters.dat"); },
       [](World& w) {
         EXPECT_FALSE(w.sys.Has(kNew + "Filters.dat"));
         EXPECT_EQ(w.sys.Content(kNew + "Filters.da_"), "delivered filters");
       }},
      {"a Killed folder that refuses writes", {1, 12, 8},
       [killed](World& w) { w.sys.RefuseWrites(killed); },
       [killed](World& w) { w.sys.RefuseWrites(killed, false); },
       [killed](World& w) {
         EXPECT_FALSE(w.sys.Has(killed + "0000000002.txt"));
         EXPECT_EQ(w.sys.Content(kNew + "Filters.dat"), "user filters");
       }},
      {"Friends.dat held open", {1, 12, 8}, [](World& w) { w.sys.Lock(kOld + "Friends.dat"); },
       [](World& w) { w.sys.Unlock(kOld + "Friends.dat"); },
       [](World& w) { EXPECT_FALSE(w.sys.Has(kNew + "Friends.dat")); }},
      {"from the current user's key, Filters.dat held", {1, 12, 8},
       [](World& w) {
         DeleteKeyTree(w.sys.Reg, LM, kOldKey);
         w.SeedOld(CU);
         w.sys.Lock(kOld + "Filters.dat");
       },
       [](World& w) { w.sys.Unlock(kOld + "Filters.dat"); },
       [](World& w) { EXPECT_FALSE(w.sys.Has(kNew + "Filters.dat")); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    w.SeedOld();
    c.hinder(w);
    bool machine = w.Present(LM, kOldKey + "\\Settings");
    Tree machineKey = w.Key(LM, kOldKey);
    Tree userKey = machine ? Tree() : w.Key(CU, kOldKey);
    Tree expected = ExpectedNewKey(w, machine ? LM : CU);
    auto oldFiles = w.sys.Below(kOld);
    w.SendAll(c.codes);

    // The older installation stays whole and usable.
    if (machine) {
      EXPECT_TRUE(OldKeysWhole(w, machineKey)) << w.sys.LogText();
    } else {
      EXPECT_EQ(w.Key(CU, kOldKey), userKey);
    }
    EXPECT_EQ(w.sys.Below(kOld), oldFiles);
    EXPECT_FALSE(w.UninstallerStarted());
    EXPECT_TRUE(w.sys.Opened.empty());
    // The new key is the migration's own, and says so.
    ASSERT_TRUE(w.Present(CU, kNewKey));
    EXPECT_EQ(w.Key(CU, kNewKey).Values.count(UpperCase(kMarker)), 1u);
    c.meanwhile(w);

    // The retry, the DLL loaded anew, with the file free again.
    c.free(w);
    TSetup again(w.sys);
    for (int code : c.codes) EXPECT_EQ(again.Callback(code, 0, &Expand, 0), -1) << code;
    CheckFilesArrived(w, c.what);
    EXPECT_EQ(w.sys.Content(kNew + "ding.wav"), "ding sound");
    EXPECT_FALSE(w.sys.Has(kNew + "Filters.da_"));
    EXPECT_EQ(w.Key(CU, kNewKey), expected);
    EXPECT_FALSE(w.Present(CU, kOldKey));
    for (const char* sub : {"Version", "Accounts", "Settings"}) EXPECT_FALSE(w.Present(LM, kOldKey + "\\" + sub)) << sub;
    EXPECT_TRUE(w.UninstallerStarted()) << w.sys.LogText();
    EXPECT_EQ(w.sys.Opened.size(), 1u);
    EXPECT_EQ(w.sys.Below(kOld), oldFiles);
  }
}

// A key of the program's name that the migration did not make stays the
// user's: a run with the old installation present leaves both keys, even
// when files are withheld.
TEST(SetupMigration, ANewKeyWithoutTheMarkerIsNeverTakenForAHalfMigration) {
  World w;
  w.SeedOld(CU);
  w.sys.Lock(kOld + "Filters.dat");
  PutValue(w.sys.Reg, CU, kNewKey + "\\Settings", "Logging", rvInteger, Dword(0));
  Tree mine = w.Key(CU, kNewKey), old = w.Key(CU, kOldKey);
  w.SendAll({1, 12, 8});
  w.sys.Unlock(kOld + "Filters.dat");
  TSetup again(w.sys);
  for (int code : {1, 12, 8}) again.Callback(code, 0, &Expand, 0);
  EXPECT_EQ(w.Key(CU, kNewKey), mine);
  EXPECT_EQ(w.Key(CU, kOldKey), old);
  EXPECT_FALSE(w.UninstallerStarted());
}

// A folder link inside the old Complaints\ or Sounds\ is not followed:
// nothing behind it is copied, and the log says so.
TEST(SetupMigration, FolderLinksInTheUsersFoldersAreNotFollowed) {
  for (const char* folder : {"Complaints\\", "Sounds\\"}) {
    SCOPED_TRACE(folder);
    World w;
    w.SeedOld();
    w.sys.Put("C:\\Elsewhere\\secret.txt", "not the user's");
    w.sys.Link(kOld + folder + "Linked", "C:\\Elsewhere");
    w.SendAll({1, 12, 8});
    EXPECT_FALSE(w.sys.Has(kNew + folder + "Linked"));
    EXPECT_FALSE(w.sys.Has(kNew + folder + "Linked\\secret.txt"));
    EXPECT_NE(w.sys.LogText().find("\"" + kOld + folder + "Linked\" is a link; it is not followed"), std::string::npos)
        << w.sys.LogText();
    EXPECT_EQ(w.sys.Content("C:\\Elsewhere\\secret.txt"), "not the user's");
    // The rest of the folder still arrived.
    CheckFilesArrived(w, folder);
  }
}

}  // namespace
}  // namespace sievra
