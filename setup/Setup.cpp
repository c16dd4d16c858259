/*
 * Carries out the installer host's numbered steps: code 1 stores the host's expansion function, 3
 * sets a flag that makes 11 skip removal, 8 puts delivered data files in place, 11 removes the
 * program, and 12 migrates an older installation into the new folder and registry key. Every file,
 * registry, message and shell action goes through the ISetupSystem given to the constructor, and
 * failures are written to a log file in the temp folder rather than returned to the host. The path
 * helpers reduce any folder to a cleaned absolute form ending in a backslash, and the steps rely
 * on that form when they append file names. InstallFolder yields nothing until code 1 has stored a
 * function. Migrate sets OldFound and OldFolder, and PrepareProgramKey then reads OldFolder.
 */
#include "setup/Setup.h"

#include <cstring>
#include <map>

#include "core/LogFile.h"
#include "rtl/SysUtils.h"
#include "setup/SvcRegistry.h"

namespace sievra {

namespace {

// Sub-folders of the installation folder that removal deletes. Each is matched against the listed
// entries with SameText.
const char* const DataFolders[] = {"Accounts", "Complaints", "Sounds", "Updates"};
// Base names only: "<name>.dat" is the live file and "<name>.da_" is the copy the installer
// delivers.
const char* const DataFiles[] = {"Filters", "Countries"};
// Sub-keys of the older program's key. If any of them exists under HKLM, the machine key counts as
// holding data, and all of them are deleted once migration completes.
const char* const OldSubKeys[] = {"Version", "Accounts", "Settings"};
// The user's own files beside the data files: the Friends list and the
// Updates page's history, and the folders of complaint templates and sounds.
const char* const UserFiles[] = {"Friends.dat", "Updates\\Updates.log"};
const char* const UserFolders[] = {"Complaints", "Sounds"};
// Per-account sub-keys whose "Sound" value is read by OldSounds and rewritten by MoveSoundPaths.
const char* const AccountEvents[] = {"OnNewMail", "OnPossibleSpam", "OnSpam", "OnFriendlyMail"};
// Depth cap for the recursion in DeleteFolderTree and CarryFolder, both of which start at level 1.
constexpr int MaxFolderLevels = 128;

// ASCII letters only, used for the drive letter of a "X:\" root.
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Control characters below 32 and the characters Windows reserves in names. The slash and
// backslash are not listed because callers split on the backslash first.
bool ForbiddenInName(char c) {
  return static_cast<unsigned char>(c) < 32 || std::strchr("<>:\"|?*", c) != nullptr;
}

// Splits an absolute path into its root ("X:\" or "\\server\share\") and the
// rest; false when it is not absolute.
bool SplitRoot(const std::string& path, std::string& root, std::string& rest) {
  // Drive form: "C:\Data" gives root "C:\" and rest "Data". Both "C:" and the drive-relative
  // "C:Data" are rejected.
  if (path.size() >= 3 && IsLetter(path[0]) && path[1] == ':' && path[2] == '\\') {
    root = path.substr(0, 3);
    rest = path.substr(3);
    return true;
  }
  // UNC form needs at least "\\a\b", which is five characters.
  if (path.size() < 5 || path[0] != '\\' || path[1] != '\\') return false;
  size_t serverEnd = path.find('\\', 2);
  // serverEnd == 2 means an empty server name, as in "\\\share".
  if (serverEnd == std::string::npos || serverEnd == 2) return false;
  size_t shareEnd = path.find('\\', serverEnd + 1);
  // A path such as "\\srv\share" has no backslash after the share, so the share runs to the end
  // and rest stays empty.
  if (shareEnd == std::string::npos) shareEnd = path.size();
  // An empty share name, as in "\\srv\\x", is refused.
  if (shareEnd == serverEnd + 1) return false;
  std::string server = path.substr(2, serverEnd - 2), share = path.substr(serverEnd + 1, shareEnd - serverEnd - 1);
  // A server or share named "." or ".." is refused, so the root itself is never a relative step.
  if (server == "." || server == ".." || share == "." || share == "..") return false;
  for (char c : server + share)
    if (ForbiddenInName(c)) return false;
  // The root is rebuilt with its own trailing backslash: "\\srv\share\docs" gives "\\srv\share\"
  // and "docs".
  root = "\\\\" + server + "\\" + share + "\\";
  rest = shareEnd < path.size() ? path.substr(shareEnd + 1) : std::string();
  return true;
}

// Wraps the text in quotes for log lines only; quotes inside the text are not escaped.
std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// Windows paths in both builds, whatever the native delimiter.
std::string IncludeTrailingBackslash(const std::string& s) {
  // An empty string becomes "\".
  return !s.empty() && s.back() == '\\' ? s : s + '\\';
}
std::string ExcludeTrailingBackslash(const std::string& s) {
  return !s.empty() && s.back() == '\\' ? s.substr(0, s.size() - 1) : s;
}
// The result includes the dot: "a.hdr" gives ".hdr", and a name without a dot gives an empty
// string. It is called on bare file names.
std::string ExtractExt(const std::string& name) {
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

}  // namespace

// Normalises slashes, splits off the root, drops empty and "." parts, lets ".." remove the
// previous part but never the root, and refuses any forbidden character. The result always ends
// with a backslash, and it is empty for a path that is not absolute or is invalid. For example,
// "c:/A/./B/../C" gives "c:\A\C\", and "C:\.." gives "C:\". Letter case is kept.
std::string CleanFolder(const std::string& Path) {
  std::string path = Path;
  for (char& c : path)
    if (c == '/') c = '\\';
  std::string root, rest;
  if (!SplitRoot(path, root, rest)) return {};
  std::vector<std::string> parts;
  size_t start = 0;
  // The `<=` makes the part after the last backslash count. When rest ends in a backslash, that
  // final part is empty and is skipped.
  while (start <= rest.size()) {
    size_t end = rest.find('\\', start);
    if (end == std::string::npos) end = rest.size();
    std::string part = rest.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    for (char c : part)
      if (ForbiddenInName(c)) return {};
    parts.push_back(part);
  }
  std::string out = root;
  for (const auto& p : parts) out += p + "\\";
  return out;
}

// True when cleaning leaves only the root: "D:\x\.." gives "D:\", so it is true, and an invalid
// path is false.
bool IsRootFolder(const std::string& Path) {
  std::string clean = CleanFolder(Path), root, rest;
  return !clean.empty() && SplitRoot(clean, root, rest) && rest.empty();
}

// Both folders are cleaned before comparison. An invalid A is never the same as anything.
bool SameFolder(const std::string& A, const std::string& B) {
  std::string a = CleanFolder(A), b = CleanFolder(B);
  return !a.empty() && SameText(a, b);
}

// A prefix test on the cleaned forms. The trailing backslash keeps "C:\App\" apart from
// "C:\Apple\", while "C:\App\" and "C:\App\Data\" overlap, and so do equal folders.
bool FoldersOverlap(const std::string& A, const std::string& B) {
  std::string a = CleanFolder(A), b = CleanFolder(B);
  if (a.empty() || b.empty()) return false;
  const std::string& shorter = a.size() <= b.size() ? a : b;
  const std::string& longer = a.size() <= b.size() ? b : a;
  return SameText(std::string_view(longer).substr(0, shorter.size()), shorter);
}

// Only the roots are cleaned; Path is compared as given. With Path "C:\Old\Sounds\a.wav", OldRoot
// "C:\Old" and NewRoot "D:\New", the result is "D:\New\Sounds\a.wav". Path comes back unchanged
// when either root is invalid or Path does not start with the old root, which includes a path
// written with forward slashes.
std::string MovePath(const std::string& Path, const std::string& OldRoot, const std::string& NewRoot) {
  std::string oldRoot = CleanFolder(OldRoot), newRoot = CleanFolder(NewRoot);
  if (oldRoot.empty() || newRoot.empty() || Path.size() < oldRoot.size() ||
      !SameText(std::string_view(Path).substr(0, oldRoot.size()), oldRoot))
    return Path;
  return newRoot + Path.substr(oldRoot.size());
}

// Copies the header line by line, keeping each line's own ending. A line starting with the
// attachment header name is rebuilt as the name, one space, the moved trimmed value and the
// original ending. Every such value, moved or not, is appended to Paths when Paths is given. All
// other lines pass through unchanged.
std::string MoveAttachmentPaths(const std::string& Header, const std::string& OldRoot,
                                const std::string& NewRoot, std::vector<std::string>* Paths) {
  static const std::string_view Name = "X-Sievra-Attachment:";
  std::string oldRoot = CleanFolder(OldRoot), newRoot = CleanFolder(NewRoot);
  std::string out;
  size_t pos = 0;
  while (pos < Header.size()) {
    size_t eol = Header.find('\n', pos);
    size_t next = eol == std::string::npos ? Header.size() : eol + 1;
    std::string line = Header.substr(pos, next - pos);
    pos = next;
    if (line.size() >= Name.size() && SameText(std::string_view(line).substr(0, Name.size()), Name)) {
      size_t end = line.size();
      while (end > 0 && (line[end - 1] == '\n' || line[end - 1] == '\r')) --end;
      std::string ending = line.substr(end);
      std::string value = Trim(std::string_view(line).substr(Name.size(), end - Name.size()));
      std::string moved = MovePath(value, oldRoot, newRoot);
      if (Paths) Paths->push_back(moved);
      line = line.substr(0, Name.size()) + " " + moved + ending;
    }
    out += line;
  }
  return out;
}

// System is held by reference, so it must outlive this object.
TSetup::TSetup(ISetupSystem& System) : sys_(System) {}

// Each entry is timestamped by TLogFile::FormatLine and appended to SetupLogName in the temp
// folder. Without a temp folder the entry is dropped.
void TSetup::Log(const std::string& Text) {
  try {
    std::string temp = sys_.TempFolder();
    if (temp.empty()) return;
    sys_.AppendFile(IncludeTrailingBackslash(temp) + SetupLogName,
                    TLogFile::FormatLine(sys_.Now(), Text) + "\r\n");
  } catch (...) {
    // Logging never stops an installer step.
  }
}

// Both Unused arguments are ignored. No exception reaches the host. The return value depends only
// on whether Code is one of the five handled codes (-1) or not (-3), never on whether the step
// succeeded. Code 3 must arrive before 11 to prevent removal.
int TSetup::Callback(int Code, int Unused, TExpandFunc Fn, int Unused2) {
  bool known = Code == 1 || Code == 3 || Code == 8 || Code == 11 || Code == 12;
  try {
    switch (Code) {
      case 1:
        // A null Fn is stored as well, and InstallFolder then refuses every later step.
        HostCallback = Fn;
        if (!Fn) Log("Setup: the host gave no expansion function");
        break;
      case 3: SkipUninstall = true; break;
      case 8: FinishDataFiles(); break;
      case 11:
        if (SkipUninstall)
          Log("Removal: skipped, the host asked to keep the program");
        else
          Uninstall();
        break;
      case 12: Migrate(); break;
      default: break;
    }
  } catch (const std::exception& e) {
    Log("Setup: step " + IntToStr(Code) + " failed: " + e.what());
  } catch (...) {
    Log("Setup: step " + IntToStr(Code) + " failed");
  }
  return known ? -1 : -3;
}

// Asks the host to expand "%InstallDir%" in place. Only a result that is terminated, fully
// expanded and absolute is accepted, and it is returned cleaned with a trailing backslash;
// anything else yields an empty string and a log line.
std::string TSetup::InstallFolder() {
  if (!HostCallback) {
    Log("Setup: no expansion function, the installation folder is unknown");
    return {};
  }
  // One byte more than the host is told, so a full buffer stays readable.
  char buffer[ExpandBufferSize + 1];
  std::memset(buffer, 0, sizeof buffer);
  // ExpandBufferSize must hold these 12 characters and their terminator.
  std::strcpy(buffer, "%InstallDir%");
  HostCallback(ExpandOperation, buffer, buffer, ExpandBufferSize, 0, 0);
  // The host must end the text within the size it was told. A result that fills all
  // ExpandBufferSize bytes is refused.
  if (!std::memchr(buffer, 0, ExpandBufferSize)) {
    Log("Setup: the installation folder came back unterminated; refused");
    return {};
  }
  std::string text = buffer;
  // A remaining "%" means a variable the host left unexpanded, for example "%InstallDir%" returned
  // as it was.
  if (text.empty() || text.find('%') != std::string::npos) {
    Log("Setup: the installation folder " + Quoted(text) + " is not expanded; refused");
    return {};
  }
  std::string folder = CleanFolder(text);
  if (folder.empty()) Log("Setup: the installation folder " + Quoted(text) + " is not absolute; refused");
  return folder;
}

// True only when the root opens and Open returns a key.
bool TSetup::KeyExists(TRootKey Root, const std::string& Key) {
  auto root = sys_.Registry().OpenRoot(Root);
  return root && root->Open(Key, false, true) != nullptr;
}

// Reads the value, cuts it at the first NUL and cleans it. The result is empty when the key or
// value is missing, the value is not a string, the text is empty or it is not absolute; the
// non-string and non-absolute cases are logged. An expand-string is not expanded, so "%...%\x"
// fails the root test and reads as none.
std::string TSetup::RegistryFolder(TRootKey Root, const std::string& Key, const char* Name) {
  auto root = sys_.Registry().OpenRoot(Root);
  auto key = root ? root->Open(Key, false, true) : nullptr;
  if (!key) return {};
  uint32_t type = rvNone;
  std::string data;
  if (!key->QueryValue(Name, type, &data)) return {};
  std::string where = std::string(Root == TRootKey::LocalMachine ? "HKLM\\" : "HKCU\\") + Key +
                      " value " + Quoted(Name);
  if (type != rvString && type != rvExpandString) {
    Log("Setup: " + where + " is not a string; read as none");
    return {};
  }
  size_t nul = data.find('\0');
  // Registry string data may carry its terminator or bytes after it; only the text before the
  // first NUL counts.
  if (nul != std::string::npos) data.resize(nul);
  if (data.empty()) return {};
  std::string folder = CleanFolder(data);
  if (folder.empty()) Log("Setup: " + where + " = " + Quoted(data) + " is not an absolute folder; read as none");
  return folder;
}

// Under the older program's Settings key, "MainFolder" is tried before "Install Dir".
std::string TSetup::OldSettingsFolder(TRootKey Root) {
  std::string settings = std::string(OldProgramKey) + "\\Settings";
  std::string folder = RegistryFolder(Root, settings, "MainFolder");
  if (folder.empty()) folder = RegistryFolder(Root, settings, "Install Dir");
  return folder;
}

// Creates each level from the root downward, skipping levels that already exist and stopping at
// the first that cannot be made. For "C:\A\B" it checks "C:\A" and then "C:\A\B"; the root itself
// is never created.
bool TSetup::ForceFolders(const std::string& Folder) {
  std::string clean = CleanFolder(Folder), root, rest;
  if (clean.empty() || !SplitRoot(clean, root, rest)) return false;
  std::string path = root;
  size_t start = 0;
  while (start < rest.size()) {
    size_t end = rest.find('\\', start);
    if (end == std::string::npos) end = rest.size();
    path += rest.substr(start, end - start);
    if (!sys_.FolderExists(path) && !sys_.CreateFolder(path)) {
      Log("Setup: folder " + Quoted(path) + " cannot be created");
      return false;
    }
    path += '\\';
    start = end + 1;
  }
  return true;
}

// A missing source counts as success. The target is copied only when absent, and then both files
// are read and compared byte for byte. A target that differs, whether it was already there or just
// copied, fails, and the old file is left in place.
bool TSetup::CarryFile(const std::string& From, const std::string& To) {
  if (!sys_.FileExists(From)) return true;
  if (!sys_.FileExists(To) && !sys_.CopyFile(From, To)) {
    Log("Migration: " + Quoted(From) + " cannot be copied to " + Quoted(To));
    return false;
  }
  std::string a, b;
  if (!sys_.ReadFile(From, a) || !sys_.ReadFile(To, b)) {
    Log("Migration: " + Quoted(From) + " or " + Quoted(To) + " cannot be read");
    return false;
  }
  if (a != b) {
    Log("Migration: " + Quoted(To) + " differs from " + Quoted(From) + "; the old file stays");
    return false;
  }
  return true;
}

// ---- code 8 ----

void TSetup::FinishDataFiles() {
  // Without an installation folder nothing is renamed, and the ".da_" files stay.
  std::string folder = InstallFolder();
  if (folder.empty()) return;
  // The user's own files of an older installation come first, so that a
  // delivered file never takes their place; one that cannot be carried yet
  // keeps the delivered file out, for a later run to carry it.
  std::string old = RegistryFolder(TRootKey::CurrentUser, ProgramKey, MigrationMarker);
  // Lookup order: the migration mark in the program's own key, then the older program's machine
  // settings, then its user settings.
  if (old.empty()) old = OldSettingsFolder(TRootKey::LocalMachine);
  if (old.empty()) old = OldSettingsFolder(TRootKey::CurrentUser);
  // When the old folder is the new one, nothing is carried onto itself.
  bool fromOld = !old.empty() && !SameFolder(old, folder);
  for (const char* name : DataFiles) {
    std::string file = std::string(name) + ".dat";
    if (fromOld && sys_.FileExists(old + file)) {
      if (!sys_.FileExists(folder + file)) CarryFile(old + file, folder + file);
      if (!sys_.FileExists(folder + file)) {
        Log("Setup: " + Quoted(old + file) + " of the older installation has not arrived; the delivered " +
            Quoted(folder + name + ".da_") + " is not installed");
        continue;
      }
    }
    // Also reached when there is no older installation or no old copy of this file.
    FinishDataFile(folder, name);
  }
}

// An existing ".dat" wins and the delivered copy is deleted. Otherwise the delivered copy is
// renamed into place, and when neither file exists the failed rename is logged.
void TSetup::FinishDataFile(const std::string& Folder, const std::string& Name) {
  std::string dat = Folder + Name + ".dat", delivered = Folder + Name + ".da_";
  if (sys_.FileExists(dat)) {
    if (sys_.FileExists(delivered) && !sys_.DeleteFile(delivered))
      Log("Setup: " + Quoted(delivered) + " cannot be deleted");
  } else if (!sys_.RenameFile(delivered, dat)) {
    Log("Setup: " + Quoted(delivered) + " cannot be renamed to " + Quoted(dat));
  }
}

// ---- code 11 ----

void TSetup::Uninstall() {
  std::string folder = InstallFolder();
  if (folder.empty()) {
    Log("Removal: nothing removed");
    return;
  }
  // A drive or share root such as "C:\" is refused, so its folders are never deleted.
  if (IsRootFolder(folder)) {
    Log("Removal: " + Quoted(folder) + " is a drive root; nothing removed");
    return;
  }
  std::string settings = std::string(ProgramKey) + "\\Settings";
  // These settings come from the program's own key. "Install Dir", which PrepareProgramKey writes,
  // is preferred over "MainFolder".
  bool haveSettings = KeyExists(TRootKey::CurrentUser, settings);
  std::string installDir = RegistryFolder(TRootKey::CurrentUser, settings, "Install Dir");
  std::string mainFolder = RegistryFolder(TRootKey::CurrentUser, settings, "MainFolder");
  if (haveSettings) {
    std::string programFolder = !installDir.empty() ? installDir : mainFolder;
    if (programFolder.empty())
      Log("Removal: no usable program folder in the settings; nothing scheduled");
    else
      ScheduleProgramDeletion(programFolder);
  } else {
    Log("Removal: no settings key; nothing scheduled");
  }
  // The data folders are deleted only when the installation folder matches a recorded folder or
  // holds one of the data files. This keeps a host folder that is not the program's from losing
  // its sub-folders.
  if (SameFolder(folder, installDir) || SameFolder(folder, mainFolder) ||
             sys_.FileExists(folder + "Filters.dat") || sys_.FileExists(folder + "Countries.dat")) {
    DeleteDataFolders(folder);
  } else {
    Log("Removal: " + Quoted(folder) + " is not the program's folder; the data folders stay");
  }
  // The key is deleted only after its settings have been read above.
  if (KeyExists(TRootKey::CurrentUser, ProgramKey) &&
      !DeleteKeyTree(sys_.Registry(), TRootKey::CurrentUser, ProgramKey))
    Log("Removal: the key HKCU\\" + std::string(ProgramKey) + " cannot be deleted");
  // The message is shown whenever a usable non-root folder was found, even if earlier steps
  // failed.
  sys_.ShowMessage(RebootText, RebootCaption);
}

// On NT the program is deleted through DeleteAtReboot. Otherwise a "NUL=<short path>" entry is
// written to the [rename] section of WININIT.INI, which deletes the file at the next start and
// needs the short 8.3 path.
void TSetup::ScheduleProgramDeletion(const std::string& Folder) {
  std::string program = Folder + "Sievra.exe";
  if (sys_.IsWinNT()) {
    if (!sys_.DeleteAtReboot(program)) Log("Removal: " + Quoted(program) + " cannot be scheduled for deletion");
    return;
  }
  std::string shortPath;
  if (!sys_.ShortPathName(program, shortPath) || shortPath.empty()) {
    Log("Removal: no short path of " + Quoted(program) + "; nothing written to WININIT.INI");
    return;
  }
  std::string windows = sys_.WindowsFolder();
  if (windows.empty() || !sys_.WriteIniString(IncludeTrailingBackslash(windows) + "WININIT.INI", "rename", "NUL", shortPath))
    Log("Removal: WININIT.INI cannot be written");
}

// The installation folder is listed once. For each data folder name, each matching folder entry is
// handled: a link is removed without being entered, and a real folder is deleted recursively from
// level 1.
void TSetup::DeleteDataFolders(const std::string& Folder) {
  std::vector<TSetupEntry> entries;
  if (!sys_.ListFolder(Folder, entries)) return;
  for (const char* name : DataFolders)
    for (const auto& e : entries) {
      // Files that share a data folder's name are left alone.
      if (!e.Folder || !SameText(e.Name, name)) continue;
      std::string path = Folder + e.Name;
      if (e.Link) {
        if (!sys_.RemoveFolder(path)) Log("Removal: the link " + Quoted(path) + " cannot be removed");
      } else {
        DeleteFolderTree(path + "\\", 1);
      }
    }
}

// Files are deleted and real sub-folders recursed into. Folders whose names start with "." are
// skipped, which covers "." and ".." entries but also leaves any real dot-folder in place. The
// folder itself is removed last, even when listing failed or the depth cap was hit; a removal that
// fails because the folder is not empty is logged.
void TSetup::DeleteFolderTree(const std::string& Folder, int Level) {
  std::vector<TSetupEntry> entries;
  if (Level <= MaxFolderLevels && sys_.ListFolder(Folder, entries)) {
    for (const auto& e : entries) {
      std::string path = Folder + e.Name;
      if (!e.Folder) {
        if (!sys_.DeleteFile(path)) Log("Removal: " + Quoted(path) + " cannot be deleted");
      } else if (!e.Name.empty() && e.Name[0] == '.') {
        continue;
      } else if (e.Link) {
        // A link is removed, never entered: its target is not ours.
        if (!sys_.RemoveFolder(path)) Log("Removal: the link " + Quoted(path) + " cannot be removed");
      } else {
        DeleteFolderTree(path + "\\", Level + 1);
      }
    }
  }
  if (!sys_.RemoveFolder(ExcludeTrailingBackslash(Folder)))
    Log("Removal: folder " + Quoted(Folder) + " cannot be removed");
}

// ---- code 12 ----

// The older installation's keys, its folder and its uninstaller stay until
// every file has arrived: a run that cannot carry one (held open, a folder
// refusing writes) leaves it whole and usable, and marks the program's key
// as its own half-done migration, so that a later run finishes it.
void TSetup::Migrate() {
  std::string folder = InstallFolder();
  if (folder.empty()) {
    Log("Migration: nothing migrated");
    return;
  }
  auto& store = sys_.Registry();
  const std::string oldKey = OldProgramKey;
  // The machine key alone decides whether there was a machine-wide older installation.
  bool machineKey = KeyExists(TRootKey::LocalMachine, oldKey);
  bool userKey = KeyExists(TRootKey::CurrentUser, oldKey);
  bool olderInstallation = machineKey || userKey;
  // Read before step 1, which copies the machine key into the user's hive.
  std::string machineFolder = machineKey ? OldSettingsFolder(TRootKey::LocalMachine) : std::string();
  // A run before this one made the program's key and did not finish.
  std::string resumedFrom = RegistryFolder(TRootKey::CurrentUser, ProgramKey, MigrationMarker);
  // A mark means an earlier run already copied the key and wrote Install Dir, so this run only has
  // to repeat the file steps.
  bool resuming = !resumedFrom.empty();
  bool registryCarried = true;
  TCopyOptions copyLog;
  // One logging hook shared by both copies; step 1 takes a copy of it and changes Overwrite.
  copyLog.Log = [this](const std::string& line) { Log(line); };

  // 1. The machine-wide key of the older installation into the user's; its
  // sub-keys go only once everything has arrived.
  bool machineData = false;
  // True as soon as any one of the sub-keys exists.
  if (machineKey)
    for (const char* sub : OldSubKeys) machineData = machineData || KeyExists(TRootKey::LocalMachine, oldKey + "\\" + sub);
  if (machineData) {
    TCopyOptions options = copyLog;
    // What the user's key already holds stays: those are the user's own
    // later settings, and its account ids also name the accounts' folders,
    // attachment paths and the next id. A clash is logged.
    options.Overwrite = false;
    // Copies to the same path in HKCU, so step 2 finds a user key even when only the machine had
    // one.
    if (!CopyKeyTree(store, TRootKey::LocalMachine, oldKey, TRootKey::CurrentUser, oldKey, options)) {
      registryCarried = false;
      Log("Migration: HKLM\\" + oldKey + " could not be copied; it stays");
    }
  }

  // 2. The user's old key into the program's key.
  bool keyMoved = false;
  try {
    // Checked again after step 1 because that copy may have created the user key.
    OldFound = KeyExists(TRootKey::CurrentUser, oldKey);
    if (OldFound || resuming) {
      // The folder is chosen from the mark when resuming, else from the machine settings read
      // before step 1, else from the user's old settings.
      OldFolder = resuming ? resumedFrom
                           : !machineFolder.empty() ? machineFolder : OldSettingsFolder(TRootKey::CurrentUser);
      if (resuming) {
        Log("Migration: finishing the migration from " + Quoted(OldFolder) + " begun before");
        // A resumed run trusts the marked key and copies nothing.
        keyMoved = true;
      } else if (KeyExists(TRootKey::CurrentUser, ProgramKey)) {
        registryCarried = false;
        Log("Migration: HKCU\\" + std::string(ProgramKey) + " exists; HKCU\\" + oldKey + " is left as it is");
      } else if (!CopyKeyTree(store, TRootKey::CurrentUser, oldKey, TRootKey::CurrentUser, ProgramKey, copyLog)) {
        registryCarried = false;
        Log("Migration: HKCU\\" + oldKey + " could not be copied; it stays");
      } else {
        // On success the key holds "Install Dir", moved sound paths and, when OldFolder is known,
        // the mark.
        keyMoved = PrepareProgramKey(folder);
        if (!keyMoved) {
          registryCarried = false;
          // Half made and unmarked, the key would stop every later run.
          if (!DeleteKeyTree(store, TRootKey::CurrentUser, ProgramKey))
            Log("Migration: the half-made HKCU\\" + std::string(ProgramKey) + " cannot be deleted");
        }
      }
    }
  } catch (...) {
    registryCarried = false;
    Log("Migration: the registry step failed");
  }

  // Neither an older user key nor a mark was found.
  if (!OldFound && !resuming) {
    // An older key existed in one hive but none reached the user's hive, for example a machine key
    // without any of the sub-keys.
    if (olderInstallation) {
      Log("Migration: the older installation's folder is unknown; the old uninstaller is not started");
      return;
    }
    // No older installation: its uninstaller's usual place in the Start menu.
    std::string programs = sys_.ProgramsFolder();
    if (programs.empty()) {
      Log("Migration: the Start-menu folder is unknown; the old uninstaller is not started");
      return;
    }
    // This path is built from the Start-menu programs folder and started with "/u".
    std::string program = IncludeTrailingBackslash(programs) + "Sievra\\SETUP\\SETUP.EXE";
    if (!sys_.ShellOpen(program, "/u")) Log("Migration: " + Quoted(program) + " cannot be started");
    return;
  }
  // The old key named no absolute folder, so there is nothing to copy from.
  if (OldFolder.empty()) {
    Log("Migration: the older installation names no usable folder; its files are not copied and its uninstaller is not started");
    return;
  }

  // 3. The data files, unless the new folder has its own.
  bool filesCarried = ForceFolders(folder);
  for (const char* name : DataFiles) {
    std::string file = std::string(name) + ".dat";
    filesCarried = CarryFile(OldFolder + file, folder + file) && filesCarried;
  }
  // 4. The accounts' folders and killed messages.
  filesCarried = CarryAccounts(OldFolder, folder) && filesCarried;
  // The user's own files, which the old uninstaller may remove as well: the
  // Friends list, the update history, the complaint templates and the sounds
  // (those the accounts name from elsewhere in the old folder too).
  for (const char* name : UserFiles) filesCarried = CarryUserFile(OldFolder + name, folder + name) && filesCarried;
  for (const char* name : UserFolders)
    filesCarried = CarryFolder(OldFolder + name + "\\", folder + name + "\\", 1) && filesCarried;
  // The pairs come from the old key's account sounds that lie under the old folder.
  for (const auto& [from, to] : OldSounds(OldFolder, folder)) filesCarried = CarryUserFile(from, to) && filesCarried;

  // Files may already have been copied, but the old keys and the old installation stay as they
  // are.
  if (!registryCarried || !keyMoved) {
    Log("Migration: the settings were not carried over; the old uninstaller is not started");
    return;
  }
  // The mark stays, so the next run resumes here. CarryFile and CarryKilled accept identical
  // targets, so files already copied do not block a repeat.
  if (!filesCarried) {
    Log("Migration: not every file was carried over; the older installation stays as it is, "
        "and the next installation run goes on from here");
    return;
  }

  // 5. Everything arrived: the old keys go, then the mark, then the old
  // uninstaller starts.
  for (const char* sub : OldSubKeys) {
    // Only the listed sub-keys of the machine key are deleted, not the key itself.
    std::string key = oldKey + "\\" + sub;
    if (KeyExists(TRootKey::LocalMachine, key) && !DeleteKeyTree(store, TRootKey::LocalMachine, key))
      Log("Migration: HKLM\\" + key + " cannot be deleted");
  }
  if (KeyExists(TRootKey::CurrentUser, oldKey) && !DeleteKeyTree(store, TRootKey::CurrentUser, oldKey))
    Log("Migration: HKCU\\" + oldKey + " cannot be deleted");
  {
    auto root = store.OpenRoot(TRootKey::CurrentUser);
    auto key = root ? root->Open(ProgramKey, false, false) : nullptr;
    if (!key || !key->DeleteValue(MigrationMarker))
      Log("Migration: the mark " + Quoted(MigrationMarker) + " of HKCU\\" + std::string(ProgramKey) +
          " cannot be removed");
  }
  // Keeps the old uninstaller from deleting the new files. For example, old "C:\Sievra\" and new
  // "C:\Sievra\New\" overlap, and so do equal folders.
  if (FoldersOverlap(OldFolder, folder)) {
    Log("Migration: the old folder " + Quoted(OldFolder) + " is, holds or lies in " + Quoted(folder) +
        "; the old uninstaller is not started");
  } else {
    std::string program = OldFolder + "SETUP\\SETUP.EXE";
    if (!sys_.ShellOpen(program, "/u")) Log("Migration: " + Quoted(program) + " cannot be started");
  }
}

// Uses OldFolder, which Migrate sets before calling. On any failure it returns false, and Migrate
// then deletes the whole program key.
bool TSetup::PrepareProgramKey(const std::string& Folder) {
  // A later removal must schedule the new program, not the old.
  TRegistry reg(sys_.Registry(), TRootKey::CurrentUser);
  if (!reg.OpenKey("\\" + std::string(ProgramKey) + "\\Settings", true)) {
    Log("Migration: \"Install Dir\" cannot be set to " + Quoted(Folder) + "; HKCU\\" + OldProgramKey + " stays");
    return false;
  }
  try {
    reg.WriteString("Install Dir", Folder);
  } catch (const ERegistryException&) {
    Log("Migration: \"Install Dir\" cannot be set to " + Quoted(Folder) + "; HKCU\\" + OldProgramKey + " stays");
    return false;
  }
  // The copied account keys still name sound files under the old folder; they are pointed at the
  // new one before the key is marked.
  if (!OldFolder.empty() && !MoveSoundPaths(OldFolder, Folder)) {
    Log("Migration: the accounts' sounds cannot be moved to " + Quoted(Folder) + "; HKCU\\" + OldProgramKey +
        " stays");
    return false;
  }
  // The mark comes last: a key that holds it is whole. With no old folder
  // known there are no files to wait for.
  if (OldFolder.empty()) return true;
  try {
    reg.OpenKey("\\" + std::string(ProgramKey), false);
    reg.WriteString(MigrationMarker, OldFolder);
  } catch (const ERegistryException&) {
    Log("Migration: the mark " + Quoted(MigrationMarker) + " cannot be written; HKCU\\" + OldProgramKey + " stays");
    return false;
  }
  return true;
}

// Read-only walk of the older program's account sounds. It returns (old path, new path) pairs for
// each sound whose path MovePath changes, which are the sound files under the old folder that need
// copying. Values of another type and read errors are skipped silently.
std::vector<std::pair<std::string, std::string>> TSetup::OldSounds(const std::string& OldRoot,
                                                                   const std::string& NewRoot) {
  std::vector<std::pair<std::string, std::string>> out;
  TRegistry reg(sys_.Registry(), TRootKey::CurrentUser);
  const std::string accounts = "\\" + std::string(OldProgramKey) + "\\Accounts";
  if (!reg.OpenKeyReadOnly(accounts)) return out;
  for (const auto& id : reg.GetKeyNames())
    for (const char* event : AccountEvents) {
      // The key path starts with "\", so each open starts again from the root rather than from the
      // key opened last.
      std::string key = accounts + "\\" + id + "\\" + event;
      if (!reg.KeyExists(key) || !reg.OpenKeyReadOnly(key)) continue;
      TRegDataType type = reg.GetDataType("Sound");
      if (type != rdString && type != rdExpandString) continue;
      try {
        std::string sound = reg.ReadString("Sound");
        std::string moved = MovePath(sound, OldRoot, NewRoot);
        if (moved != sound) out.emplace_back(sound, moved);
      } catch (const ERegistryException&) {
      }
    }
  return out;
}

// Rewrites the program key's account sounds from the old root to the new one, keeping each value's
// type. A missing Accounts key counts as success. A failed write is logged and the walk goes on,
// but the result is false.
bool TSetup::MoveSoundPaths(const std::string& OldRoot, const std::string& NewRoot) {
  TRegistry reg(sys_.Registry(), TRootKey::CurrentUser);
  const std::string accounts = "\\" + std::string(ProgramKey) + "\\Accounts";
  if (!reg.OpenKeyReadOnly(accounts)) return true;
  bool ok = true;
  for (const auto& id : reg.GetKeyNames())
    for (const char* event : AccountEvents) {
      std::string key = accounts + "\\" + id + "\\" + event;
      if (!reg.KeyExists(key) || !reg.OpenKey(key, false)) continue;
      TRegDataType type = reg.GetDataType("Sound");
      if (type != rdString && type != rdExpandString) continue;
      try {
        std::string sound = reg.ReadString("Sound");
        std::string moved = MovePath(sound, OldRoot, NewRoot);
        if (moved == sound) continue;
        if (type == rdExpandString)
          reg.WriteExpandString("Sound", moved);
        else
          reg.WriteString("Sound", moved);
      } catch (const ERegistryException&) {
        Log("Migration: the sound of HKCU" + key + " cannot be moved to " + Quoted(NewRoot));
        ok = false;
      }
    }
  return ok;
}

// Creates the target's folder first: "D:\New\Updates\Updates.log" needs "D:\New\Updates\". A
// missing source is success and creates nothing.
bool TSetup::CarryUserFile(const std::string& From, const std::string& To) {
  if (!sys_.FileExists(From)) return true;
  return ForceFolders(To.substr(0, To.rfind('\\') + 1)) && CarryFile(From, To);
}

// Mirrors the tree file by file through CarryFile. Dot names are skipped, and links are logged but
// not followed. A missing source is success, while a folder that cannot be listed or lies beyond
// the depth cap is a failure.
bool TSetup::CarryFolder(const std::string& From, const std::string& To, int Level) {
  if (!sys_.FolderExists(From)) return true;
  std::vector<TSetupEntry> entries;
  if (Level > MaxFolderLevels || !sys_.ListFolder(From, entries)) {
    Log("Migration: " + Quoted(From) + " cannot be listed");
    return false;
  }
  bool ok = ForceFolders(To);
  for (const auto& e : entries) {
    if (e.Name.empty() || e.Name[0] == '.') continue;
    if (!e.Folder) {
      ok = CarryFile(From + e.Name, To + e.Name) && ok;
    } else if (e.Link) {
      Log("Migration: " + Quoted(From + e.Name) + " is a link; it is not followed");
    } else {
      ok = CarryFolder(From + e.Name + "\\", To + e.Name + "\\", Level + 1) && ok;
    }
  }
  return ok;
}

// Loose files are carried as they are. For each account folder, "Inbox" and "Killed" are created
// in the target, but only the killed messages are copied.
bool TSetup::CarryAccounts(const std::string& OldRoot, const std::string& NewRoot) {
  std::string from = OldRoot + "Accounts\\", to = NewRoot + "Accounts\\";
  if (!sys_.FolderExists(from)) return true;
  std::vector<TSetupEntry> entries;
  if (!sys_.ListFolder(from, entries)) {
    Log("Migration: " + Quoted(from) + " cannot be listed");
    return false;
  }
  bool ok = true;
  for (const auto& e : entries) {
    if (e.Name.empty() || e.Name[0] == '.') continue;
    if (!e.Folder) {
      // Not an account folder: carried as it is.
      ok = ForceFolders(to) && CarryFile(from + e.Name, to + e.Name) && ok;
      continue;
    }
    ForceFolders(to + e.Name + "\\Inbox\\");
    ForceFolders(to + e.Name + "\\Killed\\");
    ok = CarryKilled(from + e.Name + "\\Killed\\", to + e.Name + "\\Killed\\", OldRoot, NewRoot) && ok;
  }
  return ok;
}

bool TSetup::CarryKilled(const std::string& From, const std::string& To, const std::string& OldRoot,
                         const std::string& NewRoot) {
  if (!sys_.FolderExists(From)) return true;
  std::vector<TSetupEntry> entries;
  if (!sys_.ListFolder(From, entries)) {
    Log("Migration: " + Quoted(From) + " cannot be listed");
    return false;
  }
  // A message is its ".hdr" and ".txt" (and a saved ".msg"): one group per stem.
  std::map<std::string, std::vector<std::string>> groups;
  for (const auto& e : entries) {
    if (e.Folder) continue;
    size_t dot = e.Name.rfind('.');
    // Files are grouped by upper-cased stem, so "Msg1.HDR" and "msg1.txt" join "MSG1". A name
    // without a dot groups under the whole name.
    groups[UpperCase(dot == std::string::npos ? e.Name : e.Name.substr(0, dot))].push_back(e.Name);
  }
  bool ok = true;
  for (const auto& [stem, names] : groups) {
    std::vector<std::string> expected(names.size());
    std::vector<std::string> attachments;
    bool readable = true, conflict = false;
    // Reading stops at the first unreadable file of the group.
    for (size_t i = 0; i < names.size() && readable; ++i) {
      readable = sys_.ReadFile(From + names[i], expected[i]);
      if (readable && SameText(ExtractExt(names[i]), ".hdr"))
        expected[i] = MoveAttachmentPaths(expected[i], OldRoot, NewRoot, &attachments);
    }
    if (!readable) {
      Log("Migration: the killed message " + Quoted(From + stem) + " cannot be read; it stays");
      ok = false;
      continue;
    }
    for (size_t i = 0; i < names.size() && !conflict; ++i) {
      std::string present;
      // A target file that already holds the expected text, such as one from an earlier run, is
      // not a conflict.
      if (sys_.FileExists(To + names[i]) && (!sys_.ReadFile(To + names[i], present) || present != expected[i]))
        conflict = true;
    }
    if (conflict) {
      Log("Migration: " + Quoted(To + names.front()) + " holds another message; " + Quoted(From + stem) + " stays");
      ok = false;
      continue;
    }
    bool made = true;
    for (size_t i = 0; i < names.size(); ++i) {
      std::string target = To + names[i];
      if (sys_.FileExists(target)) continue;
      bool rewritten = SameText(ExtractExt(names[i]), ".hdr");
      // Headers are written from their rewritten text and the other files are copied. Each file is
      // then read back and compared with the expected text.
      if (!(rewritten ? sys_.WriteNewFile(target, expected[i]) : sys_.CopyFile(From + names[i], target))) made = false;
      std::string present;
      if (!sys_.ReadFile(target, present) || present != expected[i]) made = false;
    }
    // Every attachment path the moved headers name must exist. Otherwise the message counts as not
    // whole, though the files already written are kept.
    for (const auto& path : attachments)
      if (!sys_.FileExists(path)) made = false;
    if (!made) {
      Log("Migration: the killed message " + Quoted(From + stem) + " was not copied whole; it stays");
      ok = false;
    }
  }
  return ok;
}

}  // namespace sievra
