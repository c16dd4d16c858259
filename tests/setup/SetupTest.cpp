// The installer actions over a memory system: the host's codes, unusable
// installation folders, finishing the data files, removal and the migration
// of an older installation, each as a table of cases.
#include "setup/Setup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "setup/SvcRegistry.h"
#include "tests/setup/MemorySetupSystem.h"
#include "tests/setup/RegistryTreeSupport.h"
#include "tests/setup/SetupWorld.h"

namespace sievra {
namespace {


// ---- folder paths ----

TEST(SetupPaths, CleanFolder) {
  // Each input is paired with the folder CleanFolder should make of it, and an empty result means
  // the input is refused. For example, "c:/a//b/./c/../d\\" has its slashes turned to backslashes,
  // the doubled separator and "." dropped, and ".." cancelling "c", giving "c:\\a\\b\\d\\". A ".."
  // above the root stays at the root. Drive-relative, root-relative and relative names, a server
  // without a share, a "\\\\?\\" prefix, a colon past the drive, a wildcard, an unexpanded
  // variable and a non-letter drive are all refused.
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"C:\\Program Files\\Sievra", "C:\\Program Files\\Sievra\\"},
      {"c:/a//b/./c/../d\\", "c:\\a\\b\\d\\"},
      {"C:\\", "C:\\"},
      {"C:\\..\\..", "C:\\"},
      {"\\\\server\\share", "\\\\server\\share\\"},
      {"\\\\server\\share\\dir", "\\\\server\\share\\dir\\"},
      {"", ""},
      {"C:", ""},
      {"C:Sievra", ""},
      {"\\Sievra", ""},
      {"Sievra\\", ""},
      {"\\\\server", ""},
      {"\\\\server\\", ""},
      {"\\\\\\share\\x", ""},
      {"\\\\?\\C:\\x", ""},
      {"C:\\a\\b:c", ""},
      {"C:\\a*", ""},
      {"%InstallDir%", ""},
      {"1:\\x", ""},
  };
  // The failure message carries the input, so one bad case among many can be found.
  for (const auto& c : cases) EXPECT_EQ(CleanFolder(c.in), c.out) << c.in;
}

// A root is a drive root, in either slash and with "." cleaned away, or the root of a UNC share; a
// folder below one, or an empty name, is not.
TEST(SetupPaths, RootsAndOverlaps) {
  EXPECT_TRUE(IsRootFolder("C:\\"));
  EXPECT_TRUE(IsRootFolder("d:/."));
  EXPECT_TRUE(IsRootFolder("\\\\srv\\share\\"));
  EXPECT_FALSE(IsRootFolder("C:\\x"));
  EXPECT_FALSE(IsRootFolder(""));
  struct Case {
    const char* a;
    const char* b;
    bool overlap;
  };
  const Case cases[] = {
      {"C:\\P\\Sievra\\", "c:\\p\\sievra", true},
      {"C:\\P\\Sievra\\Old\\", "C:\\P\\Sievra\\", true},
      {"C:\\P\\", "C:\\P\\Sievra\\", true},
      {"C:\\P\\Sievra2\\", "C:\\P\\Sievra\\", false},
      {"C:\\P\\Sievra\\..\\Old\\", "C:\\P\\Sievra\\", false},
      {"D:\\P\\", "C:\\P\\", false},
      {"", "C:\\P\\", false},
  };
  // Each pair is checked both ways round, so the relation must not depend on argument order.
  for (const auto& c : cases) {
    EXPECT_EQ(FoldersOverlap(c.a, c.b), c.overlap) << c.a << " " << c.b;
    EXPECT_EQ(FoldersOverlap(c.b, c.a), c.overlap) << c.b << " " << c.a;
  }
}

