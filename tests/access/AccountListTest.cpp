// The account list: registry storage (natively over the memory store, under
// Wine over the real registry), ids and folders, check runs with the
// dial-up pass (natively over a scripted dial-up, under Wine over the
// stand-in rasapi32.dll), events, errors, tallies, rescue and purge, with
// the scripted account kind.
#include "access/AccountList.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/LogFile.h"
#include "core/MIME.h"
#include "services/Templates.h"
#include "tests/access/AccountListSupport.h"
#include "tests/access/AccountScenarios.h"
#include "tests/access/ScriptedAccount.h"
#include "tests/support/TestSupport.h"
#include "rtl/Registry.h"

#if defined(_WIN32)
#include "rtl/RegistryWin32.h"
#endif

namespace sievra::test {
namespace {

// ---- the world of a test ----

// A scripted account that also takes rescued mail, and can fail doing so.
class TListAccount : public TScriptedAccount {
public:
  // Setting the type to atPOP3 matches the one kind the fixture registers. An account saved by one
  // list and loaded by the next is then made again by that kind as a TListAccount, and Acc's
  // downcast relies on that.
  explicit TListAccount(TScriptedServer& Server) : TScriptedAccount(Server) { AccountType = atPOP3; }
  // A snapshot of each forwarded email, copied field by field when ForwardMessage runs. The tests
  // can read what was sent after the rescued TEmail has been unloaded or freed.
  struct TForwarded {
    std::string From;
    TStringList To, Cc;
    THeaders Headers;
    TStringList Text;
  };
  std::vector<TForwarded> Forwarded;
  std::vector<int32_t> Restored;
  // Zero never fails, because Forwarded.size() + 1 is at least 1. With 2, the first call sees 0 +
  // 1 = 1 and records, and the second sees 1 + 1 = 2 and throws, leaving one entry.
  int FailForwardAt = 0;  // the n-th forward raises (from 1)
  // The failure check comes before any copying, so a refused forward adds nothing to Forwarded.
  // Tests read its size as the number of forwards that went through.
  void ForwardMessage(TEmail& Email) override {
    if (static_cast<int>(Forwarded.size()) + 1 == FailForwardAt) throw Exception("Scripted failure at ForwardMessage");
    TForwarded f;
    f.From = Email.From;
    f.To = Email.ToList;
    f.Cc = Email.CcList;
    f.Headers = Email.Headers;
    f.Text = Email.Text;
    Forwarded.push_back(std::move(f));
  }
  // Only the id is kept, in call order, so a test can compare the order against the Killed list it
  // passed in.
  void RestoreMessage(TEmail& Email) override { Restored.push_back(Email.Id); }
};

// Each test gets a fresh account registry, kind table, server pool and dial-up recorder. The
// constructor wires these into the global hooks, and the destructor unwires them.
class AccountListTest : public ::testing::Test {
protected:
  // Members are built in declaration order, and world and Log are declared above budget_ and
  // dial_. BaseStore() and the Log reference therefore already exist here; declaring budget_ or
  // dial_ earlier would hand them unbuilt objects.
  AccountListTest() : budget_(BaseStore()), dial_(Log) {
    // Every list made in a test reads and writes through the budget wrapper, so setting
    // Store().Budget.Left can refuse its writes. The fixture's own helpers go to BaseStore and are
    // never refused.
    SetAccountsRegistry(&budget_);
    ClearAccountsKey();
    // Accounts loaded from the registry come from this factory. Each gets its own scripted server,
    // and the deque keeps earlier servers at the same address when a new one is appended, so
    // accounts keep valid references.
    kinds.Register(atPOP3, [this] {
      servers.emplace_back();
      auto a = std::make_unique<TListAccount>(servers.back());
      made.push_back(a.get());
      return a;
    });
    // Check runs now dial through the recorder, so each dial and hang-up lands in Log next to the
    // list's events.
    SetDialUpControl(&dial_);
  }
  // The global hook is released before dial_ is destroyed. The key is cleared because under Wine
  // the real registry outlives the test.
  ~AccountListTest() override {
    SetDialUpControl(nullptr);
    ClearAccountsKey();
  }

  TScenarioWorld world;
  TAccountKinds kinds;
  // A deque rather than a vector: emplace_back never moves existing servers, and every
  // TScriptedAccount holds a reference to one.
  std::deque<TScriptedServer> servers;
  std::vector<TListAccount*> made;  // every account the kind table made, in order
  // Dial-up lines ("dial … as …", "hang up") and event lines share this vector, so their relative
  // order is what the run outlines assert.
  std::vector<std::string> Log;     // the run's events and dial-up calls

  // Under Win32 this is the real registry, otherwise the world's memory store. It is not the
  // budget wrapper, so helper writes neither count against nor are refused by a budget.
  TRegistryStore& BaseStore() {
#if defined(_WIN32)
    return Win32Registry();
#else
    return world.Registry();
#endif
  }
  TBudgetStore& Store() { return budget_; }
  TRecordingDialUp& DialUp() { return dial_; }

  // Goes straight to the base store, so clearing works even while a test has the budget at zero.
  void ClearAccountsKey() {
    TRegistry reg(BaseStore());
    reg.DeleteKey(AccountsKey);
  }

  // A new scripted account, not yet in a list.
  std::unique_ptr<TListAccount> NewAccount(const std::string& Description, const std::string& Email) {
    // The server is appended before the account is built because the account keeps a reference to
    // it. DialUp starts off and Add turns it on.
    servers.emplace_back();
    auto a = std::make_unique<TListAccount>(servers.back());
    a->Description = Description;
    a->Name = Description + " User";
    a->Email = Email;
    a->DialUp = false;
    return a;
  }
  // Adds an account to List and returns it.
  TListAccount& Add(TAccountList& List, const std::string& Description, bool DialUp = false,
                    const std::string& Connection = {}) {
    auto a = NewAccount(Description, LowerCase(Description) + "@home.example");
    a->DialUp = DialUp;
    // Dial-up accounts always force a dial unless a test overrides it. Their RAS user is "u-" plus
    // the description, which is the "as u-D1" seen in run outlines.
    a->ForceDial = DialUp;
    a->Connection = Connection;
    a->RasUserName = DialUp ? "u-" + Description : std::string();
    a->HangUpAfterCheck = true;
    // The reference is taken before the move, because the unique_ptr is empty afterwards. It stays
    // valid for as long as List keeps the account.
    TListAccount& r = *a;
    List.AddAccount(std::move(a));
    return r;
  }
  // A plain static_cast: it holds because every account in these lists comes from NewAccount or
  // the registered kind, and both make TListAccount.
  static TListAccount& Acc(TAccountList& List, int I) { return static_cast<TListAccount&>(List[I]); }
  // Count killed copies "Subject: s<i>" with the text "t<i>", saved.
  static void KeepKilled(TAccount& A, int Count) {
    // Each copy is added to Killed and saved at once, so its .hdr and .txt files exist on disk for
    // the rescue tests that read them back.
    for (int i = 0; i < Count; ++i) {
      auto m = std::make_unique<TEmail>();
      m->Headers.Add("Subject: s" + IntToStr(i));
      m->Text.Add("t" + IntToStr(i));
      m->TextState = tsFetched;
      m->TextLoaded = true;
      A.Killed[static_cast<size_t>(A.Killed.Add(std::move(m)))]->Save();
    }
  }

  // Records the list's events into Log (message steps are counted, not listed).
  void Record(TAccountList& List) { RecordEvents(List, Log, &Steps); }
  // Counts OnMessageStep calls, so a test can assert that steps happened without their many lines
  // crowding Log.
  int Steps = 0;
  std::string Outline() const { return EventOutline(Log); }

