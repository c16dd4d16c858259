// A system for the installer actions kept in memory: Windows paths over a
// tree of files and folders (folder links included), a memory registry, and
// a record of every call that reaches past the files.
#pragma once
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "rtl/SysUtils.h"
#include "setup/SetupSystem.h"

namespace sievra::test {

// An ISetupSystem held wholly in memory: the helpers above the seam shape files, folders and
// links, the seam overrides act on one map of nodes, and the public records let a test check which
// calls reached it.
class TMemorySetupSystem : public ISetupSystem {
public:
  // A folder link is a Node with Folder set and a non-empty Target; it holds no children, because
  // every lookup is sent on to the target.
  struct Node {
    bool Folder = false;
    std::string Name;    // as created
    std::string Data;
    std::string Target;  // a folder link: the folder it leads to
    bool Locked = false; // held open without sharing: not read, copied or deleted
    bool Refuses = false; // a folder that refuses new entries
  };

  TMemoryRegistry Reg;
  bool NT = true;
  // Returned as they stand by the three folder getters; the constructor makes the Windows and Temp
  // folders but not Programs, which stays missing until a test makes it.
  std::string Windows = "C:\\WINDOWS\\", Programs = "C:\\Menu\\Programs\\", Temp = "C:\\Temp\\";
  // The short form of each path asked for; a missing file has none.
  std::string ShortPrefix = "C:\\SHORT~1\\";

  std::vector<std::string> Reboot;                      // DeleteAtReboot
  std::vector<std::vector<std::string>> Ini;            // file, section, key, value
  std::vector<std::pair<std::string, std::string>> Opened;  // ShellOpen
  std::vector<std::string> Messages;                    // text "|" caption
  // Counts only calls that run Count: FileExists, FolderExists, AppendFile, Registry, the folder
  // getters and Now leave it alone, so ShortPathName and ShellOpen, which call FileExists inside,
  // count once.
  int Calls = 0;                                        // every call of the seam
  // When 0 or more, the seam call of that number (Calls before it) raises a
  // standard exception, or an int when ThrowForeign is set.
  int ThrowAtCall = -1;
  bool ThrowForeign = false;

  TMemorySetupSystem() {
    // The empty key is the root: Parent("C:") is empty, so without this folder nothing could be
    // made directly under a drive.
    nodes_[""] = {true, "", "", "", false};
    MakeFolders("C:\\WINDOWS\\");
    MakeFolders(Temp);
  }

  // ---- building a world ----
  void MakeFolders(const std::string& path) {
    // Example: "C:\\A\\B\\" is stripped and walked as "C:", "C:\\A", "C:\\A\\B", each made a
    // folder that keeps the spelling of its first creation; links on the way are not followed.
    std::string p = Strip(path), cur;
    size_t start = 0;
    while (start <= p.size()) {
      size_t end = p.find('\\', start);
      if (end == std::string::npos) end = p.size();
      cur = cur.empty() ? p.substr(0, end) : cur + "\\" + p.substr(start, end - start);
      start = end + 1;
      auto& n = nodes_[UpperCase(cur)];
      n.Folder = true;
      if (n.Name.empty()) n.Name = cur;
    }
  }
  void Put(const std::string& path, const std::string& data) {
    // Replaces whatever node was there, a folder included, with a file.
    MakeFolders(Parent(Strip(path)));
    nodes_[UpperCase(Strip(path))] = {false, Strip(path), data, "", false};
  }
  void Link(const std::string& path, const std::string& target) {
    MakeFolders(Parent(Strip(path)));
    nodes_[UpperCase(Strip(path))] = {true, Strip(path), "", UpperCase(Strip(target)), false};
  }
  void Lock(const std::string& path) { nodes_[UpperCase(Resolve(path))].Locked = true; }
  void Unlock(const std::string& path) { nodes_[UpperCase(Resolve(path))].Locked = false; }
  // A folder (made when missing) in which nothing new can be made, or again can.
  void RefuseWrites(const std::string& folder, bool refuse = true) {
    MakeFolders(folder);
    // Refuses blocks only new entries; an existing file inside can still be read, deleted or
    // appended to.
    nodes_[UpperCase(Resolve(folder))].Refuses = refuse;
  }
  bool Has(const std::string& path) { return nodes_.count(UpperCase(Resolve(path))) != 0; }
  std::string Content(const std::string& path) {
    auto it = nodes_.find(UpperCase(Resolve(path)));
    return it == nodes_.end() ? std::string("<missing>") : it->second.Data;
  }
  std::string LogText() { return Content(Temp + "Rigwell.log"); }
  // Every path (as created) below a folder, in order: a snapshot to compare.
  std::map<std::string, std::string> Below(const std::string& folder) {
    std::map<std::string, std::string> out;
    // Links are not followed here, and the backslash check keeps "C:\\AB" out of Below("C:\\A"); a
    // link shows its upper-case target and nothing beneath it.
    std::string f = UpperCase(Strip(folder));
    for (const auto& [key, n] : nodes_)
      if (key == f || (key.size() > f.size() && key.compare(0, f.size(), f) == 0 && key[f.size()] == '\\'))
        out[n.Name] = n.Folder ? (n.Target.empty() ? "<folder>" : "<link " + n.Target + ">") : n.Data;
    return out;
  }

