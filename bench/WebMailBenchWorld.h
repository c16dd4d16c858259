// The world of the web-mail benchmarks under Wine: the scripted service
// reached as the proxy, a data folder of their own, settings in memory and
// accounts that check against it.
#pragma once
#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "access/WebMailAccount.h"
#include "core/Filters.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "core/SvcString.h"
#include "rtl/Platform.h"
#include "rtl/Registry.h"
#include "rtl/SysUtils.h"
#include "tests/access/WebTestHosts.h"
#include "tests/servers/TestServer.h"

namespace sievra::bench {

// Pauses cost nothing: the figures are the requests'.
class TQuickPlatform : public TStdPlatform {
public:
  // Platform pauses return at once, so timings hold no waiting.
  void Sleep(unsigned) override {}
};

// Shared setup for the web-mail benchmarks. Construction installs the program folder, settings and
// platform as process-wide globals, and accounts made here point at its filters. The world must
// therefore outlive every account it makes.
struct TWebMailWorld {
  test::TServerProcess web{"webmail_scripted.py"};
  TQuickPlatform platform;
  TMemoryRegistry registry;
  std::unique_ptr<TSettings> settings;
  TFilterList filters;
  std::string folder;
  int nextId = 1;

  // The folder is the temp path plus FolderPrefix plus the process id, so concurrent runs do not
  // share it. The settings hold a reference to registry and must not outlive it.
  TWebMailWorld(const std::string& FolderPrefix, int ActiveFilters) {
    char tmp[MAX_PATH] = {};
    GetTempPathA(sizeof tmp, tmp);
    folder = std::string(tmp) + FolderPrefix + std::to_string(GetCurrentProcessId()) + "\\";
    ForceDirectories(folder);
    SetProgramFolder(folder);
    settings = std::make_unique<TSettings>(registry, folder);
    settings->ActiveFilters = ActiveFilters;
    settings->Skip = false;
    SetProgramSettings(settings.get());
    SetPlatform(&platform);
    filters.AutoSave = false;
    web.Start();
    const std::string proxy = "http://127.0.0.1:" + std::to_string(web.Port());
    // Every other proxy variable is cleared, in both the Win32 environment and the C runtime's
    // copy. This leaves only http_proxy, which points at the scripted server.
    for (const char* name : {"HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY", "all_proxy"}) {
      SetEnvironmentVariableA(name, nullptr);
      _putenv((std::string(name) + "=").c_str());
    }
    SetEnvironmentVariableA("http_proxy", proxy.c_str());
    _putenv(("http_proxy=" + proxy).c_str());
    test::SetWebTestHosts();
  }
  ~TWebMailWorld() {
    web.Stop();
    RemoveTree(folder);
  }

  // Folder (ending in a backslash) and all below it.
  static void RemoveTree(const std::string& Folder) {
    // Drops the trailing backslash and adds a second NUL: pFrom is a list ended by a double NUL,
    // and c_str supplies the last one.
    std::string from = Folder.substr(0, Folder.size() - 1);
    from.push_back('\0');
    SHFILEOPSTRUCTA op{};
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    op.fFlags = FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT;
    SHFileOperationA(&op);
  }

  template <class T>
  std::unique_ptr<T> Account() {
    auto a = std::make_unique<T>();
    a->Description = "Bench";
    a->Email = "me@home.example";
    a->DialUp = false;
    a->SetID(nextId++);
    ForceDirectories(a->Inbox.Folder());
    ForceDirectories(a->Killed.Folder());
    a->FilterList = &filters;
    a->HttpUserName = "me";
    a->Password = ScramblePassword("pw");
    return a;
  }
};

}  // namespace sievra::bench
