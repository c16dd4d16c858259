// The installer actions of Rigwell.dll: the host's event codes, finishing the
// data files, carrying an older installation over, and removal. Portable: all
// system calls go through ISetupSystem.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "setup/SetupSystem.h"

#if defined(_WIN32)
#define SIEVRA_STDCALL __stdcall
#else
#define SIEVRA_STDCALL
#endif

namespace sievra {

// The host's expansion function: (6, buffer, the same buffer, 301, 0, 0)
// turns the variable name in the buffer into its value.
using TExpandFunc = int(SIEVRA_STDCALL*)(int Op, char* In, char* Out, int Size, int A, int B);

inline constexpr int ExpandOperation = 6;
inline constexpr int ExpandBufferSize = 301;

// Registry keys (below a root) and values shared with the program.
inline constexpr const char* ProgramKey = "Software\\Tarvane\\Sievra";
inline constexpr const char* OldProgramKey = "Software\\Hestrel\\Sievra";
// A value of the program's key while a migration is under way: the older
// installation's folder. Only a key that holds it is taken up again.
inline constexpr const char* MigrationMarker = "MigrationFrom";
inline constexpr const char* RebootText =
    "Please reboot your computer after uninstallation to \r"
    "completely remove the application from your system.";
inline constexpr const char* RebootCaption = "Tarvane Sievra";
inline constexpr const char* SetupLogName = "Rigwell.log";

// ---- folder paths ----

// Path as an absolute folder with a trailing backslash: "X:\..." or
// "\\server\share\...", "/" read as "\", "." and ".." resolved, doubled
// backslashes dropped, case kept. Empty when it is not absolute or holds a
// character no file name may hold.
std::string CleanFolder(const std::string& Path);
// A drive's or share's root folder.
bool IsRootFolder(const std::string& Path);
// Both clean to the same folder (case ignored).
bool SameFolder(const std::string& A, const std::string& B);
// The same folder, or one inside the other.
bool FoldersOverlap(const std::string& A, const std::string& B);

class TSetup {
public:
  explicit TSetup(ISetupSystem& System);

  // The exported callback: -1 for the codes 1, 3, 8, 11 and 12, -3 for any
  // other (which changes nothing). Never raises.
  int Callback(int Code, int Unused, TExpandFunc Fn, int Unused2);

  // Unit state, fresh at load.
  TExpandFunc HostCallback = nullptr;
  bool SkipUninstall = false;
  bool OldFound = false;
  std::string OldFolder;

private:
  ISetupSystem& sys_;

  void Log(const std::string& Text);
  // The expanded "%InstallDir%", clean; empty (logged) when unusable.
  std::string InstallFolder();
  // A folder value of a key, clean; empty (logged unless missing) otherwise.
  std::string RegistryFolder(TRootKey Root, const std::string& Key, const char* Name);
  // "MainFolder", else "Install Dir" of the old key's "Settings".
  std::string OldSettingsFolder(TRootKey Root);
  bool KeyExists(TRootKey Root, const std::string& Key);

  void FinishDataFiles();
  void FinishDataFile(const std::string& Folder, const std::string& Name);
  void Uninstall();
  void ScheduleProgramDeletion(const std::string& Folder);
  void DeleteDataFolders(const std::string& Folder);
  void DeleteFolderTree(const std::string& Folder, int Level);
  void Migrate();

  bool ForceFolders(const std::string& Folder);
  // Copies From to To unless To exists; true when To then holds From's
  // bytes or there is no From.
  bool CarryFile(const std::string& From, const std::string& To);
  // CarryFile, making To's folder first.
  bool CarryUserFile(const std::string& From, const std::string& To);
  // Every file and sub-folder (but those named ".*" and links) of From into To.
  bool CarryFolder(const std::string& From, const std::string& To, int Level);
  // The accounts' sound files under the program's key that lie in OldRoot
  // move to NewRoot. False when one could not be written.
  bool MoveSoundPaths(const std::string& OldRoot, const std::string& NewRoot);
  // The sound files the old key's accounts name inside OldRoot, each with
  // its place under NewRoot.
  std::vector<std::pair<std::string, std::string>> OldSounds(const std::string& OldRoot,
                                                             const std::string& NewRoot);
  // The freshly copied program's key made the new installation's: "Install
  // Dir", the sounds, and last the mark of a migration under way.
  bool PrepareProgramKey(const std::string& Folder);
  bool CarryAccounts(const std::string& OldRoot, const std::string& NewRoot);
  bool CarryKilled(const std::string& From, const std::string& To, const std::string& OldRoot,
                   const std::string& NewRoot);
};

// Path moved from OldRoot to NewRoot when it lies inside OldRoot (case
// ignored); otherwise Path as it is.
std::string MovePath(const std::string& Path, const std::string& OldRoot, const std::string& NewRoot);

// Header text with every "X-Sievra-Attachment" path inside OldRoot moved to
// NewRoot; Paths receives the attachment paths after the move.
std::string MoveAttachmentPaths(const std::string& Header, const std::string& OldRoot,
                                const std::string& NewRoot, std::vector<std::string>* Paths);

}  // namespace sievra