  // Builds an account set by list position. Order and repeats in the initializer do not matter, so
  // Set({2, 0}) equals Set({0, 2}).
  static TAccountSet Set(std::initializer_list<int> I) {
    TAccountSet s;
    for (int i : I) s.set(static_cast<size_t>(i));
    return s;
  }
  // A reason mask with only the manual bit set, passed as the reasons of CheckSelected.
  static constexpr TCheckReasons Manual = 1 << crManual;

  // Raw registry writes for keys made by hand.
  void WriteKey(const std::string& Name, std::initializer_list<std::pair<std::string, int>> Ints,
                std::initializer_list<std::pair<std::string, std::string>> Strings = {}) {
    // Written through the base store with create set, so a test can plant keys and values the list
    // itself would never write, including wrongly typed ones.
    TRegistry reg(BaseStore());
    ASSERT_TRUE(reg.OpenKey(std::string(AccountsKey) + "\\" + Name, true));
    for (const auto& [n, v] : Ints) reg.WriteInteger(n, v);
    for (const auto& [n, v] : Strings) reg.WriteString(n, v);
  }
  bool KeyExists(const std::string& Name) {
    TRegistry reg(BaseStore());
    return reg.KeyExists(std::string(AccountsKey) + "\\" + Name);
  }
  std::vector<std::string> KeyNames() {
    TRegistry reg(BaseStore());
    if (!reg.OpenKey(AccountsKey, false)) return {};
    return reg.GetKeyNames();
  }
  // The account's folder is named after its registry key name, so id 2 maps to the same name as
  // key "0000000002".
  static std::string Folder(int32_t Id) { return JoinPath(AccountsFolder(), AccountKeyName(Id)); }

private:
  // Wraps BaseStore(). Its Budget is shared by every key opened through it, so one counter covers
  // a whole save.
  TBudgetStore budget_;
  // Holds a reference to Log, and under Win32 it loads the RAS library when it is built.
  TRecordingDialUp dial_;
};

// ---- storage ----

TEST_F(AccountListTest, AccountsSurviveSavingAndLoadingInListOrder) {
  {
    // Initialize on an empty key loads nothing, so the three Adds receive ids 1, 2 and 3, and
    // NextAcctID ends at 4.
    TAccountList list(kinds);
    list.Initialize(&world.filters);
    EXPECT_EQ(0, list.Count());
    Add(list, "Work");
    Add(list, "Home", true, "Alpha");
    Add(list, "Club");
    EXPECT_EQ("work,home,club", list.UserNames.CommaText());
    EXPECT_EQ(4, list.NextAcctID);
  }
  // The first list is gone by here, so everything this one holds came from the registry and the
  // disk.
  TAccountList list(kinds);
  list.Initialize(&world.filters);
  ASSERT_EQ(3, list.Count());
  EXPECT_EQ("Work", list[0].Description);
  EXPECT_EQ(1, list[0].ID);
  EXPECT_EQ("Home", list[1].Description);
  EXPECT_TRUE(list[1].DialUp);
  EXPECT_EQ("Alpha", list[1].Connection);
  EXPECT_EQ("Club", list[2].Description);
  EXPECT_EQ("work,home,club", list.UserNames.CommaText());
  // DomainNames keeps one entry per account, duplicates included, in list order.
  EXPECT_EQ("home.example,home.example,home.example", list.DomainNames.CommaText());
  EXPECT_EQ(4, list.NextAcctID);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(DirectoryExists(JoinPath(Folder(list[i].ID), "Inbox")));
    EXPECT_TRUE(DirectoryExists(JoinPath(Folder(list[i].ID), "Killed")));
  }
}

// IsOwnAddress answers from the live list: it matches case-insensitively while the list exists and
// matches nothing once it is freed.
TEST_F(AccountListTest, TheAccountsAddressesAreTheUsersOwnForComplaints) {
  {
    TAccountList list(kinds);
    list.Initialize(&world.filters);
    Add(list, "Work");
    EXPECT_TRUE(IsOwnAddress("work@home.example"));
    EXPECT_TRUE(IsOwnAddress("WORK@home.example"));
    EXPECT_FALSE(IsOwnAddress("spammer@elsewhere.example"));
  }
  EXPECT_FALSE(IsOwnAddress("work@home.example")) << "a freed list leaves no test behind";
}

// Start-up meets keys of kinds with no factory, a string where an integer belongs, and a string
// NextAcctID. Initialize must log each and go on, without throwing.
TEST_F(AccountListTest, KeysOfOtherTypesAndDamagedValuesDoNotStopStartUp) {
  // Type 1 is the registered atPOP3 (the next test's keys read back with atPOP3 as 1), so only
  // keys of that type become accounts.
  WriteKey("0000000001", {{"ID", 1}, {"Type", 1}}, {{"Description", "Good"}});
  WriteKey("0000000002", {{"ID", 2}, {"Type", 2}}, {{"Description", "Type two"}});
  WriteKey("0000000005", {{"ID", 5}, {"Type", 5}}, {{"Description", "Type five"}});
  // A web-mail key this build has no kind for: kept for a build that has.
  WriteKey("0000000006", {{"ID", 6}, {"Type", atHTTPMail}}, {{"Description", "Web"}});
  // "Type" as a string: the kind is unknown, the key is kept.
  WriteKey("0000000007", {{"ID", 7}}, {{"Type", "1"}, {"Description", "Odd type"}});
  // Values of the wrong type: each keeps its default, the rest loads.
  WriteKey("0000000008", {{"Type", 1}, {"Email", 42}}, {{"ID", "eight"}, {"Active", "yes"}, {"Description", "Damaged"}});
  {
    TRegistry reg(BaseStore());
    ASSERT_TRUE(reg.OpenKey(AccountsKey, false));
    // A string where an integer is expected, to check that a damaged counter is ignored and
    // rebuilt from the ids seen.
    reg.WriteString("NextAcctID", "many");
  }
  LogFile().SetEnabled(true);
  LogFile().SetFileName(world.Folder() / "test.log");
  TAccountList list(kinds);
  ASSERT_NO_THROW(list.Initialize(&world.filters));
  const std::string log = LogFile().Text();
  LogFile().SetEnabled(false);
  // Each damaged value is named in the log.
  for (const char* line : {"[Accounts: damaged value NextAcctID ignored]",
                           "[Accounts: key 0000000007 has no usable value Type; skipped]",
                           "[Account value \"ID\" damaged, default used: ]",
                           "[Account value \"Active\" damaged, default used: ]",
                           "[Account value \"Email\" damaged, default used: Damaged]",
                           "[Accounts: key 0000000008 without a usable ID takes its name]"})
    EXPECT_NE(std::string::npos, log.find(line)) << line;
  // Of the six keys only two have the registered type, "Good" and "Damaged", and they load in key
  // order.
  ASSERT_EQ(2, list.Count());
  EXPECT_EQ("Good", list[0].Description);
  EXPECT_EQ("Damaged", list[1].Description);
  EXPECT_EQ(8, list[1].ID) << "the key's name stands in for a damaged ID";
  EXPECT_TRUE(list[1].Active);
  EXPECT_EQ("", list[1].Email);
  // The damaged counter is rebuilt above the highest id in use: the account takes 8, so the
  // counter becomes 9.
  EXPECT_EQ(9, list.NextAcctID) << "never below an id in use";
  std::vector<std::string> keys = KeyNames();
  // Keys of types 2 and 5 are removed at start-up, while the web-mail key and the string-typed key
  // 7 stay as they were.
  EXPECT_EQ((std::vector<std::string>{"0000000001", "0000000006", "0000000007", "0000000008"}), keys);
  // Ids of kept keys and of accounts are never handed out again.
  TAccountList again(kinds);
  again.Initialize(&world.filters);
  EXPECT_EQ(2, again.Count());
  // Starting from 6: key 6 and key 7 are kept, and 8 is the "Damaged" account, so the first free
  // id is 9.
  again.NextAcctID = 6;
  Add(again, "New");
  EXPECT_EQ(9, again[2].ID);
}

// An "ID" that names another key never lets the start-up save write into
// that key: an account key is saved under its own name, and a key of
// another name moves only into a free key.
TEST_F(AccountListTest, AnIdNamingAnotherKeyNeverOverwritesIt) {
  // Each case plants keys by name, ID, Type and Description. It then checks which accounts load,
  // what every key holds afterwards, and which id a new account gets.
  struct TKey {
    const char* Name;
    int Id, Type;
    const char* Description;
  };
  struct TCase {
    const char* Name;
    std::vector<TKey> Keys;
    const char* Accounts;  // id and description of each account loaded
    std::vector<std::string> After;  // name, ID, Type and Description of each key after start-up
    int32_t Try, NewId;  // a new account tried from Try gets NewId
  } cases[] = {
      {"AKeptKeyOfAnotherKind",
       {{"0000000006", 6, atHTTPMail, "Web"}, {"0000000009", 6, atPOP3, "Pop"}},
       "9 Pop",
       {"0000000006 6 4 Web", "0000000009 9 1 Pop"},
       6, 7},
      {"AKeySkippedForARepeatedId",
       {{"0000000003", 5, atPOP3, "Three"}, {"0000000005", 5, atPOP3, "Five"}},
       "3 Three, 5 Five",
       {"0000000003 3 1 Three", "0000000005 5 1 Five"},
       3, 4},
      {"AnotherNameOnAKeptKey",
       {{"0000000006", 11, atHTTPMail, "Web"}, {"old", 6, atPOP3, "Moved"}},
       "",
       {"0000000006 11 4 Web", "old 6 1 Moved"},
       11, 12},
      {"AnotherNameOnAFreeKey", {{"old", 12, atPOP3, "Moved"}}, "12 Moved", {"0000000012 12 1 Moved"}, 12, 13},
      {"AnotherNameOnADroppedKey",
       {{"0000000005", 5, 2, "Dropped"}, {"old", 5, atPOP3, "Moved"}},
       "5 Moved",
       {"0000000005 5 1 Moved"},
       5, 6},
  };
  // Every case starts from an empty accounts key. Accounts made in earlier cases keep their
  // servers, and this loop never reads them.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ClearAccountsKey();
    for (const TKey& k : c.Keys) WriteKey(k.Name, {{"ID", k.Id}, {"Type", k.Type}}, {{"Description", k.Description}});
    TAccountList list(kinds);
    list.Initialize(&world.filters);
    std::string accounts;
    for (int i = 0; i < list.Count(); ++i)
      accounts += (accounts.empty() ? "" : ", ") + IntToStr(list[i].ID) + " " + list[i].Description;
    EXPECT_EQ(c.Accounts, accounts);
    std::vector<std::string> after;
    for (const std::string& name : KeyNames()) {
      TRegistry reg(BaseStore());
      ASSERT_TRUE(reg.OpenKey(std::string(AccountsKey) + "\\" + name, false));
      after.push_back(name + " " + IntToStr(reg.ReadInteger("ID")) + " " + IntToStr(reg.ReadInteger("Type")) + " " +
                      reg.ReadString("Description"));
    }
    EXPECT_EQ(c.After, after);
    // Forcing the counter onto Try makes the new account start on a taken id. For
    // "AKeptKeyOfAnotherKind", 6 belongs to the kept web-mail key, so 7 is given out.
    list.NextAcctID = c.Try;
    EXPECT_EQ(c.NewId, Add(list, "New").ID);
  }
}

