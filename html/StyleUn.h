// The style model of the HTML engine: the computed style of an element as a
// record of 49 properties (TProperties), the style sheet as records keyed by
// selector plus the descendant rules (TStyleList), the default sheet, the
// cascade (Combine), inheritance, unit conversion, colours and the fonts of
// an element and of a link's states. Portable: the screen's font list and
// pixels per inch are handed to the style list.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "html/Canvas.h"
#include "html/DIBImage.h"

namespace sievra {

// The property indices (Prop::Color and so on).
namespace Prop {
enum TPropIndices : int {
  FontFamily, FontSize, FontStyle, FontWeight, TextAlign, TextDecoration, BorderStyle, Color,
  BackgroundColor, BorderColor, MarginTop, MarginRight, MarginBottom, MarginLeft, PaddingTop,
  PaddingRight, PaddingBottom, PaddingLeft, BorderTopWidth, BorderRightWidth, BorderBottomWidth,
  BorderLeftWidth, BorderTopStyle, BorderRightStyle, BorderBottomStyle, BorderLeftStyle, Width,
  Height, Top, Left, Visibility, LineHeight, BackgroundImage, BackgroundPosition, BackgroundRepeat,
  BackgroundAttachment, VerticalAlign, Position, ZIndex, ListStyleType, ListStyleImage, Float,
  Clear, TextIndent, PageBreakBefore, PageBreakAfter, PageBreakInside, TextTransform, Display,
  PropsCount
};
}  // namespace Prop

// The property names, in index order.
extern const std::array<const char*, Prop::PropsCount> PropWords;
// The index of a property name, or -1.
int PropIndex(std::string_view name);

// Markers held in the length slots.
inline constexpr int32_t IntNull = -12345678;        // not set
inline constexpr int32_t ParagraphSpace = -12348766;  // paragraph spacing, 14 px
inline constexpr int32_t AutoParagraph = -12348765;   // "auto"
inline constexpr int32_t ParagraphSpacePx = 14;

// No colour (transparent) and the palette-relative bit.
inline constexpr TColor PaletteRelative = 0x02000000;
inline constexpr TColor SysColorBit = 0x80000000;

using TPropValue = std::variant<std::monostate, int32_t, double, std::string>;

// Parses a colour: a name of the colour table (system colours give
// 0x800000nn, "transparent" clNone), "rgb(r, g, b)" or hexadecimal red, green,
// blue with or without "#". False when the text is no colour.
bool ParseColor(std::string_view text, TColor& color);

// A number as CSS writes it: sign, digits, a fraction; an "e" ends it. The
// unit is the rest, trimmed and lower-cased. False when no digit is found.
bool ParseCssNumber(std::string_view text, double& value, std::string& unit);

// Font size text to points against the parent's size (points) and the
// default size, clamped to the shared limits.
double FontSizeToPoints(std::string_view text, double parentPoints, double defaultPoints, int pixelsPerInch);

// Length text to pixels (step of margins, paddings, widths, text-indent),
// clamped to the shared limits; the default when the unit is unknown or the
// text is no number.
int32_t LengthToPixels(std::string_view text, int32_t containingWidth, int32_t emHeight, int32_t exHeight,
                       int32_t defaultValue, int pixelsPerInch);

// A font as drawing needs it: name, size in points, style bits (TFontStyle of
// the canvas),
// colour and charset; the metrics come from the canvas that realises it.
struct TMyFont {
  std::string Name;
  double Size = 12;
  uint8_t Style = 0;
  TColor Color = 0;
  uint8_t Charset = 1;
  // Pixel height of the characters (without internal leading) at a
  // resolution.
  int32_t PixelHeight(int pixelsPerInch) const;
  bool operator==(const TMyFont&) const = default;
};

// One link state's font.
struct ThtFontInfo {
  std::string Name;
  double Size = 12;
  uint8_t Style = 0;
  TColor Color = 0;
  uint8_t Charset = 1;
  bool operator==(const ThtFontInfo&) const = default;
};

enum TLinkState : int { lsNormal = 0, lsVisited = 1, lsHover = 2, lsVisitedHover = 3 };

// The fonts of a link in its four states.
struct TFontInfoArray {
  std::array<ThtFontInfo, 4> Ar;
};

class TStyleList;

class TProperties {
public:
  TProperties();
  TProperties(const TProperties& other);
  TProperties& operator=(const TProperties& other);
  TProperties(TProperties&& other) noexcept = default;
  TProperties& operator=(TProperties&& other) noexcept = default;

