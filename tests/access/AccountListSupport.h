// Test helpers of the account list: a registry store whose writes can be
// made to fail after a number of them, and the dial-up of a run recorded in
// an event log (natively a scripted dial-up, under Wine TRAS over the
// stand-in rasapi32.dll loaded through WINEDLLOVERRIDES).
#pragma once
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "access/AccountList.h"
#include "core/SvcString.h"
#include "rtl/SysUtils.h"
#include "rtl/Registry.h"

#if defined(_WIN32)
#include <windows.h>

#include "access/AccountListWin32.h"
#include "access/SvcRAS.h"
#endif

namespace sievra::test {

// ---- a store whose writes can be made to fail after a number of them ----

struct TWriteBudget {
  int Left = -1;  // -1: no limit
  int Used = 0;
  bool Take() {
    if (Left == 0) return false;
    if (Left > 0) --Left;
    ++Used;
    return true;
  }
};

class TBudgetKey : public TRegKey {
public:
  TBudgetKey(std::unique_ptr<TRegKey> Inner, TWriteBudget& Budget) : inner_(std::move(Inner)), budget_(Budget) {}
  std::unique_ptr<TRegKey> Open(std::string_view path, bool create, bool readOnly) override {
    if (auto k = inner_->Open(path, false, readOnly)) return std::make_unique<TBudgetKey>(std::move(k), budget_);
    if (!create || !budget_.Take()) return nullptr;
    auto k = inner_->Open(path, true, readOnly);
    return k ? std::make_unique<TBudgetKey>(std::move(k), budget_) : nullptr;
  }
  bool QueryValue(std::string_view name, uint32_t& type, std::string* data) override {
    return inner_->QueryValue(name, type, data);
  }
  bool SetValue(std::string_view name, uint32_t type, std::string_view data) override {
    return budget_.Take() && inner_->SetValue(name, type, data);
  }
  bool DeleteValue(std::string_view name) override { return budget_.Take() && inner_->DeleteValue(name); }
  bool DeleteSubKey(std::string_view name) override { return budget_.Take() && inner_->DeleteSubKey(name); }
  std::vector<std::string> ValueNames() override { return inner_->ValueNames(); }
  std::vector<std::string> SubKeyNames() override { return inner_->SubKeyNames(); }

private:
  std::unique_ptr<TRegKey> inner_;
  TWriteBudget& budget_;
};

class TBudgetStore : public TRegistryStore {
public:
  explicit TBudgetStore(TRegistryStore& Inner) : inner_(Inner) {}
  TWriteBudget Budget;
  std::unique_ptr<TRegKey> OpenRoot(TRootKey root) override {
    auto k = inner_.OpenRoot(root);
    return k ? std::make_unique<TBudgetKey>(std::move(k), Budget) : nullptr;
  }

private:
  TRegistryStore& inner_;
};

// ---- dial-up: what the run asks for, recorded ----

// The phone book of a test: entries, entries whose dial fails, and a
// connection another program has up.
struct TPhoneBook {
  std::vector<std::string> Entries;
  std::set<std::string> Failing;
  std::string External;
};

// The scripted dial-up of the native build.
class TFakeDialUp : public IDialUpControl {
public:
  TPhoneBook Book;
  std::string Dialled;
  std::string ConnectedEntry() override { return !Dialled.empty() ? Dialled : Book.External; }
  void ReadPhoneBook() override {}
  bool Dial(const std::string& Entry, const std::string&, const std::string&) override {
    bool known = false;
    for (const auto& e : Book.Entries) known |= e == Entry;
    if (!known || Book.Failing.count(Entry)) return false;
    Dialled = Entry;
    return true;
  }
  void HangUp() override { Dialled.clear(); }
  int OpenConnections() const { return Dialled.empty() ? 0 : 1; }
};

#if defined(_WIN32)
// The stand-in rasapi32.dll beside the test program (WINEDLLOVERRIDES).
struct TRasStandin {
  using ScriptFn = void(WINAPI*)(const char*);
  using OpenHandlesFn = int(WINAPI*)();
  HMODULE module = LoadLibraryA("RASAPI32.DLL");
  ScriptFn script = module ? reinterpret_cast<ScriptFn>(reinterpret_cast<void*>(
                                 GetProcAddress(module, "StandinRasScript")))
                           : nullptr;
  OpenHandlesFn openHandles = module ? reinterpret_cast<OpenHandlesFn>(reinterpret_cast<void*>(
                                           GetProcAddress(module, "StandinRasOpenHandles")))
                                     : nullptr;
  ~TRasStandin() {
    if (module) FreeLibrary(module);
  }
};
#endif

// Every dial-up call of the run in the shared event log, passed on to the
// build's dial-up: the scripted one natively, TRAS over the stand-in under
// Wine.
class TRecordingDialUp : public IDialUpControl {
public:
  explicit TRecordingDialUp(std::vector<std::string>& Log) : log_(Log) {}
  void SetBook(const TPhoneBook& Book) {
    fake_.Book = Book;
    fake_.Dialled.clear();
#if defined(_WIN32)
    std::string s;
    for (const auto& e : Book.Entries) {
      s += "entry|" + e + "\n";
      if (Book.Failing.count(e)) s += "dial|" + e + "|678\n";
    }
    if (!Book.External.empty()) s += "external|" + Book.External + "|0x2000\n";
    if (standin_.script) standin_.script(s.c_str());
#endif
  }
  bool Ready() const {
#if defined(_WIN32)
    return standin_.script && standin_.openHandles;
#else
    return true;
#endif
  }
  int OpenConnections() const {
#if defined(_WIN32)
    return standin_.openHandles ? standin_.openHandles() : -1;
#else
    return fake_.OpenConnections();
#endif
  }