// Grants SaveAll one more write on each pass, starting at none, until a pass saves completely.
// After every pass all three accounts must still load with their ids and addresses.
TEST_F(AccountListTest, AFailedSaveHalfWayLeavesEveryAccountReadable) {
  {
    TAccountList list(kinds);
    list.Initialize(&world.filters);
    for (const char* d : {"Alpha", "Beta", "Gamma"}) Add(list, d);
  }
  // Every point at which the registry can refuse a write during SaveAll.
  for (int budget = 0;; ++budget) {
    SCOPED_TRACE("writes allowed: " + IntToStr(budget));
    TAccountList list(kinds);
    list.Initialize(&world.filters);
    ASSERT_EQ(3, list.Count());
    // Appends the pass number, for example "Alpha 3", so a changed description shows that write
    // went through. Either the old or the new value must still start with the name.
    for (int i = 0; i < 3; ++i) list[i].Description = list[i].Description.substr(0, 5) + " " + IntToStr(budget);
    Store().Budget.Left = budget;
    bool saved = true;
    try {
      list.SaveAll();
    } catch (const Exception& e) {
      saved = false;
      EXPECT_STREQ("Could not save account settings.", e.what());
    }
    // The budget is lifted before rereading, so the reread sees exactly what the refused save left
    // behind.
    Store().Budget.Left = -1;
    TAccountList reread(kinds);
    reread.LoadAll();
    ASSERT_EQ(3, reread.Count());
    const char* names[] = {"Alpha", "Beta", "Gamma"};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(i + 1, reread[i].ID);
      EXPECT_TRUE(StartsStr(names[i], reread[i].Description)) << reread[i].Description;
      EXPECT_EQ(LowerCase(names[i]) + "@home.example", reread[i].Email);
    }
    if (saved) break;
    // Guards the loop: if SaveAll never succeeded, the test stops at 500 writes instead of looping
    // for ever.
    ASSERT_LT(budget, 500);
  }
}

TEST_F(AccountListTest, NewAccountsNeverTakeAnIdInUse) {
  TAccountList list(kinds);
  list.Initialize(&world.filters);
  // Folders of ids 1 and 2, a key of id 3 without folders.
  TScenarioWorld::MakeAccountFolders(1);
  // Id 2 has only a folder and id 3 only a key. The list must skip ids 1 to 3, taken either way,
  // and give the first account id 4.
  ForceDirectories(Folder(2));
  WriteKey("0000000003", {{"ID", 3}, {"Type", 9}});
  Add(list, "First");
  EXPECT_EQ(4, list[0].ID);
  EXPECT_EQ(5, list.NextAcctID);
  EXPECT_TRUE(DirectoryExists(JoinPath(Folder(4), "Killed")));

  // With the next 101 ids taken the add fails and the list is as it was.
  for (int id = 5; id <= 105; ++id) ForceDirectories(Folder(id));
  auto more = NewAccount("Second", "second@home.example");
  try {
    list.AddAccount(std::move(more));
    FAIL() << "no id was free";
  } catch (const Exception& e) {
    EXPECT_STREQ("Could not save account settings.", e.what());
  }
  EXPECT_EQ(1, list.Count());
  // A failed add rolls back: the counter, the account count and UserNames are all as they were
  // before.
  EXPECT_EQ(5, list.NextAcctID);
  EXPECT_EQ(1u, list.UserNames.Count());
  // One more free id is found at the end of the tries.
  RemoveEmptyDirectory(Folder(105));
  Add(list, "Third");
  EXPECT_EQ(105, list[1].ID);
}