  std::array<TPropValue, Prop::PropsCount> Props;
  std::array<bool, Prop::PropsCount> Assigned{};  // the element's own values
  // What the record was pushed for (used by re-inherit and the descendant
  // match).
  std::string PropTag, PropClass, PropID, PropPseudo, PropTitle, PropStyle;
  std::unique_ptr<TFontInfoArray> FIArray;  // a link's state fonts
  uint8_t Charset = 1;
  uint32_t CodePage = 0;
  int32_t EmSize = 16, ExSize = 8;
  int32_t Index = 0;
  // A colour set by a ":link" rule spreading to visited and hover, which an
  // own rule of theirs may replace.
  bool ColorFromLink = false;

  // Copies what a child inherits; the rest is reset.
  void Inherit(const std::string& tag, const TProperties* parent, int pixelsPerInch = 96);
  // Applies the matching rules of the sheet, then the STYLE attribute's
  // declarations, then resolves the font size. enclosing runs from the
  // outermost element to the parent.
  void Combine(const TStyleList& styles, const std::string& tag, const std::string& cls,
               const std::string& id, const std::string& pseudo, const std::string& title,
               const TProperties* styleAttr, int32_t index, std::span<const TProperties* const> enclosing);
  // Recomputes the record from a new parent with the same tag, class, ID and
  // STYLE.
  void ReInherit(const TStyleList& styles, const TProperties* parent, const TProperties* styleAttr,
                 std::span<const TProperties* const> enclosing);
  // Stores one property (attribute-derived values); numbers are clamped to
  // the shared limits so that no value poses as a marker.
  void Set(int index, const TPropValue& value);
  void SetCharset(uint8_t charset);
  void SetCodePageUTF8();
  // The values of another record that it gave itself.
  void Update(const TProperties& source);

  // Queries.
  TMyFont GetFont(const TStyleList& styles) const;
  bool HasLinkFonts() const { return FIArray != nullptr; }
  // A length slot in pixels: IntNull when not set, ParagraphSpacePx for the
  // paragraph marker (paraSpace set), AutoParagraph for "auto".
  int32_t LengthPx(int index, int32_t containingWidth, int32_t defaultValue, int pixelsPerInch,
                   bool* paraSpace = nullptr) const;
  int32_t BorderWidthPx(int index, int pixelsPerInch) const;
  // Width or height: pixels, or a per-cent value with percent set; IntNull
  // when not given.
  int32_t SizeValue(int index, int32_t containingWidth, int pixelsPerInch, bool& percent) const;
  TColor ColorValue(int index) const;  // clNone unless the element set it
  int VerticalAlignValue() const;      // 0 when not given
  int FloatValue() const;              // 5 left, 6 right, 0 none or not given
  int ClearValue() const;
  int ListStyleTypeValue() const;
  int PositionValue() const;
  bool IsHidden() const;
  bool DisplayNone() const;
  bool HasBorderStyle() const;
  bool PageBreakBeforeValue() const;
  bool PageBreakAfterValue() const;
  bool PageBreakInsideAvoid() const;
  int32_t LineHeightPx(int32_t fontHeight, int pixelsPerInch) const;  // -1 when not set
  int32_t TextIndentValue(int32_t containingWidth, int pixelsPerInch, bool& percent) const;
  int TextTransformValue() const;
  std::string StringValue(int index) const;  // empty unless text

private:
  void ApplyOwn(const TProperties& source);
  void ResolveFontSize(const TProperties* parent, double defaultPoints, int pixelsPerInch);
  void MakeLinkFonts(const TStyleList& styles, const TProperties* styleAttr,
                     std::span<const TProperties* const> enclosing);
  double parentPoints_ = 12;
};

// One descendant rule: a subject and its ancestors from the nearest
// outwards, kept in structured form and ordered by (subject, ancestor count,
// serial).
struct TSimpleSelector {
  std::string Tag, Class, ID, Pseudo;
  bool Matches(const std::string& tag, const std::string& cls, const std::string& id,
               const std::string& pseudo) const;
  std::string Key() const;  // tag, ".class", "#id", ":pseudo" in that order
  bool operator==(const TSimpleSelector&) const = default;
};

struct TDescendantRule {
  TSimpleSelector Subject;
  std::vector<TSimpleSelector> Ancestors;  // nearest first
  int32_t Serial = 0;
  TProperties Props;
};

class TStyleList {
public:
  TStyleList();