  std::string ConnectedEntry() override { return Inner().ConnectedEntry(); }
  void ReadPhoneBook() override { Inner().ReadPhoneBook(); }
  bool Dial(const std::string& Entry, const std::string& UserName, const std::string& Password) override {
    bool ok = Inner().Dial(Entry, UserName, Password);
    log_.push_back("dial " + Entry + " as " + UserName + (ok ? "" : " failed"));
    return ok;
  }
  void HangUp() override {
    log_.push_back("hang up");
    Inner().HangUp();
  }

private:
  std::vector<std::string>& log_;
  TFakeDialUp fake_;
#if defined(_WIN32)
  TRasStandin standin_;
  TRAS ras_{"RASAPI32.DLL"};
  TRASDialUpControl real_{ras_};
  IDialUpControl& Inner() { return real_; }
#else
  IDialUpControl& Inner() { return fake_; }
#endif
};

// ---- the events of a run ----

// Records the list's events into Log (message steps are counted in Steps,
// not listed).
inline void RecordEvents(TAccountList& List, std::vector<std::string>& Log, int* Steps) {
  List.OnCheckStarted = [&Log](TAccountList&) { Log.push_back("started"); };
  List.OnLoginIncoming = [&Log](TAccount& a) { Log.push_back("login " + a.Description); };
  List.OnReadingList = [&Log](TAccount& a) { Log.push_back("list " + a.Description); };
  List.OnReadingBodies = [&Log](TAccount& a) { Log.push_back("bodies " + a.Description); };
  List.OnFiltering = [&Log](TAccount& a) { Log.push_back("filtering " + a.Description); };
  List.OnMessageStep = [Steps](TAccount&) {
    if (Steps) ++*Steps;
  };
  List.OnLogoutIncoming = [&Log](TAccount& a) { Log.push_back("logout " + a.Description); };
  List.OnIncomingError = [&Log](TAccount& a, const std::exception& e) {
    Log.push_back("error " + a.Description + ": " + e.what());
  };
  List.OnCheckFinished = [&Log](TAccountList&) { Log.push_back("finished"); };
  List.OnLoginOutgoing = [&Log](TAccount& a) { Log.push_back("login out " + a.Description); };
  List.OnSendingMessage = [&Log](TAccount& a, TEmail&, int i, int c) {
    Log.push_back("sending " + a.Description + " " + IntToStr(i) + "/" + IntToStr(c));
  };
  List.OnMessageSent = [&Log](TAccount& a, TEmail&, int i, int c) {
    Log.push_back("sent " + a.Description + " " + IntToStr(i) + "/" + IntToStr(c));
  };
  List.OnLogoutOutgoing = [&Log](TAccount& a) { Log.push_back("logout out " + a.Description); };
  List.OnOutgoingError = [&Log](TAccount& a, const std::exception& e) {
    Log.push_back("out error " + a.Description + ": " + e.what());
  };
  List.OnRescueProgress = [&Log](TAccount& a, int i, int c) {
    Log.push_back("rescue " + a.Description + " " + IntToStr(i) + "/" + IntToStr(c));
  };
  List.OnAccountChecked = [&Log](TAccount& a) { Log.push_back("checked " + a.Description); };
  List.OnDone = [&Log](TAccountList&) { Log.push_back("done"); };
}

// The log without the per-account detail lines.
inline std::string EventOutline(const std::vector<std::string>& Log) {
  std::string r;
  for (const auto& l : Log) {
    if (StartsStr("list ", l) || StartsStr("bodies ", l) || StartsStr("filtering ", l) ||
        StartsStr("login ", l) || StartsStr("logout ", l))
      continue;
    r += (r.empty() ? "" : ", ") + l;
  }
  return r;
}

}  // namespace sievra::test
