// The registry classes over the memory store and, under Windows, over the
// real registry: the same cases run against both, so the memory store used
// by the portable tests behaves as the registry does.
#include "rtl/Registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "rtl/SysUtils.h"

#if defined(_WIN32)
#include <windows.h>

#include "rtl/RegistryWin32.h"
#endif

namespace sievra {
namespace {

// The leading backslash makes the path absolute. kTestKey + 1 drops it, giving the form
// CurrentPath reports and the form RegCreateKeyExA takes under HKEY_CURRENT_USER. SetUp and
// TearDown delete this whole key, so every typed test keeps its keys and values below it.
constexpr const char* kTestKey = "\\Software\\Tarvane\\SievraTests\\Registry";

struct MemoryStore {
  // The function-local static gives all typed tests one TMemoryRegistry for the whole run, as the
  // real registry is one store. Only the deletions in SetUp and TearDown keep one test's keys from
  // reaching the next test.
  static TRegistryStore& Get() {
    static TMemoryRegistry store;
    return store;
  }
};

#if defined(_WIN32)
// Built only on Windows. With both stores in Stores, each TYPED_TEST below runs once per store
// against the same expectations.
struct Win32Store {
  static TRegistryStore& Get() { return Win32Registry(); }
};
using Stores = ::testing::Types<MemoryStore, Win32Store>;
#else
using Stores = ::testing::Types<MemoryStore>;
#endif

template <typename S>
class RegistryTest : public ::testing::Test {
protected:
  // Bound from S::Get() when the test object is built, before SetUp runs.
  TRegistryStore& store = S::Get();
  void SetUp() override {
    // Deleting first clears a tree left by a run that stopped before TearDown. The result is
    // ignored, since the key is usually absent.
    TRegistry(store).DeleteKey(kTestKey);
  }
  void TearDown() override { TRegistry(store).DeleteKey(kTestKey); }
  // Each call creates (second argument true) and opens kTestKey on a new TRegistry. EXPECT_TRUE is
  // used because ASSERT cannot leave a function that returns a value; a failed open still hands
  // back the registry and the test goes on.
  std::unique_ptr<TRegistry> Open() {
    auto reg = std::make_unique<TRegistry>(store);
    EXPECT_TRUE(reg->OpenKey(kTestKey, true));
    return reg;
  }
};
TYPED_TEST_SUITE(RegistryTest, Stores);

TYPED_TEST(RegistryTest, TypedValuesRoundTripWithTheirTypesAndSizes) {
  auto reg = this->Open();
  reg->WriteInteger("Int", -5);
  reg->WriteBool("Bool", true);
  reg->WriteString("Str", "abc");
  reg->WriteString("Empty", "");
  reg->WriteExpandString("Exp", "%TEMP%\\x");
  reg->WriteDateTime("Date", 38000.75);
  const unsigned char bin[3] = {0, 0xFF, 7};
  reg->WriteBinaryData("Bin", bin, sizeof bin);
  // A zero-length write still creates the value, so GetDataInfo finds it with size 0.
  reg->WriteBinaryData("NoBytes", bin, 0);

  // The sizes each store must report: integers and booleans take 4 bytes. Strings count their
  // terminator, so "abc" is 4, "" is 1 and "%TEMP%\\x" (8 characters) is 9. A date is an 8-byte
  // binary value.
  struct Case {
    const char* name;
    TRegDataType type;
    uint32_t raw;
    int size;
  } cases[] = {
      {"Int", rdInteger, rvInteger, 4},   {"Bool", rdInteger, rvInteger, 4},
      {"Str", rdString, rvString, 4},     {"Empty", rdString, rvString, 1},
      {"Exp", rdExpandString, rvExpandString, 9},
      {"Date", rdBinary, rvBinary, 8},    {"Bin", rdBinary, rvBinary, 3},
      {"NoBytes", rdBinary, rvBinary, 0},
  };
  for (const auto& c : cases) {
    TRegDataInfo info;
    // ASSERT stops at the first missing value, and the name streamed after << tells which case
    // failed.
    ASSERT_TRUE(reg->GetDataInfo(c.name, info)) << c.name;
    EXPECT_EQ(info.RegData, c.type) << c.name;
    EXPECT_EQ(info.RawType, c.raw) << c.name;
    EXPECT_EQ(info.DataSize, c.size) << c.name;
  }
  EXPECT_EQ(reg->ReadInteger("Int"), -5);
  EXPECT_TRUE(reg->ReadBool("Bool"));
  EXPECT_EQ(reg->ReadString("Str"), "abc");
  EXPECT_EQ(reg->ReadString("Empty"), "");
  EXPECT_EQ(reg->ReadString("Exp"), "%TEMP%\\x");  // not expanded
  EXPECT_EQ(reg->ReadDateTime("Date"), 38000.75);
  EXPECT_EQ(reg->ReadBinary("Bin"), std::string("\0\xFF\x07", 3));
  EXPECT_EQ(reg->ReadBinary("NoBytes"), "");
  // A missing value gives -1 and rdUnknown rather than an exception, unlike the typed reads in the
  // next test.
  EXPECT_EQ(reg->GetDataSize("Missing"), -1);
  EXPECT_EQ(reg->GetDataType("Missing"), rdUnknown);

  // Rewriting a value replaces its type as well.
  reg->WriteString("Int", "now text");
  EXPECT_EQ(reg->GetDataType("Int"), rdString);
}

TYPED_TEST(RegistryTest, TypedReadsRefuseMissingAndMistypedValues) {
  auto reg = this->Open();
  reg->WriteString("Str", "12");
  reg->WriteInteger("Int", 12);
  const char four[4] = {1, 2, 3, 4};
  reg->WriteBinaryData("Four", four, 4);
  EXPECT_THROW(reg->ReadInteger("Missing"), ERegistryException);
  // Text is not converted, even when it holds digits.
  EXPECT_THROW(reg->ReadInteger("Str"), ERegistryException);
  // Four binary bytes have the size of an integer but are still refused by their type.
  EXPECT_THROW(reg->ReadInteger("Four"), ERegistryException);
  EXPECT_THROW(reg->ReadString("Int"), ERegistryException);
  EXPECT_THROW(reg->ReadString("Four"), ERegistryException);
  // A date needs 8 binary bytes, so four are refused.
  EXPECT_THROW(reg->ReadDateTime("Four"), ERegistryException);
  EXPECT_THROW(reg->ReadBinary("Str"), ERegistryException);
  char small[3];
  // A buffer one byte short throws instead of truncating. A buffer of exactly the value's size
  // returns the byte count, 4.
  EXPECT_THROW(reg->ReadBinaryData("Four", small, sizeof small), ERegistryException);
  char fits[4];
  EXPECT_EQ(reg->ReadBinaryData("Four", fits, sizeof fits), 4u);
}

TYPED_TEST(RegistryTest, PathsAreAbsoluteWithABackslashElseRelative) {
  auto reg = this->Open();
  // With no leading backslash the path is relative to kTestKey. Both levels are created at once,
  // and CurrentPath becomes "Software\\Tarvane\\SievraTests\\Registry\\A\\B".
  ASSERT_TRUE(reg->OpenKey("A\\B", true));
  EXPECT_EQ(reg->CurrentPath(), std::string(kTestKey + 1) + "\\A\\B");
  reg->WriteInteger("Deep", 1);
  // The absolute path moves back up to the test key, while the value Deep stays in A\\B.
  ASSERT_TRUE(reg->OpenKey(std::string(kTestKey), false));
  EXPECT_TRUE(reg->KeyExists("a\\b"));  // names ignore case
  EXPECT_TRUE(reg->KeyExists(std::string(kTestKey) + "\\A"));
  EXPECT_FALSE(reg->KeyExists("A\\C"));
  // A failed open leaves the current key as it was.
  EXPECT_FALSE(reg->OpenKey("Nowhere", false));
  EXPECT_EQ(reg->CurrentPath(), std::string(kTestKey + 1));
  ASSERT_TRUE(reg->OpenKeyReadOnly("A\\B"));
  // Value names ignore case as key names do, so "DEEP" and "deep" both find Deep.
  EXPECT_EQ(reg->ReadInteger("DEEP"), 1);
  EXPECT_TRUE(reg->ValueExists("deep"));
}

TYPED_TEST(RegistryTest, ReadOnlyKeysRefuseWrites) {
  auto reg = this->Open();
  reg->WriteInteger("X", 1);
  // Reopening the same key read-only replaces the writable handle. The write throws, and the
  // earlier value still reads as 1.
  ASSERT_TRUE(reg->OpenKeyReadOnly(kTestKey));
  EXPECT_THROW(reg->WriteInteger("X", 2), ERegistryException);
  EXPECT_EQ(reg->ReadInteger("X"), 1);
  // With no key open, reads and writes both throw.
  reg->CloseKey();
  EXPECT_THROW(reg->WriteInteger("X", 2), ERegistryException);
  EXPECT_THROW(reg->ReadInteger("X"), ERegistryException);
}

// Sub-keys come in name order; the order of values is the store's own (the
// memory store keeps the order of writing, Wine sorts them).
std::vector<std::string> Sorted(std::vector<std::string> v) {
  // CompareText orders ignoring case, giving "a" < "M" < "z"; a plain byte order would put "M"
  // first.
  std::sort(v.begin(), v.end(), [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; });
  return v;
}

TYPED_TEST(RegistryTest, ListsSubKeysInNameOrderAndEveryValue) {
  auto reg = this->Open();
  for (const char* k : {"b", "A", "c"}) {
    // Each sub-key is created through its own TRegistry by absolute path, in the order b, A, c. It
    // is closed when sub goes out of scope.
    TRegistry sub(this->store);
    ASSERT_TRUE(sub.OpenKey(std::string(kTestKey) + "\\" + k, true));
  }
  reg->WriteInteger("z", 1);
  reg->WriteInteger("a", 2);
  reg->WriteInteger("M", 3);
  // Sub-keys are listed by name ignoring case, not by the order of creation.
  EXPECT_EQ(reg->GetKeyNames(), (std::vector<std::string>{"A", "b", "c"}));
  EXPECT_EQ(Sorted(reg->GetValueNames()), (std::vector<std::string>{"a", "M", "z"}));
  EXPECT_TRUE(reg->HasSubKeys());
  // "A" removes the value written as "a". The second call finds nothing and returns false.
  EXPECT_TRUE(reg->DeleteValue("A"));
  EXPECT_FALSE(reg->DeleteValue("a"));
  EXPECT_EQ(Sorted(reg->GetValueNames()), (std::vector<std::string>{"M", "z"}));
}

TYPED_TEST(RegistryTest, DeleteKeyRemovesTheWholeTree) {
  auto reg = this->Open();
  // One relative OpenKey creates all three levels below the test key.
  ASSERT_TRUE(reg->OpenKey("One\\Two\\Three", true));
  reg->WriteString("Leaf", "x");
  ASSERT_TRUE(reg->OpenKey(std::string(kTestKey) + "\\One\\Side", true));
  // Closing means reg holds no key inside the tree deleted next.
  reg->CloseKey();
  TRegistry other(this->store);
  // other has no key open, so the absolute path is used. One, Two, Three, Side and the value Leaf
  // all go.
  EXPECT_TRUE(other.DeleteKey(std::string(kTestKey) + "\\One"));
  EXPECT_FALSE(other.KeyExists(std::string(kTestKey) + "\\One"));
  EXPECT_TRUE(other.KeyExists(kTestKey));
  // Deleting a key that is already gone returns false.
  EXPECT_FALSE(other.DeleteKey(std::string(kTestKey) + "\\One"));
  // Relative to the current key, too.
  ASSERT_TRUE(other.OpenKey(kTestKey, false));
  ASSERT_TRUE(other.OpenKey("X\\Y", true));
  // Back at the test key, so "X" below is relative to it rather than to X\\Y.
  ASSERT_TRUE(other.OpenKey(std::string(kTestKey), false));
  EXPECT_TRUE(other.DeleteKey("X"));
  // X was the only sub-key, and its child Y went with it.
  EXPECT_FALSE(other.HasSubKeys());
}

TEST(MemoryRegistryTest, FailingWritesFailOpensThatCreateAndEveryWrite) {
  TMemoryRegistry store;
  TRegistry reg(store);
  ASSERT_TRUE(reg.OpenKey("\\K", true));
  reg.WriteInteger("V", 1);
  store.FailWrites = true;
  // Creating a key counts as a write, so the open fails.
  EXPECT_FALSE(reg.OpenKey("\\K\\New", true));
  EXPECT_TRUE(reg.OpenKey("\\K", true));  // opening what exists still works
  EXPECT_THROW(reg.WriteInteger("V", 2), ERegistryException);
  // DeleteValue reports the failure with false rather than an exception, and the value still reads
  // as 1 below.
  EXPECT_FALSE(reg.DeleteValue("V"));
  EXPECT_FALSE(TRegistry(store).DeleteKey("\\K"));
  EXPECT_EQ(reg.ReadInteger("V"), 1);
}

// A link in a deleted tree goes as a link; what it leads to stays whole.
TEST(MemoryRegistryTest, DeleteKeyRemovesALinkNotItsTarget) {
  TMemoryRegistry store;
  // This registry is opened on LocalMachine; the TRegistry made without a root further down works
  // on CurrentUser.
  TRegistry reg(store, TRootKey::LocalMachine);
  ASSERT_TRUE(reg.OpenKey("\\Other\\Deep", true));
  reg.WriteString("Canary", "not ours");
  // Makes CurrentUser\\Mine\\Linked lead to LocalMachine\\Other, so the KeyExists check below
  // reaches Other\\Deep through it.
  ASSERT_TRUE(store.MakeLink(TRootKey::CurrentUser, "Mine\\Linked", TRootKey::LocalMachine, "Other"));
  ASSERT_TRUE(store.MakeLink(TRootKey::CurrentUser, "TopLink", TRootKey::LocalMachine, "Other"));
  TRegistry user(store);
  ASSERT_TRUE(user.KeyExists("\\Mine\\Linked\\Deep"));
  EXPECT_TRUE(user.DeleteKey("\\Mine"));
  EXPECT_FALSE(user.KeyExists("\\Mine"));
  // A link that is itself the deleted key is removed the same way, and its target stays.
  EXPECT_TRUE(user.DeleteKey("\\TopLink"));
  EXPECT_FALSE(user.KeyExists("\\TopLink"));
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\Other\\Deep"));
  EXPECT_EQ(reg.ReadString("Canary"), "not ours");
}

TEST(MemoryRegistryTest, ListsValuesInTheOrderOfWriting) {
  TMemoryRegistry store;
  TRegistry reg(store);
  ASSERT_TRUE(reg.OpenKey("\\K", true));
  for (const char* n : {"z", "a", "M"}) reg.WriteInteger(n, 1);
  // "A" matches "a" ignoring case. The value is therefore rewritten under its first name and in
  // its first place, and the list stays z, a, M.
  reg.WriteInteger("A", 2);  // an existing value keeps its place
  EXPECT_EQ(reg.GetValueNames(), (std::vector<std::string>{"z", "a", "M"}));
}

TEST(MemoryRegistryTest, RootsAreSeparateTrees) {
  TMemoryRegistry store;
  TRegistry user(store);
  // A TRegistry made without a root works on CurrentUser, as the check after SetRootKey shows.
  ASSERT_TRUE(user.OpenKey("\\Software\\X", true));
  TRegistry machine(store, TRootKey::LocalMachine);
  EXPECT_FALSE(machine.KeyExists("\\Software\\X"));
  machine.SetRootKey(TRootKey::CurrentUser);
  EXPECT_TRUE(machine.KeyExists("\\Software\\X"));
  // A root key is never deleted, nor emptied on the way.
  EXPECT_FALSE(TRegistry(store).DeleteKey("\\"));
  EXPECT_FALSE(TRegistry(store).DeleteKey(""));
  EXPECT_TRUE(machine.KeyExists("\\Software\\X"));
}

TEST(MemoryRegistryTest, AKeyDeletedWhileOpenNoLongerHoldsValues) {
  TMemoryRegistry store;
  TRegistry reg(store);
  ASSERT_TRUE(reg.OpenKey("\\Gone", true));
  reg.WriteInteger("V", 1);
  EXPECT_TRUE(TRegistry(store).DeleteKey("\\Gone"));
  // The open TRegistry still points at the deleted key. It sees no values, and a write throws
  // rather than recreating the key.
  EXPECT_FALSE(reg.ValueExists("V"));
  EXPECT_THROW(reg.WriteInteger("V", 1), ERegistryException);
}

#if defined(_WIN32)
// Values written with the raw functions read as the registry holds them.
TEST(Win32RegistryTest, ReadsValuesWrittenByTheRawFunctions) {
  TRegistry reg(Win32Registry());
  // Clears a tree left by an earlier run before the raw calls build a new one.
  reg.DeleteKey(kTestKey);
  HKEY h = nullptr;
  // The raw function takes the sub-key relative to HKEY_CURRENT_USER, hence kTestKey + 1 without
  // its backslash.
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kTestKey + 1, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &h, nullptr),
            ERROR_SUCCESS);
  DWORD v = 0x12345678;
  RegSetValueExA(h, "Dword", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), sizeof v);
  // A string stored without its terminator still reads whole.
  RegSetValueExA(h, "NoNul", 0, REG_SZ, reinterpret_cast<const BYTE*>("abc"), 3);
  // Five bytes: two NUL-ended strings and the closing NUL. The registry class reports this type as
  // rdUnknown and refuses to read it as a string.
  RegSetValueExA(h, "Multi", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>("a\0b\0\0"), 5);
  std::string big(5000, 'x');
  // 5001 bytes: the 5000 characters and their terminator.
  RegSetValueExA(h, "Big", 0, REG_SZ, reinterpret_cast<const BYTE*>(big.c_str()), 5001);
  RegCloseKey(h);

  ASSERT_TRUE(reg.OpenKey(kTestKey, false));
  EXPECT_EQ(reg.ReadInteger("Dword"), 0x12345678);
  EXPECT_EQ(reg.ReadString("NoNul"), "abc");
  EXPECT_EQ(reg.GetDataType("Multi"), rdUnknown);
  EXPECT_THROW(reg.ReadString("Multi"), ERegistryException);
  EXPECT_EQ(reg.ReadString("Big"), big);
  // The key is closed before it is deleted.
  reg.CloseKey();
  EXPECT_TRUE(reg.DeleteKey(kTestKey));
}
#endif

}  // namespace
}  // namespace sievra