TEST_F(AccountListTest, AFailedAddLeavesNothingBehind) {
  TAccountList list(kinds);
  list.Initialize(&world.filters);
  Add(list, "First");
  // Budget.Used counts every write the store granted, so the difference across one SaveAll is the
  // number of writes a save of the list costs.
  int before = Store().Budget.Used;
  list.SaveAll();
  int perSave = Store().Budget.Used - before;
  // The registry fails part-way through the new account's key.
  Store().Budget.Left = perSave + 5;
  EXPECT_THROW(Add(list, "Second"), Exception);
  Store().Budget.Left = -1;
  EXPECT_EQ(1, list.Count());
  EXPECT_EQ(2, list.NextAcctID);
  EXPECT_EQ("first", list.UserNames.CommaText());
  EXPECT_FALSE(DirectoryExists(Folder(2)));
  // What the failing registry kept of it goes with the next save.
  list.SaveAll();
  EXPECT_FALSE(KeyExists("0000000002"));
  TAccountList reread(kinds);
  reread.LoadAll();
  EXPECT_EQ(1, reread.Count());
}

// A key whose path ends in a given name cannot be opened; every other key
// opens as usual.
class TRefusingKey : public TRegKey {
public:
  // Refuses to open any key whose path ends in the refused string. Only Open is changed; every
  // value read, write and delete passes through unchanged.
  TRefusingKey(std::unique_ptr<TRegKey> Inner, std::string Refused)
      : inner_(std::move(Inner)), refused_(std::move(Refused)) {}
  std::unique_ptr<TRegKey> Open(std::string_view path, bool create, bool readOnly) override {
    // The length check keeps substr in range. "0000000002" refuses "…\\0000000002" and any deeper
    // open through a key opened from it.
    if (path.size() >= refused_.size() && path.substr(path.size() - refused_.size()) == refused_) return nullptr;
    auto k = inner_->Open(path, create, readOnly);
    // Keys are wrapped again, so a key under an opened key is checked too.
    return k ? std::make_unique<TRefusingKey>(std::move(k), refused_) : nullptr;
  }
  bool QueryValue(std::string_view name, uint32_t& type, std::string* data) override {
    return inner_->QueryValue(name, type, data);
  }
  bool SetValue(std::string_view name, uint32_t type, std::string_view data) override {
    return inner_->SetValue(name, type, data);
  }
  bool DeleteValue(std::string_view name) override { return inner_->DeleteValue(name); }
  bool DeleteSubKey(std::string_view name) override { return inner_->DeleteSubKey(name); }
  std::vector<std::string> ValueNames() override { return inner_->ValueNames(); }
  std::vector<std::string> SubKeyNames() override { return inner_->SubKeyNames(); }

private:
  std::unique_ptr<TRegKey> inner_;
  std::string refused_;
};

class TRefusingStore : public TRegistryStore {
public:
  TRefusingStore(TRegistryStore& Inner, std::string Refused) : inner_(Inner), refused_(std::move(Refused)) {}
  // Wraps each root key so every open made through this store goes through the suffix check.
  std::unique_ptr<TRegKey> OpenRoot(TRootKey root) override {
    auto k = inner_.OpenRoot(root);
    return k ? std::make_unique<TRefusingKey>(std::move(k), refused_) : nullptr;
  }

private:
  TRegistryStore& inner_;
  std::string refused_;
};

// What the user is told when the registry or the disk refuses, and what
// stays of the accounts "One" (id 1) and "Two" (id 2).
TEST_F(AccountListTest, RefusedStorageGivesItsOwnText) {
  // Wraps the budget store, not the base store, so in these cases refusals and write budgets can
  // both apply.
  TRefusingStore refusing(Store(), "0000000002");
  struct TCase {
    const char* Name;
    std::function<void(TAccountList&)> Act;
    const char* Text;
    int Left;  // accounts in the list afterwards (-1: not asked)
  } cases[] = {
      {"KeyCannotBeOpened",
       [&](TAccountList& L) {
         SetAccountsRegistry(&refusing);
         L.LoadAll();
       },
       "Could not retrieve account settings.", -1},
      {"KeyCannotBeDeleted",
       [&](TAccountList& L) {
         // A budget of none refuses the delete of "Two"'s key. The list still ends with one
         // account.
         Store().Budget.Left = 0;
         L.RemoveAccount(1);
       },
       "Could not remove account settings.", 1},
      {"FolderCannotBeRemoved",
       [&](TAccountList& L) {
         // A foreign subfolder keeps "Two"'s folder from being removed. Afterwards both accounts
         // are still in the list.
         ForceDirectories(JoinPath(Folder(2), "Other"));
         L.RemoveAccount(1);
       },
       "Could not remove the account's file folders.", 2},
      {"FolderCannotBeMade",
       [&](TAccountList& L) {
         // A file sitting where the folder belongs makes folder creation fail when the list is
         // initialized again.
         RemoveTree(Folder(2));
         ASSERT_TRUE(WriteFileBytes(Folder(2), "in the way"));
         L.Initialize(&world.filters);
       },
       "Could not create file folders for the account. (ID: 2)", 2},
  };
  // Each case begins with no key and no folders, so ids 1 and 2 go to "One" and "Two".
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ClearAccountsKey();
    RemoveTree(AccountsFolder());
    TAccountList list(kinds);
    list.Initialize(&world.filters);
    Add(list, "One");
    Add(list, "Two");
    try {
      c.Act(list);
      // ADD_FAILURE rather than FAIL, so the loop still restores the registry and budget below
      // before the next case.
      ADD_FAILURE() << "no failure";
    } catch (const Exception& e) {
      EXPECT_STREQ(c.Text, e.what());
    }
    // Resets the shared hooks after every case, so a case's refusal never reaches the next one.
    SetAccountsRegistry(&Store());
    Store().Budget.Left = -1;
    if (c.Left >= 0) {
      EXPECT_EQ(c.Left, list.Count());
    }
  }
}

TEST_F(AccountListTest, RemovingAnAccountTakesItsFoldersAndKeyOnly) {
  TAccountList list(kinds);
  list.Initialize(&world.filters);
  Add(list, "Keep");
  TListAccount& gone = Add(list, "Gone");
  Add(list, "Also");
  auto m = std::make_unique<TEmail>();
  m->Headers.Add("Subject: old");
  m->Text.Add("text");
  m->TextState = tsFetched;
  m->TextLoaded = true;
  int k = gone.Killed.Add(std::move(m));
  gone.Killed[static_cast<size_t>(k)]->Save();
  std::string file = gone.Killed[static_cast<size_t>(k)]->BasePath() + ".txt";
  ASSERT_TRUE(FileExists(file));
  ::chmod(file.c_str(), S_IRUSR);  // read-only (also to Windows)
  // Index 1 is "Gone", with id 2. Only its folder and key "0000000002" may go, even though its
  // folder holds a read-only file.
  list.RemoveAccount(1);
  ASSERT_EQ(2, list.Count());
  EXPECT_EQ("Keep", list[0].Description);
  EXPECT_EQ("Also", list[1].Description);
  EXPECT_EQ("keep,also", list.UserNames.CommaText());
  EXPECT_FALSE(DirectoryExists(Folder(2)));
  EXPECT_FALSE(KeyExists("0000000002"));
  EXPECT_TRUE(KeyExists("0000000001"));
  EXPECT_TRUE(KeyExists("0000000003"));
  EXPECT_TRUE(DirectoryExists(Folder(1)));
}

// Checks that UpdateAccount saves the account and rebuilds UserNames and DomainNames from the
// changed address, and that a refused update throws.
TEST_F(AccountListTest, UpdatingAnAccountSavesItAndItsNames) {
  TAccountList list(kinds);
  list.Initialize(&world.filters);
  Add(list, "One");
  Add(list, "Two");
  list[1].Email = "changed@elsewhere.example";
  list[1].Description = "Two changed";
  list.UpdateAccount(1);
  // UserNames follows the changed address's local part ("changed"), not the description.
  EXPECT_EQ("one,changed", list.UserNames.CommaText());
  EXPECT_EQ("home.example,elsewhere.example", list.DomainNames.CommaText());
  TAccountList reread(kinds);
  reread.LoadAll();
  EXPECT_EQ("Two changed", reread[1].Description);
  // With a budget of none, UpdateAccount must throw its own message instead of the save or add
  // text.
  Store().Budget.Left = 0;
  list[0].Description = "x";
  try {
    list.UpdateAccount(0);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ("Could not update account settings.", e.what());
  }
  Store().Budget.Left = -1;
}

