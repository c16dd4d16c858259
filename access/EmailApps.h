// The mail programs installed on the machine, read from the registry: their
// command lines for the settings and event dialogs, starting one after a
// check (by automation where the program offers it, else through the
// shell), and where Eudora or Pegasus Mail lives for the address-book
// import. Win32.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rtl/Classes.h"

namespace sievra {

class TEmailApps;

// What starting a program needs of the account it is started for.
class TEmailAppAccount {
public:
  virtual ~TEmailAppAccount() = default;
  // The account's password as stored (scrambled).
  virtual std::string ScrambledPassword() const = 0;
  // "Start programs even if they are already running".
  virtual bool StartProgramsIfRunning() const = 0;
};

enum TAutomationKind : uint8_t { akNone = 0, akEudora = 1, akOutlook = 2 };
enum TProgramKind : uint8_t {
  pkOther = 0,
  pkNetscape = 1,   // "NETSCAPE.EXE"
  pkEudora = 2,     // "EUDORA.EXE"
  pkOutlook = 3,    // "OUTLOOK.EXE"
  pkExchange = 4,   // "EXCHNG32.EXE"
  pkOutlookExpress = 5,  // "MSIMN.EXE"
  pkPegasus = 6,    // "WINPM-32.EXE"
};

class TEmailApp {
public:
  explicit TEmailApp(TEmailApps* owner, std::string name = {}) : Owner(owner), Name(std::move(name)) {}

  // Stores command and derives the kinds from the program's file name; a
  // Netscape command becomes the program path + " -mail", a Eudora command
  // only the program path.
  void SetCommand(const std::string& command);
  // The program part of Command, without quotes.
  std::string GetProgramPath() const;
  std::string GetProgramFileName() const;
  std::string GetProgramFolder() const;  // with trailing delimiter
  // Starts the program with params: by automation for Eudora and Outlook,
  // and through the shell when that is not done or fails. True when started
  // (or already running and not to be started again).
  bool Launch(const std::string& params);

  TEmailApps* Owner;
  uint8_t AutomationKind = akNone;
  uint8_t ProgramKind = pkOther;
  std::string Name;
  std::string Command;

private:
  bool LaunchEudora();
  bool LaunchOutlook();
};

class TEmailApps {
public:
  // Reads the installed programs.
  TEmailApps();
  TEmailApps(const TEmailApps&) = delete;
  TEmailApps& operator=(const TEmailApps&) = delete;

  // Clears the list and reads it again from the registry.
  void Load();
  size_t Count() const { return items_.size(); }
  TEmailApp& GetItem(size_t index) { return *items_[index]; }
  // The first entry of that kind, -1 when none.
  int IndexOfKind(int kind) const;
  // Exact, case-sensitive match on Name.
  TEmailApp* FindByName(const std::string& name);
  // Case-insensitive match on Command, also with command in double quotes.
  TEmailApp* FindByCommand(const std::string& command);
  // Runs a command line: through the entry of the same program file when
  // there is one, else directly. True when started.
  bool RunCommand(const std::string& commandLine);
  // Starts program with params through the shell, unless it already runs
  // and CurrentAccount does not ask for another copy ("rundll32.exe" always
  // starts). True when started or left running.
  bool StartProgram(const std::string& program, const std::string& params);
  // Commands := every entry's Command, in list order.
  const TStringList& GetCommands();

  TStringList Names;     // sorted client names
  TStringList Commands;  // filled by GetCommands
  int DefaultIndex = -1;  // the system's default client in Names
  // The account a program is started for (not owned). None: a running
  // program is not started again and no password is passed.
  TEmailAppAccount* CurrentAccount = nullptr;

private:
  std::vector<std::unique_ptr<TEmailApp>> items_;
};

// The program's one list, read on first use.
TEmailApps& EmailApps();

}  // namespace sievra
