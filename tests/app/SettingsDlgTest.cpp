// The settings dialog under Wine, two ways. In this process, on real
// windows through the answerer seam: damaged values and no printer, the
// large-message warning once, the bounce boxes' chain, the Apply buttons
// with the stored recipients, the template commands, a refused OK and what
// OK pushes into live objects. From outside, the real Sievra.exe started
// with "SETTINGS": the dialog driven by keys (Ctrl+Tab through SendInput)
// and buttons, and judged by what the settings key holds afterwards.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/DlgEditComplaints.h"
#include "app/DlgSettings.h"
#include "core/Filters.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "rtl/Registry.h"
#include "rtl/RegistryWin32.h"
#include "rtl/SysUtils.h"
#include "services/Templates.h"
#include "tests/app/Driver.h"
#include "tests/standins/TrayHost.h"
#include "tests/support/TestSupport.h"
#include "winlib/Answerer.h"

namespace sievra::test {
namespace {

// ---- in this process ----

class SettingsDlg : public ::testing::Test {
protected:
  SettingsDlg() : settings(registry, folder.Path()) {
    oldFolder = ProgramFolder();
    SetProgramFolder(folder.Path());
    SetProgramSettings(&settings);
    ForceDirectories(ComplaintsFolder());
    host.PrinterFonts = [] { return std::vector<std::string>{}; };  // no printer
    host.EmailPrograms = [] { return std::vector<std::pair<std::string, std::string>>{}; };
  }
  ~SettingsDlg() override {
    SetModalAnswerer(nullptr);
    SetProgramSettings(nullptr);
    SetProgramFolder(oldFolder);
  }

  // Shows the dialog; Act runs on it each time it is asked (its result
  // closes it, nullopt leaves it open); boxes are recorded and answered
  // with Box (1 yes/OK), other forms go to Other.
  int Run(const std::function<std::optional<int>(TSettingsDlg&, int Round)>& Act, int Box = 1,
          const std::function<std::optional<int>(TForm&)>& Other = nullptr) {
    TSettingsDlg dlg(settings, host);
    int round = 0;
    SetModalAnswerer([&](const TModalQuestion& q) -> std::optional<int> {
      auto* form = static_cast<TForm*>(q.Form);
      if (form == &dlg) return Act(dlg, round++);
      if (q.Name == "TConfirmDlg" || q.Name == "TWarningDlg" || q.Name == "TMessageDlg") {
        boxes.push_back(q.Text);
        return Box;
      }
      return Other ? Other(*form) : std::optional<int>(mrCancel);
    });
    const int r = dlg.ShowModal();
    SetModalAnswerer(nullptr);
    return r;
  }

