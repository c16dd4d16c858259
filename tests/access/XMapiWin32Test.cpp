// The binding of "MAPI32.DLL" under Wine, against our stand-in (loaded by
// the DLL override the test's environment sets): all 15 names bound, a
// library lacking one or missing altogether refuses the log-on without a
// call into it, and a log-on the library refuses gives its text after the
// session was given back.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "access/XMapiAccount.h"
#include "access/XMapiFuncs.h"
#include "core/SvcString.h"
#include "rtl/SysUtils.h"
#include "tests/support/TestSupport.h"

namespace sievra {
namespace {

class XMapiBinding : public ::testing::Test {
protected:
  test::TempFolder dir;
  std::string calls = dir / "calls.txt";
  void SetUp() override { SetEnvironmentVariableA("SIEVRA_MAPI_CALLS", calls.c_str()); }
  void TearDown() override {
    SetXMapiStoreFactory(nullptr);
    UnbindXMapi();
    SetEnvironmentVariableA("SIEVRA_MAPI_CALLS", nullptr);
  }
  std::string Calls() {
    std::string text;
    ReadFileBytes(calls, text);
    return text;
  }
  std::string LogOn() {
    TXMapiAccount a;
    a.Profile = "Outlook";
    a.Password = ScramblePassword("pw");
    try {
      a.LoginIncoming();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "logged on";
  }
};

TEST_F(XMapiBinding, EveryNameOfTheLibraryIsBound) {
  ASSERT_TRUE(BindXMapi());
  EXPECT_TRUE(MapiAvailable());
  const TXMapiFuncs& f = XMapi();
  const void* slots[] = {
      reinterpret_cast<const void*>(f.MAPIInitialize),     reinterpret_cast<const void*>(f.MAPIUninitialize),
      reinterpret_cast<const void*>(f.MAPILogonEx),        reinterpret_cast<const void*>(f.MAPIAllocateBuffer),
      reinterpret_cast<const void*>(f.MAPIAllocateMore),   reinterpret_cast<const void*>(f.MAPIFreeBuffer),
      reinterpret_cast<const void*>(f.MAPIGetDefaultMalloc), reinterpret_cast<const void*>(f.FreeProws),
      reinterpret_cast<const void*>(f.FreePadrlist),       reinterpret_cast<const void*>(f.HrQueryAllRows),
      reinterpret_cast<const void*>(f.OpenIMsgSession),    reinterpret_cast<const void*>(f.CloseIMsgSession),
      reinterpret_cast<const void*>(f.OpenIMsgOnIStg),     reinterpret_cast<const void*>(f.GetAttribIMsgOnIStg),
      reinterpret_cast<const void*>(f.WrapCompressedRTFStream)};
  for (int i = 0; i < 15; ++i) EXPECT_NE(slots[i], nullptr) << XMapiExportNames[i];
  // Ours, not the system's: the stand-in records the call.
  f.MAPIInitialize(nullptr);
  EXPECT_EQ(Calls(), "MAPIInitialize\n");
}

TEST_F(XMapiBinding, LibraryLackingANameIsNotUsed) {
  InstallXMapiStore("mapi32_partial.dll");
  EXPECT_FALSE(MapiAvailable());
  EXPECT_EQ(LogOn(), "Unable to initialize MAPI.");
  EXPECT_EQ(Calls(), "");
}

TEST_F(XMapiBinding, MissingLibraryIsNotUsed) {
  InstallXMapiStore("no_such_mapi_library.dll");
  EXPECT_FALSE(MapiAvailable());
  EXPECT_EQ(LogOn(), "Unable to initialize MAPI.");
  EXPECT_EQ(Calls(), "");
}

TEST_F(XMapiBinding, RefusedLogOnGivesItsTextAndEndsTheLibrarySession) {
  InstallXMapiStore();
  ASSERT_TRUE(MapiAvailable());
  EXPECT_EQ(LogOn(), "The program was not allowed to log on to the account.");
  EXPECT_EQ(Calls(), "MAPIInitialize\nMAPILogonEx\nMAPIUninitialize\n");
}

}  // namespace
}  // namespace sievra
