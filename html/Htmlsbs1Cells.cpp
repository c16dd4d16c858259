/*
 * Holds the child lists of blocks and table cells and passes work on to them. Add admits an item
 * under depth, count and memory limits and collapses a block's margins against the previous
 * sibling first. DoLayout stacks items top to bottom and builds the reach indexes that DoPaint
 * searches to skip items outside the clip. Hit tests, cursor, search and selection queries go to
 * the children in document order, or in reverse for backward ones, stopping at the first answer.
 * TCell lays out with its own indents; TBlockCell leaves absolute boxes out of its content height.
 */
#include "html/Htmlsbs1.h"

#include <algorithm>

#include "html/Htmlsbs1Lengths.h"
#include "html/HtmlLimits.h"
#include "html/Readhtml.h"
#include "rtl/SysUtils.h"

namespace sievra {

using boxmath::Add64;
using boxmath::Clamp32;

namespace {

// What an item takes against the document's memory budget (its text, runs
// and objects were counted as they came).
int64_t ItemBytes(const TSectionBase& item) {
  // The list-item test comes before the plain block test.
  if (dynamic_cast<const TBlockLI*>(&item)) return int64_t(sizeof(TBlockLI));
  if (dynamic_cast<const TBlock*>(&item)) return int64_t(sizeof(TBlock));
  if (dynamic_cast<const ThtmlTable*>(&item)) return int64_t(sizeof(ThtmlTable));
  if (dynamic_cast<const TSection*>(&item)) return int64_t(sizeof(TPreFormated)) + int64_t(sizeof(TFontObj));
  return 512;
}

// A block with children, a table with a non-empty row, or any text section.
bool HoldsContent(const TSectionBase& item) {
  if (auto* b = dynamic_cast<const TBlock*>(&item)) return !b->MyCell.Items.empty();
  if (auto* t = dynamic_cast<const ThtmlTable*>(&item))
    return std::any_of(t->Grid().begin(), t->Grid().end(), [](const auto& row) { return !row.empty(); });
  return dynamic_cast<const TSection*>(&item) != nullptr;  // an empty one was dropped above
}

}  // namespace

// ---- cells ----

TCellBasic::~TCellBasic() {
  // Children go from the last, as they were made.
  while (!Items.empty()) Items.pop_back();
}

// Returns false when the item is refused; the unique_ptr then destroys it. A section is finished
// before the drop test, and a block's margins collapse against the current last item before it is
// appended.
bool TCellBasic::Add(std::unique_ptr<TSectionBase> item) {
  if (!item) return false;
  if (auto* s = dynamic_cast<TSection*>(item.get())) {
    s->FinishSection();
    if (s->Droppable()) return false;  // its runs leave the link list as it goes
  }
  if (auto* b = dynamic_cast<TBlock*>(item.get())) {
    // Blocks or tables nested past the limits are refused.
    if (b->MyCell.Depth > MaxBlockDepth) return false;
    b->CollapseMargins(*this);
  }
  if (auto* t = dynamic_cast<ThtmlTable*>(item.get()))
    if (t->Depth > MaxBlockDepth || t->TableLevel > MaxTableDepth) return false;
  if (Document) {
    if (Document->ItemCount >= MaxDocumentItems) return false;
    // Past the budget an item still comes in with content that came within
    // it; an empty one does not.
    if (const int64_t bytes = ItemBytes(*item); !Document->TakeBytes(bytes)) {
      if (!HoldsContent(*item)) return false;
      Document->ForceBytes(bytes);
    }
    ++Document->ItemCount;
  }
  Items.push_back(std::move(item));
  return true;
}

// Clones each child into document and copies the cell's last layout results.
void TCellBasic::CloneItems(const TCellBasic& source, TLayoutDocument* document) {
  Items.reserve(source.Items.size());
  for (const auto& item : source.Items) Items.push_back(item->CreateClone(document));
  StartY = source.StartY;
  StartCurs = source.StartCurs;
  Len = source.Len;
  CellHeight = source.CellHeight;
  tcContentBot = source.tcContentBot;
  tcDrawTop = source.tcDrawTop;
  tcDrawBot = source.tcDrawBot;
}

// Each item is laid out at y plus the heights returned so far, all with the same width and with
// the cell's origin as the container for positioned boxes; floats and absolute boxes return 0 and
// so add nothing.
int32_t TCellBasic::DoLayout(ICanvas& canvas, int32_t x, int32_t y, int32_t width, int32_t availableHeight,
                             int32_t& cursor, int32_t& maxWidth, IndentManagerBasic& indents) {
  StartY = y;
  StartCurs = cursor;
  int64_t h = 0;
  maxWidth = 0;
  for (auto& item : Items) {
    int32_t mw = 0;
    // Positioned boxes are placed from the cell's own origin.
    h += item->Layout(canvas, x, Clamp32(int64_t(y) + h), cursor, mw, indents, width, availableHeight, x, y);
    maxWidth = std::max(maxWidth, mw);
  }
  Len = cursor - StartCurs;
  CellHeight = Clamp32(h);
  tcContentBot = Add64(y, h);
  tcDrawTop = y;
  tcDrawBot = tcContentBot;
  // Drawn bottom covers every item, also those reaching below the content.
  for (auto& item : Items) tcDrawBot = std::max(tcDrawBot, item->DrawBot);
  // DoPaint binary-searches these indexes, so they are rebuilt after every layout.
  IndexReach();
  return CellHeight;
}

// ReachBelow[i] is the lowest bottom of items 0..i and ReachAbove[i] the highest top of items
// i..n-1, so both ascend and can be searched even when items overlap: bottoms 50, 40, 90 give
// ReachBelow 50, 50, 90.
void TCellBasic::IndexReach() {
  const size_t n = Items.size();
  ReachBelow.resize(n);
  ReachAbove.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const TSectionBase& item = *Items[i];
    int32_t bot = std::max({item.DrawBot, item.ContentBot, Add64(item.YValue, item.DrawHeight)});
    ReachBelow[i] = i ? std::max(ReachBelow[i - 1], bot) : bot;
  }
  for (size_t i = n; i-- > 0;) {
    const TSectionBase& item = *Items[i];
    int32_t top = std::min({item.DrawTop, item.YValue, item.ContentTop});
    if (const auto* b = dynamic_cast<const TBlock*>(&item)) top = std::min(top, b->MyRect.Top);
    ReachAbove[i] = i + 1 < n ? std::min(ReachAbove[i + 1], top) : top;
  }
}

