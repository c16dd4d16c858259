// The out-of-process driver of the real Sievra.exe under Wine: a program
// folder of its own, copies started with a command line, their application
// windows found by class and title, tray callbacks and menu picks posted,
// boxes read and closed, and "Sievra.log" read. The driver's thread handles
// its own messages while it waits (the stand-in tray host lives on it).
#pragma once
#include <windows.h>

#include <functional>
#include <cstdint>
#include <map>
#include <string>

#include "tests/app/ScreenCapture.h"

namespace sievra {
class TSettings;
}

namespace sievra::test {

// Handles this thread's messages until Done() holds or ms pass; returns Done().
bool PumpUntil(const std::function<bool()>& Done, int ms);
inline void Pump(int ms) { PumpUntil([] { return false; }, ms); }

// Every window of class "TAppWindow" titled "Tarvane Sievra" (any process).
int CountAppWindows();

class TSievra {
public:
  // Sievra.exe and the data files copied into a fresh folder; the settings
  // key is removed, so each driver starts as on a new machine.
  TSievra();
  ~TSievra();  // every copy still running is ended
  TSievra(const TSievra&) = delete;
  TSievra& operator=(const TSievra&) = delete;

  const std::string& Folder() const { return folder_; }  // with trailing delimiter
  std::string File(const std::string& Name) const { return folder_ + Name; }

  // Starts a copy with Args as its command line; returns its process id.
  DWORD Start(const std::string& Args = {});
  bool Running(DWORD Pid) const;
  // Waits for the copy to end; its exit code in *Code.
  bool WaitForExit(DWORD Pid, int Ms, DWORD* Code = nullptr);
  void Kill(DWORD Pid);

  // The copy's application window (class and title), or null.
  HWND Window(DWORD Pid) const;
  HWND WaitForWindow(DWORD Pid, int Ms) const;

  std::string Log() const;  // "Sievra.log"
  bool WaitForLog(const std::string& Text, int Ms) const;
  // Starts a copy and waits for its start-up to be done; returns its id.
  DWORD StartRunning(const std::string& Args = {});