TEST(SetupPaths, AttachmentPathsMoveToTheNewFolder) {
  std::vector<std::string> paths;
  // The first header names a path under the old folder in other letter case, with extra spaces
  // around it. The second points outside the old folder. The third appears only inside a Subject
  // line, not at the start of a line.
  std::string h = "From: a\r\nx-sievra-attachment:  c:\\old sievra\\Accounts\\1\\Killed\\5.msg \r\n"
                  "X-Sievra-Attachment: D:\\Else\\6.msg\nSubject: X-Sievra-Attachment: C:\\Old Sievra\\7";
  // The first path is moved to the new folder and trimmed while its header name keeps its own
  // case. The outside path is left as it is, and the Subject text is not treated as a header.
  std::string moved = MoveAttachmentPaths(h, kOld, kNew, &paths);
  EXPECT_EQ(moved, "From: a\r\nx-sievra-attachment: C:\\Program Files\\Sievra\\Accounts\\1\\Killed\\5.msg\r\n"
                   "X-Sievra-Attachment: D:\\Else\\6.msg\nSubject: X-Sievra-Attachment: C:\\Old Sievra\\7");
  // Every attachment path found is reported in header order, after any rewriting, including the
  // one outside the old folder.
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths[0], kNew + "Accounts\\1\\Killed\\5.msg");
  EXPECT_EQ(paths[1], "D:\\Else\\6.msg");
}

// ---- codes ----

TEST(SetupCodes, UnknownCodesReturnMinusThreeAndChangeNothing) {
  // The codes include negative values and the largest int, to show that anything besides the
  // handled codes is turned away.
  for (int code : {0, 2, 4, 7, 9, 10, 13, -1, 0x7fffffff}) {
    World w;
    w.SeedOld();
    // Code 1 comes first, so each unknown code meets a callback that has already received its
    // function.
    w.SendAll({1});
    Snapshot before = Take(w);
    // Calls counts every call into the memory system. An unchanged count shows the unknown code
    // made no call at all, not even a read.
    int calls = w.sys.Calls;
    EXPECT_EQ(w.setup.Callback(code, 0, &Expand, 0), -3) << code;
    EXPECT_EQ(Take(w), before) << code;
    EXPECT_EQ(w.sys.Calls, calls) << code;
    // The host's expansion function must not have been called either.
    EXPECT_TRUE(g_host.calls.empty()) << code;
  }
}

// Whichever call of the system raises, and whatever it raises, no exception
// leaves the callback: the code still returns -1, the failure is logged, and
// nothing of the older installation is lost.
TEST(SetupCodes, NoExceptionLeavesTheCallback) {
  // The seed gives an older installation, a new key naming the new folder and a sound file, so
  // codes 8, 11 and 12 each have work to do.
  auto seed = [](World& w) {
    w.SeedOld();
    PutValue(w.sys.Reg, CU, kNewKey + "\\Settings", "Install Dir", rvString, Sz(kNew));
    w.sys.Put(kNew + "Sounds\\ding.wav", "s");
    w.SendAll({1});
  };
  // For each code, a probe run first counts how many system calls that code makes. Each later run
  // makes the n-th of those calls raise, once with ThrowForeign off and once with it on.
  for (int code : {8, 11, 12}) {
    World probe;
    seed(probe);
    int start = probe.sys.Calls;
    probe.Send(code);
    int calls = probe.sys.Calls - start;
    ASSERT_GT(calls, 2) << code;
    for (int n = 0; n < calls; ++n)
      for (bool foreign : {false, true}) {
        World w;
        seed(w);
        auto oldFiles = w.sys.Below(kOld);
        Tree oldKey = w.Key(LM, kOldKey);
        // The throw point is measured from the current count, so the calls made while seeding are
        // not included.
        w.sys.ThrowAtCall = w.sys.Calls + n;
        w.sys.ThrowForeign = foreign;
        int result = 0;
        EXPECT_NO_THROW(result = w.setup.Callback(code, 0, nullptr, 0)) << code << " " << n;
        EXPECT_EQ(result, -1) << code << " " << n;
        // The raised failure must reach the log as a line containing " failed".
        EXPECT_NE(w.sys.LogText().find(" failed"), std::string::npos) << code << " " << n << "\n" << w.sys.LogText();
        EXPECT_EQ(w.sys.Below(kOld), oldFiles) << code << " " << n;
        Tree accounts = oldKey.Keys.at("ACCOUNTS");
        auto holds = [&](TRootKey root, const std::string& key) {
          Tree t = w.Key(root, key);
          return t.Keys.count("ACCOUNTS") && t.Keys.at("ACCOUNTS") == accounts;
        };
        // Wherever the failure struck, the old account tree must survive whole in at least one of
        // the three keys.
        EXPECT_TRUE(holds(LM, kOldKey) || holds(CU, kOldKey) || holds(CU, kNewKey)) << code << " " << n;
      }
  }
}