// Start-up remakes a missing Inbox, keeps an existing Killed copy, and logs a file tally for each
// folder.
TEST_F(AccountListTest, StartUpMakesMissingFoldersAndKeepsKilledCopies) {
  {
    TAccountList list(kinds);
    list.Initialize(&world.filters);
    Add(list, "One");
  }
  // The Inbox folder is gone; the Killed folder holds a copy.
  std::string killed = JoinPath(JoinPath(Folder(1), "Killed"), "0000000001.hdr");
  ASSERT_TRUE(WriteFileBytes(JoinPath(JoinPath(Folder(1), "Killed"), "0000000001.txt"), "Buy now.\r\n"));
  ASSERT_TRUE(WriteFileBytes(killed, "Subject: kept\r\n"));
  ASSERT_TRUE(RemoveEmptyDirectory(JoinPath(Folder(1), "Inbox")));
  LogFile().SetEnabled(true);
  LogFile().SetFileName(world.Folder() / "test.log");
  LogFile().Clear();
  TAccountList list(kinds);
  list.Initialize(&world.filters);
  EXPECT_TRUE(DirectoryExists(JoinPath(Folder(1), "Inbox")));
  EXPECT_TRUE(FileExists(killed));
  EXPECT_EQ(1u, list[0].Killed.Count());
  std::string log = LogFile().Text();
  LogFile().SetEnabled(false);
  EXPECT_NE(std::string::npos, log.find("[Init: Traversing account folders]"));
  EXPECT_NE(std::string::npos, log.find("Killed]"));
  EXPECT_NE(std::string::npos, log.find("[    Files: 2, Oldest: "));
  EXPECT_NE(std::string::npos, log.find("[    Files: 0, Oldest: (none), Newest: (none)]"));
  EXPECT_NE(std::string::npos, log.find("[Init: Done traversing account folders]"));
}

// ---- check runs ----

TEST_F(AccountListTest, NothingDueRaisesNoEvent) {
  TAccountList list(kinds);
  list.Initialize(&world.filters);
  Record(list);
  // "Off" is never checked. "Manual" is checked only on manual request, and its check types leave
  // out start-up.
  Add(list, "Off").Active = false;
  TListAccount& manual = Add(list, "Manual");
  manual.IntervalType = itManual;
  manual.CheckTypes = 1 << crSchedule;
  // Neither the scheduled-plus-start-up call nor the manual pick of inactive "Off" may raise an
  // event.
  list.CheckSelected({}, 1 << crSchedule | 1 << crStartup);
  // An inactive account is never checked, even when chosen.
  list.CheckSelected(Set({0}), Manual);
  // A suspended list ignores the timer.
  list.Suspended = true;
  list.CheckScheduled();
  EXPECT_EQ("", Outline());
  EXPECT_FALSE(list.Running);
}

TEST_F(AccountListTest, EventsComeInOrderForEachAccount) {
  TAccountList list(kinds);
  list.Initialize(&world.filters);
  Record(list);
  TListAccount& a = Add(list, "A");
  Add(list, "B");
  // Accounts get servers in the order they are added, and Initialize on an empty key made none, so
  // servers[0] is A's.
  servers[0].Messages = MakeMailbox("GS");  // A's server
  (void)a;
  list.CheckSelected({}, Manual);
  EXPECT_EQ((std::vector<std::string>{"started", "login A", "list A", "bodies A", "filtering A", "logout A",
                                      "checked A", "login B", "list B", "bodies B", "filtering B", "logout B",
                                      "checked B", "finished", "done"}),
            Log);
  EXPECT_GT(Steps, 0);
  EXPECT_EQ(2, list.NewTally);
  EXPECT_EQ(1, list.SpamTally);
  EXPECT_EQ(" Tarvane Sievra - One message, one spam ", list.GetTrayHint());
  EXPECT_FALSE(list.Running);
  EXPECT_EQ(nullptr, list.Current);
  EXPECT_EQ(0, list.SelectedCount());
  // A run that finds nothing new says so; the spam tally keeps counting.
  list.CheckSelected({}, Manual);
  EXPECT_EQ(0, list.NewTally);
  EXPECT_EQ(1, list.SpamTally);
}

// One run: the accounts, the phone book, the expected event outline and the extra sleep.
struct TRunCase {
  const char* Name;
  // Accounts: description, dial-up entry ("" direct), force dial, hang up after check.
  struct TAcc {
    const char* Description;
    const char* Entry;
    bool ForceDial;
    bool HangUp;
  };
  std::vector<TAcc> Accounts;
  TPhoneBook Book;
  const char* Expected;
  // 500 ms per checked account is subtracted in the test body, leaving only the sleeps this value
  // names.
  unsigned Slept;  // ms the run slept beyond the cycle's own pauses
};

// Reuses the plain fixture, so each parameter gets its own registry, servers and recorder.
class AccountListRunTest : public AccountListTest, public ::testing::WithParamInterface<TRunCase> {};

TEST_P(AccountListRunTest, DirectFirstThenEachConnection) {
  // Natively Ready() is always true. Under Win32 it needs both exports of the loaded RAS library.
  ASSERT_TRUE(DialUp().Ready()) << "the dial-up stand-in is not loaded";
  const TRunCase& c = GetParam();
  DialUp().SetBook(c.Book);
  TAccountList list(kinds);
  list.Initialize(&world.filters);
  Record(list);
  for (const auto& d : c.Accounts) {
    // A non-empty entry makes the account a dial-up one through that entry, and an empty one makes
    // it direct.
    TListAccount& a = Add(list, d.Description, *d.Entry != 0, d.Entry);
    a.ForceDial = d.ForceDial;
    a.HangUpAfterCheck = d.HangUp;
  }
  // world.platform.Slept counts the run's sleeps. For "ConnectionAlreadyUp", three accounts are
  // checked, so 1500 ms is taken off and 2000 ms must remain.
  unsigned before = world.platform.Slept;
  list.CheckSelected({}, Manual);
  EXPECT_EQ(c.Expected, Outline());
  // The cycle pauses 500 ms after each account.
  int checked = 0;
  for (const auto& l : Log) checked += StartsStr("checked ", l);
  EXPECT_EQ(c.Slept, world.platform.Slept - before - 500u * static_cast<unsigned>(checked));
}

