// Copying and deleting registry trees: the cases that need a store that can
// fail or misspell run over the memory store; the rest run over the memory
// store and, under Windows, over the real registry as well.
#include "setup/SvcRegistry.h"

#include <gtest/gtest.h>

#include "tests/setup/RegistryTreeSupport.h"

#if defined(_WIN32)
#include "rtl/RegistryWin32.h"
#include "tests/setup/RegistryLink.h"
#endif

namespace sievra {
namespace {

using test::Dword;
using test::KeyPresent;
using test::PutValue;
using test::ReadTree;
using test::Sz;
using test::Tree;

const std::string kBase = "Software\\Tarvane\\SievraTests\\SvcRegistry";
const std::string kSource = kBase + "\\Source";
const std::string kTarget = kBase + "\\Target";

// A link's target lies under the local machine, where a link names it
// without the user's account id.
const std::string kLinkTarget = "Software\\Tarvane\\SievraTests\\SvcRegistryLinkTarget";

struct MemoryStore {
  TMemoryRegistry store;
  TRegistryStore& Get() { return store; }
  bool Link(const std::string& path, const std::string& target) {
    return store.MakeLink(TRootKey::CurrentUser, path, TRootKey::LocalMachine, target);
  }
};

#if defined(_WIN32)
struct Win32Store {
  TRegistryStore& Get() { return Win32Registry(); }
  bool Link(const std::string& path, const std::string& target) { return test::MakeRegistryLink(path, target); }
};
using Stores = ::testing::Types<MemoryStore, Win32Store>;
#else
using Stores = ::testing::Types<MemoryStore>;
#endif

template <typename S>
class KeyTreeTest : public ::testing::Test {
protected:
  S holder;
  TRegistryStore& store = holder.Get();
  void SetUp() override { TearDown(); }
  void TearDown() override {
    DeleteKeyTree(store, TRootKey::CurrentUser, kBase);
    DeleteKeyTree(store, TRootKey::LocalMachine, kLinkTarget);
  }
  void Put(const std::string& path, const std::string& name, uint32_t type, const std::string& data) {
    PutValue(store, TRootKey::CurrentUser, path, name, type, data);
  }
  bool Copy(const TCopyOptions& options = {}) {
    return CopyKeyTree(store, TRootKey::CurrentUser, kSource, TRootKey::CurrentUser, kTarget, options);
  }
  Tree Read(const std::string& path) {
    Tree t;
    EXPECT_TRUE(ReadTree(store, TRootKey::CurrentUser, path, t)) << path;
    return t;
  }
  bool Present(const std::string& path) { return KeyPresent(store, TRootKey::CurrentUser, path); }
};
TYPED_TEST_SUITE(KeyTreeTest, Stores);

struct ValueCase {
  const char* name;
  uint32_t type;
  std::string data;
};

// Every value keeps its type and its bytes, strings unexpanded and binary
// values up to 1,025 bytes included.
TYPED_TEST(KeyTreeTest, EveryValueTypeCopiesRaw) {
  const ValueCase cases[] = {
      {"String", rvString, Sz("C:\\Old\\")},
      {"", rvString, Sz("default value")},
      {"Empty", rvString, Sz("")},
      {"Expand", rvExpandString, Sz("%WINDIR%\\Media\\ding.wav")},
      {"Multi", rvMultiString, std::string("one\0two\0\0", 9)},
      {"Integer", rvInteger, Dword(0x80000001u)},
      {"Binary0", rvBinary, std::string()},
      {"Binary1025", rvBinary, std::string(1025, '\xA5')},
      {"Odd type", 0x1234, std::string("\x01\x02\x03", 3)},
      {"None", rvNone, std::string("x")},
  };
  for (const auto& c : cases) this->Put(kSource, c.name, c.type, c.data);
  this->Put(kSource + "\\Accounts\\0000000001", "Type", rvInteger, Dword(1));
  Tree before = this->Read(kSource);
  ASSERT_TRUE(this->Copy());
  EXPECT_EQ(this->Read(kTarget), before);
  EXPECT_EQ(this->Read(kSource), before);
  for (const auto& c : cases) EXPECT_EQ(this->Read(kTarget).Values.at(UpperCase(c.name)).Data, c.data) << c.name;
}

// A binary value of 1,026 bytes fails the copy; the target made for it goes
// again and the source stays.
TYPED_TEST(KeyTreeTest, BinaryOverLimitFailsAndLeavesNoTarget) {
  this->Put(kSource, "A", rvString, Sz("a"));
  this->Put(kSource + "\\Sub", "Big", rvBinary, std::string(1026, 'b'));
  Tree before = this->Read(kSource);
  std::vector<std::string> log;
  TCopyOptions options;
  options.Log = [&](const std::string& line) { log.push_back(line); };
  EXPECT_FALSE(this->Copy(options));
  EXPECT_FALSE(this->Present(kTarget));
  EXPECT_EQ(this->Read(kSource), before);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("\"Big\""), std::string::npos) << log[0];
}

TYPED_TEST(KeyTreeTest, MissingSourceGivesFalseAndMakesNoTarget) {
  EXPECT_FALSE(this->Copy());
  EXPECT_FALSE(this->Present(kTarget));
}

// A failed copy into a key that existed before leaves that key in place.
TYPED_TEST(KeyTreeTest, FailedCopyKeepsATargetThatExisted) {
  this->Put(kTarget, "Own", rvString, Sz("mine"));
  this->Put(kSource, "Big", rvBinary, std::string(2000, 'b'));
  EXPECT_FALSE(this->Copy());
  ASSERT_TRUE(this->Present(kTarget));
  EXPECT_EQ(this->Read(kTarget).Values.at("OWN").Data, Sz("mine"));
}

// Without overwriting, the target's own values stay and only absent ones
// arrive.
TYPED_TEST(KeyTreeTest, CopyWithoutOverwriteAddsOnlyAbsentValues) {
  this->Put(kSource + "\\Settings", "MainFolder", rvString, Sz("C:\\Machine\\"));
  this->Put(kSource + "\\Settings", "Logging", rvInteger, Dword(1));
  this->Put(kSource + "\\Settings", "Same", rvString, Sz("alike"));
  this->Put(kTarget + "\\Settings", "MainFolder", rvString, Sz("C:\\User\\"));
  this->Put(kTarget + "\\Settings", "Same", rvString, Sz("alike"));
  std::vector<std::string> log;
  TCopyOptions options;
  options.Overwrite = false;
  options.Log = [&](const std::string& line) { log.push_back(line); };
  ASSERT_TRUE(this->Copy(options));
  Tree t = this->Read(kTarget + "\\Settings");
  EXPECT_EQ(t.Values.at("MAINFOLDER").Data, Sz("C:\\User\\"));
  EXPECT_EQ(t.Values.at("LOGGING").Data, Dword(1));
  // The clash is logged; a value held alike is not a clash.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("\"MainFolder\""), std::string::npos) << log[0];
}

// A target inside its source (or the source itself, or around it) would
// copy into what it reads: refused, nothing made.
TYPED_TEST(KeyTreeTest, OverlappingPathsAreRefused) {
  this->Put(kSource + "\\A", "x", rvString, Sz("x"));
  Tree before = this->Read(kSource);
  const std::string targets[] = {kSource + "\\A\\Copy", kSource, "\\" + kSource + "\\", kBase,
                                 UpperCase(kSource) + "\\New"};
  for (const auto& target : targets) {
    EXPECT_FALSE(CopyKeyTree(this->store, TRootKey::CurrentUser, kSource, TRootKey::CurrentUser, target))
        << target;
    EXPECT_EQ(this->Read(kSource), before) << target;
  }
  EXPECT_FALSE(this->Present(kSource + "\\A\\Copy"));
  EXPECT_FALSE(this->Present(kSource + "\\New"));
}

// Sixty-four levels copy; the whole tree deletes and a second delete finds
// nothing.
TYPED_TEST(KeyTreeTest, DeepTreeCopiesAndDeletes) {
  std::string path = kSource;
  for (int i = 0; i < 63; ++i) path += "\\L" + std::to_string(i);
  this->Put(path, "Deep", rvString, Sz("bottom"));
  std::string log;
  TCopyOptions options;
  options.Log = [&](const std::string& line) { log += line + "\n"; };
  ASSERT_TRUE(this->Copy(options)) << log;
  EXPECT_EQ(this->Read(kTarget), this->Read(kSource));
  EXPECT_TRUE(DeleteKeyTree(this->store, TRootKey::CurrentUser, kTarget));
  EXPECT_FALSE(this->Present(kTarget));
  EXPECT_FALSE(DeleteKeyTree(this->store, TRootKey::CurrentUser, kTarget));
  EXPECT_TRUE(this->Present(kSource));
}

// A link inside a tree is neither copied nor entered: deleting the tree
// removes the link itself, and what it leads to stays whole. A link as the
// tree's top is refused by the copy and deleted alone.
TYPED_TEST(KeyTreeTest, LinksAreNeitherFollowedNorCopied) {
  auto& store = this->store;
  PutValue(store, TRootKey::LocalMachine, kLinkTarget, "Owner", rvString, Sz("someone else"));
  PutValue(store, TRootKey::LocalMachine, kLinkTarget + "\\Deep", "Canary", rvString, Sz("not ours"));
  Tree target;
  ASSERT_TRUE(ReadTree(store, TRootKey::LocalMachine, kLinkTarget, target));
  this->Put(kSource, "A", rvString, Sz("a"));
  ASSERT_TRUE(this->holder.Link(kSource + "\\Link", kLinkTarget));
  ASSERT_TRUE(this->holder.Link(kBase + "\\TopLink", kLinkTarget));
  // The links lead where they should.
  ASSERT_TRUE(this->Present(kSource + "\\Link\\Deep"));
  ASSERT_TRUE(this->Present(kBase + "\\TopLink\\Deep"));

  std::string log;
  TCopyOptions options;
  options.Log = [&](const std::string& line) { log += line + "\n"; };
  ASSERT_TRUE(this->Copy(options)) << log;
  EXPECT_FALSE(this->Present(kTarget + "\\Link"));
  EXPECT_EQ(this->Read(kTarget).Values.at("A").Data, Sz("a"));
  EXPECT_NE(log.find("is a link"), std::string::npos) << log;

  EXPECT_FALSE(CopyKeyTree(store, TRootKey::CurrentUser, kBase + "\\TopLink", TRootKey::CurrentUser,
                           kBase + "\\FromTop"));
  EXPECT_FALSE(this->Present(kBase + "\\FromTop"));

  EXPECT_TRUE(DeleteKeyTree(store, TRootKey::CurrentUser, kSource));
  EXPECT_FALSE(this->Present(kSource));
  EXPECT_TRUE(DeleteKeyTree(store, TRootKey::CurrentUser, kBase + "\\TopLink"));
  EXPECT_FALSE(this->Present(kBase + "\\TopLink"));
  EXPECT_TRUE(DeleteKeyTree(store, TRootKey::CurrentUser, kBase));
  EXPECT_FALSE(this->Present(kBase));
  Tree after;
  ASSERT_TRUE(ReadTree(store, TRootKey::LocalMachine, kLinkTarget, after));
  EXPECT_EQ(after, target);
}

// A link where the copy would write, at any level (the target's own path,
// the target itself, a sub-key below it), is never written through: the
// copy reports it and fails, the source stays, and what the link leads to
// is left as it was. A delete whose path passes through a link refuses too.
TYPED_TEST(KeyTreeTest, ACopyNeverWritesThroughALinkInTheTarget) {
  auto& store = this->store;
  struct Case {
    const char* what;
    std::string link;    // made a link to kLinkTarget
    std::string target;  // where the copy goes
  } cases[] = {
      {"the target itself", kTarget, kTarget},
      {"a key on the target's path", kBase + "\\Linked", kBase + "\\Linked\\Target"},
      {"a sub-key below the target", kTarget + "\\Sub", kTarget},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    this->TearDown();
    PutValue(store, TRootKey::LocalMachine, kLinkTarget, "Owner", rvString, Sz("someone else"));
    PutValue(store, TRootKey::LocalMachine, kLinkTarget + "\\Deep", "Canary", rvString, Sz("not ours"));
    Tree before;
    ASSERT_TRUE(ReadTree(store, TRootKey::LocalMachine, kLinkTarget, before));
    this->Put(kSource, "Owner", rvString, Sz("mine"));
    this->Put(kSource + "\\Sub", "V", rvString, Sz("v"));
    this->Put(kSource + "\\Deep", "Canary", rvString, Sz("overwritten"));
    if (c.link == kTarget + "\\Sub") this->Put(kTarget, "Kept", rvString, Sz("k"));
    ASSERT_TRUE(this->holder.Link(c.link, kLinkTarget));
    Tree source = this->Read(kSource);
    std::string log;
    TCopyOptions options;
    options.Log = [&](const std::string& line) { log += line + "\n"; };
    EXPECT_FALSE(CopyKeyTree(store, TRootKey::CurrentUser, kSource, TRootKey::CurrentUser, c.target, options));
    EXPECT_NE(log.find("nothing is written through it"), std::string::npos) << log;
    Tree after;
    ASSERT_TRUE(ReadTree(store, TRootKey::LocalMachine, kLinkTarget, after));
    EXPECT_EQ(after, before);
    EXPECT_EQ(this->Read(kSource), source);
  }
  // A delete through the link on the path.
  this->TearDown();
  PutValue(store, TRootKey::LocalMachine, kLinkTarget + "\\Deep", "Canary", rvString, Sz("not ours"));
  ASSERT_TRUE(this->holder.Link(kBase + "\\Linked", kLinkTarget));
  EXPECT_FALSE(DeleteKeyTree(store, TRootKey::CurrentUser, kBase + "\\Linked\\Deep"));
  EXPECT_TRUE(KeyPresent(store, TRootKey::LocalMachine, kLinkTarget + "\\Deep"));
}

TYPED_TEST(KeyTreeTest, DeletingAMissingKeyOrARootGivesFalse) {
  EXPECT_FALSE(DeleteKeyTree(this->store, TRootKey::CurrentUser, kBase + "\\Missing"));
  EXPECT_FALSE(DeleteKeyTree(this->store, TRootKey::CurrentUser, ""));
  EXPECT_FALSE(DeleteKeyTree(this->store, TRootKey::CurrentUser, "\\"));
}

// ---- over the memory store only ----

class MemoryTreeTest : public ::testing::Test {
protected:
  TMemoryRegistry store;
  void Put(const std::string& path, const std::string& name, uint32_t type, const std::string& data) {
    PutValue(store, TRootKey::CurrentUser, path, name, type, data);
  }
  Tree Read(const std::string& path) {
    Tree t;
    EXPECT_TRUE(ReadTree(store, TRootKey::CurrentUser, path, t)) << path;
    return t;
  }
  void Seed() {
    Put(kSource, "Top", rvString, Sz("t"));
    Put(kSource + "\\Version", "Version", rvString, Sz("2.1"));
    Put(kSource + "\\Accounts\\0000000001", "Description", rvString, Sz("Home"));
    Put(kSource + "\\Accounts\\0000000001", "Type", rvInteger, Dword(1));
    Put(kSource + "\\Accounts\\0000000002", "Data", rvBinary, std::string(40, 'd'));
    Put(kSource + "\\Settings", "MainFolder", rvString, Sz("C:\\Old\\"));
  }
};

// A tree three levels deep is removed deepest first: with one delete
// allowed, only the deepest key goes.
TEST_F(MemoryTreeTest, DeleteRemovesTheDeepestKeyFirst) {
  Put(kSource + "\\B\\C", "v", rvString, Sz("c"));
  store.FailAfterWrites = store.Writes + 1;
  EXPECT_FALSE(DeleteKeyTree(store, TRootKey::CurrentUser, kSource));
  EXPECT_FALSE(test::KeyPresent(store, TRootKey::CurrentUser, kSource + "\\B\\C"));
  EXPECT_TRUE(test::KeyPresent(store, TRootKey::CurrentUser, kSource + "\\B"));
  store.FailAfterWrites = -1;
  EXPECT_TRUE(DeleteKeyTree(store, TRootKey::CurrentUser, kSource));
  EXPECT_FALSE(test::KeyPresent(store, TRootKey::CurrentUser, kSource));
}

// A write failing at any point of the copy fails it, never touches the
// source, and once writes work again the copy runs whole.
TEST_F(MemoryTreeTest, AWriteFailingHalfWayFailsTheCopy) {
  Seed();
  Tree before = Read(kSource);
  int start = store.Writes;
  ASSERT_TRUE(CopyKeyTree(store, TRootKey::CurrentUser, kSource, TRootKey::CurrentUser, kTarget));
  int needed = store.Writes - start;
  ASSERT_TRUE(DeleteKeyTree(store, TRootKey::CurrentUser, kBase + "\\Target"));
  for (int n = 0; n < needed; ++n) {
    store.FailAfterWrites = store.Writes + n;
    EXPECT_FALSE(CopyKeyTree(store, TRootKey::CurrentUser, kSource, TRootKey::CurrentUser, kTarget)) << n;
    store.FailAfterWrites = -1;
    EXPECT_EQ(Read(kSource), before) << n;
    DeleteKeyTree(store, TRootKey::CurrentUser, kTarget);
  }
  ASSERT_TRUE(CopyKeyTree(store, TRootKey::CurrentUser, kSource, TRootKey::CurrentUser, kTarget));
  EXPECT_EQ(Read(kTarget), before);
}

// A copy that fails after creating its target removes the target, so a
// later run starts afresh.
TEST_F(MemoryTreeTest, AFailedCopyRemovesTheTargetItMade) {
  Seed();
  Put(kSource + "\\Settings", "Window", rvBinary, std::string(1500, 'w'));
  EXPECT_FALSE(CopyKeyTree(store, TRootKey::CurrentUser, kSource, TRootKey::LocalMachine, kSource));
  EXPECT_FALSE(test::KeyPresent(store, TRootKey::LocalMachine, kSource));
}

// Names the listing spells differently from the names themselves (the ANSI
// functions' best-fit spelling) fail the copy: one that cannot be read back,
// and two that list alike.
TEST_F(MemoryTreeTest, MisspelledListingsFailTheCopy) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, bool>> names;  // name, is a key
  };
  const Case cases[] = {
      {"value read back", {{"\xC4\x81x", false}}},
      {"values alike", {{"\xC4\x81x", false}, {"ax", false}}},
      {"key opened", {{"\xC4\x81x", true}}},
      {"keys alike", {{"\xC4\x81x", true}, {"ax", true}}},
  };
  for (const auto& c : cases) {
    TMemoryRegistry mem;
    for (const auto& [name, key] : c.names) {
      if (key)
        PutValue(mem, TRootKey::CurrentUser, kSource + "\\" + name, "v", rvString, Sz("v"));
      else
        PutValue(mem, TRootKey::CurrentUser, kSource, name, rvString, Sz("v"));
    }
    mem.ListedName = [](const std::string& n) { return n == "\xC4\x81x" ? std::string("ax") : n; };
    std::vector<std::string> log;
    TCopyOptions options;
    options.Log = [&](const std::string& line) { log.push_back(line); };
    EXPECT_FALSE(CopyKeyTree(mem, TRootKey::CurrentUser, kSource, TRootKey::LocalMachine, kTarget, options))
        << c.what;
    EXPECT_FALSE(test::KeyPresent(mem, TRootKey::LocalMachine, kTarget)) << c.what;
    EXPECT_EQ(log.size(), 1u) << c.what;
  }
}