// The expansion function gets (6, one buffer twice, 301, 0, 0) with the
// variable's name in the buffer.
TEST(SetupCodes, ExpansionCallArguments) {
  World w;
  w.SendAll({1, 8});
  ASSERT_EQ(g_host.calls.size(), 1u);
  const auto& c = g_host.calls[0];
  EXPECT_EQ(c.op, 6);
  // The same pointer must be passed as both the input buffer and the output buffer.
  EXPECT_TRUE(c.sameBuffer);
  EXPECT_EQ(c.size, 301);
  EXPECT_EQ(c.a, 0);
  EXPECT_EQ(c.b, 0);
  EXPECT_EQ(c.given, "%InstallDir%");
}

// Before code 1, with a nil function at code 1, or with an installation
// folder that is empty, relative, unexpanded or unterminated, codes 8, 11
// and 12 do nothing at all (an empty expansion once meant the drive root).
TEST(SetupCodes, NoUsableInstallationFolderMeansNoAction) {
  // sendOne says whether code 1 is sent first, and nilFunction passes a null function with it. The
  // host writes answer as the expansion, and with unterminated set it writes no terminating zero.
  struct Case {
    const char* what;
    bool sendOne, nilFunction, unterminated;
    std::string answer;
  };
  // A relative name this long must still be refused as relative.
  const std::string longName(300, 'x');
  const Case cases[] = {
      {"before code 1", false, false, false, kNew},
      {"nil function", true, true, false, kNew},
      {"empty", true, false, false, ""},
      {"relative", true, false, false, "Program Files\\Sievra"},
      {"root-relative", true, false, false, "\\Sievra"},
      {"drive-relative", true, false, false, "C:Sievra"},
      {"unchanged", true, false, false, "%InstallDir%"},
      {"unterminated", true, false, true, ""},
      {"300 characters, relative", true, false, false, longName},
  };
  for (const auto& c : cases) {
    for (int code : {8, 11, 12}) {
      World w;
      w.SeedOld();
      PutValue(w.sys.Reg, CU, kNewKey + "\\Settings", "Install Dir", rvString, Sz(kNew));
      w.sys.Put(kNew + "Accounts\\0000000009\\Inbox\\0000000001.hdr", "h");
      // A file under C:\\Accounts would be caught if an empty or refused expansion were taken as
      // the drive root.
      w.sys.Put("C:\\Accounts\\keep.txt", "at the root");
      if (c.sendOne) w.setup.Callback(1, 0, c.nilFunction ? nullptr : &Expand, 0);
      g_host.answer = c.answer;
      g_host.unterminated = c.unterminated;
      Snapshot before = Take(w);
      EXPECT_EQ(w.Send(code), -1) << c.what << " " << code;
      // An equal snapshot proves that nothing changed, and the log must still hold a "Setup: "
      // line.
      EXPECT_EQ(Take(w), before) << c.what << " " << code;
      EXPECT_NE(w.sys.LogText().find("Setup: "), std::string::npos) << c.what << " " << code;
    }
  }
}

// ---- code 8 ----