  TempFolder folder;
  TMemoryRegistry registry;
  TSettings settings;
  TSettingsDlgHost host;
  std::string oldFolder;
  std::vector<std::string> boxes;
};

void Click(TWinControl& C) { SendMessageA(C.Handle(), BM_CLICK, 0, 0); }

// The space bar on the check list's item Index, as a user toggles it.
void ToggleItem(TCheckListBox& List, int Index) {
  List.SetItemIndex(Index);
  SendMessageA(List.Handle(), WM_CHAR, ' ', 1);
}

TEST_F(SettingsDlg, DamagedValuesAndNoPrinterOpenClampedAndOkStoresThemInRange) {
  settings.FontSize = 9;
  settings.IconMode = 7;
  settings.StdAction = -2;
  settings.HidePopUpAfter = 500;
  settings.SkipSize = 0;
  settings.PrinterFont = "Courier New";
  settings.PrinterFontSize = 11;
  settings.FTPProxyPort = -5;
  const int r = Run([](TSettingsDlg& d, int) -> std::optional<int> {
    EXPECT_EQ(0, d.cbFont->ItemIndex());
    EXPECT_TRUE(d.rbIconNone->Checked());
    EXPECT_EQ("Accept", d.cbStdReaction->Item(d.cbStdReaction->ItemIndex()));
    EXPECT_EQ("60", d.edClosePopup->Text());
    EXPECT_EQ(60, d.udClosePopup->Position());
    EXPECT_EQ("1", d.edLargeMsgSize->Text());
    EXPECT_EQ("0", d.edProxyPort->Text());
    // No printer: the stored font is the only one, and stays chosen.
    EXPECT_EQ(1, d.cbPrinterFont->Count());
    EXPECT_EQ("Courier New", d.cbPrinterFont->Item(d.cbPrinterFont->ItemIndex()));
    EXPECT_EQ("Normal", d.cbPrntFontSize->Item(d.cbPrntFontSize->ItemIndex()));
    // The up-downs take the ranges of the checks.
    EXPECT_EQ(1, d.udRecent->Min());
    EXPECT_EQ(1000, d.udRecent->Max());
    EXPECT_EQ(32767, d.udLargeMsgSize->Max());
    return mrOk;
  });
  EXPECT_EQ(mrOk, r);
  EXPECT_EQ(8, settings.FontSize);
  EXPECT_EQ(2, settings.IconMode);
  EXPECT_EQ(1, settings.StdAction);
  EXPECT_EQ(60, settings.HidePopUpAfter);
  EXPECT_EQ(1024, settings.SkipSize);
  EXPECT_EQ("Courier New", settings.PrinterFont);
  EXPECT_EQ(10, settings.PrinterFontSize);
  EXPECT_EQ(0, settings.FTPProxyPort);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(SettingsDlg, TheSkipWarningShowsOncePerDialogAndTheBounceBoxesFollowTheTextFilters) {
  settings.BounceKill = true;
  settings.BounceSetKill = true;
  Run([&](TSettingsDlg& d, int) -> std::optional<int> {
    EXPECT_TRUE(d.chkDelBounces->Enabled());
    EXPECT_TRUE(d.chkAutoSetToKill->Enabled());
    ToggleItem(*d.clbActiveFilters, TextFilterItem);
    EXPECT_FALSE(d.clbActiveFilters->Checked(TextFilterItem));
    EXPECT_FALSE(d.chkDelBounces->Enabled());
    EXPECT_FALSE(d.chkAutoSetToKill->Enabled());
    ToggleItem(*d.clbActiveFilters, TextFilterItem);
    EXPECT_TRUE(d.chkAutoSetToKill->Enabled());
    Click(*d.chkDelBounces);  // unticked: the kill box goes
    EXPECT_FALSE(d.chkAutoSetToKill->Enabled());
    // Friends only: the list is disabled.
    Click(*d.chkFriendsOnly);
    EXPECT_FALSE(d.clbActiveFilters->Enabled());
    // Skip off, on, off: one warning.
    for (int i = 0; i < 3; ++i) Click(*d.chkSkipLargeMsgs);
    EXPECT_TRUE(d.SkipWarningShown());
    return mrOk;
  });
  ASSERT_EQ(1u, boxes.size());
  EXPECT_EQ(SkipWarningText, boxes[0]);
  EXPECT_FALSE(settings.Skip);
  EXPECT_FALSE(settings.BounceKill);
  EXPECT_TRUE(settings.AcceptFriendsOnly);
  EXPECT_EQ(254, settings.ActiveFilters);
}

TEST_F(SettingsDlg, ARefusedOkShowsThePageAndFocusesTheField) {
  settings.FTPProxy = true;
  settings.FTPProxyName = "proxy.example";
  const int r = Run([&](TSettingsDlg& d, int Round) -> std::optional<int> {
    switch (Round) {
      case 0:
        d.pcSettings->SetActivePage(spAdvanced);
        Click(*d.chkPassword);  // password protection, no password
        return mrOk;
      case 1:
        EXPECT_EQ(spGeneral, d.pcSettings->ActivePage());
        EXPECT_EQ(GetFocus(), d.edPassword->Handle());
        d.edPassword->SetText("pw");
        d.edProxyPort->SetText("70000");
        return mrOk;
      case 2:
        EXPECT_EQ(spAdvanced, d.pcSettings->ActivePage());
        EXPECT_EQ(GetFocus(), d.edProxyPort->Handle());
        return mrCancel;
    }
    return mrCancel;
  });
  EXPECT_EQ(mrCancel, r);
  EXPECT_EQ((std::vector<std::string>{SettingsBlankText, NumberRangeText(ProxyPortRange)}), boxes);
  EXPECT_FALSE(settings.UsePassword);  // Cancel kept everything
  EXPECT_EQ(21, settings.FTPProxyPort);
}

TEST_F(SettingsDlg, ApplyGivesTheStoredRecipientsNotTheTicksShown) {
  TFilterList filters;
  filters.FileName = folder / "Filters.dat";
  for (TFilterAction a : {faKillErrorMessage, faKillComplain}) {
    auto f = std::make_unique<TFilter>();
    f->FilterType = ftSubject;
    f->Condition1 = fcContains;
    f->Pattern1 = "offer";
    f->Action = a;
    f->ComplainTo = 16;
    filters.Add(std::move(f));
  }
  host.Filters = &filters;
  settings.RemoveAddr = 2;
  settings.ComplainAddr = 4 | 8;
  Run([&](TSettingsDlg& d, int) -> std::optional<int> {
    d.spuStdAdrError->ClickItem(0);  // a tick that counts only after OK
    Click(*d.btnStdAdrError);
    Click(*d.btnStdAdrCompl);
    return mrCancel;
  });
  EXPECT_EQ((std::vector<std::string>{ApplyErrorText, ApplyComplainText}), boxes);
  EXPECT_EQ(2, filters[0]->ComplainTo);
  EXPECT_EQ(4 | 8, filters[1]->ComplainTo);
  EXPECT_TRUE(FileExists(filters.FileName));
  EXPECT_EQ(2, settings.RemoveAddr);  // Cancel: the new tick is gone
  // Answered no, nothing changes.
  filters[0]->ComplainTo = 16;
  boxes.clear();
  Run(
      [&](TSettingsDlg& d, int) -> std::optional<int> {
        Click(*d.btnStdAdrError);
        return mrCancel;
      },
      2);
  EXPECT_EQ(1u, boxes.size());
  EXPECT_EQ(16, filters[0]->ComplainTo);
}

TEST_F(SettingsDlg, TemplatesAreAddedEditedAndRemovedOnDiskAndTheDefaultsRemembered) {
  TTemplates templates;
  for (const char* n : {"Alpha", "Beta"}) {
    auto t = std::make_unique<TTemplate>();
    t->Name = n;
    t->Subject = n;
    templates.Add(std::move(t));
  }
  host.Templates = &templates;
  settings.UserComplaint = "Beta";
  settings.AdminComplaint = "Gone";
  settings.RemoveComplaint = "Alpha";
  auto editor = [](TForm& F) -> std::optional<int> {
    auto* e = dynamic_cast<TEditComplaintDlg*>(&F);
    if (!e) return mrCancel;
    if (e->edDescription->Text().empty()) e->edDescription->SetText("Gamma");
    else e->edDescription->SetText("Alpha renamed");
    e->edSubject->SetText("A subject");
    return mrOk;
  };
  Run(
      [&](TSettingsDlg& d, int) -> std::optional<int> {
        EXPECT_EQ(2, d.lbTemplates->Count());
        EXPECT_EQ(0, d.lbTemplates->ItemIndex());
        EXPECT_EQ("Beta", d.cbStdUser->Item(d.cbStdUser->ItemIndex()));
        EXPECT_EQ("Alpha", d.cbStdAdmin->Item(d.cbStdAdmin->ItemIndex()));  // absent: the first
        Click(*d.btnAddTmpl);
        EXPECT_EQ(3, d.lbTemplates->Count());
        EXPECT_EQ("Gamma", d.lbTemplates->Item(d.lbTemplates->ItemIndex()));
        d.lbTemplates->SetItemIndex(0);
        Click(*d.btnEditTmpl);
        EXPECT_TRUE(templates.Find("Alpha renamed"));
        EXPECT_FALSE(templates.Find("Alpha"));
        // The renamed default stays chosen.
        EXPECT_EQ("Alpha renamed", d.cbStdError->Item(d.cbStdError->ItemIndex()));
        d.lbTemplates->SetItemIndex(d.lbTemplates->Count() - 1);
        Click(*d.btnRemoveTmpl);  // the last: the selection moves up
        EXPECT_EQ(2, d.lbTemplates->Count());
        EXPECT_EQ(1, d.lbTemplates->ItemIndex());
        d.cbStdError->SetItemIndex(1);
        if (d.cbStdError->OnChange) d.cbStdError->OnChange();
        return mrOk;
      },
      1, editor);
  EXPECT_EQ((std::vector<std::string>{DeleteTemplateText}), boxes);
  EXPECT_TRUE(FileExists(ComplaintsFolder() + "Alpha renamed.txt"));
  EXPECT_FALSE(FileExists(ComplaintsFolder() + "Alpha.txt"));
  EXPECT_TRUE(FileExists(ComplaintsFolder() + "Beta.txt"));
  EXPECT_FALSE(FileExists(ComplaintsFolder() + "Gamma.txt"));  // the last one, removed
  EXPECT_EQ(templates.Names[1], settings.RemoveComplaint);
  EXPECT_EQ("Beta", settings.UserComplaint);
  // A remembered name with no template stores the one the combo showed.
  EXPECT_EQ("Alpha renamed", settings.AdminComplaint);
}

TEST_F(SettingsDlg, OkPushesThePurgeDateTheRecentCapacityAndOnlyAChangedLogging) {
  int cleared = 0;
  host.ClearLastPurgeDate = [&] { ++cleared; };
  TRecentComplaints recent;
  host.Recent = &recent;
  struct Case {
    const char* Days;
    int Cleared;
  } cases[] = {{"30", 0}, {"31", 0}, {"7", 1}};
  for (const Case& c : cases) {
    cleared = 0;
    settings.AutoPurgeDays = 30;
    Run([&](TSettingsDlg& d, int) -> std::optional<int> {
      d.edAutoDelKilled->SetText(c.Days);
      d.edRecent->SetText("120");
      return mrOk;
    });
    EXPECT_EQ(c.Cleared, cleared) << c.Days;
  }
  EXPECT_EQ(120, recent.MaxCount);
  EXPECT_EQ(7, settings.AutoPurgeDays);
}

// ---- from outside: the real program ----

void Key(HWND W, WPARAM Key) {
  PostMessageA(W, WM_KEYDOWN, Key, 1);
  PostMessageA(W, WM_KEYUP, Key, 0xC0000001);
}

void Type(HWND Edit, const std::string& Text) {
  for (char c : Text) PostMessageA(Edit, WM_CHAR, static_cast<unsigned char>(c), 1);
}

// The whole text of Edit replaced by typing Text.
bool Retype(HWND Edit, const std::string& Text) {
  SendMessageA(Edit, EM_SETSEL, 0, -1);
  Type(Edit, Text);
  return PumpUntil([&] { return WindowText(Edit) == Text; }, 5000);
}

// Ctrl+Tab (Shift for backwards) as the keyboard gives it, to the
// foreground window.
void CtrlTab(bool Shift) {
  std::vector<INPUT> in;
  auto key = [&](WORD Vk, bool Up) {
    INPUT i{};
    i.type = INPUT_KEYBOARD;
    i.ki.wVk = Vk;
    i.ki.dwFlags = Up ? KEYEVENTF_KEYUP : 0;
    in.push_back(i);
  };
  key(VK_CONTROL, false);
  if (Shift) key(VK_SHIFT, false);
  key(VK_TAB, false);
  key(VK_TAB, true);
  if (Shift) key(VK_SHIFT, true);
  key(VK_CONTROL, true);
  SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT));
}

uint32_t DwordValue(const std::string& Name) {
  std::string d;
  if (!ReadSettingsValue(Name, d) || d.size() != 4) return 0xDEADBEEF;
  uint32_t v = 0;
  memcpy(&v, d.data(), 4);
  return v;
}

std::string StringValue(const std::string& Name) {
  std::string d;
  if (!ReadSettingsValue(Name, d)) return "(missing)";
  while (!d.empty() && d.back() == '\0') d.pop_back();
  return d;
}

class SettingsDriver : public ::testing::Test {
protected:
  // Settings whose edits can be told apart by their texts.
  void Seed(const std::function<void(TSettings&)>& Change = {}) {
    SaveLoggingSettings(app.Folder(), [&](TSettings& s) {
      s.FontSize = 10;
      s.FTPProxyName = "old.proxy.example";
      s.FTPProxyPort = 8021;
      s.AutoPurgeDays = 45;
      if (Change) Change(s);
    });
    TSeedAccount idle;
    idle.Active = false;
    AddPOP3Account(app.Folder(), idle);
  }
  // Starts the program with "SETTINGS"; the dialog once it is up.
  HWND Open() {
    pid = app.Start("SETTINGS");
    HWND dlg = nullptr;
    PumpUntil([&] { return (dlg = ShownWindow(pid, "Settings")) != nullptr; }, 20000);
    return dlg;
  }
  bool WaitClosed(HWND Dlg) {
    return PumpUntil([&] { return !IsWindow(Dlg) || !IsWindowVisible(Dlg); }, 10000);
  }
  // The settings are saved after the dialog closes: wait for a value.
  bool WaitForDword(const char* Name, uint32_t Value) {
    return PumpUntil([&] { return DwordValue(Name) == Value; }, 10000);
  }
  // A refusal box of the program with Text: read, closed and gone.
  ::testing::AssertionResult Refused(const std::string& Text) {
    HWND box = app.WaitForBox(pid, 10000);
    if (!box) return ::testing::AssertionFailure() << "no box for " << Text;
    const std::string shown = TSievra::BoxText(box);
    TSievra::CloseBox(box);
    if (!PumpUntil([&] { return !app.Box(pid); }, 5000)) return ::testing::AssertionFailure() << "the box stayed";
    if (shown.find(Text) == std::string::npos) return ::testing::AssertionFailure() << shown;
    return ::testing::AssertionSuccess();
  }
  void Exit() {
    if (HWND w = app.Window(pid)) PostMessageA(w, WM_CLOSE, 0, 0);
    app.WaitForExit(pid, 15000);
  }