// "DirectBeforeDialUp": the direct account is checked first. D1 and D2 share Alpha, so it is
// dialled once, as D1's user, and hung up once after both.
const TRunCase kRunCases[] = {
    {"DirectBeforeDialUp",
     {{"D1", "Alpha", true, true}, {"Direct", "", false, true}, {"D2", "Alpha", true, true}},
     {{"Alpha"}, {}, ""},
     "started, checked Direct, dial Alpha as u-D1, checked D1, checked D2, hang up, finished, done",
     0},
    {"TwoConnections",
     {{"A", "Alpha", true, true}, {"B", "Beta", true, true}, {"C", "Alpha", true, true}},
     {{"Alpha", "Beta"}, {}, ""},
     "dial Alpha as u-A, started, checked A, checked C, hang up, dial Beta as u-B, checked B, hang up, finished, done",
     0},
    {"StaysConnectedWhenAnAccountAsks",
     {{"A", "Alpha", true, true}, {"B", "Beta", true, false}},
     {{"Alpha", "Beta"}, {}, ""},
     "dial Alpha as u-A, started, checked A, hang up, dial Beta as u-B, checked B, finished, done",
     0},
    {"ForcedDiallingOff",
     {{"Direct", "", false, true}, {"NoForce", "Alpha", false, true}},
     {{"Alpha"}, {}, ""},
     "started, checked Direct, finished, done",
     0},
    {"OnlyUnforcedDialUp", {{"NoForce", "Alpha", false, true}}, {{"Alpha"}, {}, ""}, "done", 0},
    {"ConnectionAlreadyUp",
     {{"A", "Beta", true, true}, {"Direct", "", false, true}, {"B", "Alpha", false, true}},
     {{"Alpha", "Beta"}, {}, "Alpha"},
     "started, checked Direct, checked A, checked B, finished, done",
     2000},
    {"FailedDialStillChecksAndNeverHangsUp",
     {{"A", "Alpha", true, true}},
     {{"Alpha"}, {"Alpha"}, ""},
     "dial Alpha as u-A failed, started, checked A, finished, done",
     0},
};