TEST(SetupDataFiles, Finishing) {
  struct Case {
    const char* what;
    std::function<void(World&)> seed;
    const char* filters;  // the new folder's Filters.dat afterwards
    const char* countries;
  };
  // Present files in the new folder are kept. Otherwise the older installation's files are used,
  // and the local machine's old folder wins over the current user's. A file missing from the old
  // folder falls back to the delivered one, as does an old folder that is the new folder itself.
  const Case cases[] = {
      {"fresh install", [](World&) {}, "delivered filters", "delivered countries"},
      {"present files stay", [](World& w) {
         w.sys.Put(kNew + "Filters.dat", "kept filters");
         w.sys.Put(kNew + "Countries.dat", "kept countries");
       }, "kept filters", "kept countries"},
      {"older installation's files first", [](World& w) { w.SeedOld(); }, "user filters", "user countries"},
      {"older installation under the current user", [](World& w) { w.SeedOld(CU); }, "user filters",
       "user countries"},
      {"the local machine's folder wins", [](World& w) {
         w.SeedOld();
         PutValue(w.sys.Reg, CU, kOldKey + "\\Settings", "MainFolder", rvString, Sz("C:\\Other\\"));
         w.sys.Put("C:\\Other\\Filters.dat", "other filters");
       }, "user filters", "user countries"},
      {"old folder without Countries.dat", [](World& w) {
         w.SeedOld();
         w.sys.DeleteFile(kOld + "Countries.dat");
       }, "user filters", "delivered countries"},
      {"old folder is the new one", [](World& w) {
         w.SeedOld();
         PutValue(w.sys.Reg, LM, kOldKey + "\\Settings", "MainFolder", rvString, Sz(kNew));
       }, "delivered filters", "delivered countries"},
  };
  for (const auto& c : cases) {
    World w;
    c.seed(w);
    w.SendAll({1, 8});
    EXPECT_EQ(w.sys.Content(kNew + "Filters.dat"), c.filters) << c.what;
    EXPECT_EQ(w.sys.Content(kNew + "Countries.dat"), c.countries) << c.what;
    // No delivered ".da_" file may be left behind after code 8, whichever source won.
    EXPECT_FALSE(w.sys.Has(kNew + "Filters.da_")) << c.what;
    EXPECT_FALSE(w.sys.Has(kNew + "Countries.da_")) << c.what;
  }
}

// ---- code 11 ----

struct RemovalWorld : World {
  // The world models an installed program: its key, its data folders, a dot-named sub-folder, an
  // unrelated folder, a link to a folder outside and a file at the drive root. Each of these tests
  // what removal must or must not touch.
  RemovalWorld() {
    PutValue(sys.Reg, CU, kNewKey + "\\Settings", "Install Dir", rvString, Sz(kNew));
    PutValue(sys.Reg, CU, kNewKey + "\\Accounts\\0000000001", "Type", rvInteger, Dword(1));
    sys.Put(kNew + "Filters.dat", "f");
    sys.Put(kNew + "Accounts\\0000000001\\Inbox\\0000000001.hdr", "h");
    sys.Put(kNew + "Accounts\\0000000001\\Killed\\0000000002.txt", "t");
    sys.Put(kNew + "Accounts\\.svn\\entries", "kept");
    sys.Put(kNew + "Complaints\\Recent.lst", "r");
    sys.Put(kNew + "Sounds\\ding.wav", "s");
    sys.Put(kNew + "Updates\\filters.ver", "u");
    sys.Put(kNew + "Other\\keep.txt", "not a data folder");
    sys.Put("C:\\Shared\\precious.txt", "target of a link");
    sys.Link(kNew + "Updates\\linked", "C:\\Shared");
    sys.Put("C:\\canary.txt", "root canary");
  }
};

TEST(SetupRemoval, RemovesFoldersKeyAndSchedulesTheProgram) {
  RemovalWorld w;
  w.SendAll({1, 11});
  EXPECT_EQ(w.sys.Reboot, std::vector<std::string>{kNew + "Sievra.exe"});
  // With the default NT setting the program is put on the reboot list, and nothing is written to
  // WININIT.INI.
  EXPECT_TRUE(w.sys.Ini.empty());
  EXPECT_FALSE(w.sys.Has(kNew + "Accounts\\0000000001"));
  EXPECT_FALSE(w.sys.Has(kNew + "Complaints"));
  EXPECT_FALSE(w.sys.Has(kNew + "Sounds"));
  EXPECT_FALSE(w.sys.Has(kNew + "Updates"));
  // A sub-folder whose name begins with "." stays, and so its parent.
  EXPECT_EQ(w.sys.Content(kNew + "Accounts\\.svn\\entries"), "kept");
  // A link is removed, not entered.
  EXPECT_EQ(w.sys.Content("C:\\Shared\\precious.txt"), "target of a link");
  EXPECT_EQ(w.sys.Content(kNew + "Other\\keep.txt"), "not a data folder");
  EXPECT_EQ(w.sys.Content("C:\\canary.txt"), "root canary");
  EXPECT_EQ(w.sys.Content(kNew + "Sievra.exe"), "program");
  EXPECT_FALSE(w.Present(CU, kNewKey));
  // Only the program's own key goes; the vendor key above it stays.
  EXPECT_TRUE(w.Present(CU, "Software\\Tarvane"));
  ASSERT_EQ(w.sys.Messages.size(), 1u);
  EXPECT_EQ(w.sys.Messages[0],
            "Please reboot your computer after uninstallation to \rcompletely remove the application "
            "from your system.|Tarvane Sievra");
}