// Items stack, so the widest min and widest max of the children are taken.
void TCellBasic::MinMaxWidth(ICanvas& canvas, int32_t& min, int32_t& max) {
  min = max = 0;
  for (auto& item : Items) {
    int32_t a = 0, b = 0;
    item->WidthRange(canvas, a, b);
    min = std::max(min, a);
    max = std::max(max, b);
  }
}

int32_t TCellBasic::DoPaint(ICanvas& canvas, const TRect& clip, int32_t clipWidth, int32_t x, int32_t y,
                            IndentManagerBasic& indents) {
  int32_t yy = y;
  size_t first = 0, last = Items.size();
  // Only the items that can meet the clip (document coordinates). A printed
  // page's clip is the page, and no page-break rule looks past it.
  if (Document && ReachBelow.size() == Items.size() && ReachAbove.size() == Items.size()) {
    const int64_t top = int64_t(clip.Top) + Document->YOff, bottom = int64_t(clip.Bottom) + Document->YOff;
    // With clip 100..200 and ReachBelow 50, 120, 300, first is 1; last stops before the first item
    // whose top lies past the clip bottom.
    first = size_t(std::lower_bound(ReachBelow.begin(), ReachBelow.end(), top) - ReachBelow.begin());
    last = size_t(std::upper_bound(ReachAbove.begin(), ReachAbove.end(), bottom) - ReachAbove.begin());
    if (first < Items.size()) yy = Items[first]->YValue;
  }
  // Each Paint returns the y for the next item.
  for (size_t i = first; i < last && i < Items.size(); ++i) yy = Items[i]->Paint(canvas, clip, clipWidth, x, yy, indents);
  return yy;
}

bool TCellBasic::HitLink(ICanvas& canvas, int32_t x, int32_t y, THitResult& hit) {
  for (auto& item : Items)
    if (y >= item->DrawTop && y < std::max(item->DrawBot, item->DrawTop + 1) && item->HitLink(canvas, x, y, hit))
      return true;
  return false;
}

bool TCellBasic::HitObject(int32_t x, int32_t y, TFloatingObj*& object) {
  for (auto& item : Items)
    if (y >= item->DrawTop && y < item->DrawBot && item->HitObject(x, y, object)) return true;
  return false;
}

int32_t TCellBasic::CursorAt(ICanvas& canvas, int32_t x, int32_t y, TCursorPlace& place) {
  for (auto& item : Items)
    if (const int32_t c = item->CursorAt(canvas, x, y, place); c >= 0) return c;
  return -1;
}