  TTrayHost tray;
  TSievra app;
  DWORD pid = 0;
};

TEST_F(SettingsDriver, KeysTurnThePagesAndOkStoresWhatWasChosen) {
  Seed();
  HWND dlg = Open();
  ASSERT_TRUE(dlg) << "the settings dialog did not open";
  HWND hints = ChildWindow(dlg, "Button", "Show &hints");
  HWND general = ChildWindow(dlg, "Button", "Enable &sounds");
  ASSERT_TRUE(hints && general);
  EXPECT_TRUE(IsWindowVisible(general));
  EXPECT_FALSE(IsWindowVisible(hints));
  // Ctrl+Tab: the next page; Ctrl+Shift+Tab back and forth again.
  SetForegroundWindow(dlg);
  CtrlTab(false);
  ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(hints) != 0; }, 5000)) << "Ctrl+Tab did not turn the page";
  CtrlTab(true);
  ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(general) != 0; }, 5000));
  CtrlTab(false);
  ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(hints) != 0; }, 5000));
  // The font list shows the stored 10 as "Large"; End picks "Very large".
  HWND font = ChildWindow(dlg, "ComboBox", "Large");
  ASSERT_TRUE(font);
  Key(font, VK_END);
  ASSERT_TRUE(PumpUntil([&] { return WindowText(font) == "Very large"; }, 5000));
  // The space bar unticks "Show hints".
  Key(hints, VK_SPACE);
  ASSERT_TRUE(PumpUntil([&] { return SendMessageA(hints, BM_GETCHECK, 0, 0) == BST_UNCHECKED; }, 5000));
  // A lowered purge age typed into its edit.
  HWND days = ChildWindow(dlg, "Edit", "45");
  ASSERT_TRUE(days);
  ASSERT_TRUE(Retype(days, "14"));
  // Enter presses OK.
  Key(hints, VK_RETURN);
  ASSERT_TRUE(WaitClosed(dlg));
  EXPECT_TRUE(WaitForDword("FontSize", 14));
  EXPECT_EQ(0u, DwordValue("ShowHints"));
  EXPECT_EQ(14u, DwordValue("AutoPurgeDays"));
  EXPECT_EQ(8021u, DwordValue("FTPProxyPort"));
  Exit();
}

