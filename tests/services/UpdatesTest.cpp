// Filter updates: the log, "filters.ver", applying update files to the
// filter list, and the download from pyftpdlib.
#include "services/Updates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "core/Filters.h"
#include "core/Settings.h"
#include "rtl/Exceptions.h"
#include "rtl/Registry.h"
#include "rtl/SysUtils.h"
#include "tests/servers/TestServer.h"
#include "tests/support/TestSupport.h"

#if defined(_WIN32)
#include "netlib/IdStackWindows.h"
namespace {
const bool installed = (sievra::InstallWinsockStack(), true);
}
#endif

using namespace sievra;
using sievra::test::TempFolder;
using sievra::test::TServerProcess;

namespace {

std::unique_ptr<TFilter> Sender(const std::string& User, const std::string& Domain, TFilterOrigin Origin = foUpdate) {
  auto f = std::make_unique<TSenderFilter>();
  f->Condition1 = User.empty() ? fcNone : fcEquals;
  f->SetPattern1(User);
  f->Condition2 = fcEndsWith;
  f->SetPattern2(Domain);
  f->Origin = Origin;
  return f;
}

std::unique_ptr<TFilter> Marker(std::unique_ptr<TFilter> f) {
  f->SetFlag(7, true);
  return f;
}

std::string FileOf(std::vector<std::unique_ptr<TFilter>> Filters) {
  TFilterList l;
  l.AutoSave = false;
  for (auto& f : Filters) l.Add(std::move(f));
  return l.SaveToString(0xff);
}

template <class... F>
std::vector<std::unique_ptr<TFilter>> List(F... f) {
  std::vector<std::unique_ptr<TFilter>> v;
  (v.push_back(std::move(f)), ...);
  return v;
}

std::vector<std::string> Keys(const TFilterList& l) {
  std::vector<std::string> out;
  for (size_t i = 0; i < l.Count(); ++i)
    out.push_back(std::to_string(l[i]->Origin) + ":" + std::to_string(l[i]->UpdateNumber) + ":" + l[i]->Pattern1 +
                  "@" + l[i]->Pattern2);
  return out;
}

}  // namespace

TEST(UpdatesLog, RecordsOfTwentyBytesARemainderIgnored) {
  const std::vector<TUpdate> log{{71, 46000.0, 3, 1}, {0xFFFFFFFFu, -1.5, 0, 0xFFFFFFFFu}};
  const std::string data = FormatUpdatesLog(log);
  ASSERT_EQ(data.size(), 40u);
  EXPECT_EQ(static_cast<uint8_t>(data[0]), 71);
  for (const std::string& image : {data, data + "12345"}) {
    auto back = ParseUpdatesLog(image);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1].Number, 0xFFFFFFFFu);
    EXPECT_EQ(back[0].Applied, 46000.0);
    EXPECT_EQ(back[1].Applied, -1.5);
    EXPECT_EQ(back[0].Added, 3u);
    EXPECT_EQ(back[1].Deleted, 0xFFFFFFFFu);
  }
  EXPECT_TRUE(ParseUpdatesLog("nineteen bytes long").empty());
}