  // The screen's font faces (for font-family look-ups) and resolution.
  void SetScreenFonts(const std::vector<std::string>& faces);
  bool FontExists(const std::string& face) const;
  // The screen's own spelling of a face (the face itself when not there).
  std::string ScreenFontName(const std::string& face) const;
  int PixelsPerInch = 96;
  // Set when any selector holds ":hover".
  bool LinksActive = false;
  // Rules read so far; the parser stops at the shared cap.
  int32_t RuleCount = 0;

  void Clear();
  // One declaration for one selector (a simple key or a descendant selector
  // of blank-separated simple selectors).
  void AddDeclaration(const std::string& selector, const std::string& property, const std::string& value);
  // A new descendant rule: returns its serial; declarations go to it through
  // AddDeclarationTo.
  int32_t AddDescendantRule(const std::string& selector);
  void AddDeclarationTo(int32_t serial, const std::string& property, const std::string& value);
  void AddCopy(const std::string& selector, const TProperties& record);
  void Initialize(const std::string& defaultFontName, const std::string& defaultPreFontName,
                  double defaultFontSize, TColor defaultColor, TColor hotSpotColor, TColor visitedColor,
                  TColor overColor, bool underlineLinks, uint8_t charset, int32_t marginWidth,
                  int32_t marginHeight);

  const TProperties* Find(const std::string& key) const;
  // The record of a key, made when missing.
  TProperties& Record(const std::string& key);
  TProperties* DefProp() const { return defProp_; }
  double DefaultFontSize() const { return defaultSize_; }
  const std::vector<TDescendantRule>& DescendantRules() const { return descendants_; }
  size_t KeyCount() const { return keys_.size(); }
  // The rules whose subject's first part (tag, else ".class", else "#id") is
  // this, in (subject, ancestor count, serial) order.
  void DescendantsFor(const std::string& prefix, std::vector<const TDescendantRule*>& out) const;
  // Steps of descendant matching spent so far, and taking more: false when
  // the document's budget is spent.
  int64_t DescendantSteps() const { return descSteps_; }
  bool SpendDescendantSteps(int64_t steps) const;

  // Stores one declaration on a record as the sheet would (colours parsed,
  // visibility and text-transform as numbers, side styles to the border
  // style); list, when given, receives the spreading of link colours.
  static void Declare(TStyleList* list, TProperties& rec, const std::string& key, int prop,
                      const std::string& value);

private:
  void SortDescendants() const;

  std::map<std::string, std::unique_ptr<TProperties>> keys_;
  std::vector<TDescendantRule> descendants_;
  // The rules by subject prefix, sorted once after the sheets change.
  mutable std::vector<std::pair<std::string, size_t>> descIndex_;
  mutable bool descDirty_ = false;
  mutable int64_t descSteps_ = 0;
  // The newest rule of each (subject, ancestor count): a selector equal to
  // it joins it, as no rule of that order lies between.
  std::map<std::pair<std::string, size_t>, size_t> lastOfOrder_;
  std::map<std::string, std::string> fonts_;  // lower-cased face to face
  TProperties* defProp_ = nullptr;
  double defaultSize_ = 12;
  int32_t serial_ = 0;
};

// One declaration on an element's own record (a STYLE attribute).
void SetDeclaration(TProperties& rec, const std::string& property, const std::string& value);

// Parses one simple selector ("p.note#x:hover", ".c", "#id", ":link").
TSimpleSelector ParseSimpleSelector(std::string_view text);

}  // namespace sievra