TEST_F(SettingsDriver, RefusalsKeepTheDialogAndAJunkPortWithTheProxyOffKeepsItsValue) {
  Seed();
  HWND dlg = Open();
  ASSERT_TRUE(dlg);
  HWND proxy = ChildWindow(dlg, "Button", "Connect to updates server via a &proxy");
  HWND name = ChildWindow(dlg, "Edit", "old.proxy.example");
  HWND port = ChildWindow(dlg, "Edit", "8021");
  HWND ok = ChildWindow(dlg, "Button", "OK");
  ASSERT_TRUE(proxy && name && port && ok);
  // The proxy on with its name blank: refused, on the Advanced page.
  PostMessageA(proxy, BM_CLICK, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return IsWindowEnabled(name) != 0; }, 5000));
  SendMessageA(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
  PostMessageA(ok, BM_CLICK, 0, 0);
  ASSERT_TRUE(Refused("You cannot leave this field blank."));
  EXPECT_TRUE(IsWindowVisible(dlg));
  EXPECT_TRUE(IsWindowVisible(name));
  // A name, a port that is no number: refused while the proxy is on.
  Type(name, "new.proxy.example");
  ASSERT_TRUE(Retype(port, "x1"));
  Key(port, VK_RETURN);
  ASSERT_TRUE(Refused("You must enter a number between 0 and 65535 in this field."));
  // The proxy off again: the junk is not checked, and the old port stays.
  Key(proxy, VK_SPACE);
  ASSERT_TRUE(PumpUntil([&] { return !IsWindowEnabled(port); }, 5000));
  PostMessageA(ok, BM_CLICK, 0, 0);
  ASSERT_TRUE(WaitClosed(dlg));
  EXPECT_TRUE(PumpUntil([&] { return StringValue("FTPProxyName") == "new.proxy.example"; }, 10000))
      << StringValue("FTPProxyName");
  EXPECT_EQ(0u, DwordValue("FTPProxy"));
  EXPECT_EQ(8021u, DwordValue("FTPProxyPort"));
  EXPECT_FALSE(app.Box(pid));
  Exit();
}