TEST(UpdatesIndex, NumbersToFetch) {
  struct Case {
    const char* ver;
    int64_t last;
    std::vector<uint32_t> expected;
  };
  const Case cases[] = {
      {"65\r\n72\r\n", 70, {71, 72}},
      {"65\n72", 70, {71, 72}},
      {" 65 \r\n 72 \r\n", 60, {65, 66, 67, 68, 69, 70, 71, 72}},
      {"72\r\n65\r\n", 70, {}},
      {"65\r\n72\r\n", 72, {}},
      {"-5\r\n2\r\n", -10, {0, 1, 2}},
      {"x\r\n72\r\n", 70, {}},
      {"65\r\n\r\n", 70, {}},
      {"65", 70, {}},
      {"", 70, {}},
      {"1\r\n99999999999999\r\n", 70, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(UpdateNumbersToFetch(c.ver, c.last), c.expected) << c.ver;
  // A wide range asks for the lowest missing numbers only, without overflow.
  auto wide = UpdateNumbersToFetch("0\r\n2147483647\r\n", 70);
  ASSERT_EQ(wide.size(), 1000u);
  EXPECT_EQ(wide.front(), 71u);
  EXPECT_EQ(wide.back(), 1070u);
  auto top = UpdateNumbersToFetch("4294967290\r\n9999999999\r\n", 70);
  EXPECT_EQ(top.size(), 6u);
  EXPECT_EQ(top.back(), 0xFFFFFFFFu);
}

TEST(UpdatesIndex, FileNames) {
  struct Case {
    const char* name;
    bool ok;
    uint32_t number;
  };
  const Case cases[] = {
      {"0000000071.dat", true, 71},   {"0000000000.DAT", true, 0},   {"4294967295.dat", true, 0xFFFFFFFFu},
      {"4294967296.dat", false, 0},   {"000000071.dat", false, 0},   {"00000000071.dat", false, 0},
      {"00000000-1.dat", false, 0},   {"0000000071.txt", false, 0},  {"Filters.dat", false, 0},
  };
  for (const Case& c : cases) {
    uint32_t n = 12345;
    EXPECT_EQ(UpdateFileNumber(c.name, n), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(n, c.number) << c.name;
    }
  }
  EXPECT_EQ(UpdateFileName(71), "0000000071.dat");
}

// A program folder with a filter list and the "Updates\" folder.
struct UpdatesFolder : public ::testing::Test {
  TempFolder tmp;
  TFilterList filters;
  std::string folder = tmp / "Updates";
  void SetUp() override {
    ASSERT_TRUE(ForceDirectories(folder));
    filters.FileName = tmp / "Filters.dat";
    filters.Add(Sender("mine", "spam.com", foUser));
    filters.Add(Sender("old", "retired.com", foUpdate));
    filters.Save();
  }
  void Put(uint32_t Number, const std::string& Data) {
    ASSERT_TRUE(WriteFileBytes(JoinPath(folder, UpdateFileName(Number)), Data));
  }
  std::vector<std::string> Saved() {
    TFilterList again;
    again.FileName = filters.FileName;
    again.LoadFromFile();
    return Keys(again);
  }
};

TEST_F(UpdatesFolder, AppliesInNumberOrderAndKeepsTheUsersFilters) {
  auto pre = Sender("new", "junk.com", foUser);  // origin and pre-pass forced
  pre->SetFlag(ffPrePass, true);
  auto empty = std::make_unique<TSubjectFilter>();  // Contains '' matches every message
  empty->SetPattern1("");
  // 73 retires what 71 adds: applied after it whatever the listing says.
  Put(73, FileOf(List(Marker(Sender("", "later.com")))));
  Put(71, FileOf(List(std::move(pre), std::move(empty), Sender("", "later.com"),
                      Marker(Sender("old", "retired.com")), Marker(Sender("mine", "spam.com")))));
  Put(0, FileOf(List(Sender("zero", "zero.com"))));
  const std::string damaged = FileOf(List(Sender("cut", "short.com"), Sender("cut2", "short.com")));
  Put(72, damaged.substr(0, damaged.size() - 40));
  ASSERT_TRUE(WriteFileBytes(JoinPath(folder, "notes.dat"), "not an update"));

  TUpdates updates(folder);
  updates.HighestNumber = 73;
  ASSERT_TRUE(updates.ApplyAll(filters));
  EXPECT_FALSE(updates.IsBusy());
  // Number 0 comes first.
  EXPECT_EQ(Saved(), (std::vector<std::string>{"3:0:mine@spam.com", "2:0:zero@zero.com", "2:71:new@junk.com"}));
  for (size_t i = 0; i < filters.Count(); ++i) EXPECT_FALSE(filters[i]->HasFlag(ffPrePass));

  // The log holds 71 and 73 (number 0 applied but not logged), on disk too.
  std::string log;
  ASSERT_TRUE(ReadFileBytes(JoinPath(folder, "Updates.log"), log));
  auto records = ParseUpdatesLog(log);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].Number, 71u);
  EXPECT_EQ(records[0].Added, 2u);
  EXPECT_EQ(records[0].Deleted, 1u);
  EXPECT_EQ(records[0].Applied, Date());
  EXPECT_EQ(records[1].Number, 73u);
  EXPECT_EQ(records[1].Deleted, 1u);

  // The damaged file is set aside whole and LastUpdate may not pass it.
  EXPECT_EQ(updates.HighestNumber, 71);
  EXPECT_TRUE(FileExists(JoinPath(folder, "0000000072.dat.bad")));
  for (uint32_t n : {0u, 71u, 72u, 73u}) EXPECT_FALSE(FileExists(JoinPath(folder, UpdateFileName(n)))) << n;
  EXPECT_TRUE(FileExists(JoinPath(folder, "notes.dat")));

  // A re-fetched update the log holds is not applied again: a filter the
  // user removed stays removed.
  int index;
  ASSERT_TRUE(filters.FindSimilar(*Sender("new", "junk.com"), index));
  filters.Delete(index);
  Put(71, FileOf(List(Sender("new", "junk.com"))));
  TUpdates again(folder);
  EXPECT_EQ(again.Items().size(), 2u);
  ASSERT_TRUE(again.ApplyAll(filters));
  EXPECT_EQ(Saved(), (std::vector<std::string>{"3:0:mine@spam.com", "2:0:zero@zero.com"}));
  EXPECT_EQ(again.Items().size(), 2u);
}

