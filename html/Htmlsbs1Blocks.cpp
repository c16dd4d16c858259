/*
 * Lays out, paints and queries block boxes: a TBlock wraps one cell of child items (MyCell) and
 * puts margins, padding, borders, background, floating and positioning around it. Properties are
 * read once in the constructor. Each Layout call resolves box lengths against the available width
 * (ResolveBox, then ResolveWidth), places the content and lays out the cell between indent edges
 * that the block adds and removes again. It then records the rectangles that Paint and the hit
 * tests use. Sibling margins are collapsed earlier, when the block is added to its parent cell,
 * and TBodyBlock hands its background to the document.
 */
#include "html/Htmlsbs1.h"

#include <algorithm>

#include "html/Htmlsbs1Lengths.h"
#include "html/HtmlLimits.h"
#include "html/Readhtml.h"
#include "rtl/SysUtils.h"

namespace sievra {

using boxmath::Add64;
using boxmath::BorderPx;
using boxmath::Clamp32;
using boxmath::Px;

// ---- blocks ----

TBlock::TBlock(TLayoutDocument* document, const TProperties& props, const std::string& tagClass, int depth)
    : TSectionBase(document), MyCell(document, depth, tagClass.substr(0, tagClass.find('.'))),
      SharedProps(document ? document->ShareProps(props) : std::make_shared<const TProperties>(props)),
      Props(*SharedProps),
      TagClass(tagClass) {
  // Without a document, lengths are converted at 96 pixels per inch.
  const int ppi = document ? document->PixelsPerInch : 96;
  // The flag pointer lets Px mark a margin as a default one; CollapseMargins, DropTrailingMargin
  // and the absolute case below treat only flagged margins as removable.
  MarginT = Px(Props, Prop::MarginTop, 0, ppi, &MarginTDefault);
  MarginB = Px(Props, Prop::MarginBottom, 0, ppi, &MarginBDefault);
  // Vertical margins never stay AutoParagraph: an auto top or bottom margin counts as 0.
  if (MarginT == AutoParagraph) MarginT = 0;
  if (MarginB == AutoParagraph) MarginB = 0;
  BkColor = Props.ColorValue(Prop::BackgroundColor);
  BorderColor = Props.ColorValue(Prop::BorderColor);
  TextColor = Props.ColorValue(Prop::Color);
  // Paint falls back to the text color for borders, so an unset text color becomes 0 rather than
  // clNone.
  if (TextColor == clNone) TextColor = 0;
  FloatLR = Props.FloatValue();
  ClearAttr = Props.ClearValue();
  Positioning = Props.PositionValue();
  Hidden = Props.IsHidden();
  DisplayNone = Props.DisplayNone();
  HasBorderStyle = Props.HasBorderStyle();
  PageBreakBefore = Props.PageBreakBeforeValue();
  PageBreakAfter = Props.PageBreakAfterValue();
  PageBreakInsideAvoid = Props.PageBreakInsideAvoid();
  Title = Props.PropTitle;
  // Name and spec are only stored here; the image is fetched by LoadBackground during Layout.
  BkImageName = BackgroundImageName(Props.StringValue(Prop::BackgroundImage));
  BkSpec = ParseBackgroundSpec(Props.StringValue(Prop::BackgroundPosition), Props.StringValue(Prop::BackgroundRepeat));
  const std::string z = Props.StringValue(Prop::ZIndex);
  // A z-index held as an integer wins; otherwise the string is read with atoi, so a non-numeric
  // string gives 0.
  if (const int32_t* zi = std::get_if<int32_t>(&Props.Props[Prop::ZIndex])) ZIndex = *zi;
  else if (!z.empty()) ZIndex = std::atoi(z.c_str());
  // An unpositioned box always sorts at 0 in its parent's draw list, whatever the property says.
  if (Positioning == 0) ZIndex = 0;
  // Absolutely positioned boxes lose a default top margin; floats keep theirs.
  if (Positioning == 1 && MarginTDefault) MarginT = 0;
}

TBlock::~TBlock() {
  // The cache reference is released only when LoadBackground kept a tile; the key is the trimmed,
  // upper-cased name, the same key LoadBackground releases with.
  if (bkLoaded_ && BkTile && Document && Document->Cache) Document->Cache->ReleaseImage(UpperCase(Trim(BkImageName)));
}

// Runs at most once per block, from Layout; without ShowImages or an image name nothing is
// fetched.
void TBlock::LoadBackground() {
  if (bkLoaded_ || BkImageName.empty() || !Document || !Document->ShowImages) return;
  // Set before fetching, so a failed fetch is not retried by the next Layout.
  bkLoaded_ = true;
  bool pending = false;
  const TBitmapItem* item = Document->GetImage(BkImageName, pending);
  // An image that cannot be had (or is under 1 x 1) leaves the background out.
  if (item) BkTile = TBackgroundTile::Make(*item, BkSpec);
  // A fetched item that gave no tile is released at once, because the destructor releases only
  // when BkTile is set.
  if (item && !BkTile && Document->Cache) Document->Cache->ReleaseImage(UpperCase(Trim(BkImageName)));
}

// Used by CreateClone: shares the same property set, copies the resolved flags, margins and
// heights, then clones every child into the target document. bkLoaded_, BkTile and DrawList are
// not copied here.
TBlock::TBlock(const TBlock& source, TLayoutDocument* document)
    : TSectionBase(document), MyCell(document, source.MyCell.Depth, source.MyCell.OwnerTag),
      SharedProps(source.SharedProps), Props(*SharedProps),
      TagClass(source.TagClass), Title(source.Title) {
  SectionHeight = source.SectionHeight;
  DrawHeight = source.DrawHeight;
  ZIndex = source.ZIndex;
  MarginT = source.MarginT;
  MarginB = source.MarginB;
  MarginTDefault = source.MarginTDefault;
  MarginBDefault = source.MarginBDefault;
  BkColor = source.BkColor;
  BorderColor = source.BorderColor;
  TextColor = source.TextColor;
  FloatLR = source.FloatLR;
  ClearAttr = source.ClearAttr;
  Positioning = source.Positioning;
  Hidden = source.Hidden;
  DisplayNone = source.DisplayNone;
  HasBorderStyle = source.HasBorderStyle;
  IsListBox = source.IsListBox;
  PageBreakBefore = source.PageBreakBefore;
  PageBreakAfter = source.PageBreakAfter;
  PageBreakInsideAvoid = source.PageBreakInsideAvoid;
  BkImageName = source.BkImageName;
  BkSpec = source.BkSpec;
  MyCell.CloneItems(source.MyCell, document);
}

std::unique_ptr<TSectionBase> TBlock::CreateClone(TLayoutDocument* document) const {
  return std::unique_ptr<TSectionBase>(new TBlock(*this, document));
}

// Called from TCellBasic::Add before this block is appended, so parent.Items still ends with the
// previous sibling. Floats and absolute boxes keep their margins.
void TBlock::CollapseMargins(const TCellBasic& parent) {
  if (FloatLR || Positioning == 1) return;
  TSectionBase* prev = nullptr;
  // Walks back past absolutely positioned siblings to the nearest item that takes room in the
  // flow.
  for (size_t i = parent.Items.size(); i-- > 0;) {
    const auto* b = dynamic_cast<const TBlock*>(parent.Items[i].get());
    if (b && b->Positioning == 1) continue;
    prev = parent.Items[i].get();
    break;
  }
  if (!prev) {
    // A first child drops a default top margin unless its parent cell is owned by "body" or
    // "default".
    if (MarginTDefault && parent.OwnerTag != "default" && parent.OwnerTag != "body") {
      MarginT = 0;
      MarginTDefault = false;
    }
    return;
  }
  auto* pb = dynamic_cast<TBlock*>(prev);
  if (!pb) {
    // After a non-block sibling, only a "ul." or "ol." box inside an li cell drops its default top
    // margin.
    if (MarginTDefault && parent.OwnerTag == "li" && (TagClass.rfind("ul.", 0) == 0 || TagClass.rfind("ol.", 0) == 0)) {
      MarginT = 0;
      MarginTDefault = false;
    }
    return;
  }
  // After a floated table block, a default top margin goes entirely and the float's bottom margin
  // is left alone.
  if (pb->FloatLR && pb->IsTableBlock && MarginTDefault) {
    MarginT = 0;
    return;
  }
  // Both positive take the larger, both negative the more negative, mixed ones add: bottom 20 and
  // top 10 give 20, -5 and -8 give -8, 20 and -5 give 15. The result becomes this block's top
  // margin and the previous bottom margin becomes 0, so the gap is not counted twice.
  const int32_t b = pb->MarginB, t = MarginT;
  int32_t m;
  if (b >= 0 && t >= 0) m = std::max(b, t);
  else if (b < 0 && t < 0) m = std::min(b, t);
  else m = b + t;
  MarginT = m;
  MarginTDefault = false;
  pb->MarginB = 0;
  pb->MarginBDefault = false;
}

// Zeroes the default bottom margin of the last in-flow block of cell, skipping absolute boxes; a
// non-block last item ends the search with false. For a TBlockLI it also descends into its cell.
// The result tells only whether this level dropped a margin.
bool TBlock::DropTrailingMargin(TCellBasic& cell) {
  for (size_t i = cell.Items.size(); i-- > 0;) {
    auto* b = dynamic_cast<TBlock*>(cell.Items[i].get());
    if (!b) return false;
    if (b->Positioning == 1) continue;
    bool dropped = false;
    if (b->MarginBDefault) {
      b->MarginB = 0;
      b->MarginBDefault = false;
      dropped = true;
    }
    if (dynamic_cast<TBlockLI*>(b)) DropTrailingMargin(b->MyCell);
    return dropped;
  }
  return false;
}

// Converts margins, padding, borders, width, height, top and left to pixels; width, left and
// horizontal lengths resolve against aw, height and top against ah. Auto horizontal margins stay
// AutoParagraph, and autoCount counts them plus an auto width.
void TBlock::ResolveBox(int32_t aw, int32_t ah, int& autoCount) {
  const int ppi = Document ? Document->PixelsPerInch : 96;
  // IntNull marks an absent margin; it becomes 0 at the end, after autoCount has been taken.
  MarginL = Props.LengthPx(Prop::MarginLeft, aw, IntNull, ppi);
  MarginR = Props.LengthPx(Prop::MarginRight, aw, IntNull, ppi);
  PadT = std::max(0, Px(Props, Prop::PaddingTop, aw, ppi));
  PadR = std::max(0, Px(Props, Prop::PaddingRight, aw, ppi));
  PadB = std::max(0, Px(Props, Prop::PaddingBottom, aw, ppi));
  PadL = std::max(0, Px(Props, Prop::PaddingLeft, aw, ppi));
  for (int32_t* p : {&PadT, &PadR, &PadB, &PadL})
    if (*p == AutoParagraph) *p = 0;
  // Border widths count only when a border style is set; otherwise they take no room.
  if (HasBorderStyle) {
    BordT = BorderPx(Props, Prop::BorderTopWidth, ppi);
    BordR = BorderPx(Props, Prop::BorderRightWidth, ppi);
    BordB = BorderPx(Props, Prop::BorderBottomWidth, ppi);
    BordL = BorderPx(Props, Prop::BorderLeftWidth, ppi);
  } else {
    BordT = BordR = BordB = BordL = 0;
  }
  bool pct = false;
  BoxWidth = Props.SizeValue(Prop::Width, aw, ppi, pct);
  // A percentage width is scaled in 64 bits: 50 with aw 600 gives 300; a negative aw counts as 0.
  if (pct && BoxWidth != IntNull) BoxWidth = Clamp32(int64_t(std::max(0, aw)) * BoxWidth / 100);
  BoxHeight = Props.SizeValue(Prop::Height, ah, ppi, pct);
  if (pct && BoxHeight != IntNull) BoxHeight = Clamp32(int64_t(std::max(0, ah)) * BoxHeight / 100);
  BoxTop = Props.LengthPx(Prop::Top, ah, IntNull, ppi);
  BoxLeft = Props.LengthPx(Prop::Left, aw, IntNull, ppi);
  autoCount = 0;
  if (MarginL == AutoParagraph) ++autoCount;
  if (MarginR == AutoParagraph) ++autoCount;
  // A missing or negative width is treated as auto.
  if (BoxWidth == IntNull || BoxWidth < 0) {
    BoxWidth = IntNull;
    ++autoCount;
  }
  if (MarginL == IntNull) MarginL = 0;
  if (MarginR == IntNull) MarginR = 0;
}

// Returns the content width and fills in auto horizontal margins. The children's minimum width is
// a floor for any width. With a set width, two auto margins center the box (aw 600, w 400, P 20
// give 90 each) and a lone auto margin takes the rest, except that a float's auto right margin is
// 0. With an auto width, auto margins become 0 and the content fills aw less the margins, padding
// and borders.
int32_t TBlock::ResolveWidth(ICanvas& canvas, int32_t aw, int32_t, int autoCount) {
  int32_t mn = 0, mx = 0;
  MyCell.MinMaxWidth(canvas, mn, mx);
  const int64_t P = int64_t(PadL) + PadR + BordL + BordR;
  const bool widthAuto = BoxWidth == IntNull;
  const bool mlAuto = MarginL == AutoParagraph, mrAuto = MarginR == AutoParagraph;
  // An absolute box shrinks to fit: no wider than the children's maximum or the room right of its
  // left offset, no narrower than their minimum.
  auto fill = [&]() -> int32_t {
    const int64_t ml = mlAuto ? 0 : MarginL, mr = mrAuto ? 0 : MarginR;
    if (Positioning == 1) {
      const int64_t left = BoxLeft == IntNull || BoxLeft == AutoParagraph ? 0 : BoxLeft;
      return Clamp32(std::max<int64_t>(mn, std::min<int64_t>(mx, aw - P - ml - mr - left)));
    }
    return Clamp32(std::max<int64_t>(mn, aw - P - ml - mr));
  };
  int32_t w = 0;
  if (!widthAuto) {
    w = std::max(mn, BoxWidth);
    if (mlAuto && mrAuto) {
      const int32_t m = Clamp32(std::max<int64_t>(0, (aw - w - P) / 2));
      MarginL = MarginR = m;
    } else if (mlAuto) {
      MarginL = Clamp32(std::max<int64_t>(0, aw - w - P - MarginR));
    } else if (mrAuto) {
      MarginR = FloatLR ? 0 : Clamp32(std::max<int64_t>(0, aw - w - P - MarginL));
    }
  } else {
    if (mlAuto) MarginL = 0;
    if (mrAuto) MarginR = 0;
    w = fill();
  }
  (void)autoCount;
  return w;
}

// Lays the block out at (x, y) in a cell of width aw and returns the height it adds to the flow;
// floats and absolute boxes return 0. cursor advances over the children and maxWidth returns the
// width the block asks for.
int32_t TBlock::Layout(ICanvas& canvas, int32_t x, int32_t y, int32_t& cursor, int32_t& maxWidth,
                       IndentManagerBasic& indents, int32_t aw, int32_t ah, int32_t containerLeft,
                       int32_t containerTop) {
  YValue = y;
  StartCurs = cursor;
  // A box that is not displayed takes no room and no cursor positions.
  if (DisplayNone) {
    SectionHeight = DrawHeight = 0;
    ContentTop = ContentBot = DrawTop = DrawBot = y;
    maxWidth = 0;
    Len = 0;
    return 0;
  }
  ClearAddon = 0;
  // Clearing pushes the box below float edges: cl is used for 1, cr for 2, the larger otherwise. A
  // bottom of 150 with y 100 gives ClearAddon 49.
  if (ClearAttr) {
    int32_t cl = 0, cr = 0;
    indents.ClearBelowIndents(cl, cr);
    const int32_t v = ClearAttr == 1 ? cl : ClearAttr == 2 ? cr : std::max(cl, cr);
    if (v > 0) ClearAddon = std::max(0, v - y - 1);
  }
  maxWidth = aw;
  int autoCount = 0;
  ResolveBox(aw, ah, autoCount);
  int32_t relTop = 0, relLeft = 0;
  // A relative box keeps its flow position and only records an offset; an absolute box moves to
  // the container origin plus top and left, where a missing top or left keeps its place in the
  // flow.
  if (Positioning == 2) {
    relTop = BoxTop == IntNull || BoxTop == AutoParagraph ? 0 : BoxTop;
    relLeft = BoxLeft == IntNull || BoxLeft == AutoParagraph ? 0 : BoxLeft;
  } else if (Positioning == 1) {
    if (BoxTop == IntNull || BoxTop == AutoParagraph) BoxTop = y - containerTop;
    y = Add64(BoxTop, containerTop);
    if (BoxLeft == IntNull || BoxLeft == AutoParagraph) BoxLeft = x - containerLeft;
    x = Add64(containerLeft, BoxLeft);
  }
  ContentWidth = std::max(0, ResolveWidth(canvas, aw, ah, autoCount));
  // The indent owner is switched to this block for its children and restored afterwards, so
  // RemoveOwned takes away only the edges this block added.
  const void* savedID = indents.CurrentID;
  const int64_t hExtras = int64_t(MarginL) + MarginR + PadL + PadR + BordL + BordR;
  const int32_t top = Add64(y, ClearAddon);
  // A negative top margin raises the drawn top above y.
  DrawTop = MarginT < 0 ? Add64(top, MarginT) : top;
  const int32_t inner = MarginL + PadL + BordL;
  // A left float starts at the greater of x and the left edge at this height; a right float ends
  // at the lesser of x+aw and the right edge, counting back its right margin, padding, border and
  // width. ContentLeft is relative to x.
  if (FloatLR == ALeft) {
    ContentLeft = Add64(std::max(x, indents.LeftEdgeAt(top)), int64_t(inner) - x);
  } else if (FloatLR == ARight) {
    const int64_t right = std::min<int64_t>(int64_t(x) + aw, indents.RightEdgeAt(top));
    ContentLeft = Clamp32(right - MarginR - PadR - BordR - ContentWidth - x);
  } else {
    ContentLeft = inner;
  }
  // A list box keeps its content at least 35 pixels right of the left edge at this height and
  // narrows the content by the same shift.
  if (IsListBox) {
    const int32_t edge = indents.LeftEdgeAt(top);
    if (x + ContentLeft < edge + 35) {
      const int32_t shift = edge + 35 - (x + ContentLeft);
      ContentLeft += shift;
      ContentWidth = std::max(0, ContentWidth - shift);
    }
  }
  ContentTop = Add64(top, int64_t(MarginT) + PadT + BordT);
  const int32_t cx = Add64(x, ContentLeft);
  // A relative box takes its room in the flow and is drawn moved: its
  // content, edges, background and border all sit at the offset.
  const int32_t ox = Add64(cx, relLeft), oy = Add64(ContentTop, relTop);
  indents.CurrentID = this;
  // Edges are given relative to indents.Left; the children wrap between them.
  indents.AddLeftIndent(oy, ox - indents.Left);
  indents.AddRightIndent(oy, Add64(ox, ContentWidth) - indents.Left);
  int32_t cellMax = 0;
  MyCell.DoLayout(canvas, ox, oy, ContentWidth, ah, cursor, cellMax, indents);
  Len = cursor - StartCurs;
  maxWidth = Clamp32(int64_t(cellMax) + hExtras);
  // Positioned boxes drop the right margin and add their left offset to the width they report.
  if (Positioning) maxWidth = Clamp32(int64_t(maxWidth) - MarginR + (Positioning == 1 ? BoxLeft : relLeft));
  // Children were laid out at the offset, so relTop is taken off to get the bottom in the flow.
  int32_t cbot = std::max(ContentTop, MyCell.tcContentBot - relTop);
  // A set height can only make the box taller than its content.
  if (BoxHeight != IntNull) cbot = std::max<int32_t>(cbot, Add64(ContentTop, std::max(0, BoxHeight)));
  ContentBottom = cbot;
  // The flow bottom includes the bottom margin; the drawn bottom leaves it out and includes the
  // relative offset.
  const int32_t sectionBot = Add64(cbot, int64_t(PadB) + BordB + MarginB);
  ContentBot = sectionBot;
  const int32_t drawnBot = Add64(cbot, int64_t(relTop) + PadB + BordB);
  DrawBot = std::max(drawnBot, MyCell.tcDrawBot);
  SectionHeight = sectionBot - YValue;
  BoxLeftX = ox - PadL - BordL;
  BoxTopY = oy - PadT - BordT;
  MyRect = TRect{BoxLeftX, BoxTopY, Add64(ox, int64_t(ContentWidth) + PadR + BordR), drawnBot};
  DrawTop = std::min(DrawTop, BoxTopY);
  LoadBackground();
  // Only the edges this box added go; floats inside it stay for what follows.
  indents.RemoveOwned(this);
  indents.CurrentID = savedID;
  // Floating and absolute boxes paint their items too.
  if (DrawList.empty()) FillDrawList();
  // A float registers its margin box as a float edge of SectionHeight from YValue. Then floats and
  // absolute boxes report zero height and ContentBot at YValue; DrawHeight keeps the float's
  // height or the absolute box's drawn extent so painting and hit tests still reach them.
  if (FloatLR || Positioning == 1) {
    DrawHeight = Positioning == 1 ? 0 : SectionHeight;
    if (FloatLR == ALeft) AddFloatBlock(indents, YValue, MyRect.Right + MarginR, ALeft, SectionHeight);
    else if (FloatLR == ARight) AddFloatBlock(indents, YValue, MyRect.Left - MarginL, ARight, SectionHeight);
    if (Positioning == 1) DrawHeight = DrawBot - YValue;
    SectionHeight = 0;
    ContentBot = YValue;
    return 0;
  }
  DrawHeight = std::max(SectionHeight, DrawBot - YValue);
  return SectionHeight;
}

// Builds the paint order once, stable-sorted by ZIndex, so a later sibling paints over an earlier
// one with the same z-index; drawInOrder_ records whether the sort changed nothing.
void TBlock::FillDrawList() {
  for (auto& item : MyCell.Items) DrawList.push_back(item.get());
  // Negative ascending, zero, positive ascending; equal ones in document order.
  std::stable_sort(DrawList.begin(), DrawList.end(),
                   [](const TSectionBase* a, const TSectionBase* b) { return a->ZIndex < b->ZIndex; });
  // In document order only what meets the clip is painted.
  drawInOrder_ = true;
  for (size_t i = 0; i < DrawList.size(); ++i) drawInOrder_ = drawInOrder_ && DrawList[i] == MyCell.Items[i].get();
}

int32_t TBlock::Paint(ICanvas& canvas, const TRect& clip, int32_t clipWidth, int32_t x, int32_t y,
                      IndentManagerBasic& indents) {
  // The result is the y of whatever follows, returned even when nothing is drawn.
  const int32_t result = YValue + SectionHeight;
  if (DisplayNone || Hidden || !Document) return result;
  const int32_t off = Document->YOff;
  // Box coordinates are document pixels; YOff moves them into the clip's space.
  if (DrawBot - off < clip.Top || std::min(DrawTop, MyRect.Top) - off > clip.Bottom) return result;
  const bool printing = canvas.IsPrinting();
  // When printing, an in-flow box may pull Document->PageBottom up so the next page starts at it:
  // before it for break-before or avoid, after its bottom for break-after, only when that edge
  // lies on the current page.
  if (printing && Positioning != 1) {
    if (PageBreakBefore && BoxTopY > Document->PageBottom - Document->PageHeight && BoxTopY < Document->PageBottom) {
      Document->PageBottom = BoxTopY;
      Document->PageBreakFound = true;
    }
    // A box that starts on the page, would be cut and fits on a page moves
    // to the next one whole.
    const int64_t pageTop = int64_t(Document->PageBottom) - Document->PageHeight;
    // PageBottom 1000 and PageHeight 800: a box from 900 to 1100 moves the page end to 900; one
    // from 300 to 1200 is taller than a page and is left to split.
    if (PageBreakInsideAvoid && BoxTopY >= pageTop && BoxTopY < Document->PageBottom &&
        ContentBot > Document->PageBottom && int64_t(ContentBot) - BoxTopY <= Document->PageHeight) {
      Document->PageBottom = BoxTopY;
      Document->PageBreakFound = true;
    }
    if (PageBreakAfter && ContentBot <= Document->PageBottom && ContentBot > Document->PageBottom - Document->PageHeight) {
      Document->PageBottom = ContentBot;
      Document->PageBreakFound = true;
    }
  }
  TRect box{MyRect.Left, MyRect.Top - off, MyRect.Right, MyRect.Bottom - off};
  // The padding box is the border box less the border widths; the background tile fills it.
  const TRect pad{box.Left + BordL, box.Top + BordT, box.Right - BordR, box.Bottom - BordB};
  // No fill reaches far above the clip.
  TRect fillBox = box;
  fillBox.Top = std::max(fillBox.Top, clip.Top - 2);
  fillBox.Bottom = std::min(fillBox.Bottom, clip.Bottom + 2);
  if (BkColor != clNone && (!printing || Document->PrintBackground) && !fillBox.IsEmpty())
    canvas.FillRect(fillBox, ResolveColor(canvas, BkColor));
  if (BkTile && (!printing || Document->PrintBackground)) BkTile->Paint(canvas, *Document, pad, clip, BkSpec);
  if (HasBorderStyle && (BordT || BordR || BordB || BordL)) {
    const TColor c = ResolveColor(canvas, BorderColor != clNone ? BorderColor : TextColor);
    auto part = [&](TRect r) {
      r.Top = std::max(r.Top, clip.Top - 2);
      r.Bottom = std::min(r.Bottom, clip.Bottom + 2);
      if (!r.IsEmpty()) canvas.FillRect(r, c);
    };
    // Top and bottom strips span the full width; the side strips fill between them.
    part(TRect{box.Left, box.Top, box.Right, pad.Top});
    part(TRect{box.Left, pad.Bottom, box.Right, box.Bottom});
    part(TRect{box.Left, pad.Top, pad.Left, pad.Bottom});
    part(TRect{pad.Right, pad.Top, box.Right, pad.Bottom});
  }
  const void* saved = indents.CurrentID;
  indents.CurrentID = this;
  // Children are painted from the content's left edge.
  PaintItems(canvas, clip, clipWidth, BoxLeftX + PadL + BordL, y, indents);
  indents.CurrentID = saved;
  DrawAfter(canvas, clip);
  return result;
}

void TBlock::PaintItems(ICanvas& canvas, const TRect& clip, int32_t clipWidth, int32_t x, int32_t y,
                        IndentManagerBasic& indents) {
  // Document order lets the cell's clipped painting run; otherwise every child is painted in
  // DrawList order.
  if (drawInOrder_ && DrawList.size() == MyCell.Items.size()) {
    MyCell.DoPaint(canvas, clip, clipWidth, x, y, indents);
    return;
  }
  for (TSectionBase* item : DrawList) item->Paint(canvas, clip, clipWidth, x, y, indents);
}

bool TBlock::HitLink(ICanvas& canvas, int32_t x, int32_t y, THitResult& hit) {
  if (DisplayNone) return false;
  // A title covers the whole box; a link found inside takes it when it has none of its own, and a
  // title alone still counts as a hit.
  if (!Title.empty() && x >= MyRect.Left && x < MyRect.Right && y >= MyRect.Top && y < MyRect.Bottom) {
    hit.Title = Title;
    hit.TitleFound = true;
  }
  THitResult inner;
  if (MyCell.HitLink(canvas, x, y, inner)) {
    if (!inner.TitleFound && hit.TitleFound) {
      inner.Title = hit.Title;
      inner.TitleFound = true;
    }
    hit = inner;
    return true;
  }
  return hit.TitleFound;
}

bool TBlock::HitObject(int32_t x, int32_t y, TFloatingObj*& object) {
  if (DisplayNone) return false;
  // Searches from the end of DrawList, so the topmost painted child wins.
  for (size_t i = DrawList.size(); i-- > 0;) {
    TSectionBase* item = DrawList[i];
    if (y >= item->DrawTop && y < item->DrawBot && item->HitObject(x, y, object)) return true;
  }
  return false;
}

int32_t TBlock::CursorAt(ICanvas& canvas, int32_t x, int32_t y, TCursorPlace& place) {
  if (DisplayNone) return -1;
  for (size_t i = DrawList.size(); i-- > 0;) {
    TSectionBase* item = DrawList[i];
    // An item of zero height still matches its top row.
    if (y >= item->DrawTop && y < std::max(item->DrawBot, item->DrawTop + 1))
      if (const int32_t c = item->CursorAt(canvas, x, y, place); c >= 0) return c;
  }
  return -1;
}

// A box that is not displayed holds no cursor positions: its items were
// never laid out.
int32_t TBlock::FindForward(int32_t from, const std::u16string& t, bool mc) {
  return DisplayNone ? -1 : MyCell.FindForward(from, t, mc);
}
int32_t TBlock::FindBackward(int32_t from, const std::u16string& t, bool mc) {
  return DisplayNone ? -1 : MyCell.FindBackward(from, t, mc);
}
int32_t TBlock::SourcePosOf(int32_t cursor) const { return DisplayNone ? -1 : MyCell.SourcePosOf(cursor); }
int32_t TBlock::CursorPosOf(int32_t s, bool backward) const {
  return DisplayNone ? -1 : MyCell.CursorPosOf(s, backward);
}
bool TBlock::PointOfCursor(ICanvas& canvas, int32_t cursor, int32_t& x, int32_t& y) {
  return !DisplayNone && MyCell.PointOfCursor(canvas, cursor, x, y);
}
bool TBlock::CharAt(int32_t pos, char16_t& ch, TFloatingObj*& object) const {
  return !DisplayNone && MyCell.CharAt(pos, ch, object);
}
bool TBlock::LineTopOf(int32_t cursor, int32_t& top) const { return !DisplayNone && MyCell.LineTopOf(cursor, top); }

void TBlock::CopySelection(SelTextCount& out) {
  if (DisplayNone || Hidden) return;  // nothing of it shows
  MyCell.CopySelection(out);
  // A paragraph ending before the selection end adds an empty line break after its text.
  if (TagClass.rfind("p.", 0) == 0 && Document && Document->SelE > StartCurs + Len) out.AddTextCR(u"");
}

// Min and max widths with margins, padding and borders, computed once. ResolveBox runs against 0
// here, so percentages count as 0; Layout resolves the box again before use.
void TBlock::WidthRange(ICanvas& canvas, int32_t& min, int32_t& max) {
  if (DisplayNone) {
    min = max = 0;
    return;
  }
  if (!widthRangeValid_) {
    int autoCount = 0;
    ResolveBox(0, 0, autoCount);
    MyCell.MinMaxWidth(canvas, cachedMin_, cachedMax_);
    const int64_t extras = int64_t(MarginL == AutoParagraph ? 0 : MarginL) + (MarginR == AutoParagraph ? 0 : MarginR) +
                           PadL + PadR + BordL + BordR;
    if (BoxWidth != IntNull && !Props.Props[Prop::Width].valueless_by_exception()) {
      bool pct = false;
      const int32_t w = Props.SizeValue(Prop::Width, 0, Document ? Document->PixelsPerInch : 96, pct);
      // A fixed width raises both min and max to at least that width.
      if (!pct && w != IntNull) {
        cachedMin_ = std::max(cachedMin_, w);
        cachedMax_ = std::max(cachedMin_, w);
      }
    }
    cachedMin_ = Clamp32(cachedMin_ + extras);
    // Max stays at least min: content 50..200, width 300 and extras 20 give min 320 and max 320.
    cachedMax_ = Clamp32(std::max<int64_t>(cachedMax_, cachedMin_ - extras) + extras);
    widthRangeValid_ = true;
  }
  min = cachedMin_;
  max = cachedMax_;
}

void TBlock::RegisterPosition(std::vector<TSectionBase*>& positions) {
  if (DisplayNone) return;
  // Children of a box that is not displayed are never registered.
  for (auto& item : MyCell.Items) item->RegisterPosition(positions);
}

// ---- the body ----

TBodyBlock::TBodyBlock(TLayoutDocument* document, const TProperties& props, const std::string& tagClass, int depth)
    : TBlock(document, props, tagClass, depth) {
  // The body's background is the document's, not a box's.
  if (auto* list = dynamic_cast<TSectionList*>(document)) {
    // Only a document that is a TSectionList receives the color and image.
    if (BkColor != clNone) list->SetBackgroundColor(BkColor);
    if (!BkImageName.empty()) list->SetBackgroundImage(BkImageName, BkSpec);
  }
  // Either way the block clears its own, so Paint never draws a box background for the body.
  BkColor = clNone;
  BkImageName.clear();
}

std::unique_ptr<TSectionBase> TBodyBlock::CreateClone(TLayoutDocument* document) const {
  return std::unique_ptr<TSectionBase>(new TBodyBlock(*this, document));
}

// The body ignores clearing, floating and positioning: its content spans aw less margins, padding
// and borders, and auto side margins count as 0.
int32_t TBodyBlock::Layout(ICanvas& canvas, int32_t x, int32_t y, int32_t& cursor, int32_t& maxWidth,
                           IndentManagerBasic& indents, int32_t aw, int32_t ah, int32_t, int32_t) {
  YValue = DrawTop = y;
  StartCurs = cursor;
  int autoCount = 0;
  ResolveBox(aw, ah, autoCount);
  if (MarginL == AutoParagraph) MarginL = 0;
  if (MarginR == AutoParagraph) MarginR = 0;
  ContentLeft = MarginL + PadL + BordL;
  ContentWidth = std::max(0, Clamp32(int64_t(aw) - MarginL - MarginR - PadL - PadR - BordL - BordR));
  ContentTop = Add64(y, int64_t(MarginT) + PadT + BordT);
  const void* savedID = indents.CurrentID;
  indents.CurrentID = this;
  const int32_t cx = Add64(x, ContentLeft);
  indents.AddLeftIndent(ContentTop, cx - indents.Left);
  indents.AddRightIndent(ContentTop, Add64(cx, ContentWidth) - indents.Left);
  int32_t cellMax = 0;
  MyCell.DoLayout(canvas, cx, ContentTop, ContentWidth, ah, cursor, cellMax, indents);
  Len = cursor - StartCurs;
  // Read before this block's edges go, so floats ending below the last item still extend the body.
  const int32_t lowest = indents.LowestIndentBottom();
  indents.RemoveOwned(this);
  indents.CurrentID = savedID;
  ContentBottom = std::max({ContentTop, MyCell.tcContentBot, lowest});
  ContentBot = Add64(ContentBottom, int64_t(PadB) + BordB + MarginB);
  DrawBot = std::max(ContentBot, MyCell.tcDrawBot);
  SectionHeight = ContentBot - y;
  DrawHeight = DrawBot - y;
  BoxLeftX = cx - PadL - BordL;
  MyRect = TRect{BoxLeftX, ContentTop - PadT - BordT, cx + ContentWidth + PadR + BordR, ContentBot - MarginB};
  // The body never reports less than aw.
  maxWidth = std::max(aw, Clamp32(int64_t(cellMax) + MarginL + MarginR + PadL + PadR + BordL + BordR));
  if (DrawList.empty()) FillDrawList();
  return SectionHeight;
}

// The body draws no background or border; it only paints its children.
int32_t TBodyBlock::Paint(ICanvas& canvas, const TRect& clip, int32_t clipWidth, int32_t, int32_t y,
                          IndentManagerBasic& indents) {
  const void* saved = indents.CurrentID;
  indents.CurrentID = this;
  PaintItems(canvas, clip, clipWidth, BoxLeftX + PadL + BordL, y, indents);
  indents.CurrentID = saved;
  return YValue + SectionHeight;
}

}  // namespace sievra
