// The stand-in "mapi32.dll" as the Wine tests see it: its store folder
// (seeded, read and changed here through the files, as a second process
// would), its fault routine, and the environment that makes the test
// process load it. Win32 only.
#pragma once
#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "access/XMapiFuncs.h"
#include "rtl/SysUtils.h"
#include "tests/standins/CompressedRtf.h"
#include "tests/standins/Mapi32StoreFiles.h"
#include "tests/support/TestSupport.h"

namespace sievra::test {

using standin::TStoreAddress;
using standin::TStoreMessage;

class TStandinStore {
public:
  // The store's folder: a new one, named in the environment of this
  // process, with the profile "Outlook" and its password.
  TStandinStore() {
    SetEnvironmentVariableA("SIEVRA_MAPI_STORE", dir_.Path().c_str());
    ForceDirectories(dir_ / "Inbox");
    ForceDirectories(dir_ / "Outbox");
    Profile("Outlook", "pw");
    Fault("", 0, 0);
  }
  ~TStandinStore() {
    Fault("", 0, 0);
    SetEnvironmentVariableA("SIEVRA_MAPI_STORE", nullptr);
  }
  TStandinStore(const TStandinStore&) = delete;
  TStandinStore& operator=(const TStandinStore&) = delete;

  const std::string& Path() const { return dir_.Path(); }
  void Profile(const std::string& Name, const std::string& Password) {
    WriteFileBytes(dir_ / "profile.txt", Name + "\r\n" + Password + "\r\n");
  }
  void AddressBook(const std::vector<TStoreAddress>& Rows) {
    WriteFileBytes(dir_ / "addressbook.txt", standin::FormatAddressBook(Rows));
  }

  // A message into the Inbox; its number (record key "SVR<n>").
  int Add(const TStoreMessage& M) {
    std::string text;
    ReadFileBytes(dir_ / "next", text);
    int n = StrToIntDef(text, 1);
    if (n < 1) n = 1;
    WriteFileBytes(dir_ / "next", IntToStr(n + 1));
    WriteFileBytes(JoinPath(dir_ / "Inbox", standin::MessageFileName(n)), standin::FormatStoreMessage(M));
    return n;
  }
  // An Internet message: transport headers, the plain body and the sender's
  // address type.
  int AddMail(const std::string& Headers, const std::string& Plain, const std::string& AddrType = "SMTP") {
    TStoreMessage m;
    m.Props[standin::kTagTransportHeaders] = Headers;
    m.Props[standin::kTagBody] = Plain;
    m.Props[standin::kTagSenderAddrType] = AddrType;
    m.Props[standin::kTagMessageFlags] = standin::LongBytes(0);
    return Add(m);
  }
  // An HTML body kept as compressed RTF made from HTML.
  static std::string RtfFromHtml(const std::string& Html) {
    return "{\\rtf1\\ansi\\ansicpg1252\\fromhtml1 \\deff0{\\fonttbl{\\f0\\fswiss Arial;}}{\\*\\htmltag64 " + Html +
           "}}";
  }

  // The messages of a folder ("Inbox", "Outbox") by number, read from the
  // files.
  std::map<int, TStoreMessage> Folder(const std::string& Name) const {
    std::map<int, TStoreMessage> r;
    for (const auto& f : ListFiles(dir_ / Name, "*.props")) {
      std::string text;
      TStoreMessage m;
      if (ReadFileBytes(JoinPath(dir_ / Name, f), text) && standin::ParseStoreMessage(text, m))
        r[StrToIntDef(ChangeFileExt(f, ""), 0)] = m;
    }
    return r;
  }
  std::map<int, TStoreMessage> Inbox() const { return Folder("Inbox"); }
  bool Remove(int N) { return RemoveFile(JoinPath(dir_ / "Inbox", standin::MessageFileName(N))); }

  // The fault routine of the loaded stand-in (see Mapi32Standin.cpp).
  using THook = void(WINAPI*)(void*);
  static void Fault(const char* Call, int Number, uint32_t Result, const char* Text = nullptr, THook Hook = nullptr,
                    void* Context = nullptr) {
    using TFn = void(WINAPI*)(const char*, int, LONG, const char*, THook, void*);
    HMODULE lib = GetModuleHandleA("mapi32.dll");
    if (!lib) return;
    auto fn = reinterpret_cast<TFn>(reinterpret_cast<void*>(GetProcAddress(lib, "StandinMapiFault")));
    if (fn) fn(Call, Number, static_cast<LONG>(Result), Text, Hook, Context);
  }

private:
  TempFolder dir_;
};

}  // namespace sievra::test
