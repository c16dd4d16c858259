/*
 * Lays out the box around an HTML table: the constructor reads WIDTH, HEIGHT, HSPACE, VSPACE,
 * BGCOLOR, BACKGROUND and ALIGN, and notes which margins and width the style set. ResolveWidth
 * turns these into the box width, the table's forced width and its height request. Layout narrows
 * a non-floating table to the gap between floats. WidthRange adds float spacing and a pixel WIDTH
 * to the content's width range. The copy constructor used by CreateClone finds the cloned table
 * again among the cell's items.
 */
#include "html/HtmlTables.h"

#include <algorithm>

#include "html/HtmlLimits.h"
#include "html/Readhtml.h"
#include "rtl/SysUtils.h"

namespace sievra {

namespace {

// Layout sums saturate where every other layout length does.
int32_t Clamp32(int64_t v) { return int32_t(std::clamp<int64_t>(v, -1000000000LL, 1000000000LL)); }

// WIDTH or HEIGHT: "%" with 1..maxPercent in tenths of a per cent, else
// pixels (0 none).
void SizeAttr(const TAttribute& a, int32_t maxPercent, int32_t& value, bool& percent) {
  // A '%' anywhere in the attribute's text makes it a percentage. For example, WIDTH="50%" stores
  // 500 tenths, and a value below 1 counts as no size at all.
  percent = a.Name.find('%') != std::string::npos;
  if (percent) {
    if (a.Value < 1) {
      value = 0;
      percent = false;
    } else {
      value = std::min(a.Value, maxPercent) * 10;
    }
  } else {
    value = std::clamp<int32_t>(a.Value, 0, MaxObjectPixels);
  }
}

bool Given(const TProperties& props, int index, int ppi) {
  return props.LengthPx(index, 0, IntNull, ppi) != IntNull;
}

}  // namespace

TTableBlock::TTableBlock(TLayoutDocument* document, const TAttributeList& attributes, const TProperties& props,
                         std::unique_ptr<ThtmlTable> table, const std::string& tagClass, int depth)
    : TBlock(document, props, tagClass, depth) {
  IsTableBlock = true;
  const int ppi = document ? document->PixelsPerInch : 96;
  int align = 0;
  for (size_t i = 0; i < attributes.Count(); ++i) {
    const TAttribute& a = attributes[i];
    switch (a.Which) {
      case WidthSy: SizeAttr(a, 100, WidthAttr, WidthAttrPercent); break;
      case HeightSy: SizeAttr(a, 110, HeightAttr, HeightAttrPercent); break;
      // A negative space counts by its size, capped at 40 (VSPACE 200). INT32_MIN is taken as the
      // cap, since negating it would overflow.
      case HSpaceSy: HSpace = std::min<int32_t>(40, a.Value < 0 ? (a.Value == INT32_MIN ? 40 : -a.Value) : a.Value); break;
      case VSpaceSy: VSpace = std::min<int32_t>(200, a.Value < 0 ? (a.Value == INT32_MIN ? 200 : -a.Value) : a.Value); break;
      case BGColorSy: {
        TColor c = clNone;
        if (ParseColor(a.Name, c)) AttrBkColor = c;
        break;
      }
      case BackgroundSy: BkImageName = Trim(a.Name); break;
      case AlignSy: {
        const std::string v = UpperCase(Trim(a.Name));
        // CENTER is stored as 1, separate from the float sides.
        align = v == "CENTER" ? 1 : v == "LEFT" ? ALeft : v == "RIGHT" ? ARight : 0;
        break;
      }
      default: break;
    }
  }
  if (align == 1) Centered = true;
  else if ((align == ALeft || align == ARight) && !FloatLR) FloatLR = align;
  if (const std::string image = Props.StringValue(Prop::BackgroundImage); !image.empty()) BkImageName = image;
  bool pct = false;
  styleWidth_ = Props.SizeValue(Prop::Width, 0, ppi, pct) != IntNull;
  styleMarginT_ = Given(Props, Prop::MarginTop, ppi);
  styleMarginB_ = Given(Props, Prop::MarginBottom, ppi);
  styleMarginL_ = Given(Props, Prop::MarginLeft, ppi);
  styleMarginR_ = Given(Props, Prop::MarginRight, ppi);
  // A floating table keeps VSPACE above and below where the style sets no margin.
  if (FloatLR) {
    if (!styleMarginT_) MarginT = VSpace;
    if (!styleMarginB_) MarginB = VSpace;
    MarginTDefault = MarginBDefault = false;
  }
  if (BkColor == clNone) BkColor = AttrBkColor;
  if (table) {
    ThtmlTable* t = table.get();
    // The table fills the spacing with the colour itself unless an image
    // lies under it: then the box paints colour and image.
    t->BkColor = BkImageName.empty() ? BkColor : clNone;
    if (BkImageName.empty()) BkColor = clNone;
    // Table is set only if the cell accepted the table.
    if (MyCell.Add(std::move(table))) Table = t;
  }
}

TTableBlock::~TTableBlock() = default;

TTableBlock::TTableBlock(const TTableBlock& source, TLayoutDocument* document)
    : TBlock(source, document), WidthAttr(source.WidthAttr), WidthAttrPercent(source.WidthAttrPercent),
      HeightAttr(source.HeightAttr), HeightAttrPercent(source.HeightAttrPercent),
      HonourPercentHeight(source.HonourPercentHeight), HSpace(source.HSpace), VSpace(source.VSpace),
      Centered(source.Centered), AttrBkColor(source.AttrBkColor), BkImageName(source.BkImageName),
      styleWidth_(source.styleWidth_), styleMarginT_(source.styleMarginT_), styleMarginB_(source.styleMarginB_),
      styleMarginL_(source.styleMarginL_), styleMarginR_(source.styleMarginR_) {
  IsTableBlock = true;
  // A print copy without backgrounds drops the box colour.
  if (document && document->PrintCopy && !document->PrintBackground) BkColor = clNone;
  // Table points at the last table among the cloned cell's items.
  for (auto& item : MyCell.Items)
    if (auto* t = dynamic_cast<ThtmlTable*>(item.get())) Table = t;
}

std::unique_ptr<TSectionBase> TTableBlock::CreateClone(TLayoutDocument* document) const {
  return std::unique_ptr<TSectionBase>(new TTableBlock(*this, document));
}

int32_t TTableBlock::ResolveWidth(ICanvas& canvas, int32_t aw, int32_t ah, int) {
  // Auto margins are zero for a table; a float then takes HSPACE on each side the style left
  // unset.
  if (MarginL == AutoParagraph) MarginL = 0;
  if (MarginR == AutoParagraph) MarginR = 0;
  if (FloatLR) {
    if (!styleMarginL_) MarginL = HSpace;
    if (!styleMarginR_) MarginR = HSpace;
  }
  int32_t mn = 0, mx = 0;
  MyCell.MinMaxWidth(canvas, mn, mx);
  const int64_t extras = int64_t(PadL) + PadR + BordL + BordR + MarginL + MarginR;
  int64_t w;
  bool given = true;
  // Precedence is style width, percent WIDTH, pixel WIDTH, then the content's preferred width
  // fitted to the space; never below the minimum content width. For percent: aw = 800 with 500
  // tenths gives 400.
  if (styleWidth_ && BoxWidth != IntNull) w = std::max<int64_t>(mn, BoxWidth);
  else if (WidthAttr > 0 && WidthAttrPercent) w = std::max<int64_t>(mn, int64_t(std::max(0, aw)) * WidthAttr / 1000);
  else if (WidthAttr > 0) w = std::max<int64_t>(mn, WidthAttr);
  else {
    w = std::max<int64_t>(mn, std::min<int64_t>(mx, aw - extras));
    given = false;
  }
  const int32_t width = Clamp32(std::max<int64_t>(0, w));
  // Centering puts half the free space on the left: aw 800 and width 500 give MarginL 150.
  if (Centered && !FloatLR && MarginL == 0 && MarginR == 0 && width < aw) MarginL = (aw - width) / 2;
  if (Table) {
    // A width not given by style or attribute is passed as 0, leaving the table free to size
    // itself.
    Table->ForcedWidth = given ? width : 0;
    int64_t h = 0;
    bool pct = false;
    const int ppi = Document ? Document->PixelsPerInch : 96;
    // Height comes from a pixel style height, then a pixel HEIGHT, then a percent HEIGHT only when
    // HonourPercentHeight is set; it is clamped to 0..MaxObjectPixels.
    const int32_t styleHeight = Props.SizeValue(Prop::Height, 0, ppi, pct);
    if (styleHeight != IntNull && !pct) h = styleHeight;
    else if (HeightAttr > 0 && !HeightAttrPercent) h = HeightAttr;
    else if (HeightAttr > 0 && HonourPercentHeight) h = int64_t(std::max(0, ah)) * HeightAttr / 1000;
    Table->HeightReq = Clamp32(std::clamp<int64_t>(h, 0, MaxObjectPixels));
  }
  return width;
}

int32_t TTableBlock::Layout(ICanvas& canvas, int32_t x, int32_t y, int32_t& cursor, int32_t& maxWidth,
                            IndentManagerBasic& indents, int32_t aw, int32_t ah, int32_t containerLeft,
                            int32_t containerTop) {
  // A table that does not float lies between the floats at its top.
  if (!FloatLR && Positioning != 1) {
    // For example, x = 0, aw = 600 and float edges at 100 and 500 give x = 100 and aw = 400.
    const int32_t left = std::max(x, indents.LeftEdgeAt(y));
    const int32_t right = std::min<int64_t>(int64_t(x) + std::max(0, aw), indents.RightEdgeAt(y));
    aw = std::max(0, right - left);
    x = left;
  }
  return TBlock::Layout(canvas, x, y, cursor, maxWidth, indents, aw, ah, containerLeft, containerTop);
}

void TTableBlock::WidthRange(ICanvas& canvas, int32_t& min, int32_t& max) {
  TBlock::WidthRange(canvas, min, max);
  if (DisplayNone) return;
  if (FloatLR) {
    // A float adds HSPACE for each side whose margin the style did not set, matching ResolveWidth.
    const int32_t hs = (styleMarginL_ ? 0 : HSpace) + (styleMarginR_ ? 0 : HSpace);
    min = Clamp32(int64_t(min) + hs);
    max = Clamp32(int64_t(max) + hs);
  }
  // A pixel WIDTH raises both bounds, unless the style gives a width.
  if (WidthAttr > 0 && !WidthAttrPercent && !styleWidth_) {
    min = std::max(min, WidthAttr);
    max = std::max(max, WidthAttr);
  }
}

}  // namespace sievra
