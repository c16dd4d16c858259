/*
 * Lays out and draws horizontal rules, the block that wraps a styled rule, and page-break markers.
 * THorzLine reads the rule's attributes, and Layout fits its span between the indents with a
 * height of its thickness plus 6 px above and below. Paint fills the rule with its colour or draws
 * a two-tone groove. THRBlock takes the rule into its cell, takes over its alignment and lets the
 * box decide its width and thickness. TPage draws nothing, but while printing it can pull the
 * document's page bottom up to its own position.
 */
#include "html/Htmlsbs1.h"

#include <algorithm>

#include "html/HtmlDraw.h"
#include "html/Htmlsbs1Lengths.h"
#include "html/HtmlLimits.h"
#include "html/Readhtml.h"
#include "rtl/SysUtils.h"

namespace sievra {

using boxmath::Add64;
using boxmath::Clamp32;

// ---- rules and page breaks ----

THorzLine::THorzLine(TLayoutDocument* document, const TAttributeList& attributes) : TSectionBase(document) {
  for (size_t i = 0; i < attributes.Count(); ++i) {
    const TAttribute& a = attributes[i];
    switch (a.Which) {
      case SizeSy:
        // Sizes outside 1 to 20 are ignored, and the default thickness stays.
        if (a.Value >= 1 && a.Value <= 20) Thickness = a.Value;
        break;
      case ColorSy: {
        TColor c = clNone;
        // A colour that does not parse leaves Color as it was.
        if (ParseColor(a.Name, c)) Color = c;
        break;
      }
      case NoShadeSy: NoShade = true; break;
      case AlignSy:
        if (SameText(Trim(a.Name), "left")) Align = ALeft;
        else if (SameText(Trim(a.Name), "right")) Align = ARight;
        break;
      case WidthSy:
        // Percent is chosen by a '%' in the raw text. "50%" gives 50 with Percent set; other
        // values are clamped to 0 to 100 or to 0 to MaxObjectPixels.
        Percent = a.Name.find('%') != std::string::npos;
        WidthValue = Percent ? std::clamp<int32_t>(a.Value, 0, 100) : std::clamp<int32_t>(a.Value, 0, MaxObjectPixels);
        break;
      default: break;
    }
  }
}

std::unique_ptr<TSectionBase> THorzLine::CreateClone(TLayoutDocument* document) const {
  // The clone starts from an empty attribute list and copies the parsed fields. SectionHeight
  // comes too, so the copy has a height before its own layout.
  auto c = std::make_unique<THorzLine>(document, TAttributeList{});
  c->Thickness = Thickness;
  c->Color = Color;
  c->NoShade = NoShade;
  c->Align = Align;
  c->WidthValue = WidthValue;
  c->Percent = Percent;
  c->SectionHeight = SectionHeight;
  return c;
}

void THorzLine::CopySelection(SelTextCount& out) {
  // A rule has no text of its own. When its position lies inside the selection it adds one empty
  // line break.
  if (Document && StartCurs >= Document->SelB && StartCurs < Document->SelE) out.AddTextCR(u"");
}

int32_t THorzLine::Layout(ICanvas&, int32_t x, int32_t y, int32_t& cursor, int32_t& maxWidth,
                          IndentManagerBasic& indents, int32_t aw, int32_t, int32_t, int32_t) {
  YValue = ContentTop = DrawTop = y;
  StartCurs = cursor;
  // A rule takes up no cursor positions.
  Len = 0;
  const int32_t left = std::max(x, indents.LeftEdgeAt(y));
  // room runs from left to the nearer of x + aw and the right indent. It is never negative.
  const int32_t room = std::max(0, std::min(Add64(x, aw), indents.RightEdgeAt(y)) - left);
  int32_t w = room;
  // A negative WidthValue takes the full room. With room 600, 50% gives 300, and 800 px is cut to
  // 600.
  if (WidthValue >= 0) w = Percent ? Clamp32(int64_t(room) * WidthValue / 100) : std::min(room, WidthValue);
  // With no left or right alignment the rule is centred: left 20, room 600 and w 300 give XStart
  // 170.
  XStart = Align == ALeft ? left : Align == ARight ? left + room - w : left + (room - w) / 2;
  Width = w;
  // Space around the rule as a paragraph margin would give.
  SectionHeight = Thickness + 2 * 6;
  DrawHeight = SectionHeight;
  ContentBot = DrawBot = y + SectionHeight;
  // Only a fixed pixel width counts toward the widest content. Percentage and full-width rules
  // report 0.
  maxWidth = WidthValue >= 0 && !Percent ? WidthValue : 0;
  return SectionHeight;
}

int32_t THorzLine::Paint(ICanvas& canvas, const TRect& clip, int32_t, int32_t, int32_t, IndentManagerBasic&) {
  const int32_t off = Document ? Document->YOff : 0;
  // The line starts 6 px below YValue, inside the space Layout left above it.
  const int32_t top = YValue + 6 - off, bottom = top + Thickness;
  if (bottom < clip.Top || top > clip.Bottom || Width <= 0) return YValue + SectionHeight;
  const TRect r{XStart, top, XStart + Width, bottom};
  if (Color != clNone) {
    canvas.FillRect(r, ResolveColor(canvas, Color));
  } else {
    // Without shading, or on a one-bit printer, both edges are drawn in colour 0.
    const bool mono = NoShade || (canvas.IsPrinting() && canvas.ColorBits() == 1);
    const TColor dark = mono ? 0 : canvas.SysColor(SysBtnShadow);
    // The highlight would vanish on white: silver there, as when printing.
    const auto* list = dynamic_cast<const TSectionList*>(Document);
    const TColor page = list ? list->BackgroundColor : clNone;
    const bool white = (page != clNone && ResolveColor(canvas, page) == clWhite) ||
                       canvas.SysColor(SysWindow) == clWhite || canvas.IsPrinting();
    const TColor light = mono ? 0 : white ? clSilver : canvas.SysColor(SysBtnHighlight);
    // Dark top and left edges with light bottom and right edges draw a sunken groove.
    canvas.Line(r.Left, r.Top, r.Right - 1, r.Top, dark, 1);
    canvas.Line(r.Left, r.Top, r.Left, r.Bottom - 1, dark, 1);
    canvas.Line(r.Left, r.Bottom - 1, r.Right - 1, r.Bottom - 1, light, 1);
    canvas.Line(r.Right - 1, r.Top, r.Right - 1, r.Bottom, light, 1);
  }
  return YValue + SectionHeight;
}

// Hands the rule to the block's cell. The block keeps the rule's alignment, and the rule is reset
// to alignment 0 with no width of its own, so it fills whatever width the block's box works out.
// Returns false when there is no rule or the cell refuses it; Rule is then left as it was.
bool THRBlock::SetRule(std::unique_ptr<THorzLine> rule) {
  if (!rule) return false;
  THorzLine* raw = rule.get();
  Align = raw->Align;
  raw->Align = 0;
  raw->WidthValue = -1;
  raw->Percent = false;
  if (!MyCell.Add(std::move(rule))) return false;
  // Rule does not own the rule; it points into MyCell and is set only once the add has succeeded.
  Rule = raw;
  return true;
}

THRBlock::THRBlock(const THRBlock& source, TLayoutDocument* document) : TBlock(source, document), Align(source.Align) {
  // The copied block holds cloned items, so Rule is pointed at the last THorzLine in its own cell.
  for (const auto& item : MyCell.Items)
    if (auto* r = dynamic_cast<THorzLine*>(item.get())) Rule = r;
}

std::unique_ptr<TSectionBase> THRBlock::CreateClone(TLayoutDocument* document) const {
  return std::unique_ptr<TSectionBase>(new THRBlock(*this, document));
}

int32_t THRBlock::ResolveWidth(ICanvas&, int32_t aw, int32_t, int) {
  const int64_t P = int64_t(PadL) + PadR + BordL + BordR;
  // Auto margins count as 0. The alignment below then puts the free space into the left margin.
  if (MarginL == AutoParagraph) MarginL = 0;
  if (MarginR == AutoParagraph) MarginR = 0;
  const int64_t room = int64_t(aw) - P;
  // Without a box width the rule takes all the room, and at least 15. For example, aw 500 with 4
  // px of padding and border gives room 496. A BoxWidth of 200 then leaves 296 free with zero
  // margins, and centring adds 148 to MarginL.
  const int64_t w = BoxWidth != IntNull ? std::max<int64_t>(0, std::min<int64_t>(BoxWidth, room))
                                        : std::max<int64_t>(15, room);
  const int64_t free = std::max<int64_t>(0, room - w - MarginL - MarginR);
  if (Align == ARight) MarginL = Clamp32(MarginL + free);
  else if (Align != ALeft) MarginL = Clamp32(MarginL + free / 2);
  // The box's height is the rule's thickness; a print copy keeps the one
  // the screen worked out.
  if (Rule && BoxHeight != IntNull && !(Document && Document->PrintCopy))
    Rule->Thickness = std::clamp<int32_t>(BoxHeight, 1, MaxObjectPixels);
  return Clamp32(w);
}

std::unique_ptr<TSectionBase> TPage::CreateClone(TLayoutDocument* document) const {
  return std::make_unique<TPage>(document);
}

// When printing, a marker more than 5 px below the page's top and above its bottom becomes the new
// page bottom, and the document is told a break was found.
int32_t TPage::Paint(ICanvas& canvas, const TRect&, int32_t, int32_t, int32_t, IndentManagerBasic&) {
  if (canvas.IsPrinting() && Document) {
    const int32_t pageTop = Document->PageBottom - Document->PageHeight;
    if (YValue > pageTop + 5 && YValue < Document->PageBottom) {
      Document->PageBottom = YValue;
      Document->PageBreakFound = true;
    }
  }
  return YValue;
}

}  // namespace sievra
