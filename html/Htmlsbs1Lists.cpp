/*
 * Builds list items and draws their markers: the text of numbered markers, the default item
 * indent, an optional marker picture taken from the document's image cache, and bullets. Layout
 * clears FirstLineBaseline and keeps a TListBaselineScope open while the block lays out, so the
 * document can hand the first line's baseline to this item. DrawAfter then draws the marker at
 * that baseline, and draws nothing while it is still 0. The marker picture is loaded once per item
 * and held until the destructor releases it under the same normalised name.
 */
#include "html/Htmlsbs1.h"

#include <algorithm>

#include "html/HTMLGif2.h"
#include "html/HtmlBackground.h"
#include "html/Htmlsbs1Lengths.h"
#include "html/HtmlLimits.h"
#include "html/Readhtml.h"
#include "rtl/SysUtils.h"

namespace sievra {

// ---- list items ----

std::u16string ListMarkerText(int style, int32_t n) {
  // Roman numerals cover 1 to 20 and alphabetic markers cover 1 to 26. Larger numbers stay at the
  // last entry, so n = 30 gives "xx." or "z.".
  static const char* const roman[20] = {"i", "ii", "iii", "iv", "v", "vi", "vii", "viii", "ix", "x",
                                        "xi", "xii", "xiii", "xiv", "xv", "xvi", "xvii", "xviii", "xix", "xx"};
  std::string s;
  // Numbers below 1 always take decimal form: 0 gives "0." and -3 gives "-3.".
  if (n < 1 || style == lsDecimal) {
    s = std::to_string(n);
  } else if (style == lsLowerAlpha || style == lsUpperAlpha) {
    // For example, n = 3 in lower alpha gives 'a' + 2 = 'c'.
    s = std::string(1, char((style == lsLowerAlpha ? 'a' : 'A') + std::min(n, 26) - 1));
  } else if (style == lsLowerRoman || style == lsUpperRoman) {
    s = roman[std::min(n, 20) - 1];
    // The table is lowercase ASCII, so subtracting 32 from each byte uppercases it: "iv" becomes
    // "IV".
    if (style == lsUpperRoman)
      for (char& c : s) c = char(c - 32);
  } else {
    s = std::to_string(n);
  }
  s += '.';
  // Each ASCII byte is widened unchanged to a char16_t.
  return std::u16string(s.begin(), s.end());
}

namespace {
// An item of a plain list is indented by 16 pixels unless its style says.
TProperties ItemProps(TLayoutDocument* document, const TProperties& props, TListKind kind) {
  TProperties p = props;
  if (kind == lkPlain) {
    // The margin is resolved against a width of 0. Without a document the resolution is 96 pixels
    // per inch.
    const int32_t ml = p.LengthPx(Prop::MarginLeft, 0, IntNull, document ? document->PixelsPerInch : 96);
    // Only an unset or zero left margin is replaced, so a nonzero margin from the style stands.
    if (ml == IntNull || ml == 0) p.Set(Prop::MarginLeft, int32_t(16));
  }
  return p;
}
}  // namespace

TBlockLI::TBlockLI(TLayoutDocument* document, const TProperties& props, const std::string& tagClass, int depth,
                   TListKind kind, int style, int32_t number, const TMyFont& font)
    : TBlock(document, ItemProps(document, props, kind), tagClass, depth), Kind(kind), Style(style),
      ListNumber(number), ItemFont(font) {
  // A positive list-style-type on the item's own properties overrides the style the list passed
  // in.
  if (const int s = Props.ListStyleTypeValue(); s > 0) Style = s;
  MarkerImageName = BackgroundImageName(Props.StringValue(Prop::ListStyleImage));
}

TBlockLI::TBlockLI(const TBlockLI& source, TLayoutDocument* document)
    : TBlock(source, document), Kind(source.Kind), Style(source.Style), ListNumber(source.ListNumber),
      ItemFont(source.ItemFont), FirstLineBaseline(source.FirstLineBaseline),
      MarkerImageName(source.MarkerImageName) {}

// The cache is released only when LoadMarker kept the picture. LoadMarker releases a rejected
// picture itself, so each entry is released once.
TBlockLI::~TBlockLI() {
  if (marker_ && Document && Document->Cache) Document->Cache->ReleaseImage(UpperCase(Trim(MarkerImageName)));
}

void TBlockLI::LoadMarker() {
  // markerAsked_ limits this to one attempt per item, even when the attempt fails.
  if (markerAsked_ || MarkerImageName.empty() || !Document || !Document->ShowImages) return;
  markerAsked_ = true;
  bool pending = false;
  TBitmapItem* item = Document->GetImage(MarkerImageName, pending);
  if (!item) return;  // not to be had: the marker of the list style stands
  // A picture counts only with a nonzero width and height, either as a still bitmap or as a GIF.
  const bool still = item->Image && item->Image->Bitmap.Width() > 0 && item->Image->Bitmap.Height() > 0;
  const bool gif = item->Gif && item->Gif->Width() > 0 && item->Gif->Height() > 0;
  if (still || gif) marker_ = item;
  else if (Document->Cache) Document->Cache->ReleaseImage(UpperCase(Trim(MarkerImageName)));
}

std::unique_ptr<TSectionBase> TBlockLI::CreateClone(TLayoutDocument* document) const {
  return std::unique_ptr<TSectionBase>(new TBlockLI(*this, document));
}

int32_t TBlockLI::Layout(ICanvas& canvas, int32_t x, int32_t y, int32_t& cursor, int32_t& maxWidth,
                         IndentManagerBasic& indents, int32_t aw, int32_t ah, int32_t cl, int32_t ct) {
  // Cleared so that DrawAfter draws no marker if no line of this layout reports a baseline.
  FirstLineBaseline = 0;
  LoadMarker();
  const TListBaselineScope waiting(Document, &FirstLineBaseline);
  return TBlock::Layout(canvas, x, y, cursor, maxWidth, indents, aw, ah, cl, ct);
}

void TBlockLI::DrawAfter(ICanvas& canvas, const TRect& clip) {
  if (!Document || FirstLineBaseline == 0 || Kind == lkDefinition || Style == lsNoMarker) return;
  // The baseline moves from document to view coordinates. A margin of 50 px still draws markers
  // lying partly outside the clip.
  const int32_t b = FirstLineBaseline - Document->YOff;
  if (b < clip.Top - 50 || b > clip.Bottom + 50) return;
  // l is the content's left edge: the box's left side plus padding and border.
  const int32_t l = BoxLeftX + PadL + BordL;
  if (marker_ && Document->ShowImages) {
    // The picture's bottom on the baseline, 16 left of the content.
    if (marker_->Image) {
      const TLoadedImage& p = *marker_->Image;
      const TRect source{0, 0, p.Bitmap.Width(), p.Bitmap.Height()};
      const TRect dest{l - 16, b - source.Bottom, l - 16 + source.Right, b};
      const TBitmapId img = Document->BitmapFor(canvas, p.Bitmap);
      if (p.Mask) canvas.MaskedBlit(dest, img, Document->BitmapFor(canvas, *p.Mask), source, smColorOnColor);
      else canvas.StretchBlit(dest, img, source, smColorOnColor);
    } else {
      // LoadMarker accepted either a still image or a GIF, so without an Image this is the GIF.
      // Only its first frame is drawn.
      TGIFImage& g = *marker_->Gif;
      const TDIBImage& frame = g.FirstFrameBitmap();
      const TRect source{0, 0, frame.Width(), frame.Height()};
      const TRect dest{l - 16, b - source.Bottom, l - 16 + source.Right, b};
      const TBitmapId img = Document->BitmapFor(canvas, frame);
      if (const TDIBImage* m = g.FirstFrameMask())
        canvas.MaskedBlit(dest, img, Document->BitmapFor(canvas, *m), source, smColorOnColor);
      else canvas.StretchBlit(dest, img, source, smColorOnColor);
    }
    return;
  }
  const TColor c = ResolveColor(canvas, ItemFont.Color);
  int style = Style;
  // Ordered lists and any explicit numeric or alphabetic style get a text marker. An ordered list
  // with no style becomes decimal.
  if (Kind == lkOrdered || style == lsDecimal || style == lsLowerAlpha || style == lsUpperAlpha ||
      style == lsLowerRoman || style == lsUpperRoman) {
    if (Kind == lkOrdered && style == lsNone) style = lsDecimal;
    const std::u16string text = ListMarkerText(style, ListNumber);
    const TFontId prev = canvas.SelectFont(Document->FontFor(canvas, FontSpecOf(ItemFont, canvas)));
    const int32_t w = canvas.TextExtent(text.data(), int(text.size())).cx;
    canvas.SetTextBackground(clNone);
    canvas.SetTextColor(c);
    // The text ends 10 px left of the content. With l = 100 and a text 14 px wide it starts at x =
    // 76.
    canvas.TextOutBaseline(l - 10 - w, b, text.data(), int(text.size()));
    canvas.SelectFont(prev);
    return;
  }
  // The remaining styles are small shapes just left of the content. Their bottoms sit 1 to 3 px
  // above the baseline.
  switch (style) {
    case lsCircle: canvas.Ellipse(TRect{l - 16, b - 8, l - 9, b - 1}, c, clNone); break;
    case lsSquare: canvas.FillRect(TRect{l - 15, b - 6, l - 10, b - 1}, c); break;
    case lsDisc:
    default: canvas.Ellipse(TRect{l - 15, b - 8, l - 10, b - 3}, c, c); break;
  }
}

}  // namespace sievra