TEST_F(UpdatesFolder, AnUpdateDamagedInThreeChecksInARowIsPassedOver) {
  const std::string whole = FileOf(List(Sender("cut", "short.com"), Sender("cut2", "short.com")));
  const std::string cut = whole.substr(0, whole.size() - 40);
  TUpdates updates(folder);
  // Damaged once, then whole: the count starts again.
  Put(74, cut);
  updates.HighestNumber = 74;
  ASSERT_TRUE(updates.ApplyAll(filters));
  EXPECT_EQ(updates.FailedChecks(74), 1);
  EXPECT_EQ(updates.HighestNumber, 73);
  Put(74, whole);
  ASSERT_TRUE(updates.ApplyAll(filters));
  EXPECT_EQ(updates.FailedChecks(74), 0);
  for (int check = 1; check <= 3; ++check) {
    SCOPED_TRACE(check);
    Put(72, cut);
    updates.HighestNumber = 74;
    ASSERT_TRUE(updates.ApplyAll(filters));
    EXPECT_EQ(updates.ApplyError, "Filter update 0000000072.dat is damaged and was set aside.");
    EXPECT_EQ(updates.FailedChecks(72), check);
    // LastUpdate may pass it only the third time.
    EXPECT_EQ(updates.HighestNumber, check < 3 ? 71 : 74);
    EXPECT_FALSE(FileExists(JoinPath(folder, UpdateFileName(72))));
  }
  for (const char* user : {"cut", "cut2"}) {
    int index;
    EXPECT_EQ(filters.FindSimilar(*Sender(user, "short.com"), index), true) << "74 applied";
  }
}

// Damaged files set aside are kept for a look, the five of the highest
// numbers only: a server sending damaged files day after day cannot fill
// the disk with them.
TEST_F(UpdatesFolder, AtMostTheFiveNewestDamagedFilesAreKept) {
  ASSERT_TRUE(WriteFileBytes(JoinPath(folder, UpdateFileName(60) + ".bad"), "older"));
  ASSERT_TRUE(WriteFileBytes(JoinPath(folder, "Updates.log.bad"), "not an update"));
  TUpdates updates(folder);
  for (uint32_t n = 71; n <= 77; ++n) Put(n, "damaged " + std::to_string(n));
  ASSERT_TRUE(updates.ApplyAll(filters));
  std::vector<std::string> bad = ListFiles(folder, "*.bad");
  std::sort(bad.begin(), bad.end());
  EXPECT_EQ(bad, (std::vector<std::string>{"0000000073.dat.bad", "0000000074.dat.bad", "0000000075.dat.bad",
                                           "0000000076.dat.bad", "0000000077.dat.bad", "Updates.log.bad"}));
}

TEST_F(UpdatesFolder, AFilterListThatCannotBeSavedKeepsTheFiles) {
  Put(71, FileOf(List(Sender("new", "junk.com"))));
  TUpdates updates(folder);
  filters.FileName = tmp / "gone/Filters.dat";
  EXPECT_FALSE(updates.ApplyAll(filters));
  EXPECT_FALSE(updates.IsBusy());
  EXPECT_TRUE(FileExists(JoinPath(folder, "0000000071.dat")));
  EXPECT_TRUE(updates.Items().empty());
  std::string log;
  ASSERT_TRUE(ReadFileBytes(JoinPath(folder, "Updates.log"), log));
  EXPECT_TRUE(log.empty());
}

TEST_F(UpdatesFolder, ALogIsCreatedWhenMissingAndAnUnreadableOneSetAside) {
  {
    TUpdates updates(folder);
    EXPECT_TRUE(FileExists(JoinPath(folder, "Updates.log")));
  }
  // A folder where the log should be cannot be read as one.
  ASSERT_TRUE(RemoveFile(JoinPath(folder, "Updates.log")));
  ASSERT_TRUE(ForceDirectories(JoinPath(folder, "Updates.log")));
  ASSERT_TRUE(WriteFileBytes(JoinPath(folder, "Updates.log/keep"), "x"));
  {
    TUpdates updates(folder);
    EXPECT_TRUE(updates.Items().empty());
  }
  EXPECT_TRUE(FileExists(JoinPath(folder, "Updates.log.bad/keep")));
  EXPECT_TRUE(FileExists(JoinPath(folder, "Updates.log")));
  const std::string missing = tmp / "file-not-folder";
  ASSERT_TRUE(WriteFileBytes(missing, "x"));
  try {
    TUpdates updates(JoinPath(missing, "Updates"));
    ADD_FAILURE() << "a log that cannot be written must fail the start";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "An error occurred during startup: Unabled to create the filter updates log.");
  }
}

TEST(UpdatesBusy, CounterAndDue) {
  TempFolder tmp;
  TUpdates u(tmp.Path());
  EXPECT_FALSE(u.IsBusy());
  u.SetBusy(false);  // never below 0
  u.SetBusy(true);
  u.SetBusy(true);
  u.SetBusy(false);
  EXPECT_TRUE(u.IsBusy());
  EXPECT_FALSE(u.IsDue(0));
  u.SetBusy(false);
  EXPECT_TRUE(u.IsDue(Now() - 1.01));  // a margin for the rounding of day numbers
  EXPECT_FALSE(u.IsDue(Now() - 0.9));
}

// pyftpdlib serving "vqx-updates/", anonymous log-in with the product's
// password form only.
class UpdatesServer : public ::testing::Test {
protected:
  TMemoryRegistry registry;
  TSettings settings{registry, ""};
  TempFolder tmp;
  std::unique_ptr<TServerProcess> server;
  int saves = 0;

