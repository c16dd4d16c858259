// A memory world for the installer-action tests: the host's expansion
// function, an older installation to seed, and a snapshot of everything the
// actions could change.
#pragma once
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "setup/Setup.h"
#include "tests/setup/MemorySetupSystem.h"
#include "tests/setup/RegistryTreeSupport.h"

namespace sievra {
namespace {

using test::Dword;
using test::KeyPresent;
using test::PutValue;
using test::ReadTree;
using test::Sz;
using test::TMemorySetupSystem;
using test::Tree;

// The fake Expand hands back kNew by default, so the setup under test takes it as the new install
// folder; World puts the delivered files under it.
const std::string kNew = "C:\\Program Files\\Sievra\\";
// kOld is the folder that SeedOld stores as MainFolder, and every old data file it seeds lies
// under it.
const std::string kOld = "C:\\Old Sievra\\";
const std::string kOldKey = OldProgramKey;
const std::string kNewKey = ProgramKey;
constexpr auto LM = TRootKey::LocalMachine;
constexpr auto CU = TRootKey::CurrentUser;

// ---- the host's expansion function ----

struct HostCall {
  // op, size, a and b are the call's arguments as given; sameBuffer is true when in and out are
  // one buffer.
  int op, size, a, b;
  bool sameBuffer;
  std::string given;
};
struct Host {
  // Expand copies answer into the output buffer, so a test can change this to alter what the setup
  // receives.
  std::string answer = kNew;
  // When set, Expand fills all size bytes with 'C' and writes no terminating null.
  bool unterminated = false;
  std::vector<HostCall> calls;
} g_host;

// The call is logged before anything is written, so given keeps the input text even when in and
// out alias; every call returns 1.
int SIEVRA_STDCALL Expand(int op, char* in, char* out, int size, int a, int b) {
  g_host.calls.push_back({op, size, a, b, in == out, in});
  if (g_host.unterminated)
    std::memset(out, 'C', static_cast<size_t>(size));
  else
    std::strcpy(out, g_host.answer.c_str());
  return 1;
}

// ---- a world with an older installation ----

struct World {
  TMemorySetupSystem sys;
  TSetup setup{sys};

  World() {
    // g_host is global, so each World replaces it, dropping calls and answers left by an earlier
    // test.
    g_host = Host();
    sys.Put(kNew + "Filters.da_", "delivered filters");
    sys.Put(kNew + "Countries.da_", "delivered countries");
    sys.Put(kNew + "Sievra.exe", "program");
  }