// 512 levels copy, 513 do not.
TEST_F(MemoryTreeTest, CopyStopsPastFiveHundredTwelveLevels) {
  for (int levels : {512, 513}) {
    TMemoryRegistry mem;
    std::string path = "Deep";
    for (int i = 1; i < levels; ++i) path += "\\K";
    PutValue(mem, TRootKey::CurrentUser, path, "v", rvString, Sz("x"));
    bool ok = CopyKeyTree(mem, TRootKey::CurrentUser, "Deep", TRootKey::LocalMachine, "Deep");
    EXPECT_EQ(ok, levels == 512) << levels;
    EXPECT_EQ(test::KeyPresent(mem, TRootKey::LocalMachine, "Deep"), levels == 512) << levels;
  }
}

// Ten thousand values in one key copy whole.
TEST_F(MemoryTreeTest, TenThousandValuesCopy) {
  auto key = store.OpenRoot(TRootKey::CurrentUser)->Open(kSource, true, false);
  for (int i = 0; i < 10000; ++i) key->SetValue("Value" + std::to_string(i), rvInteger, Dword(i));
  ASSERT_TRUE(CopyKeyTree(store, TRootKey::CurrentUser, kSource, TRootKey::LocalMachine, kSource));
  Tree t;
  ASSERT_TRUE(ReadTree(store, TRootKey::LocalMachine, kSource, t));
  EXPECT_EQ(t.Values.size(), 10000u);
  EXPECT_EQ(t, Read(kSource));
}

// Each key of the tree is opened once on either side, however many values
// it holds: the opens grow by two per sub-key and not at all per value.
TEST_F(MemoryTreeTest, EachKeyIsOpenedOnce) {
  auto opens = [](int values, int subKeys) {
    TMemoryRegistry mem;
    auto key = mem.OpenRoot(TRootKey::CurrentUser)->Open(kSource, true, false);
    for (int i = 0; i < values; ++i) key->SetValue("Value" + std::to_string(i), rvInteger, Dword(i));
    for (int k = 0; k < subKeys; ++k) {
      auto sub = key->Open("Sub" + std::to_string(k), true, false);
      for (int i = 0; i < values; ++i) sub->SetValue("Value" + std::to_string(i), rvString, Sz("v"));
    }
    int before = mem.Opens;
    EXPECT_TRUE(CopyKeyTree(mem, TRootKey::CurrentUser, kSource, TRootKey::LocalMachine, kSource));
    return mem.Opens - before;
  };
  int bare = opens(0, 0);
  EXPECT_EQ(opens(10000, 0), bare);
  EXPECT_EQ(opens(1, 3), bare + 2 * 3);
  EXPECT_EQ(opens(10000, 3), bare + 2 * 3);
}

}  // namespace
}  // namespace sievra
