#include "setup/SvcRegistry.h"

#include <set>

#include "rtl/SysUtils.h"

namespace sievra {

namespace {

void Report(const TCopyOptions& options, const std::string& text) {
  if (!options.Log) return;
  try {
    options.Log(text);
  } catch (...) {
    // A failing log never changes the copy's outcome.
  }
}

std::string Child(const std::string& where, const std::string& name) {
  return where.empty() ? name : where + "\\" + name;
}

// True when the listing names each entry once and as many as the key counts.
bool ListingSound(const std::vector<std::string>& names, size_t count) {
  if (names.size() != count) return false;
  std::set<std::string> seen;
  for (const auto& n : names)
    if (!seen.insert(UpperCase(n)).second) return false;
  return true;
}

// Path lies inside Outer or is Outer (both clean, compared without case).
bool InsideOrSame(const std::string& path, const std::string& outer) {
  if (path.size() < outer.size()) return false;
  if (!SameText(std::string_view(path).substr(0, outer.size()), outer)) return false;
  return path.size() == outer.size() || path[outer.size()] == '\\';
}

// Opens a clean path one level at a time: the system opens or makes at most
// 32 levels in one call, and a tree may lie deeper than that. With link set,
// a path through a link is not opened and *link is set: where we write or
// delete, a link leads into a tree that is not ours.
std::unique_ptr<TRegKey> OpenPath(TRegKey& top, const std::string& path, bool create, bool readOnly,
                                  bool* link = nullptr) {
  std::unique_ptr<TRegKey> key;
  size_t start = 0;
  while (start < path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    TRegKey& parent = key ? *key : top;
    if (link && parent.IsLink(part)) {
      *link = true;
      return nullptr;
    }
    key = parent.Open(part, create, readOnly);
    if (!key) return nullptr;
    start = end + 1;
  }
  return key;
}

// Deletes the sub-key Name of Parent with everything below it, deepest first.
bool DeleteBelow(TRegKey& parent, const std::string& name, int level) {
  if (level > MaxKeyLevels) return false;
  // A link goes as a link: what it leads to is not this tree's.
  if (parent.IsLink(name)) return parent.DeleteSubKey(name);
  {
    auto key = parent.Open(name, false, false);
    if (!key) return false;
    for (const auto& sub : key->SubKeyNames()) {
      if (sub.empty() || sub.find('\\') != std::string::npos) continue;
      DeleteBelow(*key, sub, level + 1);
    }
  }
  return parent.DeleteSubKey(name);
}

bool DeleteTree(TRegistryStore& store, TRootKey root, const std::string& path) {
  if (path.empty()) return false;
  auto top = store.OpenRoot(root);
  if (!top) return false;
  size_t slash = path.rfind('\\');
  if (slash == std::string::npos) return DeleteBelow(*top, path, 1);
  bool link = false;
  auto parent = OpenPath(*top, path.substr(0, slash), false, false, &link);
  return parent && DeleteBelow(*parent, path.substr(slash + 1), 1);
}

}  // namespace

std::string CleanKeyPath(std::string_view path) {
  std::string out;
  for (char c : path) {
    if (c == '\\' && (out.empty() || out.back() == '\\')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == '\\') out.pop_back();
  return out;
}

bool CopyKey(TRegKey& Source, TRegKey& Target, const TCopyOptions& Options, int Level,
             const std::string& Where) {
  if (Level > MaxKeyLevels) {
    Report(Options, "Registry copy: \"" + Where + "\" lies deeper than " + IntToStr(MaxKeyLevels) +
                        " levels");
    return false;
  }
  size_t keyCount = 0, valueCount = 0;
  if (!Source.Counts(keyCount, valueCount)) {
    Report(Options, "Registry copy: \"" + Where + "\" cannot be read");
    return false;
  }
  // Values: raw bytes with their own type and size.
  auto values = Source.ValueNames();
  if (!ListingSound(values, valueCount)) {
    Report(Options, "Registry copy: the value names of \"" + Where + "\" cannot be listed faithfully");
    return false;
  }
  for (const auto& name : values) {
    uint32_t type = rvNone;
    std::string data;
    if (!Source.QueryValue(name, type, &data)) {
      Report(Options, "Registry copy: value \"" + name + "\" of \"" + Where + "\" cannot be read back");
      return false;
    }
    if (type == rvBinary && data.size() > MaxCopiedBinary) {
      Report(Options, "Registry copy: binary value \"" + name + "\" of \"" + Where + "\" holds " +
                          IntToStr(static_cast<int64_t>(data.size())) + " bytes, more than " +
                          IntToStr(MaxCopiedBinary));
      return false;
    }
    uint32_t present = rvNone;
    std::string held;
    if (!Options.Overwrite && Target.QueryValue(name, present, &held)) {
      if (present != type || held != data)
        Report(Options, "Registry copy: value \"" + name + "\" of \"" + Where +
                            "\" differs from the target's, whose own value stays");
      continue;
    }
    if (!Target.SetValue(name, type, data)) {
      Report(Options, "Registry copy: value \"" + name + "\" of \"" + Where + "\" cannot be written");
      return false;
    }
  }
  // Sub-keys, in order, stopping at the first failure.
  auto keys = Source.SubKeyNames();
  if (!ListingSound(keys, keyCount)) {
    Report(Options, "Registry copy: the sub-key names of \"" + Where + "\" cannot be listed faithfully");
    return false;
  }
  for (const auto& name : keys) {
    std::string where = Child(Where, name);
    if (Level + 1 > MaxKeyLevels) {
      // Refused before the target key is made, so no level past the limit exists.
      Report(Options, "Registry copy: \"" + where + "\" lies deeper than " + IntToStr(MaxKeyLevels) + " levels");
      return false;
    }
    if (name.empty() || name.find('\\') != std::string::npos) {
      Report(Options, "Registry copy: sub-key name \"" + where + "\" is not usable");
      return false;
    }
    if (Source.IsLink(name)) {
      Report(Options, "Registry copy: sub-key \"" + where + "\" is a link; it is not copied");
      continue;
    }
    auto source = Source.Open(name, false, true);
    if (!source) {
      Report(Options, "Registry copy: sub-key \"" + where + "\" cannot be opened");
      return false;
    }
    if (Target.IsLink(name)) {
      Report(Options, "Registry copy: target sub-key \"" + where + "\" is a link; nothing is written through it");
      return false;
    }
    auto target = Target.Open(name, true, false);
    if (!target) {
      Report(Options, "Registry copy: sub-key \"" + where + "\" cannot be created");
      return false;
    }
    if (!CopyKey(*source, *target, Options, Level + 1, where)) return false;
  }
  return true;
}

bool CopyKeyTree(TRegistryStore& Store, TRootKey SourceRoot, std::string_view SourcePath,
                 TRootKey TargetRoot, std::string_view TargetPath, const TCopyOptions& Options) {
  std::string source = CleanKeyPath(SourcePath), target = CleanKeyPath(TargetPath);
  if (source.empty() || target.empty()) return false;
  if (SourceRoot == TargetRoot && (InsideOrSame(target, source) || InsideOrSame(source, target))) {
    Report(Options, "Registry copy: \"" + target + "\" and \"" + source + "\" overlap");
    return false;
  }
  auto sourceRoot = Store.OpenRoot(SourceRoot);
  auto targetRoot = Store.OpenRoot(TargetRoot);
  if (!sourceRoot || !targetRoot) return false;
  {
    size_t slash = source.rfind('\\');
    auto parent = slash == std::string::npos ? nullptr : OpenPath(*sourceRoot, source.substr(0, slash), false, true);
    if (slash == std::string::npos ? sourceRoot->IsLink(source) : parent && parent->IsLink(source.substr(slash + 1))) {
      Report(Options, "Registry copy: \"" + source + "\" is a link; it is not copied");
      return false;
    }
  }
  auto from = OpenPath(*sourceRoot, source, false, true);
  if (!from) return false;
  bool link = false;
  bool existed = OpenPath(*targetRoot, target, false, true, &link) != nullptr;
  if (link) {
    Report(Options, "Registry copy: the target \"" + target + "\" is a link or lies below one; nothing is written through it");
    return false;
  }
  bool ok = false;
  {
    auto to = OpenPath(*targetRoot, target, true, false, &link);
    if (!to) {
      Report(Options, link ? "Registry copy: the target \"" + target + "\" is a link or lies below one; nothing is written through it"
                           : "Registry copy: \"" + target + "\" cannot be created");
    } else {
      ok = CopyKey(*from, *to, Options, 1, source);
    }
  }
  if (!ok && !existed && !link && OpenPath(*targetRoot, target, false, true)) {
    // Leave no half copy behind, so a later run copies again.
    DeleteTree(Store, TargetRoot, target);
  }
  return ok;
}

bool DeleteKeyTree(TRegistryStore& Store, TRootKey Root, std::string_view Path) {
  return DeleteTree(Store, Root, CleanKeyPath(Path));
}

}  // namespace sievra
