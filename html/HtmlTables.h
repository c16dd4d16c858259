// The box around a table: ALIGN (centred or floated), HSPACE and VSPACE
// around a floating table, the width from the style or the WIDTH attribute,
// the height request, the background, and its place between the floats.
// Portable.
#pragma once
#include <memory>
#include <string>

#include "html/Htmlsbs1.h"

namespace sievra {

class TTableBlock final : public TBlock {
public:
  // From the TABLE tag's attributes and its style record; the table goes
  // into the box's cell (held there, reached through Table). tagClass is
  // "table." plus the class; depth is the nesting of the box's own cell.
  TTableBlock(TLayoutDocument* document, const TAttributeList& attributes, const TProperties& props,
              std::unique_ptr<ThtmlTable> table, const std::string& tagClass = "table.", int depth = 1);
  ~TTableBlock() override;

  ThtmlTable* Table = nullptr;  // owned by MyCell; null when the cell refused it
  // WIDTH: pixels, or tenths of a per cent (1..100 %) with WidthAttrPercent.
  int32_t WidthAttr = 0;
  bool WidthAttrPercent = false;
  // HEIGHT: pixels, or tenths of a per cent (1..110 %) with HeightAttrPercent;
  // a percentage counts only when HonourPercentHeight is set.
  int32_t HeightAttr = 0;
  bool HeightAttrPercent = false;
  bool HonourPercentHeight = false;
  int32_t HSpace = 0, VSpace = 0;  // 0..40 and 0..200
  bool Centered = false;           // ALIGN=CENTER
  TColor AttrBkColor = clNone;     // BGCOLOR
  std::string BkImageName;         // BACKGROUND, or the style's background image

  int32_t ResolveWidth(ICanvas& canvas, int32_t availableWidth, int32_t availableHeight, int autoCount) override;
  std::unique_ptr<TSectionBase> CreateClone(TLayoutDocument* document) const override;
  int32_t Layout(ICanvas& canvas, int32_t x, int32_t y, int32_t& cursor, int32_t& maxWidth,
                 IndentManagerBasic& indents, int32_t availableWidth, int32_t availableHeight,
                 int32_t containerLeft, int32_t containerTop) override;
  void WidthRange(ICanvas& canvas, int32_t& min, int32_t& max) override;

private:
  TTableBlock(const TTableBlock& source, TLayoutDocument* document);
  bool styleWidth_ = false;          // the style gave a width
  bool styleMarginT_ = false, styleMarginB_ = false, styleMarginL_ = false, styleMarginR_ = false;
};

}  // namespace sievra