TEST(SetupRemoval, Cases) {
  struct Case {
    const char* what;
    std::function<void(RemovalWorld&)> seed;
    std::vector<int> codes;
    // foldersGo is judged by Complaints and Sounds both being gone. reboot is the list expected
    // after the run, and ini holds the short paths written to WININIT.INI.
    bool foldersGo, keyGoes, message;
    std::vector<std::string> reboot;
    std::vector<std::string> ini;  // the value written, when any
  };
  const std::string exe = kNew + "Sievra.exe";
  const Case cases[] = {
      {"3 then 11", [](RemovalWorld&) {}, {1, 3, 11}, false, false, false, {}, {}},
      {"MainFolder when Install Dir is empty", [](RemovalWorld& w) {
         PutValue(w.sys.Reg, CU, kNewKey + "\\Settings", "Install Dir", rvString, Sz(""));
         PutValue(w.sys.Reg, CU, kNewKey + "\\Settings", "MainFolder", rvString, Sz("D:\\Main"));
       }, {1, 11}, true, true, true, {"D:\\Main\\Sievra.exe"}, {}},
      {"Install Dir not a string", [](RemovalWorld& w) {
         PutValue(w.sys.Reg, CU, kNewKey + "\\Settings", "Install Dir", rvInteger, Dword(5));
       }, {1, 11}, true, true, true, {}, {}},
      {"Install Dir relative, MainFolder usable", [](RemovalWorld& w) {
         PutValue(w.sys.Reg, CU, kNewKey + "\\Settings", "Install Dir", rvString, Sz("Sievra"));
         PutValue(w.sys.Reg, CU, kNewKey + "\\Settings", "MainFolder", rvString, Sz(kNew));
       }, {1, 11}, true, true, true, {exe}, {}},
      {"no settings key", [](RemovalWorld& w) {
         DeleteKeyTree(w.sys.Reg, CU, kNewKey + "\\Settings");
       }, {1, 11}, true, true, true, {}, {}},
      {"WININIT.INI branch", [](RemovalWorld& w) { w.sys.NT = false; }, {1, 11}, true, true, true, {},
       {"C:\\SHORT~1\\SIEVRA.EXE"}},
      {"WININIT.INI without a short path", [](RemovalWorld& w) {
         w.sys.NT = false;
         w.sys.DeleteFile(kNew + "Sievra.exe");
       }, {1, 11}, true, true, true, {}, {}},
      {"shared folder is left alone", [](RemovalWorld& w) {
         PutValue(w.sys.Reg, CU, kNewKey + "\\Settings", "Install Dir", rvString, Sz("D:\\Elsewhere\\"));
         w.sys.DeleteFile(kNew + "Filters.dat");
       }, {1, 11}, false, true, true, {"D:\\Elsewhere\\Sievra.exe"}, {}},
      {"a folder holding Countries.dat is the program's", [](RemovalWorld& w) {
         PutValue(w.sys.Reg, CU, kNewKey + "\\Settings", "Install Dir", rvString, Sz("D:\\Elsewhere\\"));
         w.sys.DeleteFile(kNew + "Filters.dat");
         w.sys.Put(kNew + "Countries.dat", "c");
       }, {1, 11}, true, true, true, {"D:\\Elsewhere\\Sievra.exe"}, {}},
      {"the registry names the folder", [](RemovalWorld& w) { w.sys.DeleteFile(kNew + "Filters.dat"); },
       {1, 11}, true, true, true, {exe}, {}},
  };
  for (const auto& c : cases) {
    RemovalWorld w;
    c.seed(w);
    for (int code : c.codes) EXPECT_EQ(w.Send(code), -1) << c.what;
    EXPECT_EQ(!w.sys.Has(kNew + "Complaints") && !w.sys.Has(kNew + "Sounds"), c.foldersGo) << c.what;
    // In every case the unrelated folder and the file behind the link must survive.
    EXPECT_EQ(w.sys.Has(kNew + "Other\\keep.txt"), true) << c.what;
    EXPECT_EQ(w.sys.Content("C:\\Shared\\precious.txt"), "target of a link") << c.what;
    EXPECT_EQ(!w.Present(CU, kNewKey), c.keyGoes) << c.what;
    EXPECT_EQ(w.sys.Messages.size(), c.message ? 1u : 0u) << c.what;
    EXPECT_EQ(w.sys.Reboot, c.reboot) << c.what;
    ASSERT_EQ(w.sys.Ini.size(), c.ini.size()) << c.what;
    for (size_t i = 0; i < c.ini.size(); ++i)
      EXPECT_EQ(w.sys.Ini[i], (std::vector<std::string>{"C:\\WINDOWS\\WININIT.INI", "rename", "NUL", c.ini[i]}))
          << c.what;
  }
}