// Names each instance after its case, so a failure reads as Runs/…/TwoConnections.
INSTANTIATE_TEST_SUITE_P(Runs, AccountListRunTest, ::testing::ValuesIn(kRunCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// OpenConnections counts what is still dialled: natively from the scripted dial-up, under Win32
// from the library's open handles.
TEST_F(AccountListTest, EveryDialledConnectionIsHungUp) {
  ASSERT_TRUE(DialUp().Ready());
  DialUp().SetBook({{"Alpha", "Beta"}, {}, ""});
  TAccountList list(kinds);
  list.Initialize(&world.filters);
  Record(list);
  Add(list, "A", true, "Alpha");
  Add(list, "B", true, "Beta");
  list.CheckSelected({}, Manual);
  EXPECT_EQ(0, DialUp().OpenConnections());
  // Staying connected keeps the last one up.
  list[1].HangUpAfterCheck = false;
  list.CheckSelected({}, Manual);
  EXPECT_EQ(1, DialUp().OpenConnections());
  // Hangs up outside any run. The recorder logs it and passes it on, which drops the count to
  // zero.
  DialUp().HangUp();
  EXPECT_EQ(0, DialUp().OpenConnections());
}

TEST_F(AccountListTest, AbortEndsTheRunAtTheNextAccount) {
  // Account "Three" dials Alpha, so the book must list it for the dial to succeed in the second
  // part.
  DialUp().SetBook({{"Alpha", "Beta"}, {}, ""});
  TAccountList list(kinds);
  list.Initialize(&world.filters);
  Record(list);
  Add(list, "One");
  Add(list, "Two");
  Add(list, "Three", true, "Alpha");
  // Replaces the handler Record installed, so it has to log "checked" itself to keep the outline.
  list.OnAccountChecked = [&](TAccount& a) {
    Log.push_back("checked " + a.Description);
    if (a.Description == "One") list.Abort();
  };
  list.CheckSelected({}, Manual);
  EXPECT_EQ("started, checked One, finished, done", Outline());

  // An abort inside an account's check (the user's stop button) ends the
  // run too, and the connection it dialled is hung up although the account
  // would stay connected.
  Log.clear();
  list[2].HangUpAfterCheck = false;
  Add(list, "Four", true, "Beta");
  list.OnAccountChecked = [&](TAccount& a) { Log.push_back("checked " + a.Description); };
  // Account "Three" is told to abort at its incoming login. "Four" is selected too, and its
  // absence from the outline shows the run stopped.
  Acc(list, 2).Faults = {At(TAccountOp::LoginIncoming, TFault::Abort)};
  Acc(list, 2).StartCheck(1);
  // Positions 2 and 3 are "Three" and "Four".
  list.CheckSelected(Set({2, 3}), Manual);
  EXPECT_EQ("dial Alpha as u-Three, started, checked Three, hang up, finished, done", Outline());
  EXPECT_TRUE(list.Aborted());
  EXPECT_EQ(0, DialUp().OpenConnections());
}

TEST_F(AccountListTest, AFailingAccountIsReportedAndTheNextIsChecked) {
  TAccountList list(kinds);
  list.Initialize(&world.filters);
  Record(list);
  Add(list, "Bad");
  Add(list, "Good");
  Acc(list, 0).Faults = {At(TAccountOp::LoginIncoming)};
  Acc(list, 0).StartCheck(1);
  list.CheckSelected({}, Manual);
  EXPECT_EQ(
      "started, error Bad: Scripted failure at LoginIncoming, checked Bad, checked Good, finished, done",
      Outline());
  // Each run error fills three lines: the account, the message, and a blank line.
  EXPECT_EQ((std::vector<std::string>{"Account: \"Bad\"", "Error: Scripted failure at LoginIncoming", ""}),
            list.ErrorList.Items());
  // Outside a run there is no account line.
  list.AddRunError(Exception("late"));
  EXPECT_EQ(5u, list.ErrorList.Count());
  EXPECT_EQ("Error: late", list.ErrorList[3]);
  // The next run starts with an empty list.
  list.CheckSelected(Set({1}), Manual);
  EXPECT_TRUE(list.ErrorList.Empty());
}

// A complaint sent during a run: the account's outgoing events reach the
// list's own, and a failure also lands in ErrorList.
TEST_F(AccountListTest, OutgoingEventsOfARunAreForwarded) {
  // Each case lists the faults of account A, the outgoing lines expected in Log and the expected
  // ErrorList.
  struct TCase {
    const char* Name;
    std::vector<TFault> Faults;
    std::vector<std::string> Outgoing;
    std::vector<std::string> Errors;
  } cases[] = {
      {"Sent", {}, {"login out A", "sending A 1/2", "sent A 1/2", "sending A 2/2", "sent A 2/2", "logout out A"}, {}},
      {"SendFails",
       {At(TAccountOp::SendEmail)},
       {"login out A", "sending A 1/2", "logout out A", "out error A: Scripted failure at SendEmail"},
       {"Account: \"A\"", "Error: Scripted failure at SendEmail", ""}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TAccountList list(kinds);
    list.Initialize(&world.filters);
    Record(list);
    TListAccount& a = Add(list, "A");
    // servers.back() is the server just made for A. Earlier cases appended their own servers
    // before it.
    servers.back().Messages = MakeMailbox("C");  // complained about to abuse and postmaster
    a.Faults = c.Faults;
    a.StartCheck(1);
    // Clears earlier cases' lines, so only this run's outgoing lines are compared.
    Log.clear();
    list.CheckSelected({}, Manual);
    std::vector<std::string> outgoing;
    for (const auto& l : Log)
      if (StartsStr("login out ", l) || StartsStr("sending ", l) || StartsStr("sent ", l) ||
          StartsStr("logout out ", l) || StartsStr("out error ", l))
        outgoing.push_back(l);
    EXPECT_EQ(c.Outgoing, outgoing);
    EXPECT_EQ(c.Errors, list.ErrorList.Items());
    // A failing send must still let the run reach its final event.
    EXPECT_EQ("done", Log.back());
    // Leaves no key behind, so the next case's list starts with only its own account A.
    ClearAccountsKey();
  }
}

TEST_F(AccountListTest, ScheduledChecksFollowTheDialUpConnection) {
  DialUp().SetBook({{"Alpha"}, {}, ""});
  TAccountList list(kinds);
  list.Initialize(&world.filters);
  Record(list);
  TListAccount& watcher = Add(list, "Watcher", true, "Alpha");
  watcher.ForceDial = false;
  // An account that is neither forced to dial nor scheduled otherwise runs only when its
  // connection comes up.
  watcher.CheckTypes = 1 << crDialUp;  // only when a connection appears
  list.CheckScheduled();
  EXPECT_EQ("", Outline()) << "no connection, not scheduled";

  // Alpha is now up, held by another program, which is what the timer looks for.
  DialUp().SetBook({{"Alpha"}, {}, "Alpha"});
  unsigned before = world.platform.Slept;
  list.CheckScheduled();
  EXPECT_EQ("started, checked Watcher, finished, done", Outline());
  EXPECT_EQ("Alpha", list.ConnectionName);
  // The run sleeps 3500 ms in all, of which 500 is the pause after the one checked account.
  EXPECT_EQ(1000u + 2000u + 500u, world.platform.Slept - before);

  // The same connection at the next tick is no news.
  Log.clear();
  list.CheckScheduled();
  EXPECT_EQ("", Outline());
  // A run marked as in progress makes CheckScheduled return without a check, even though the
  // connection has just gone.
  list.Running = true;  // a run in progress refuses the timer
  DialUp().SetBook({{"Alpha"}, {}, ""});
  list.CheckScheduled();
  list.Running = false;
  EXPECT_EQ("", Outline());
}

TEST_F(AccountListTest, ManualChecksReachInactiveNeverAndSelectionLimitsTheRun) {
  TAccountList list(kinds);
  list.Initialize(&world.filters);
  Record(list);
  Add(list, "A");
  Add(list, "B");
  Add(list, "C");
  // The set's order does not matter: A and C are checked in list order, and B is left out.
  list.CheckSelected(Set({2, 0}), Manual);
  EXPECT_EQ("started, checked A, checked C, finished, done", Outline());
}

// ---- rescue, restore, purge ----

TEST_F(AccountListTest, RescuedMailIsReadableWithOrWithoutHeaders) {
  TAccountList list(kinds);
  list.Initialize(&world.filters);
  Record(list);
  TListAccount& a = Add(list, "Main");
  Add(list, "Other");
  Add(list, "Third");
  // A base64 body and a plain one, with their own lines as kept.
  auto kill = [&](const std::vector<std::string>& Header, const std::vector<std::string>& Body) {
    auto m = std::make_unique<TEmail>();
    for (const auto& h : Header) m->Headers.Add(h);
    m->Headers.Add("X-Sievra-UID: u1");
    m->Headers.Add("X-Sievra-Length: 100");
    m->Headers.Add("X-Sievra-Action: 3");
    m->Headers.Add("X-Sievra-Reason: test");
    for (const auto& l : Body) m->Text.Add(l);
    m->TextState = tsFetched;
    m->TextLoaded = true;
    int k = a.Killed.Add(std::move(m));
    a.Killed[static_cast<size_t>(k)]->Save();
    a.Killed[static_cast<size_t>(k)]->UnloadText();
    return k;
  };
  int mime = kill({"Received: from x by y", "Return-Path: <sender@far.example>", "From: Sender <sender@far.example>",
                   "To: main@home.example", "Subject: Hello", "Message-Id: <m1@far.example>",
                   "MIME-Version: 1.0", "Content-Type: text/plain; charset=us-ascii",
                   "Content-Transfer-Encoding: base64", "X-Mailer: Far"},
                  {"SGVsbG8gZnJvbSB0aGUgYmFzZTY0IGJvZHku"});  // "Hello from the base64 body."
  int plain = kill({"From: Friend <friend@near.example>", "Subject: Plain", "Date: Mon, 5 Jan 2004 10:00:00 +0000"},
                   {"Just text.", "Two lines."});

  struct TCase {
    bool IncludeHeaders;
    int Index;
    const char* Decoded;  // what the receiving mail program shows
  } cases[] = {
      {false, mime, "Hello from the base64 body."},
      {true, mime, "Hello from the base64 body."},
      {false, plain, "Just text."},
      {true, plain, "Subject: Plain"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(IntToStr(c.Index) + (c.IncludeHeaders ? " with headers" : ""));
    a.Forwarded.clear();
    // Positions 0 and 2 become the To addresses of Main and Third. The Cc address arrives trimmed
    // of its spaces, and one message is sent.
    int sent = list.RescueMessages(a, {c.Index}, c.IncludeHeaders, " copy@else.example ", Set({0, 2}));
    EXPECT_EQ(1, sent);
    ASSERT_EQ(1u, a.Forwarded.size());
    const auto& f = a.Forwarded[0];
    EXPECT_EQ("\"Main User\" <main@home.example>", f.From);
    EXPECT_EQ("main@home.example,third@home.example", f.To.CommaText());
    EXPECT_EQ("copy@else.example", f.Cc.CommaText());
    // Internal X-Sievra- bookkeeping headers, the Received trace and X-Mailer are all left out of
    // what is forwarded.
    for (const auto& h : f.Headers) EXPECT_FALSE(StartsText("X-Sievra-", h)) << h;
    EXPECT_FALSE(f.Headers.Exists("Received"));
    EXPECT_FALSE(f.Headers.Exists("X-Mailer"));
    // What the user's mail program makes of it.
    TDeMIME mimeDecoder;
    TStringList body = f.Text;
    mimeDecoder.Decode(f.Headers, body);
    EXPECT_NE(std::string::npos, body.Text().find(c.Decoded)) << body.Text();
    if (c.IncludeHeaders) {
      EXPECT_NE(std::string::npos, f.Text.Text().find("Subject: ")) << "headers included";
    }
    EXPECT_FALSE(a.Killed[static_cast<size_t>(c.Index)]->TextLoaded);
  }
  // The copied lines keep their order; the headers of the plain message lead its text.
  a.Forwarded.clear();
  // Position 1 sends to Other alone.
  list.RescueMessages(a, {mime}, false, "", Set({1}));
  EXPECT_EQ((std::vector<std::string>{"Return-Path: <sender@far.example>", "Message-Id: <m1@far.example>",
                                      "From: Sender <sender@far.example>", "To: main@home.example",
                                      "Subject: Hello", "MIME-Version: 1.0",
                                      "Content-Type: text/plain; charset=us-ascii",
                                      "Content-Transfer-Encoding: base64"}),
            a.Forwarded[0].Headers.Items());
  EXPECT_EQ("other@home.example", a.Forwarded[0].To.CommaText());
  a.Forwarded.clear();
  // An empty set gives an empty To list, and the plain message's headers come first in its text,
  // followed by a blank line.
  list.RescueMessages(a, {plain}, true, "", {});
  EXPECT_EQ("", a.Forwarded[0].To.CommaText());
  EXPECT_EQ((std::vector<std::string>{"From: Friend <friend@near.example>", "Subject: Plain",
                                      "Date: Mon, 5 Jan 2004 10:00:00 +0000", "", "Just text.", "Two lines."}),
            a.Forwarded[0].Text.Items());
}

TEST_F(AccountListTest, RescueReportsProgressAndStopsAtAFailure) {
  TAccountList list(kinds);
  list.Initialize(&world.filters);
  Record(list);
  TListAccount& a = Add(list, "Main");
  for (int i = 0; i < 3; ++i) {
    auto m = std::make_unique<TEmail>();
    m->Headers.Add("Subject: s" + IntToStr(i));
    m->Text.Add("t");
    m->TextState = tsFetched;
    m->TextLoaded = true;
    a.Killed[static_cast<size_t>(a.Killed.Add(std::move(m)))]->Save();
  }
  // The second forward throws, so after it only the first has been recorded.
  a.FailForwardAt = 2;
  EXPECT_THROW(list.RescueMessages(a, {0, 1, 2}, false, "", Set({0})), Exception);
  EXPECT_EQ(
      "rescue Main 1/3, sending Main 1/3, sent Main 1/3, rescue Main 2/3, sending Main 2/3, "
      "out error Main: Scripted failure at ForwardMessage",
      Outline());
  EXPECT_EQ(1u, a.Forwarded.size());
  // Index 7 is out of range and is skipped. The other two are restored in the order given, not in
  // list order.
  list.RestoreMessages(a, {2, 0, 7});
  EXPECT_EQ((std::vector<int32_t>{a.Killed[2]->Id, a.Killed[0]->Id}), a.Restored);
}

TEST_F(AccountListTest, RescueNeverSendsTheExplanationAndGoesOn) {
  TAccountList list(kinds);
  list.Initialize(&world.filters);
  Record(list);
  TListAccount& a = Add(list, "Main");
  KeepKilled(a, 3);
  // The second copy's text cannot be read.
  const std::string lost = a.Killed[1]->BasePath();
  // With the second copy's text gone, its rescue is reported as an outgoing error. The third copy
  // is still sent, and the call returns 2.
  ASSERT_TRUE(RemoveFile(lost + ".txt"));
  EXPECT_EQ(2, list.RescueMessages(a, {0, 1, 2}, false, "", Set({0})));
  ASSERT_EQ(2u, a.Forwarded.size());
  EXPECT_EQ("t0", a.Forwarded[0].Text.Text().substr(0, 2));
  EXPECT_EQ("t2", a.Forwarded[1].Text.Text().substr(0, 2));
  EXPECT_EQ(
      "rescue Main 1/3, sending Main 1/3, sent Main 1/3, rescue Main 2/3, out error Main: " + LoadStr(sRescueTextMissing) +
          ", rescue Main 3/3, sending Main 3/3, sent Main 3/3",
      Outline());
  EXPECT_EQ(3u, a.Killed.Count());
  EXPECT_TRUE(FileExists(lost + ".hdr")) << "its copy stays";
}

TEST_F(AccountListTest, PurgeAsksWhenToldAndHonoursTheAnswer) {
  TAccountList list(kinds);
  list.Initialize(&world.filters);
  TListAccount& a = Add(list, "Main");
  // Tops Killed back up to two copies before each case, since an earlier case may have purged
  // them.
  auto fill = [&] {
    while (a.Killed.Count() < 2) {
      auto m = std::make_unique<TEmail>();
      m->Headers.Add("Subject: old");
      m->Text.Add("t");
      m->TextState = tsFetched;
      m->TextLoaded = true;
      a.Killed[static_cast<size_t>(a.Killed.Add(std::move(m)))]->Save();
    }
  };
  std::string asked;
  struct TCase {
    bool AutoPurge, Prompt;
    int Days;  // how old the copies are
    int Answer;  // 0: nobody to ask
    int Result;
    size_t Left;
    bool Asked;
  } cases[] = {
      {false, false, 40, 1, 1, 2, false},  // purge off
      {true, false, 10, 1, 1, 2, false},   // nothing old enough
      {true, true, 10, 1, 1, 2, false},    // nothing old: no question
      {true, false, 40, 1, 1, 0, false},   // no question asked
      {true, true, 40, 1, 1, 0, true},     // yes
      {true, true, 40, 2, 2, 2, true},     // no
      {true, true, 40, 3, 3, 2, true},     // timed out
      {true, true, 40, 0, 3, 2, false},    // nobody to ask
  };
  // Copies are as old as their files, written now.
  TDateTime start = TStdPlatform().Now();
  for (const TCase& c : cases) {
    // The trace is the case index, taken by pointer difference within the array.
    SCOPED_TRACE(IntToStr(&c - cases));
    fill();
    world.platform.Clock = start + c.Days;
    world.Settings().AutoPurge = c.AutoPurge;
    world.Settings().AutoPurgePrompt = c.Prompt;
    world.Settings().AutoPurgeDays = 30;
    asked.clear();
    // The answer comes back as the result: 1 purges and 2 or 3 keep the copies. With no handler,
    // nothing is asked and the result is 3.
    if (c.Answer)
      list.OnConfirmTimed = [&](const std::string& Text) {
        asked = Text;
        return c.Answer;
      };
    else
      list.OnConfirmTimed = nullptr;
    EXPECT_EQ(c.Result, list.PurgeOldKilled());
    EXPECT_EQ(c.Left, a.Killed.Count());
    EXPECT_EQ(c.Asked, !asked.empty());
    if (c.Asked) {
      EXPECT_EQ("Sievra has found 2 old messages in the Killed mail folders.\r\rDo you want to delete these messages?",
                asked);
    }
  }
}

// ---- questions ----

TEST_F(AccountListTest, QuestionsAboutTheAccounts) {
  TAccountList list(kinds);
  list.Initialize(&world.filters);
  Add(list, "Off").Active = false;
  Add(list, "Work");
  Add(list, "Home");
  // Matching trims spaces and ignores case, but "work@home" is not the whole address, so it does
  // not match.
  EXPECT_TRUE(list.EmailExists("  WORK@home.example "));
  EXPECT_FALSE(list.EmailExists("work@home"));
  EXPECT_TRUE(list.DescriptionExists(" home"));
  EXPECT_FALSE(list.DescriptionExists("Hom"));
  // Maps the n-th active account to its list index. "Off" at index 0 is skipped, so active 0 is
  // index 1, and a third active does not exist.
  EXPECT_EQ(1, list.IndexOfActive(0));
  EXPECT_EQ(2, list.IndexOfActive(1));
  EXPECT_EQ(-1, list.IndexOfActive(2));
  EXPECT_EQ(-1, list.ActivePositionOf("Off"));
  EXPECT_EQ(0, list.ActivePositionOf("Work"));
  EXPECT_EQ(1, list.ActivePositionOf("Home"));
  EXPECT_EQ(Set({1, 2}), list.GetActiveSet());
  // Out-of-range ids give nullptr instead of throwing.
  EXPECT_EQ(nullptr, list.GetAccount(3));
  EXPECT_EQ(nullptr, list.GetAccount(-1));

  struct {
    int Messages, PossibleSpam, SpamTally;
    const char* Hint;
  } hints[] = {
      {0, 0, 0, " Tarvane Sievra - No messages "},
      {1, 0, 0, " Tarvane Sievra - One message "},
      {3, 1, 0, " Tarvane Sievra - 3 messages, one possible spam "},
      {2, 2, 5, " Tarvane Sievra - 2 messages, 2 possible spams, 5 spams "},
  };
  for (const auto& h : hints) {
    list[1].Inbox.Clear();
    for (int i = 0; i < h.Messages; ++i) {
      auto m = std::make_unique<TEmail>();
      m->Status = i < h.PossibleSpam ? esPossibleSpam : esChecked;
      list[1].Inbox.Add(std::move(m));
    }
    // Inactive accounts do not count.
    list[0].Inbox.Add(std::make_unique<TEmail>());
    list.SpamTally = h.SpamTally;
    EXPECT_EQ(h.Hint, list.GetTrayHint());
  }
  list[1].NewCount = 4;
  list[1].NewSpam = 2;
  list[1].SpamTotal = 9;
  // The inactive account's seven new messages are not counted, so TotalNew is 4.
  list[0].NewCount = 7;
  EXPECT_EQ(4, list.TotalNew());
  EXPECT_EQ(2, list.TotalNewSpam());
  list.ResetCounters();
  EXPECT_EQ(0, list.TotalNew());
  EXPECT_EQ(0, list[1].SpamTotal);
  EXPECT_EQ(0, list.SpamTally);
  // After the last hint pass the active "Work" Inbox holds 2 messages. The inactive one holds 4,
  // but it is not counted.
  EXPECT_EQ(2, list.TotalMessages()) << "the Inbox stays";
}

}  // namespace
}  // namespace sievra::test
