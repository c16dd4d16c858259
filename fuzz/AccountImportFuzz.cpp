// The account import's readers: a "prefs.js" text, an ini text and binary
// registry values. The first byte picks the reader; any input ends safely,
// every parsed line reads back as it was stored, and the list built from
// the texts keeps its fields within their ranges.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "access/AccountImport.h"
#include "rtl/Registry.h"

namespace {

void CheckPorts(sievra::TAccountInfoList& list) {
  for (int i = 0; i < list.Count(); ++i) {
    const auto& a = list.GetItem(i);
    if (a.Source < 1 || a.Source > 5) std::abort();
    if (a.AccountType != 1 && a.AccountType != 3 && a.AccountType != 4) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sievra;
  if (size == 0) return 0;
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  TMemoryRegistry store;
  switch (data[0] % 4) {
    case 0: {
      TPrefsFile prefs;
      prefs.Load(text);
      std::string key, value;
      if (TPrefsFile::ParseLine(text, key, value) && text.find_first_of("\r\n") == std::string::npos) {
        // A single line that parses is stored under its key.
        if (prefs.Value(key) != value) std::abort();
      }
      TAccountInfoList list(store, {});
      list.AddNetscape4(prefs, 3);
      list.AddMozilla(prefs, 4);
      if (list.Count() > 21) std::abort();
      CheckPorts(list);
      break;
    }
    case 1: {
      TIniText ini;
      ini.Load(text);
      TAccountInfoList list(store, {});
      list.AddEudora(ini);
      CheckPorts(list);
      break;
    }
    case 2: {
      std::string s = Utf16ValueText(text);
      if (s.size() > text.size() / 2 || s.find('\0') != std::string::npos) std::abort();
      std::string host;
      int32_t port = 0;
      SplitHostPort(text, 110, host, port);
      if (port <= 0 || port > 65535) std::abort();
      break;
    }
    default: {
      // The bytes as the values of an account inside a MAPI profile.
      TRegistry reg(store);
      const std::string key =
          "\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows Messaging Subsystem\\Profiles\\P\\L";
      if (!reg.OpenKey(key, true)) std::abort();
      reg.WriteInteger("NextAccountID", 1);
      if (!reg.OpenKey(key + "\\1", true)) std::abort();
      const char* names[] = {"POP3 User", "Account Name", "Email", "POP3 Port", "SMTP Use Auth", "Display Name"};
      size_t part = text.size() / 6 + 1;
      for (size_t i = 0; i < 6; ++i) {
        std::string v = i * part < text.size() ? text.substr(i * part, part) : std::string();
        reg.WriteBinaryData(names[i], v.data(), v.size());
      }
      TAccountInfoList list(store, {});
      if (list.Count() != 2) std::abort();
      CheckPorts(list);
      break;
    }
  }
  return 0;
}
