// Account values read from a damaged registry: any set of values of any
// type and size under an account key (and its event and pending-kill
// sub-keys) loads without a failure, and what it
// loaded saves and loads back the same (event commands trimmed).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "access/Account.h"
#include "core/Globals.h"
#include "rtl/SysUtils.h"
#include "rtl/Registry.h"

using namespace sievra;

namespace {

// Value names written under the account key; a record's second byte picks one, except under
// "\PendingKills", where the name is built from that byte instead.
const char* const kNames[] = {"ID",           "Type",        "Active",      "Description", "Name",
                              "Email",        "Password",    "DialUp",      "ForceDial",   "Connection",
                              "StayConnected", "CheckTypes", "IntervalType", "Time",       "LastCheck",
                              "NextInboxID",  "NextKilledID", "RasUserName", "RasPassword", "ForceRun",
                              "Sound",        "SoundEnabled", "Application", "AppEnabled", "UseEmailApp"};
const char* const kKeys[] = {"", "\\OnNewMail", "\\OnPossibleSpam", "\\OnSpam", "\\OnFriendlyMail", "\\PendingKills"};
const uint32_t kTypes[] = {rvString, rvExpandString, rvBinary, rvInteger, rvMultiString, rvNone, 11};
const std::string kAccount = "Software\\Tarvane\\Sievra\\Accounts\\0000000001";

// The application of the first account is trimmed before comparing, since the round trip is
// expected to return event commands trimmed.
bool Same(const TAccount& A, const TAccount& B) {
  return A.ID == B.ID && A.AccountType == B.AccountType && A.Active == B.Active && A.Description == B.Description &&
         A.Email == B.Email && A.Password == B.Password && A.DialUp == B.DialUp && A.Connection == B.Connection &&
         A.HangUpAfterCheck == B.HangUpAfterCheck && A.CheckTypes == B.CheckTypes &&
         A.IntervalType == B.IntervalType && A.RasUserName == B.RasUserName && A.RasPassword == B.RasPassword &&
         A.ForceRun == B.ForceRun && A.PendingKills() == B.PendingKills() &&
         Trim(A.Events[2].Application) == B.Events[2].Application && A.Events[2].AppEnabled == B.Events[2].AppEnabled;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool once = (SetProgramFolder("/tmp/sievra-account-registry-fuzz/"), true);
  (void)once;
  TMemoryRegistry store;
  SetAccountsRegistry(&store);
  auto root = store.OpenRoot(TRootKey::CurrentUser);
  // Records: key, name, type, length, bytes.
  size_t i = 0;
  // Each record is four bytes (key, name, type, length) and then its data; fewer than four bytes
  // left ends the input.
  while (i + 4 <= size) {
    const char* key = kKeys[data[i] % (sizeof kKeys / sizeof *kKeys)];
    std::string name = kNames[data[i + 1] % (sizeof kNames / sizeof *kNames)];
    // Pending-kill values are named from the name byte, so byte 7 gives "uid7" and at most 256
    // names occur.
    if (std::string(key) == "\\PendingKills") name = "uid" + std::to_string(data[i + 1]);
    uint32_t type = kTypes[data[i + 2] % (sizeof kTypes / sizeof *kTypes)];
    size_t len = data[i + 3];
    i += 4;
    // A length past the end is cut to what remains: with size 10 and i at 8, a length of 200
    // becomes 2.
    if (len > size - i) len = size - i;
    auto k = root->Open(kAccount + key, true, false);
    if (k) k->SetValue(name, type, std::string_view(reinterpret_cast<const char*>(data + i), len));
    i += len;
  }
  TAccount a;
  {
    TRegistry reg(store);
    // No record created the account key, so there is nothing to load; the global registry is
    // cleared before store goes away.
    if (!reg.OpenKey("\\" + kAccount, false)) {
      SetAccountsRegistry(nullptr);
      return 0;
    }
    a.LoadFromRegistry(reg);
  }
  // Only that these calls end matters; their results are discarded.
  for (int r = 0; r <= 3; ++r) (void)a.IsDue(r);
  // Round trip through a clean key.
  a.ID = 2;
  a.Save();
  TAccount b;
  {
    TRegistry reg(store);
    if (!reg.OpenKey("\\Software\\Tarvane\\Sievra\\Accounts\\0000000002", false)) std::abort();
    b.LoadFromRegistry(reg);
  }
  if (!Same(a, b)) std::abort();
  // store is destroyed on return, so the global pointer must not outlive it.
  SetAccountsRegistry(nullptr);
  return 0;
}