  void Serve(const std::map<std::string, std::string>& Files) {
    server = std::make_unique<TServerProcess>("ftp_pyftpdlib.py");
    ASSERT_TRUE(ForceDirectories(server->WorkPath("root/vqx-updates")));
    for (const auto& [name, data] : Files)
      ASSERT_TRUE(WriteFileBytes(server->WorkPath("root/" + name), data));
    server->Start({"--root", server->UnixPath("root"), "--anonymous-password", "vqx[0-9]{4}@example\\.test"});
  }
  std::unique_ptr<TUpdates> Make() {
    auto u = std::make_unique<TUpdates>(tmp / "Updates");
    u->Host = "127.0.0.1";
    u->Port = server ? server->Port() : 1;
    u->VendorDomain = "example.test";
    u->Settings = &settings;
    u->SaveSettings = [this] { ++saves; };
    u->Timeout = 5000;
    return u;
  }
  bool Local(uint32_t n) { return FileExists(JoinPath(tmp / "Updates", UpdateFileName(n))); }
};

TEST_F(UpdatesServer, FetchesTheMissingNumbers) {
  Serve({{"vqx-updates/filters.ver", "65\r\n72\r\n"},
         {"vqx-updates/0000000070.dat", FileOf(List(Sender("a", "b.com")))},
         {"vqx-updates/0000000071.dat", FileOf(List(Sender("a", "b.com")))},
         {"vqx-updates/0000000072.dat", FileOf(List(Sender("c", "d.com")))}});
  settings.LastUpdate = 70;
  auto u = Make();
  struct Progress : TUpdatesProgress {
    std::vector<std::string> texts;
    void Status(const std::string& t) override { texts.push_back(t); }
    bool Cancelled() override { return false; }
  } progress;
  u->Progress = &progress;
  ASSERT_TRUE(u->Download()) << u->ErrorText;
  EXPECT_EQ(u->HighestNumber, 72);
  EXPECT_EQ(u->DownloadedCount, 2);
  EXPECT_FALSE(Local(70));
  EXPECT_TRUE(Local(71));
  EXPECT_TRUE(Local(72));
  EXPECT_FALSE(u->IsBusy());
  EXPECT_TRUE(server->WaitForLog("PASS vqx"));
  EXPECT_EQ(server->Log().find("BADPASS"), std::string::npos);
  EXPECT_NE(std::find(progress.texts.begin(), progress.texts.end(), "Downloading number 2 of 2 updates."),
            progress.texts.end());
  EXPECT_EQ(progress.texts.front(), "Locating updates server...");
}

TEST_F(UpdatesServer, OneMissingFileFailsTheDownloadButNotTheOthers) {
  Serve({{"vqx-updates/filters.ver", "71\r\n73\r\n"},
         {"vqx-updates/0000000071.dat", FileOf(List(Sender("a", "b.com")))},
         {"vqx-updates/0000000073.dat", FileOf(List(Sender("c", "d.com")))}});
  auto u = Make();
  EXPECT_FALSE(u->Download());
  EXPECT_EQ(u->ErrorText, "Unable to download file 0000000072.dat");
  EXPECT_TRUE(Local(71));
  EXPECT_FALSE(Local(72));
  EXPECT_TRUE(Local(73));
  EXPECT_EQ(u->HighestNumber, 0);  // LastUpdate is not raised: all are fetched again
  EXPECT_EQ(u->DownloadedCount, 0);
}