TEST_F(SettingsDriver, EscapeDiscardsTheChanges) {
  Seed();
  HWND dlg = Open();
  ASSERT_TRUE(dlg);
  HWND sounds = ChildWindow(dlg, "Button", "Enable &sounds");
  ASSERT_TRUE(sounds);
  Key(sounds, VK_SPACE);
  ASSERT_TRUE(PumpUntil([&] { return SendMessageA(sounds, BM_GETCHECK, 0, 0) == BST_UNCHECKED; }, 5000));
  Key(sounds, VK_ESCAPE);
  ASSERT_TRUE(WaitClosed(dlg));
  Pump(500);
  EXPECT_EQ(1u, DwordValue("EnableSounds"));
  EXPECT_EQ(10u, DwordValue("FontSize"));
  Exit();
}

TEST_F(SettingsDriver, DamagedValuesInTheKeyOpenTheDialogWithClampedValues) {
  Seed([](TSettings& s) {
    s.FontSize = 9;
    s.HidePopUpAfter = 0;
    s.NumRecentComplaints = 100000;
    s.PrinterFontSize = 12;  // "Large": the font list alone shows "Normal"
  });
  // A value of the wrong type: loading gives it its default alone.
  HKEY key;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Tarvane\\Sievra\\Settings", 0,
                                         KEY_SET_VALUE, &key));
  RegSetValueExA(key, "SkipSize", 0, REG_SZ, reinterpret_cast<const BYTE*>("lots"), 5);
  RegCloseKey(key);
  HWND dlg = Open();
  ASSERT_TRUE(dlg) << "the dialog did not open over damaged settings";
  EXPECT_TRUE(ChildWindow(dlg, "ComboBox", "Normal"));  // 9: rounded down to 8
  EXPECT_TRUE(ChildWindow(dlg, "Edit", "1000"));        // the remembered complaints
  EXPECT_TRUE(ChildWindow(dlg, "Edit", "100"));         // the default 102400 bytes
  HWND ok = ChildWindow(dlg, "Button", "OK");
  ASSERT_TRUE(ok);
  PostMessageA(ok, BM_CLICK, 0, 0);
  ASSERT_TRUE(WaitClosed(dlg));
  EXPECT_TRUE(WaitForDword("FontSize", 8));
  EXPECT_EQ(1u, DwordValue("HidePopUpAfter"));
  EXPECT_EQ(1000u, DwordValue("NumRecentComplaints"));
  EXPECT_EQ(102400u, DwordValue("SkipSize"));
  Exit();
}

}  // namespace
}  // namespace sievra::test