  // ---- the seam ----
  TRegistryStore& Registry() override { return Reg; }
  bool IsWinNT() override {
    Count();
    return NT;
  }
  bool FileExists(const std::string& p) override {
    auto* n = Find(p);
    return n && !n->Folder;
  }
  bool FolderExists(const std::string& p) override {
    auto* n = Find(p);
    return n && n->Folder;
  }
  bool CreateFolder(const std::string& p) override {
    Count();
    std::string r = Resolve(p);
    // Resolves first, so a path through a link makes the folder under the link's target; an
    // existing folder counts as made, an existing file as failure.
    if (auto* n = Find(r)) return n->Folder;
    auto* parent = Find(Parent(r));
    // Only one level is made: the parent must already be a folder that takes entries.
    if (!parent || !parent->Folder || parent->Refuses || Strip(p).find_first_of("<>\"|?*") != std::string::npos)
      return false;
    // Name is the resolved path, so below a link it carries the target's spelling: "C:\\L\\new"
    // with C:\\L leading to C:\\Real is stored as "C:\\REAL\\new".
    nodes_[UpperCase(r)] = {true, r, "", "", false};
    return true;
  }
  bool RemoveFolder(const std::string& p) override {
    Count();
    // ResolveParent leaves a link at the end unfollowed, so the link node itself is removed and
    // its target stays.
    std::string key = UpperCase(ResolveParent(p));
    auto it = nodes_.find(key);
    if (it == nodes_.end() || !it->second.Folder) return false;
    // A plain folder must be empty; a link is removed whatever its target holds.
    if (it->second.Target.empty())
      for (const auto& [k, n] : nodes_)
        if (k.size() > key.size() && k.compare(0, key.size(), key) == 0 && k[key.size()] == '\\') return false;
    nodes_.erase(it);
    return true;
  }
  bool DeleteFile(const std::string& p) override {
    Count();
    auto* n = Find(p);
    if (!n || n->Folder || n->Locked) return false;
    nodes_.erase(UpperCase(Resolve(p)));
    return true;
  }
  bool RenameFile(const std::string& from, const std::string& to) override {
    Count();
    auto* n = Find(from);
    // Never overwrites: any node at the destination, file or folder, fails the rename.
    if (!n || n->Folder || n->Locked || Find(to)) return false;
    auto* parent = Find(Parent(Resolve(to)));
    if (!parent || !parent->Folder || parent->Refuses) return false;
    // Copied before erase because n points into the map entry that erase destroys.
    Node moved = *n;
    moved.Name = Resolve(to);
    nodes_.erase(UpperCase(Resolve(from)));
    nodes_[UpperCase(Resolve(to))] = moved;
    return true;
  }
  bool CopyFile(const std::string& from, const std::string& to) override {
    Count();
    auto* n = Find(from);
    if (!n || n->Folder || n->Locked || Find(to)) return false;
    auto* parent = Find(Parent(Resolve(to)));
    if (!parent || !parent->Folder || parent->Refuses) return false;
    std::string data = n->Data;
    nodes_[UpperCase(Resolve(to))] = {false, Resolve(to), data, "", false};
    return true;
  }
  bool ReadFile(const std::string& p, std::string& data) override {
    Count();
    auto* n = Find(p);
    if (!n || n->Folder || n->Locked) return false;
    data = n->Data;
    return true;
  }
  bool WriteNewFile(const std::string& p, std::string_view data) override {
    Count();
    // Any node at the path, folder or file, refuses the write.
    if (Find(p)) return false;
    auto* parent = Find(Parent(Resolve(p)));
    if (!parent || !parent->Folder || parent->Refuses) return false;
    nodes_[UpperCase(Resolve(p))] = {false, Resolve(p), std::string(data), "", false};
    return true;
  }
  bool AppendFile(const std::string& p, std::string_view data) override {
    // A missing file is first made empty, so one call both makes and fills it; an existing
    // unlocked file is extended even in a refusing folder.
    auto* n = Find(p);
    if (n && (n->Folder || n->Locked)) return false;
    if (!n) {
      auto* parent = Find(Parent(Resolve(p)));
      if (!parent || !parent->Folder || parent->Refuses) return false;
      nodes_[UpperCase(Resolve(p))] = {false, Resolve(p), "", "", false};
    }
    nodes_[UpperCase(Resolve(p))].Data += data;
    return true;
  }
  bool ListFolder(const std::string& p, std::vector<TSetupEntry>& entries) override {
    Count();
    // Cleared first, so a failed call leaves no entries.
    entries.clear();
    auto* n = Find(p);
    if (!n || !n->Folder) return false;
    // A link passed in is followed, so its target's children are listed.
    std::string key = UpperCase(Resolve(p));
    for (const auto& [k, node] : nodes_) {
      // Only direct children: "C:\\A\\B" is listed for "C:\\A", but "C:\\A\\B\\C" and "C:\\AB" are
      // not; order follows the upper-case keys.
      if (k.size() <= key.size() + 1 || k.compare(0, key.size(), key) != 0 || k[key.size()] != '\\') continue;
      if (k.find('\\', key.size() + 1) != std::string::npos) continue;
      entries.push_back({node.Name.substr(node.Name.rfind('\\') + 1), node.Folder, !node.Target.empty()});
    }
    return true;
  }
  bool DeleteAtReboot(const std::string& p) override {
    Count();
    // Records the path as given without looking at the tree.
    Reboot.push_back(p);
    return true;
  }
  bool ShortPathName(const std::string& p, std::string& s) override {
    Count();
    if (!FileExists(p)) return false;
    // Built from the last component of p as given, upper-cased: "C:\\Temp\\a.txt" gives
    // "C:\\SHORT~1\\A.TXT"; folders and missing files fail above.
    s = ShortPrefix + UpperCase(p.substr(p.rfind('\\') + 1));
    return true;
  }
  bool WriteIniString(const std::string& f, const std::string& s, const std::string& k,
                      const std::string& v) override {
    Count();
    Ini.push_back({f, s, k, v});
    return true;
  }
  std::string WindowsFolder() override { return Windows; }
  std::string ProgramsFolder() override { return Programs; }
  std::string TempFolder() override { return Temp; }
  bool ShellOpen(const std::string& f, const std::string& params) override {
    Count();
    Opened.push_back({f, params});
    // Recorded even when the file is missing; the result only says whether f is an existing file.
    return FileExists(f);
  }
  void ShowMessage(const std::string& text, const std::string& caption) override {
    Count();
    Messages.push_back(text + "|" + caption);
  }
  // The same moment on every call, so output carrying the time compares exactly.
  TDateTime Now() override { return EncodeDate(2026, 12, 10) + EncodeTime(21, 30, 5, 0); }

private:
  // Upper-case keys make every lookup ignore case, while Name keeps the spelling.
  std::map<std::string, Node> nodes_;  // by upper-case path without trailing backslash