TEST_F(UpdatesServer, AnUpdateMissingInThreeChecksInARowIsPassedOver) {
  Serve({{"vqx-updates/filters.ver", "71\r\n73\r\n"},
         {"vqx-updates/0000000071.dat", FileOf(List(Sender("a", "b.com")))},
         {"vqx-updates/0000000073.dat", FileOf(List(Sender("c", "d.com")))}});
  settings.LastUpdate = 70;
  auto u = Make();
  // How often the server was asked for update Number, once it was asked
  // for 73 (the last of a check) Checks times.
  auto asked = [&](int Number, int Checks) {
    auto count = [&](const std::string& Name) {
      const std::string log = server->Log();
      int n = 0;
      for (size_t at = 0; (at = log.find("RETR " + Name, at)) != std::string::npos; ++at) ++n;
      return n;
    };
    for (int i = 0; i < 100 && count(UpdateFileName(73)) < Checks; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return count(UpdateFileName(static_cast<uint32_t>(Number)));
  };
  for (int check = 1; check <= 2; ++check) {
    SCOPED_TRACE(check);
    EXPECT_FALSE(u->Download());
    EXPECT_EQ(u->ErrorText, "Unable to download file 0000000072.dat");
    EXPECT_EQ(u->FailedChecks(72), check);
    EXPECT_EQ(u->HighestNumber, 0);
  }
  // The third failure in a row passes 72 over: the check went through.
  ASSERT_TRUE(u->Download()) << u->ErrorText;
  EXPECT_EQ(u->ErrorText, "");
  EXPECT_EQ(u->HighestNumber, 73);
  EXPECT_EQ(u->DownloadedCount, 2);
  EXPECT_EQ(u->FailedInARow, 0);
  TFilterList filters;
  filters.FileName = tmp / "Filters.dat";
  EXPECT_EQ(FinishUpdateCheck(*u, true, filters, nullptr, nullptr),
            "2 new filter updates have been downloaded and processed.");
  EXPECT_EQ(settings.LastUpdate, 73);
  EXPECT_EQ(asked(72, 3), 3);
  // Once passed over, it is not asked for again.
  settings.LastUpdate = 70;
  EXPECT_TRUE(u->Download()) << u->ErrorText;
  EXPECT_EQ(asked(72, 4), 3);
  EXPECT_EQ(asked(71, 4), 4);
}

// The counts of failed checks live in a file of their own: a program
// restarted between the checks (a new TUpdates each time) still passes the
// missing update over at the third failure, and "Updates.log" keeps its
// records only.
TEST_F(UpdatesServer, FailureCountsSurviveARestart) {
  Serve({{"vqx-updates/filters.ver", "71\r\n73\r\n"},
         {"vqx-updates/0000000071.dat", FileOf(List(Sender("a", "b.com")))},
         {"vqx-updates/0000000073.dat", FileOf(List(Sender("c", "d.com")))}});
  for (int check = 1; check <= 2; ++check) {
    SCOPED_TRACE(check);
    settings.LastUpdate = 70;
    auto u = Make();
    EXPECT_EQ(u->FailedChecks(72), check - 1);
    EXPECT_FALSE(u->Download());
    EXPECT_EQ(u->FailedChecks(72), check);
  }
  settings.LastUpdate = 70;
  auto u = Make();
  ASSERT_TRUE(u->Download()) << u->ErrorText;
  EXPECT_EQ(u->HighestNumber, 73);
  std::string log;
  ASSERT_TRUE(ReadFileBytes(JoinPath(tmp / "Updates", "Updates.log"), log));
  EXPECT_EQ(log.size() % 20, 0u);
  // Damaged lines of the counts file are skipped, the rest read.
  ASSERT_TRUE(WriteFileBytes(JoinPath(tmp / "Updates", "Failures.txt"), "x 1\r\n72\r\n75 2\r\n-4 1\r\n99999999999 1\r\n"));
  auto again = Make();
  EXPECT_EQ(again->FailedChecks(75), 2);
  EXPECT_EQ(again->FailedChecks(72), 0);
}

// An update file larger than the index's limit is fetched whole.
TEST_F(UpdatesServer, AnUpdateLargerThanTheIndexLimitIsFetched) {
  std::string big = FileOf(List(Sender("a", "b.com")));
  big += std::string(100 * 1024, ' ');
  Serve({{"vqx-updates/filters.ver", "71\r\n71\r\n"}, {"vqx-updates/0000000071.dat", big}});
  settings.LastUpdate = 70;
  auto u = Make();
  ASSERT_TRUE(u->Download()) << u->ErrorText;
  EXPECT_TRUE(Local(71));
  EXPECT_EQ(FileSize(JoinPath(tmp / "Updates", UpdateFileName(71))), static_cast<int64_t>(big.size()));
}

// One check fetches at most its budget in all (scaled down here): the
// updates past it wait for the next check, LastUpdate rises only to the
// last one fetched, and nothing counts as failed.
TEST_F(UpdatesServer, OneCheckFetchesAtMostItsBudget) {
  const std::string file = FileOf(List(Sender("a", "b.com"))) + std::string(40000, ' ');
  Serve({{"vqx-updates/filters.ver", "71\r\n74\r\n"},
         {"vqx-updates/0000000071.dat", file},
         {"vqx-updates/0000000072.dat", file},
         {"vqx-updates/0000000073.dat", file},
         {"vqx-updates/0000000074.dat", file}});
  settings.LastUpdate = 70;
  auto u = Make();
  u->MaxCheckBytes = 2 * file.size() + 1000;
  ASSERT_TRUE(u->Download()) << u->ErrorText;
  EXPECT_TRUE(Local(71));
  EXPECT_TRUE(Local(72));
  EXPECT_FALSE(Local(73));
  EXPECT_FALSE(Local(74));
  EXPECT_FALSE(FileExists(JoinPath(tmp / "Updates", UpdateFileName(73) + ".part")));
  EXPECT_EQ(u->HighestNumber, 72);
  EXPECT_EQ(u->FailedChecks(73), 0);
  // The next check goes on from there.
  settings.LastUpdate = 72;
  auto next = Make();
  next->MaxCheckBytes = 2 * file.size() + 1000;
  ASSERT_TRUE(next->Download()) << next->ErrorText;
  EXPECT_TRUE(Local(73));
  EXPECT_TRUE(Local(74));
  EXPECT_EQ(next->HighestNumber, 74);
}

TEST_F(UpdatesServer, FailuresAndTheThirdInARow) {
  Serve({});  // no "filters.ver"
  auto u = Make();
  EXPECT_FALSE(u->Download());
  EXPECT_EQ(u->ErrorText, "Unable to read the file directory.");
  EXPECT_EQ(saves, 0);
  server->Stop();
  EXPECT_FALSE(u->Download());
  EXPECT_EQ(u->ErrorText, "Updates server not found.");
  EXPECT_EQ(saves, 0);
  EXPECT_FALSE(u->Download());
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(settings.LastUpdateCheck, Date());
  EXPECT_EQ(u->Attempts, 3);
  EXPECT_FALSE(u->IsBusy());
}

TEST_F(UpdatesServer, CancelStopsBeforeTheFiles) {
  Serve({{"vqx-updates/filters.ver", "71\r\n72\r\n"},
         {"vqx-updates/0000000071.dat", FileOf(List(Sender("a", "b.com")))},
         {"vqx-updates/0000000072.dat", FileOf(List(Sender("c", "d.com")))}});
  auto u = Make();
  struct Progress : TUpdatesProgress {
    bool cancel = false;
    void Status(const std::string& t) override {
      if (t == "Looking for new updates...") cancel = true;
    }
    bool Cancelled() override { return cancel; }
  } progress;
  u->Progress = &progress;
  u->Download();
  EXPECT_TRUE(u->Cancelled);
  EXPECT_FALSE(Local(71));
  EXPECT_EQ(u->DownloadedCount, 0);
}

TEST_F(UpdatesFolder, ThePageRowsAndTheCheckByHand) {
  Put(71, FileOf(List(Sender("b", "two.com"), Sender("a", "one.com"))));
  Put(72, FileOf(List(Sender("c", "three.com"))));
  TMemoryRegistry registry;
  TSettings settings(registry, "");
  TUpdates updates(folder);
  updates.Settings = &settings;
  int saves = 0, refreshed = 0, refiltered = 0;
  updates.SaveSettings = [&] { ++saves; };
  auto refresh = [&] { ++refreshed; };
  auto refilter = [&] { ++refiltered; };

  updates.Cancelled = true;
  EXPECT_EQ(FinishUpdateCheck(updates, true, filters, refresh, refilter), "Aborted.");
  updates.Cancelled = false;
  updates.ErrorText = "Updates server not found.";
  EXPECT_EQ(FinishUpdateCheck(updates, false, filters, refresh, refilter),
            "An error occurred while attempting to download filter updates: \r\rUpdates server not found.");
  EXPECT_EQ(refreshed, 0);
  EXPECT_TRUE(FileExists(JoinPath(folder, UpdateFileName(71))));  // nothing applied

  updates.HighestNumber = 72;
  updates.DownloadedCount = 2;
  EXPECT_EQ(FinishUpdateCheck(updates, true, filters, refresh, refilter),
            "2 new filter updates have been downloaded and processed.");
  EXPECT_EQ(settings.LastUpdate, 72);
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(refreshed, 1);
  EXPECT_EQ(refiltered, 1);
  updates.DownloadedCount = 0;
  EXPECT_EQ(FinishUpdateCheck(updates, true, filters, refresh, refilter), "Your filters are already up to date.");
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(refiltered, 1);

  auto rows = UpdateListRows(updates.Items(), 3, true);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].ID, "0000000072");
  EXPECT_EQ(rows[0].Additions, "1");
  EXPECT_EQ(rows[0].Removals, "0");
  EXPECT_EQ(rows[0].Date, FormatDateTime("ddddd", Date()));
  EXPECT_EQ(UpdateListRows(updates.Items(), 1, true)[0].ID, "0000000071");  // two additions
  EXPECT_EQ(UpdateListRows(updates.Items(), 1, false)[0].ID, "0000000072");

  auto filterRows = UpdateFilterRows(filters, 71, 1, false);
  ASSERT_EQ(filterRows.size(), 2u);
  EXPECT_EQ(filterRows[0].Type, FilterTypeName(ftSender));
  EXPECT_LT(filterRows[0].Filter, filterRows[1].Filter);
  EXPECT_EQ(filterRows[0].Item->Pattern1, "a");
  EXPECT_EQ(UpdateFilterRows(filters, 71, 1, true)[0].Item->Pattern1, "b");

  // Remove takes the update's filters only, and the list is saved.
  EXPECT_EQ(DeleteUpdateFilters(filters, 71), 2);
  EXPECT_EQ(Saved(), (std::vector<std::string>{"3:0:mine@spam.com", "2:0:old@retired.com", "2:72:c@three.com"}));
  EXPECT_EQ(updates.Items().size(), 2u);
  EXPECT_EQ(DeleteUpdateFilters(filters, 71), 0);
}

