// Copying a registry key with all its values and sub-keys, and deleting a key
// with all its sub-keys, over any registry store. Portable.
#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "rtl/Registry.h"

namespace sievra {

// Receives one line for each value, key or listing that could not be copied.
using TRegistryLog = std::function<void(const std::string&)>;

struct TCopyOptions {
  // When false, values the target already holds stay as they are (one
  // holding other data is logged).
  bool Overwrite = true;
  TRegistryLog Log;
};

// The largest binary value a copy carries; a larger one fails the copy.
inline constexpr size_t MaxCopiedBinary = 1025;
// The deepest tree a copy or delete walks (the key itself is level 1).
inline constexpr int MaxKeyLevels = 512;

// Copies the key SourcePath of SourceRoot with all its values (raw, type and
// size kept) and sub-keys to TargetPath of TargetRoot, creating it when
// missing. True when the whole tree was copied. False, with nothing made,
// when the source is missing or a root, when one path lies inside the other
// (or is the same) under the same root, or past MaxKeyLevels; a failed copy
// into a target that did not exist before removes the target again.
bool CopyKeyTree(TRegistryStore& Store, TRootKey SourceRoot, std::string_view SourcePath,
                 TRootKey TargetRoot, std::string_view TargetPath, const TCopyOptions& Options = {});

// Copies the values and then the sub-keys of Source into Target. Level is
// Source's depth in the copied tree (1 for its top). A listed name that
// cannot be read back, a listing with repeated names or a count other than
// the key's own, and a binary value over MaxCopiedBinary bytes fail it.
bool CopyKey(TRegKey& Source, TRegKey& Target, const TCopyOptions& Options, int Level = 1,
             const std::string& Where = {});

// Deletes the key Path of Root, its sub-keys deepest first. The result is
// that of deleting the key itself: false when it does not exist, is a root,
// or could not be removed.
bool DeleteKeyTree(TRegistryStore& Store, TRootKey Root, std::string_view Path);

// Path without leading, trailing and doubled backslashes.
std::string CleanKeyPath(std::string_view Path);

}  // namespace sievra