  void Count() {
    // Compared before the increment: with ThrowAtCall 2 the third counted call throws and Calls
    // then reads 3.
    if (Calls++ != ThrowAtCall) return;
    if (ThrowForeign) throw 7;
    throw std::runtime_error("the system failed");
  }

  static std::string Strip(const std::string& p) {
    std::string s = p;
    while (!s.empty() && s.back() == '\\') s.pop_back();
    return s;
  }
  static std::string Parent(const std::string& p) {
    size_t slash = p.rfind('\\');
    return slash == std::string::npos ? std::string() : p.substr(0, slash);
  }
  // The path with every folder link on the way followed.
  std::string Resolve(const std::string& p) const {
    std::string s = Strip(p), out;
    size_t start = 0;
    while (start <= s.size()) {
      size_t end = s.find('\\', start);
      if (end == std::string::npos) end = s.size();
      // The start check keeps a leading backslash: "\\x" yields an empty first part, then "\\x".
      out = out.empty() && start == 0 ? s.substr(0, end) : out + "\\" + s.substr(start, end - start);
      start = end + 1;
      auto it = nodes_.find(UpperCase(out));
      // Each prefix that is a link is swapped for its target before the next component is added:
      // with C:\\L leading to C:\\Real, "C:\\L\\f.txt" becomes "C:\\REAL\\f.txt".
      if (it != nodes_.end() && !it->second.Target.empty()) out = it->second.Target;
    }
    return out;
  }
  // The links on the way followed, but not a link at the end itself.
  std::string ResolveParent(const std::string& p) const {
    std::string s = Strip(p);
    size_t slash = s.rfind('\\');
    if (slash == std::string::npos) return s;
    return Resolve(s.substr(0, slash)) + s.substr(slash);
  }
  Node* Find(const std::string& p) {
    auto it = nodes_.find(UpperCase(Resolve(p)));
    // The pointer stays valid until its own entry is erased, since std::map insertions move no
    // nodes.
    return it == nodes_.end() ? nullptr : &it->second;
  }
};

}  // namespace sievra::test