// A good download whose filters cannot be saved: LastUpdate and the
// settings stay, the update files stay for the next start, and the save
// error is what the user is told.
TEST_F(UpdatesFolder, AFilterListThatCannotBeSavedRaisesNoLastUpdate) {
  Put(71, FileOf(List(Sender("a", "one.com"))));
  TMemoryRegistry registry;
  TSettings settings(registry, "");
  settings.LastUpdate = 70;
  TUpdates updates(folder);
  updates.Settings = &settings;
  int saves = 0;
  updates.SaveSettings = [&] { ++saves; };
  updates.HighestNumber = 71;
  updates.DownloadedCount = 1;
  filters.FileName = tmp / "missing-folder/Filters.dat";
  EXPECT_EQ(FinishUpdateCheck(updates, true, filters, nullptr, nullptr),
            "An error occurred while attempting to download filter updates: \r\r"
            "Filter updates could not be saved; they stay for the next start.");
  EXPECT_EQ(settings.LastUpdate, 70);
  EXPECT_EQ(saves, 0);
  EXPECT_TRUE(FileExists(JoinPath(folder, UpdateFileName(71))));
  EXPECT_TRUE(updates.Items().empty());
}

// The scripted FTP server serving "filters.ver" and update files from a
// folder, one of them faulty: the outcome is never a success and nothing
// of the faulty file is applied.
class UpdatesFaults : public UpdatesServer {
protected:
  TFilterList filters;
  void SetUp() override {
    filters.FileName = tmp / "Filters.dat";
    filters.Add(Sender("mine", "spam.com", foUser));
    filters.Save();
  }
  void ServeScripted(const std::string& Scenario) {
    server = std::make_unique<TServerProcess>("ftp_scripted.py");
    ASSERT_TRUE(ForceDirectories(server->WorkPath("root")));
    const std::map<std::string, std::string> files{
        {"filters.ver", "71\r\n72\r\n"},
        {"0000000071.dat", FileOf(List(Sender("a", "one.com")))},
        // Large enough that the transfer is under way when it breaks off.
        {"0000000072.dat", FileOf(List(Sender("b", "two.com"), Sender("c", "two.com"), Sender("d", "two.com")))}};
    for (const auto& [name, data] : files) ASSERT_TRUE(WriteFileBytes(server->WorkPath("root/" + name), data));
    server->Start({"--scenario", Scenario, "--root", server->UnixPath("root")});
  }
  std::string Finish(TUpdates& u, bool Downloaded) {
    return FinishUpdateCheck(u, Downloaded, filters, nullptr, nullptr);
  }
  bool Has(const std::string& User) {
    for (size_t i = 0; i < filters.Count(); ++i)
      if (filters[i]->Pattern1 == User) return true;
    return false;
  }
  bool PartLeft() { return FileExists(JoinPath(tmp / "Updates", UpdateFileName(72) + ".part")); }
};