  // The tray icon's callback with a mouse message.
  static void TrayCallback(HWND App, UINT Mouse);
  // Opens the tray menu by a right click and picks the item of a mnemonic
  // (Wine cannot read another process's menu; the effect tells).
  bool PickTrayMenu(DWORD Pid, char Mnemonic);
  // The main window opened from the tray menu, or null.
  HWND OpenFromTray(DWORD Pid);
  // Closes the main window; false when it stays.
  bool CloseMain(DWORD Pid, HWND Main);
  // Alt and a letter on the main window, as its shortcuts take them.
  static void Alt(HWND Main, char Key);
  // Opens the context menu of a control of Pid as the menu key does and
  // picks the item of Mnemonic.
  bool PickContextMenu(DWORD Pid, HWND Control, char Mnemonic);
  // The message view View of Pid copied whole to the clipboard through its
  // own menu (Select All, Copy), the clipboard emptied first so that what
  // is read after comes from this copy; false when a menu did not answer.
  bool CopyView(DWORD Pid, HWND View);
  // Whether the page whose caption label is Caption is shown.
  // Row Row of the list view List of the main window Main selected as the
  // keys select it (Home, then Down); false when no one row is selected.
  static bool SelectRow(HWND Main, HWND List, int Row = 0);
  static bool PageShown(HWND Main, const std::string& Caption);
  // Alt and Key, then the page of Caption shown within 5 s.
  static bool ShowPage(HWND Main, char Key, const std::string& Caption);
  // Opens the tray menu by a right click; its window, or null.
  HWND OpenTrayMenu(DWORD Pid);
  // A shown menu window of the copy other than Except (a sub-menu), or null.
  HWND WaitForMenu(DWORD Pid, HWND Except, int Ms) const;
  bool WaitForMenusClosed(DWORD Pid, int Ms) const;
  // A shown dialog box (message box) of the copy, or null.
  HWND Box(DWORD Pid) const;  // a message box or the About box of the process
  // The process's visible main window; nullptr while it has none.
  HWND MainWindow(DWORD Pid) const;
  HWND WaitForMainWindow(DWORD Pid, int Ms) const;
  // A visible top-level window of the copy of window class Class, or null.
  HWND WaitForForm(DWORD Pid, const char* Class, int Ms) const;
  // The text of the main window's child showing exactly Text, nullptr when none.
  static HWND ChildWithText(HWND Parent, const std::string& Text);
  // The same child when it is shown (on the page shown), else nullptr.
  static HWND ShownChildWithText(HWND Parent, const std::string& Text);
  // The control of Window's thread that has the keyboard focus.
  static HWND FocusIn(HWND Window);
  HWND WaitForBox(DWORD Pid, int Ms) const;
  static std::string BoxText(HWND Box);  // its caption and the texts of its static controls
  static void CloseBox(HWND Box);

private:
  std::string folder_;
  std::map<DWORD, HANDLE> processes_;
};

// Walks the shown getting-started wizard Start to its last page without an
// address book and answers that the user will enter an account now, which
// hands over to the account wizard; false when a page lacks its buttons.
bool HandOverToAccountWizard(HWND Start);
// What the POP3 pages of the new-account wizard are answered with.
struct TPop3Answers {
  std::string Description, Name, Email;
  std::string Server = "127.0.0.1", User = "ann", Password = "secret";
};
// Walks the shown new-account wizard through its POP3 pages, typing Answers
// into the focused field and the one after it, up to Finish. Seen, when
// given, gets the pages met ("description", "name", "servers", "user",
// "done") and ShownUser the user name the wizard offered. False when a
// page has neither Next nor Finish, or a field never takes the focus.
// Points App's update checks at the FTP server on Port of 127.0.0.1 (the
// branding file's update host); false when the file cannot be written.
bool UpdatesFrom(TSievra& App, uint16_t Port);
// The folder Kind ("Inbox" or "Killed") of the one account of the program
// folder in use.
std::string AccountFolder(const std::string& Kind);
bool WalkPop3Wizard(HWND Wizard, const TPop3Answers& Answers, std::vector<std::string>* Seen = nullptr,
                    std::string* ShownUser = nullptr);
// What a walk types on a page of the new-account wizard: into the focused
// field, then into the field after it. Before, when given, sees the focused
// field first.
struct TWizardAnswer {
  std::vector<std::string> Typed;
  std::function<void(HWND Focused)> Before;
};
// Walks the shown new-account wizard page by page: a page named in Answers
// ("description", "name", "type", "servers", "user", "contacts", "done"
// and the wizard's other pages) gets its texts typed, then Next or Finish
// is clicked, and nothing more is typed or clicked until the next page has
// come (a page half built on a loaded machine is waited out). The walk ends
// when the wizard is gone, or when Done says so (a box after Finish). Seen
// gets the pages met. False, with a picture, when a page stays after its
// click or a field never takes the focus.
bool WalkAccountWizard(HWND Wizard, const std::map<std::string, TWizardAnswer>& Answers,
                       std::vector<std::string>* Seen = nullptr, const std::function<bool()>& Done = {});
// A left click at X, Y of Window's client area through the input queue, as
// the user's mouse gives it: a disabled window does not get it.
void ClickAt(HWND Window, int X, int Y);
// The shown descendant of Parent whose text is Text (another page may hold
// a hidden one of the same text), or null.
HWND ShownChild(HWND Parent, const std::string& Text);
// A shown descendant of Parent of window class Class, or null.
HWND ShownChildOfClass(HWND Parent, const char* Class);
// How often What stands in Text.
size_t Occurrences(const std::string& Text, const std::string& What);
// Another process's window text, through WM_GETTEXT with a timeout so that
// a hung program cannot hang the test.
std::string WindowText(HWND W);
// Writes what the screen shows in Area to File as a PNG; false when it could not.
bool ShootScreen(const std::string& File, const RECT& Area);
// What the screen shows of Window, saved as "<Name>.png" in the review
// folder for a person to look at; false when it could not be written.
bool SaveShot(HWND Window, const std::string& Name);
// The shown tool tip of process Pid (class "tooltips_class32"), or null.
HWND ShownToolTip(DWORD Pid);
// A shown top-level window of process Pid titled Title, or null.
HWND ShownWindow(DWORD Pid, const std::string& Title);
// A direct child of Parent of that class whose text is Text, or null.
HWND ChildWindow(HWND Parent, const char* Class, const std::string& Text);

// The prefix's settings and account keys: removed, or written as given.
void RemoveProgramKey();
// Settings as a new installation saves them, with logging on, so that the
// driver reads the start-up steps from "Sievra.log", and the daily update
// check off.
// Change may set other values before they are saved.
void SaveLoggingSettings(const std::string& ProgramFolder,
                         const std::function<void(TSettings&)>& Change = {});
// One value of the settings key as stored (its data as bytes), or "" when absent.
bool ReadSettingsValue(const std::string& Name, std::string& Data);
void DeleteSettingsValue(const std::string& Name);
// A value of account key Key ("%.10d") as text: strings as they are, numbers
// (binary or double-word) in decimal; "(none)" when missing, "(no key)"
// when the key is.
std::string StoredAccountValue(const std::string& Key, const char* Name);

// A POP3 account of 127.0.0.1:Port saved in the registry, its folders in
// the program folder, as the account dialogs leave it.
struct TSeedAccount {
  std::string Description = "Home";
  uint16_t Port = 1;
  std::string User = "ann";
  std::string Password = "secret";
  bool Active = true;
  uint8_t CheckTypes = 5;  // on start-up and on schedule
  double DailyAt = -1;     // the time of day of a daily check (a fraction of a day); -1: none
  uint16_t SmtpPort = 1;   // the outgoing server on 127.0.0.1, without a log-in
};
void AddPOP3Account(const std::string& ProgramFolder, const TSeedAccount& Seed);
// An Extended MAPI account of the profile Profile (Seed's password), saved
// the same way; no dial-up.
void AddXMapiAccount(const std::string& ProgramFolder, const TSeedAccount& Seed, const std::string& Profile);

}  // namespace sievra::test
