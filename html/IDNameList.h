// Named places of a document: every object with a Y position (images,
// controls, blocks) and the anchors that stand for a character position,
// found by anchor or ID name. Portable.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "rtl/SysUtils.h"

namespace sievra {

// Any object a name can lead to: it knows its Y in the laid-out document.
class TIDObject {
public:
  virtual ~TIDObject() = default;
  virtual int32_t YPosition() const = 0;
};

// What an anchor at a character position asks of its document: the top of
// the line holding that character.
class IChPosResolver {
public:
  virtual ~IChPosResolver() = default;
  virtual int32_t LineTopOfCursor(int32_t pos) const = 0;
};

// An anchor standing for a character position.
class TChPosObj final : public TIDObject {
public:
  TChPosObj(const IChPosResolver* document, int32_t pos) : Document(document), ChPos(pos) {}
  int32_t YPosition() const override { return Document ? Document->LineTopOfCursor(ChPos) : 0; }
  const IChPosResolver* Document;
  int32_t ChPos;
};

// Anchor and ID names to their objects, names compared without regard to
// case. Objects are not owned, except the character-position anchors the
// list makes itself.
class TIDNameList {
public:
  explicit TIDNameList(const IChPosResolver* document = nullptr) : document_(document) {}
  // Adds or replaces an entry (a replaced anchor of ours is freed).
  void AddObject(const std::string& name, TIDObject* object);
  // An anchor at a character position.
  void AddChPosObject(const std::string& name, int32_t pos);
  TIDObject* Find(std::string_view name) const;
  // Removes the entry of the name when it still leads to the object (an
  // object going away takes its own names out).
  void RemoveName(std::string_view name, const TIDObject* object);
  void Clear() { items_.clear(); }
  size_t Count() const { return items_.size(); }

private:
  struct Less {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return CompareText(a, b) < 0; }
  };
  struct Entry {
    TIDObject* Object = nullptr;
    std::unique_ptr<TChPosObj> Own;
  };
  const IChPosResolver* document_;
  std::map<std::string, Entry, Less> items_;
};

}  // namespace sievra