// The drive root as the installation folder refuses the removal, even
// with the program's files in it.
TEST(SetupRemoval, DriveRootIsRefused) {
  // Three spellings of a drive root: plain, with ".." that cleans to the root, and lower case with
  // a forward slash.
  for (const char* root : {"C:\\", "C:\\Sievra\\..", "d:/"}) {
    World w;
    g_host.answer = root;
    std::string clean = CleanFolder(root);
    // The program's files are placed at the cleaned root, so a removal that went ahead would have
    // something to delete.
    w.sys.MakeFolders(clean);
    w.sys.Put(clean + "Filters.dat", "f");
    w.sys.Put(clean + "Accounts\\keep.txt", "k");
    w.sys.Put(clean + "Sounds\\keep.wav", "k");
    PutValue(w.sys.Reg, CU, kNewKey + "\\Settings", "Install Dir", rvString, Sz(clean));
    w.SendAll({1, 11});
    EXPECT_EQ(w.sys.Content(clean + "Accounts\\keep.txt"), "k") << root;
    EXPECT_EQ(w.sys.Content(clean + "Sounds\\keep.wav"), "k") << root;
    EXPECT_NE(w.sys.LogText().find("drive root"), std::string::npos) << root;
    // Refusal is complete: the key stays, nothing is scheduled for reboot and no message is shown.
    EXPECT_TRUE(w.Present(CU, kNewKey)) << root;
    EXPECT_TRUE(w.sys.Reboot.empty()) << root;
    EXPECT_TRUE(w.sys.Messages.empty()) << root;
  }
}

// Each line of the log is the program's log-line format, appended.
TEST(SetupLog, LinesAreAppendedInTheLogFormat) {
  World w;
  // The log file is Rigwell.log in the system's Temp folder, and it already holds an earlier line
  // that must be kept.
  w.sys.Put(w.sys.Temp + "Rigwell.log", "earlier line\r\n");
  w.Send(8);
  w.Send(11);
  std::string log = w.sys.LogText();
  ASSERT_EQ(log.rfind("earlier line\r\n26-12-10 21:30:05 [Setup: ", 0), 0u) << log;
  // Four line breaks: the earlier line plus three new lines from codes 8 and 11.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 4) << log;
}

TEST(SetupLog, AnUnwritableLogStopsNothing) {
  World w;
  // Temp names a folder that does not exist, so the log cannot be written; code 8 must still
  // install the delivered Filters.dat.
  w.sys.Temp = "C:\\Missing\\";
  w.SendAll({1, 8});
  EXPECT_EQ(w.sys.Content(kNew + "Filters.dat"), "delivered filters");
}

}  // namespace
}  // namespace sievra