TEST_F(UpdatesFaults, TransfersBrokenOffAreNeverASuccess) {
  // 426 and 450: the server says the transfer broke off; stall: it stops
  // sending and the read times out.
  for (const char* fault : {"426", "450", "early", "stall"}) {
    SCOPED_TRACE(fault);
    ServeScripted(std::string("retr=") + fault + ",faultfile=0000000072.dat");
    settings.LastUpdate = 70;
    auto u = Make();
    u->Timeout = 1500;
    EXPECT_FALSE(u->Download());
    EXPECT_EQ(u->ErrorText, "Unable to download file 0000000072.dat");
    EXPECT_TRUE(Local(71));
    EXPECT_FALSE(Local(72));
    EXPECT_FALSE(PartLeft());
    EXPECT_EQ(u->HighestNumber, 0);
    EXPECT_FALSE(u->IsBusy());
    EXPECT_EQ(Finish(*u, false),
              "An error occurred while attempting to download filter updates: \r\rUnable to download file "
              "0000000072.dat");
    EXPECT_EQ(settings.LastUpdate, 70);
    EXPECT_FALSE(Has("b"));
    // 71 arrived whole and waits for the next apply (the start-up's).
    ASSERT_TRUE(u->ApplyAll(filters));
    EXPECT_TRUE(Has("a"));
    EXPECT_FALSE(Has("b"));
    filters.DeleteByUpdate(71);
    RemoveFile(JoinPath(tmp / "Updates", "Updates.log"));
    RemoveFile(JoinPath(tmp / "Updates", "Failures.txt"));  // each fault a fresh start
    server.reset();
  }
}

// The program's own proxy road: the connection goes to the proxy named in
// the settings, and the log-in names the update server in the user name.
TEST_F(UpdatesFaults, TheFTPProxyOfTheSettingsIsAddressedDirectly) {
  ServeScripted("retr=ok");
  settings.LastUpdate = 70;
  settings.FTPProxy = true;
  settings.FTPProxyName = "127.0.0.1";
  settings.FTPProxyPort = server->Port();
  auto u = Make();
  u->Host = "updates.example.test";
  u->Port = 1;  // never used: the proxy is
  ASSERT_TRUE(u->Download()) << u->ErrorText;
  EXPECT_TRUE(Local(71));
  EXPECT_TRUE(Local(72));
  EXPECT_TRUE(server->WaitForLog("QUIT"));
  EXPECT_EQ(server->Log().rfind("USER anonymous@updates.example.test\nPASS vqx", 0), 0u) << server->Log();
  settings.FTPProxy = false;
}

TEST_F(UpdatesFaults, AFileCutShortButReportedCompleteIsSetAside) {
  ServeScripted("retr=cut,faultfile=0000000072.dat");
  settings.LastUpdate = 70;
  auto u = Make();
  ASSERT_TRUE(u->Download()) << u->ErrorText;  // the server claimed success
  EXPECT_EQ(Finish(*u, true),
            "An error occurred while attempting to download filter updates: \r\rFilter update 0000000072.dat is "
            "damaged and was set aside.");
  EXPECT_TRUE(Has("a"));
  for (const char* user : {"b", "c", "d"}) EXPECT_FALSE(Has(user)) << user;
  EXPECT_EQ(settings.LastUpdate, 71);  // 72 is fetched again next time
  EXPECT_TRUE(FileExists(JoinPath(tmp / "Updates", "0000000072.dat.bad")));
}