int32_t TCellBasic::FindForward(int32_t from, const std::u16string& text, bool matchCase) {
  for (auto& item : Items)
    if (const int32_t c = item->FindForward(from, text, matchCase); c >= 0) return c;
  return -1;
}

int32_t TCellBasic::FindBackward(int32_t from, const std::u16string& text, bool matchCase) {
  for (size_t i = Items.size(); i-- > 0;)
    if (const int32_t c = Items[i]->FindBackward(from, text, matchCase); c >= 0) return c;
  return -1;
}

int32_t TCellBasic::SourcePosOf(int32_t cursor) const {
  for (const auto& item : Items)
    if (const int32_t c = item->SourcePosOf(cursor); c >= 0) return c;
  return -1;
}

int32_t TCellBasic::CursorPosOf(int32_t sourcePos, bool backward) const {
  if (backward) {
    for (size_t i = Items.size(); i-- > 0;)
      if (const int32_t c = Items[i]->CursorPosOf(sourcePos, true); c >= 0) return c;
    return -1;
  }
  for (const auto& item : Items)
    if (const int32_t c = item->CursorPosOf(sourcePos, false); c >= 0) return c;
  return -1;
}

bool TCellBasic::PointOfCursor(ICanvas& canvas, int32_t cursor, int32_t& x, int32_t& y) {
  for (auto& item : Items)
    if (item->PointOfCursor(canvas, cursor, x, y)) return true;
  return false;
}

bool TCellBasic::CharAt(int32_t pos, char16_t& ch, TFloatingObj*& object) const {
  // Positions outside the cell's cursor range are rejected before asking children.
  if (pos < StartCurs || pos >= StartCurs + Len) return false;
  for (const auto& item : Items)
    if (item->CharAt(pos, ch, object)) return true;
  return false;
}

void TCellBasic::CopySelection(SelTextCount& out) {
  if (!Document) return;
  for (auto& item : Items) {
    // Items run in cursor order, so the walk stops at the first one starting at or after the
    // selection end and skips those ending before its start.
    if (item->StartCurs >= Document->SelE) break;
    if (item->StartCurs + item->Len >= Document->SelB) item->CopySelection(out);
  }
}

bool TCellBasic::LineTopOf(int32_t cursor, int32_t& top) const {
  for (const auto& item : Items)
    if (item->LineTopOf(cursor, top)) return true;
  return false;
}

int32_t TCell::DoLayout(ICanvas& canvas, int32_t x, int32_t y, int32_t width, int32_t availableHeight,
                        int32_t& cursor, int32_t& maxWidth, IndentManagerBasic&) {
  // Uses the cell's own indents, reset to x..x+width, in place of the caller's, so floats inside
  // stay within the cell.
  Indents.ResetIndents(x, x + width);
  Indents.CurrentID = this;
  Indents.AddLeftIndent(y, 0);
  Indents.AddRightIndent(y, width);
  const int32_t h = TCellBasic::DoLayout(canvas, x, y, width, availableHeight, cursor, maxWidth, Indents);
  const int32_t lowest = Indents.LowestIndentBottom();
  // The cell grows to hold floats ending below its last item.
  CellHeight = std::max(h, lowest - y);
  tcDrawBot = std::max(tcDrawBot, lowest);
  return CellHeight;
}

int32_t TBlockCell::DoLayout(ICanvas& canvas, int32_t x, int32_t y, int32_t width, int32_t availableHeight,
                             int32_t& cursor, int32_t& maxWidth, IndentManagerBasic& indents) {
  TCellBasic::DoLayout(canvas, x, y, width, availableHeight, cursor, maxWidth, indents);
  // Absolutely positioned boxes add nothing to the cell's content.
  tcContentBot = y;
  // tcDrawTop starts high and takes the smallest item DrawTop; with no items it keeps that start.
  tcDrawTop = 990000;
  tcDrawBot = y;
  for (auto& item : Items) {
    const auto* b = dynamic_cast<const TBlock*>(item.get());
    if (!b || b->Positioning != 1) tcContentBot = std::max(tcContentBot, item->ContentBot);
    tcDrawTop = std::min(tcDrawTop, item->DrawTop);
    tcDrawBot = std::max(tcDrawBot, item->DrawBot);
  }
  CellHeight = tcContentBot - y;
  return CellHeight;
}

}  // namespace sievra
