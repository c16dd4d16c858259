// The fixture the tests of the running program share: a tray host for its
// icon, a program folder of its own, and the steps most of them seed and
// end with.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "core/Settings.h"
#include "tests/app/Driver.h"
#include "tests/standins/TrayHost.h"

namespace sievra::test {

class TProgramTest : public ::testing::Test {
protected:
  // Settings of a new installation with logging on; Change may set others.
  void Seed(const std::function<void(TSettings&)>& Change = {}) {
    SaveLoggingSettings(app.Folder(), [&](TSettings& s) {
      s.Skip = false;
      if (Change) Change(s);
    });
  }
  // An account that is never checked: the program starts without its
  // first-run wizards.
  void SeedIdleAccount() {
    TSeedAccount idle;
    idle.Active = false;
    AddPOP3Account(app.Folder(), idle);
  }
  // An active account checked by hand only, on Port of 127.0.0.1 (1: where
  // nothing answers).
  void SeedHandAccount(uint16_t Port = 1) {
    TSeedAccount a;
    a.Port = Port;
    a.CheckTypes = 0;
    AddPOP3Account(app.Folder(), a);
  }
  // Ends a copy: its main window and its own window closed, killed when it
  // does not end.
  void End(DWORD Pid) {
    if (HWND m = app.MainWindow(Pid)) app.CloseMain(Pid, m);
    if (HWND w = app.Window(Pid)) PostMessageA(w, WM_CLOSE, 0, 0);
    if (!app.WaitForExit(Pid, 15000)) app.Kill(Pid);
  }

  std::unique_ptr<TTrayHost> trayHost = std::make_unique<TTrayHost>();
  TSievra app;
};

}  // namespace sievra::test
