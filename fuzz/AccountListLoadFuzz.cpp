// The accounts key of a damaged registry: sub-keys with any names and
// "Type", "ID" and other values of any type and size, and any "NextAcctID".
// Loading never fails, no two accounts share an id, the next id lies above
// every id in use, what was loaded saves and loads back the same, and every
// key the load did not take keeps its values through the save.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "access/AccountList.h"
#include "core/Globals.h"
#include "rtl/Registry.h"

using namespace sievra;

namespace {

const char* const kKeys[] = {"0000000001", "0000000002", "0000000003", "0000000004", "0000000010",
                             "2147483647", "9999999999", "-000000005", "foo", "0000000001x", "00000000a1"};
const char* const kNames[] = {"Type", "ID", "Description", "Email", "Active", "NextInboxID", "POP3Port", "CheckTypes"};
const uint32_t kTypes[] = {rvInteger, rvInteger, rvString, rvBinary, rvExpandString, rvMultiString, rvNone};
const std::string kAccounts = "Software\\Tarvane\\Sievra\\Accounts";

// The values of each account key, by key name.
using TValues = std::map<std::string, std::pair<uint32_t, std::string>>;
std::map<std::string, TValues> Snapshot(TRegKey& Root) {
  std::map<std::string, TValues> r;
  auto list = Root.Open(kAccounts, false, true);
  if (!list) return r;
  for (const std::string& name : list->SubKeyNames()) {
    auto key = list->Open(name, false, true);
    if (!key) std::abort();
    TValues& values = r[name];
    for (const std::string& v : key->ValueNames()) {
      auto& [type, data] = values[v];
      key->QueryValue(v, type, &data);
    }
  }
  return r;
}

// A key of a type that is no account type, which the save drops.
bool Dropped(const TValues& Values) {
  auto it = Values.find("Type");
  if (it == Values.end() || it->second.first != rvInteger || it->second.second.size() != 4) return false;
  int32_t type = 0;
  std::memcpy(&type, it->second.second.data(), 4);
  return !IsAccountType(type);
}

std::set<int32_t> Ids(const TAccountList& List) {
  std::set<int32_t> ids;
  for (int i = 0; i < List.Count(); ++i) ids.insert(List[i].ID);
  return ids;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool once = (SetProgramFolder("/tmp/sievra-account-list-fuzz/"), true);
  (void)once;
  TMemoryRegistry store;
  SetAccountsRegistry(&store);
  auto root = store.OpenRoot(TRootKey::CurrentUser);
  // Records: key (or the accounts key itself for "NextAcctID"), name,
  // type, length, bytes. Small integers are likely, so that types and ids
  // meet.
  size_t i = 0;
  while (i + 4 <= size) {
    const uint8_t k = data[i];
    const bool onList = k % 13 == 12;
    std::string key = onList ? kAccounts : kAccounts + "\\" + kKeys[k % (sizeof kKeys / sizeof *kKeys)];
    std::string name = onList ? "NextAcctID" : kNames[data[i + 1] % (sizeof kNames / sizeof *kNames)];
    uint32_t type = kTypes[data[i + 2] % (sizeof kTypes / sizeof *kTypes)];
    size_t len = data[i + 3];
    i += 4;
    std::string bytes;
    if (type == rvInteger && len % 2 == 0) {
      // Mostly a proper four-byte integer, taken from one byte (-11..11).
      const int32_t v = i < size ? static_cast<int8_t>(data[i++]) % 12 : 1;
      bytes.assign(reinterpret_cast<const char*>(&v), 4);
    } else {
      if (len > size - i) len = size - i;
      bytes.assign(reinterpret_cast<const char*>(data + i), len);
      i += len;
    }
    if (auto h = root->Open(key, true, false)) h->SetValue(name, type, bytes);
  }
  // Each key's name in its "Name" value: an account tells the key it came from.
  if (auto list = root->Open(kAccounts, false, false))
    for (const std::string& name : list->SubKeyNames())
      if (auto h = list->Open(name, false, false)) h->SetValue("Name", rvString, name + std::string(1, '\0'));
  const std::map<std::string, TValues> before = Snapshot(*root);

  TAccountList first;
  try {
    first.LoadAll();
  } catch (...) {
    std::abort();  // a damaged value never stops the start-up
  }
  std::set<int32_t> ids = Ids(first);
  if (static_cast<int>(ids.size()) != first.Count()) std::abort();
  for (int32_t id : ids)
    if (id < INT32_MAX && first.NextAcctID <= id) std::abort();
  try {
    first.SaveAll();
  } catch (...) {
    std::abort();
  }
  // An account goes into its own key, a key that was not there or one of a
  // dropped type.
  std::set<std::string> taken;
  for (int m = 0; m < first.Count(); ++m) {
    const std::string own = AccountKeyName(first[m].ID);
    auto it = before.find(own);
    if (!taken.insert(first[m].Name).second || (own != first[m].Name && it != before.end() && !Dropped(it->second)))
      std::abort();
  }
  // Every other key is as it was.
  const std::map<std::string, TValues> after = Snapshot(*root);
  for (const auto& [name, values] : before) {
    if (taken.count(name) || Dropped(values)) continue;
    auto it = after.find(name);
    if (it == after.end() || it->second != values) std::abort();
  }
  TAccountList second;
  second.LoadAll();
  if (Ids(second) != ids || second.NextAcctID != first.NextAcctID) std::abort();
  for (int n = 0; n < second.Count(); ++n) {
    for (int m = 0; m < first.Count(); ++m)
      if (first[m].ID == second[n].ID &&
          (first[m].Description != second[n].Description || first[m].Email != second[n].Email ||
           first[m].AccountType != second[n].AccountType))
        std::abort();
  }
  SetAccountsRegistry(nullptr);
  return 0;
}