// A server that sends a file without end: the transfer ends at the file's
// size limit and nothing of the file is kept, whether it is the index or
// an update.
TEST_F(UpdatesFaults, AnEndlessFileEndsAtItsLimitAndIsNotKept) {
  struct Case {
    const char* file;
    const char* error;
  } cases[] = {{"filters.ver", "Unable to read the file directory."},
               {"0000000072.dat", "Unable to download file 0000000072.dat"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ServeScripted(std::string("retr=endless,faultfile=") + c.file);
    settings.LastUpdate = 70;
    auto u = Make();
    EXPECT_FALSE(u->Download());
    EXPECT_EQ(u->ErrorText, c.error);
    const std::string folder = tmp / "Updates";
    EXPECT_FALSE(FileExists(JoinPath(folder, c.file)));
    EXPECT_FALSE(FileExists(JoinPath(folder, std::string(c.file) + ".part")));
    EXPECT_FALSE(u->IsBusy());
    server.reset();
    ASSERT_TRUE(u->ApplyAll(filters));
    EXPECT_FALSE(Has("b"));
  }
}

// A server that trickles a file a byte at a time never lets a read time
// out: the deadline per file ends the transfer, and window messages are
// handled throughout, also on the automatic road that shows no dialog.
TEST_F(UpdatesFaults, ATricklingFileEndsAtTheDeadlineWhileMessagesAreHandled) {
  ServeScripted("retr=trickle,faultfile=0000000072.dat");
  settings.LastUpdate = 70;
  auto u = Make();
  u->Timeout = 1500;          // each byte comes well within it
  u->TransferDeadline = 2000;
  struct Counting : TStdPlatform {
    std::atomic<int> steps{0};
    void ProcessMessages() override { ++steps; }
  } counting;
  IPlatform* saved = &Platform();
  SetPlatform(&counting);
  const auto start = std::chrono::steady_clock::now();
  const bool downloaded = u->Download();
  const auto took = std::chrono::steady_clock::now() - start;
  SetPlatform(saved);
  EXPECT_FALSE(downloaded);
  EXPECT_LT(took, std::chrono::seconds(6));
  EXPECT_EQ(u->ErrorText, "Unable to download file 0000000072.dat");
  EXPECT_FALSE(Local(72));
  EXPECT_FALSE(PartLeft());
  EXPECT_GE(counting.steps.load(), 10);
}

// A server whose every reply comes a line at a time, each line well within
// the time-out: the check as a whole ends at about its time-out (plus the
// little its bytes earned at the floor rate), not after the hours the
// replies would take, and the session's cap holds even for a fast talker.
TEST_F(UpdatesFaults, ASlowlyAnsweringServerEndsAtTheSessionDeadline) {
  struct Case {
    const char* scenario;
    int timeout, cap;
  } cases[] = {{"slowreplies=100", 2000, 0}, {"slowreplies=40", 20000, 1500}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    ServeScripted(c.scenario);
    settings.LastUpdate = 70;
    auto u = Make();
    u->Timeout = c.timeout;
    u->SessionCap = c.cap;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(u->Download());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_FALSE(u->ErrorText.empty());
    EXPECT_FALSE(u->IsBusy());
    EXPECT_FALSE(Local(71));
    server.reset();
  }
}

// An update file over the size limit that is found in the folder (left by
// an older version) is neither read nor kept aside.
TEST_F(UpdatesFolder, AnOversizedFileIsNotKept) {
  TUpdates u(folder);
  u.MaxUpdateBytes = 1000;
  const std::string path = JoinPath(folder, UpdateFileName(72));
  Put(72, std::string(1001, 'x'));
  EXPECT_TRUE(u.ApplyAll(filters));
  EXPECT_EQ(u.ApplyError, "Filter update 0000000072.dat is damaged and was set aside.");
  EXPECT_FALSE(FileExists(path));
  EXPECT_FALSE(FileExists(path + ".bad"));
}

TEST_F(UpdatesFaults, CancelInTheMiddleOfAFile) {
  ServeScripted("retr=stall,faultfile=0000000072.dat");
  settings.LastUpdate = 70;
  auto u = Make();
  u->Timeout = 20000;  // Cancel, not the time-out, ends the wait
  struct Progress : TUpdatesProgress {
    std::atomic<bool> flag{false};
    std::thread canceller;
    ~Progress() override {
      if (canceller.joinable()) canceller.join();
    }
    void Status(const std::string& t) override {
      if (t == "Downloading number 2 of 2 updates.")
        canceller = std::thread([this] {
          std::this_thread::sleep_for(std::chrono::milliseconds(500));
          flag = true;
        });
    }
    bool Cancelled() override { return flag; }
    const std::atomic<bool>* CancelFlag() override { return &flag; }
  } progress;
  u->Progress = &progress;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(u->Download());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));  // not the time-out
  EXPECT_TRUE(u->Cancelled);
  EXPECT_FALSE(Local(72));
  EXPECT_FALSE(PartLeft());
  EXPECT_EQ(u->DownloadedCount, 0);
  EXPECT_EQ(Finish(*u, false), "Aborted.");
  EXPECT_FALSE(Has("a"));  // nothing applied by the check that was cancelled
  EXPECT_EQ(settings.LastUpdate, 70);
}