  // Writes the same tree under either root, by default the local machine, so tests can seed an
  // installation under the current user instead.
  void SeedOld(TRootKey root = LM) {
    auto& r = sys.Reg;
    PutValue(r, root, kOldKey, "Owner", rvString, Sz("user"));
    PutValue(r, root, kOldKey + "\\Version", "Version", rvString, Sz("2.1"));
    PutValue(r, root, kOldKey + "\\Settings", "MainFolder", rvString, Sz(kOld));
    PutValue(r, root, kOldKey + "\\Settings", "Logging", rvInteger, Dword(1));
    std::string acct = kOldKey + "\\Accounts\\0000000001";
    PutValue(r, root, acct, "Description", rvString, Sz("Home"));
    PutValue(r, root, acct, "Type", rvInteger, Dword(1));
    PutValue(r, root, acct, "Password", rvBinary, std::string(24, '\x7f'));
    PutValue(r, root, acct, "Sound", rvExpandString, Sz("%WINDIR%\\Media\\ding.wav"));
    // Sounds in the old folder (its Sounds and its top) and one elsewhere.
    PutValue(r, root, acct + "\\OnSpam", "Sound", rvString, Sz(kOld + "Sounds\\Spam 1.wav"));
    PutValue(r, root, acct + "\\OnNewMail", "Sound", rvExpandString, Sz(kOld + "ding.wav"));
    PutValue(r, root, acct + "\\OnFriendlyMail", "Sound", rvString, Sz("C:\\Windows\\Media\\chimes.wav"));
    PutValue(r, root, kOldKey + "\\Extra", "Kept", rvString, Sz("k"));
    sys.Put(kOld + "Filters.dat", "user filters");
    sys.Put(kOld + "Countries.dat", "user countries");
    std::string a = kOld + "Accounts\\0000000001\\";
    sys.Put(a + "Inbox\\0000000001.hdr", "inbox header");
    sys.Put(a + "Inbox\\0000000001.txt", "inbox text");
    sys.Put(a + "Killed\\0000000002.hdr", "From: spam\r\n");
    sys.Put(a + "Killed\\0000000002.txt", "spam text");
    // This header names its saved message by its full path inside the old folder, so the path text
    // itself points at kOld.
    sys.Put(a + "Killed\\0000000003.hdr",
            "From: mapi\r\nX-Sievra-Attachment: " + a + "Killed\\0000000003.msg\r\n");
    sys.Put(a + "Killed\\0000000003.txt", "mapi text");
    sys.Put(a + "Killed\\0000000003.msg", "saved MAPI message");
    // A folder whose name starts with a dot, seeded next to the real account.
    sys.Put(kOld + "Accounts\\.x\\keep", "dot entry");
    sys.Put(kOld + "SETUP\\SETUP.EXE", "old uninstaller");
    // The user's own files beside the data files.
    sys.Put(kOld + "Friends.dat", "user friends");
    sys.Put(kOld + "Updates\\Updates.log", "update history");
    sys.Put(kOld + "Updates\\filters.ver", "fetched anew");
    sys.Put(kOld + "Complaints\\Abuse.txt", "user template");
    sys.Put(kOld + "Complaints\\Recent.lst", "recent complaints");
    sys.Put(kOld + "Complaints\\Older\\Kept.txt", "older template");
    sys.Put(kOld + "Sounds\\Spam 1.wav", "spam sound");
    sys.Put(kOld + "Sounds\\.cache\\skip", "dot entry");
    sys.Put(kOld + "ding.wav", "ding sound");
  }

  // Only code 1 passes Expand as the host function; every other code passes null.
  int Send(int code) { return setup.Callback(code, 0, code == 1 ? &Expand : nullptr, 0); }
  void SendAll(const std::vector<int>& codes) {
    // Each code must return -1, and a failure message names the code that did not.
    for (int c : codes) EXPECT_EQ(Send(c), -1) << c;
  }
  Tree Key(TRootKey root, const std::string& path) {
    Tree t;
    ReadTree(sys.Reg, root, path, t);
    return t;
  }
  bool Present(TRootKey root, const std::string& path) { return KeyPresent(sys.Reg, root, path); }
  std::string NewKilled(const std::string& name) {
    return sys.Content(kNew + "Accounts\\0000000001\\Killed\\" + name);
  }
  // True once the old folder's SETUP.EXE has been opened with exactly "/u" as its parameters.
  bool UninstallerStarted() {
    for (const auto& [file, params] : sys.Opened)
      if (file == kOld + "SETUP\\SETUP.EXE" && params == "/u") return true;
    return false;
  }
};

// Everything the actions could change: the files apart from the log, both
// registry roots, and the calls past the files.
struct Snapshot {
  std::map<std::string, std::string> files;
  Tree lm, cu;
  size_t reboot, ini, opened, messages;
  bool operator==(const Snapshot&) const = default;
};
// The log in Temp is dropped from the files so that logging alone never makes two snapshots
// differ. Reboot, Ini, Opened and Messages are kept only as counts, so equal snapshots show that
// no call was added to them.
Snapshot Take(World& w) {
  Snapshot s;
  s.files = w.sys.Below("C:");
  s.files.erase(w.sys.Temp + "Rigwell.log");
  ReadTree(w.sys.Reg, LM, "", s.lm);
  ReadTree(w.sys.Reg, CU, "", s.cu);
  s.reboot = w.sys.Reboot.size();
  s.ini = w.sys.Ini.size();
  s.opened = w.sys.Opened.size();
  s.messages = w.sys.Messages.size();
  return s;
}

}  // namespace
}  // namespace sievra
