// Document items and paragraphs: the base of every item of the document
// tree, and the paragraph section (text with its font runs and inline
// objects, broken into lines for a width beside the floats, painted line by
// line, with hit tests, cursor positions, search and copy). Preformatted
// paragraphs are the same without blank clean-up, and wrap only in a print
// copy. Portable.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "html/Canvas.h"
#include "html/HTMLUn2.h"
#include "html/HtmlBackground.h"
#include "html/HtmlForms.h"
#include "html/Htmlsubs.h"
#include "rtl/Exceptions.h"

namespace sievra {

// What a hit test found.
struct THitResult {
  bool LinkFound = false, TitleFound = false;
  TUrlTarget Link;
  std::string Title;
  TFloatingObj* Object = nullptr;  // the image or panel under the point
  // An image button under the point, and the point inside its picture.
  TFormControlObj* FormControl = nullptr;
  int32_t ObjectX = 0, ObjectY = 0;
};

// Where a cursor position lies on its line.
struct TCursorPlace {
  int32_t LineHeight = 0, LineTop = 0, X = 0;
};

class TSectionBase : public TIDObject {
public:
  explicit TSectionBase(TLayoutDocument* document) : Document(document) {}
  ~TSectionBase() override = default;

  TLayoutDocument* Document;
  int32_t SectionHeight = 0;  // what the item adds to the flow
  int32_t DrawHeight = 0;     // what painting may cover, at least SectionHeight
  int32_t StartCurs = 0;      // first cursor position
  int32_t Len = 0;            // cursor positions inside
  int32_t ZIndex = 0;
  int32_t ContentTop = 999999999, ContentBot = 0, DrawTop = 0, DrawBot = 0;
  int32_t YValue = 0;  // the Y laid out at

  int32_t YPosition() const override { return ContentTop; }

  virtual int32_t ItemTop() const { return ContentTop; }
  virtual std::unique_ptr<TSectionBase> CreateClone(TLayoutDocument* document) const;
  virtual void CopySelection(SelTextCount&) {}
  // Lays the item out at (x, y); returns its section height. maxWidth gets
  // the widest it would like to be.
  virtual int32_t Layout(ICanvas& canvas, int32_t x, int32_t y, int32_t& cursor, int32_t& maxWidth,
                         IndentManagerBasic& indents, int32_t availableWidth, int32_t availableHeight,
                         int32_t containerLeft, int32_t containerTop);
  // Paints what meets the clip; returns the Y below the item.
  virtual int32_t Paint(ICanvas& canvas, const TRect& clip, int32_t clipWidth, int32_t x, int32_t y,
                        IndentManagerBasic& indents);
  virtual bool HitLink(ICanvas&, int32_t, int32_t, THitResult&) { return false; }
  virtual bool HitObject(int32_t, int32_t, TFloatingObj*&) { return false; }
  virtual int32_t CursorAt(ICanvas&, int32_t, int32_t, TCursorPlace&) { return -1; }
  virtual int32_t FindForward(int32_t, const std::u16string&, bool) { return -1; }
  virtual int32_t FindBackward(int32_t, const std::u16string&, bool) { return -1; }
  virtual int32_t SourcePosOf(int32_t) const { return -1; }
  virtual int32_t CursorPosOf(int32_t, bool) const { return -1; }
  virtual bool PointOfCursor(ICanvas&, int32_t, int32_t&, int32_t&) { return false; }
  virtual bool CharAt(int32_t, char16_t&, TFloatingObj*&) const { return false; }
  virtual void WidthRange(ICanvas&, int32_t& min, int32_t& max) {
    min = 0;
    max = 0;
  }
  virtual void RegisterPosition(std::vector<TSectionBase*>& positions) { positions.push_back(this); }
  // The top of the line holding a cursor position, when it lies here.
  virtual bool LineTopOf(int32_t, int32_t&) const { return false; }
};

// One line of a paragraph.
struct LineRec {
  int32_t Start = 0;        // first character
  int32_t SpaceBefore = 0;  // above the text: leading and tall objects
  int32_t SpaceAfter = 0;
  int32_t LineHt = 0;       // the tallest run's height
  int32_t DrawBot = 0;      // lowest pixel drawn for the line, floats included
  int32_t Ln = 0;           // characters
  int32_t Descent = 0;
  int32_t LineIndent = 0;   // X of the line's start from the paragraph's X
  int32_t DrawWidth = 0;    // right edge minus left edge
  int32_t Spaces = 0, Extra = 0;  // justification
  int32_t Top = 0;          // the line's top in the document
  int32_t Width = 0;        // measured width of what is drawn

  int32_t Height() const { return SpaceBefore + LineHt + SpaceAfter; }
  int32_t Baseline() const { return Top + SpaceBefore + LineHt - Descent; }
};

// The placeholder characters inside paragraph text.
inline constexpr char16_t ControlChar = 2, ImageChar = 4, NbspChar = 5, BreakChar = 8;

class TSection : public TSectionBase {
public:
  // A paragraph in the style's font (a link run when linkFonts is given).
  TSection(TLayoutDocument* document, const TMyFont& font, const TFontInfoArray* linkFonts = nullptr,
           const TUrlTarget* link = nullptr);
  ~TSection() override;

  // ---- building ----
  bool NoBreak = false;     // NOBR in force: new characters may not break
  int TextTransform = 0;    // 1 upper case, 2 lower case
  int Justify = 1;          // 1 left, 2 centre, 3 right, 4 justify
  int ClearAttr = 0;        // 0 none, 1 left, 2 right, 3 both
  int32_t LineHeightPx = -1;       // negative when not set
  int32_t TextIndent = 0;          // pixels
  int32_t TextIndentPercent = 0;   // 1..90 when given as a share of the width
  bool Keep = false;               // an empty paragraph kept all the same
  int32_t Ordinal = 0;

  virtual void AddChar(char16_t ch, int32_t sourcePos);
  virtual void AddText(const std::u16string& text, const std::vector<int32_t>& sourcePos);
  virtual void FinishSection();
  // A new run from the current position; replaces the last run when nothing
  // was added since it began.
  TFontObj* ChangeFont(const TMyFont& font, const TFontInfoArray* linkFonts = nullptr,
                       const TUrlTarget* link = nullptr, int vAlign = ANone);
  // The line may break after the last character even where NoBreak holds.
  void AddBreakOpportunity() {
    if (!finished_ && !brk_.empty()) brk_.back() = 'w';
  }
  // An image or panel at the current position, with its placeholder.
  void AddObject(std::unique_ptr<TFloatingObj> object, int32_t sourcePos);
  // A form control at the current position, with its placeholder (an image
  // button's picture follows it as an image object).
  void AddControl(std::unique_ptr<TFormControlObj> control, int32_t sourcePos);

  bool Finished() const { return finished_; }
  const std::u16string& Text() const { return buff_; }
  const std::string& BreakFlags() const { return brk_; }
  TFontList Fonts;
  TImageObjList Images;
  TFormControlList FormControls;
  std::vector<LineRec> Lines;
  // The X the paragraph was laid out at: lines start LineIndent from it, the
  // floats DrawXX.
  int32_t LayoutX() const { return layoutX_; }

  // ---- the item operations ----
  std::unique_ptr<TSectionBase> CreateClone(TLayoutDocument* document) const override;
  void CopySelection(SelTextCount& out) override;
  int32_t Layout(ICanvas& canvas, int32_t x, int32_t y, int32_t& cursor, int32_t& maxWidth,
                 IndentManagerBasic& indents, int32_t availableWidth, int32_t availableHeight,
                 int32_t containerLeft, int32_t containerTop) override;
  int32_t Paint(ICanvas& canvas, const TRect& clip, int32_t clipWidth, int32_t x, int32_t y,
                IndentManagerBasic& indents) override;
  bool HitLink(ICanvas& canvas, int32_t x, int32_t y, THitResult& hit) override;
  bool HitObject(int32_t x, int32_t y, TFloatingObj*& object) override;
  int32_t CursorAt(ICanvas& canvas, int32_t x, int32_t y, TCursorPlace& place) override;
  int32_t FindForward(int32_t from, const std::u16string& text, bool matchCase) override;
  int32_t FindBackward(int32_t from, const std::u16string& text, bool matchCase) override;
  int32_t SourcePosOf(int32_t cursor) const override;
  int32_t CursorPosOf(int32_t sourcePos, bool backward) const override;
  bool PointOfCursor(ICanvas& canvas, int32_t cursor, int32_t& x, int32_t& y) override;
  bool CharAt(int32_t pos, char16_t& ch, TFloatingObj*& object) const override;
  void WidthRange(ICanvas& canvas, int32_t& min, int32_t& max) override;
  bool LineTopOf(int32_t cursor, int32_t& top) const override;
  // Empty: no characters, no clear setting, not kept (a cell drops it).
  bool Droppable() const { return buff_.empty() && !ClearAttr && !Keep && !Preformatted(); }

protected:
  TSection(const TSection& source, TLayoutDocument* document);
  virtual bool Preformatted() const { return false; }
  void Changed() {
    minMaxValid_ = false;
    stopsValid_ = false;
  }
  // The end of the plain text from i up to limit: the first object or
  // control placeholder (or forced break, with breaks), found by search.
  int32_t PlainEnd(int32_t i, int32_t limit, bool breaks) const {
    return stopsValid_ && stops_.empty() ? limit : SearchPlainEnd(i, limit, breaks);
  }
  int32_t SearchPlainEnd(int32_t i, int32_t limit, bool breaks) const;
  // Width of count characters from start (text and inline objects; floats
  // take none).
  int32_t MeasureRange(ICanvas& canvas, int32_t start, int32_t count);
  void FinishIndex();

  std::u16string buff_;
  std::string brk_;
  std::vector<int32_t> sourceOf_;  // while building: the source offset of every character
  struct IndexObj {
    int32_t Pos, Index;
  };
  std::vector<IndexObj> index_;  // when finished
  bool finished_ = false;
  bool minMaxValid_ = false;
  int32_t cachedMin_ = 0, cachedMax_ = 0;
  int32_t layoutX_ = 0;     // the X laid out at
  // The lowest pixel any line up to each one reaches (floats beside a line
  // reach below it): painting finds its first line by search.
  std::vector<int32_t> lineReach_;
  mutable std::vector<int32_t> stops_;  // placeholder positions, made on first use
  mutable bool stopsValid_ = false;
  int32_t reportedAt_ = -1;  // the layout count of the last progress report
  // While lines are broken nothing else selects a font on the canvas: the
  // one selected last for measuring stays, and is not selected again.
  bool inBreaking_ = false;
  TFontId breakingFont_ = 0;
  // While lines are broken in a paragraph of one run from its start, with
  // no objects, controls or forced breaks: that run, so that fitting and
  // measuring need no look-ups. Else none.
  TFontObj* plainRun_ = nullptr;
  int64_t plainRoom_ = INT64_MIN;  // the room the first piece of a plain fit was worked out for
  int32_t plainPiece_ = 0;

private:
  int32_t FitCount(ICanvas& canvas, int32_t start, int32_t end, int32_t width, int32_t& used);
  int32_t FitPlain(ICanvas& canvas, int32_t start, int32_t end, int32_t width, int32_t& used, TFontId& selected);
  bool BreakAfter(int32_t i) const;
  int32_t SwallowBlanks(int32_t i) const;
  // Where a preformatted line from start ends when only start..fitEnd fits
  // its room (a print copy wraps such lines).
  int32_t PreformattedWrap(int32_t start, int32_t fitEnd) const;
  int32_t XInLine(ICanvas& canvas, const LineRec& line, int32_t count);
  // fitStart..fitEnd measured fitWidth when the line was fitted (fitEnd -1:
  // nothing known); the line's width is then found from its tail alone.
  void FinishLine(ICanvas& canvas, LineRec& line, IndentManagerBasic& indents, bool first, bool last,
                  int32_t indentPx, int32_t x, const std::vector<TFloatingObj*>& floats, int32_t fitStart = 0,
                  int32_t fitEnd = -1, int32_t fitWidth = 0);
  // The next forced break at or after i (the text's length when none).
  int32_t NextBreakChar(int32_t i) const;
  int32_t ClearAddOn(IndentManagerBasic& indents, int32_t y) const;
  const LineRec* LineAtY(int32_t y) const;

  // The placing of the section's floats during one layout, each once: those
  // standing at a line's start before its text, or, with no room for one
  // beside the floats already there, from a lower line; those inside a line
  // beside it.
  class TFloatPlacer {
  public:
    TFloatPlacer(const TSection& section, IndentManagerBasic& indents, int32_t x);
    // Whether a float of the container reaches below y (a line without
    // room may then go below it).
    bool Below(int32_t y) const { return indents_.NextIndentEnd(y) > y; }
    // Places the floats at the start of the line from cur at y into floats
    // (cleared first); start becomes the first character past them. False
    // when one must wait for room: the line goes lower and, from cur again,
    // starts past the floats placed now.
    bool AtLineStart(int32_t cur, int32_t y, int32_t& start, std::vector<TFloatingObj*>& floats);
    // Places the floats among from..to at y, beside the line, into floats.
    void InLine(int32_t from, int32_t to, int32_t y, std::vector<TFloatingObj*>& floats);

  private:
    const TSection& s_;
    IndentManagerBasic& indents_;
    int32_t x_;
    std::vector<char> placed_;
    int32_t waitFrom_ = -1, waitTo_ = -1;
  };
};

class TPreFormated final : public TSection {
public:
  using TSection::TSection;
  void FinishSection() override;
  void WidthRange(ICanvas& canvas, int32_t& min, int32_t& max) override;
  std::unique_ptr<TSectionBase> CreateClone(TLayoutDocument* document) const override;

protected:
  TPreFormated(const TPreFormated& source, TLayoutDocument* document) : TSection(source, document) {}
  bool Preformatted() const override { return true; }
};


// ---- cells and blocks ----

class TBlock;

// A list of items laid out top to bottom and painted in order; it owns them.
class TCellBasic {
public:
  TCellBasic(TLayoutDocument* document, int depth, std::string ownerTag)
      : Document(document), Depth(depth), OwnerTag(std::move(ownerTag)) {}
  virtual ~TCellBasic();
  TCellBasic(const TCellBasic&) = delete;
  TCellBasic& operator=(const TCellBasic&) = delete;

  TLayoutDocument* Document;
  int Depth;             // nesting of blocks, list items, tables and cells
  std::string OwnerTag;  // "default" for the document, else the box's tag
  int TableLevel = 0;    // tables around the cell
  std::vector<std::unique_ptr<TSectionBase>> Items;
  int32_t StartY = 0, StartCurs = 0, Len = 0, CellHeight = 0;
  // After a layout, per item: the lowest pixel drawn by it or any before it,
  // and the highest drawn by it or any after it; painting searches them for
  // the items that meet the clip (z-order and floats break monotone tops).
  std::vector<int32_t> ReachBelow, ReachAbove;
  int32_t tcContentBot = 0, tcDrawTop = 0, tcDrawBot = 0;

  // Adds an item: a paragraph is finished first and dropped when empty; a
  // block's top margin collapses with its previous sibling. False when the
  // item was refused (too deep, or the document's item budget is spent).
  bool Add(std::unique_ptr<TSectionBase> item);
  // Copies the items of another cell for another document.
  void CloneItems(const TCellBasic& source, TLayoutDocument* document);

  virtual int32_t DoLayout(ICanvas& canvas, int32_t x, int32_t y, int32_t width, int32_t availableHeight,
                           int32_t& cursor, int32_t& maxWidth, IndentManagerBasic& indents);
  virtual void MinMaxWidth(ICanvas& canvas, int32_t& min, int32_t& max);
  virtual int32_t DoPaint(ICanvas& canvas, const TRect& clip, int32_t clipWidth, int32_t x, int32_t y,
                          IndentManagerBasic& indents);
  bool HitLink(ICanvas& canvas, int32_t x, int32_t y, THitResult& hit);
  bool HitObject(int32_t x, int32_t y, TFloatingObj*& object);
  int32_t CursorAt(ICanvas& canvas, int32_t x, int32_t y, TCursorPlace& place);
  int32_t FindForward(int32_t from, const std::u16string& text, bool matchCase);
  int32_t FindBackward(int32_t from, const std::u16string& text, bool matchCase);
  int32_t SourcePosOf(int32_t cursor) const;
  int32_t CursorPosOf(int32_t sourcePos, bool backward) const;
  bool PointOfCursor(ICanvas& canvas, int32_t cursor, int32_t& x, int32_t& y);
  bool CharAt(int32_t pos, char16_t& ch, TFloatingObj*& object) const;
  void CopySelection(SelTextCount& out);
  bool LineTopOf(int32_t cursor, int32_t& top) const;
  // Fills ReachBelow and ReachAbove from the items as laid out.
  void IndexReach();
};

// A cell with its own float tracker: the document and table cells.
class TCell : public TCellBasic {
public:
  using TCellBasic::TCellBasic;
  IndentManagerBasic Indents;
  bool BkGnd = false;
  TColor BkColor = clNone;
  // Lays the items out with the cell's own indents (the ones given are not
  // used); the height reaches the lowest float.
  int32_t DoLayout(ICanvas& canvas, int32_t x, int32_t y, int32_t width, int32_t availableHeight,
                   int32_t& cursor, int32_t& maxWidth, IndentManagerBasic& indents) override;
};

// The cell inside a block: the enclosing indents, the block's content left.
class TBlockCell : public TCellBasic {
public:
  using TCellBasic::TCellBasic;
  int32_t DoLayout(ICanvas& canvas, int32_t x, int32_t y, int32_t width, int32_t availableHeight,
                   int32_t& cursor, int32_t& maxWidth, IndentManagerBasic& indents) override;
};

// A style-sheet box around a cell of items.
class TBlock : public TSectionBase {
public:
  // depth is the nesting of the box's own cell.
  TBlock(TLayoutDocument* document, const TProperties& props, const std::string& tagClass, int depth);
  ~TBlock() override;

  TBlockCell MyCell;
  // The element's style record, shared with the blocks styled alike (the
  // paragraphs of a message mostly share a handful); Props reads it.
  std::shared_ptr<const TProperties> SharedProps;
  const TProperties& Props;
  std::string TagClass;  // tag and class joined by a full stop
  std::string Title;
  // Resolved: margins, paddings and borders (top, right, bottom, left).
  int32_t MarginT = 0, MarginR = 0, MarginB = 0, MarginL = 0;
  int32_t PadT = 0, PadR = 0, PadB = 0, PadL = 0;
  int32_t BordT = 0, BordR = 0, BordB = 0, BordL = 0;
  int32_t BoxWidth = IntNull, BoxHeight = IntNull, BoxTop = IntNull, BoxLeft = IntNull;
  bool MarginTDefault = false, MarginBDefault = false;  // the default paragraph margin
  TColor BkColor = clNone, BorderColor = clNone, TextColor = 0;
  int FloatLR = 0;       // 0, ALeft or ARight
  int ClearAttr = 0;     // 0 none, 1 left, 2 right, 3 both
  int Positioning = 0;   // 0 static, 1 absolute, 2 relative
  bool Hidden = false, DisplayNone = false, HasBorderStyle = false, IsListBox = false;
  bool IsTableBlock = false;  // the box around a table
  bool PageBreakBefore = false, PageBreakAfter = false, PageBreakInsideAvoid = false;
  int32_t ClearAddon = 0, ContentWidth = 0, ContentLeft = 0, ContentBottom = 0;
  int32_t BoxLeftX = 0, BoxTopY = 0;  // the border box as laid out
  TRect MyRect;                       // the border box, for title hit tests
  std::vector<TSectionBase*> DrawList;
  // The background image (the style's, a table's BACKGROUND), tiled over
  // the padding box; loaded at layout when images are shown.
  std::string BkImageName;
  TBackgroundSpec BkSpec;
  std::unique_ptr<TBackgroundTile> BkTile;

  // The top margin against the previous sibling in the parent list.
  void CollapseMargins(const TCellBasic& parent);
  // The last block child of a cell (not absolutely positioned) loses a
  // default bottom margin; true when one did.
  static bool DropTrailingMargin(TCellBasic& cell);

  virtual int32_t ResolveWidth(ICanvas& canvas, int32_t availableWidth, int32_t availableHeight, int autoCount);

  std::unique_ptr<TSectionBase> CreateClone(TLayoutDocument* document) const override;
  void CopySelection(SelTextCount& out) override;
  int32_t Layout(ICanvas& canvas, int32_t x, int32_t y, int32_t& cursor, int32_t& maxWidth,
                 IndentManagerBasic& indents, int32_t availableWidth, int32_t availableHeight,
                 int32_t containerLeft, int32_t containerTop) override;
  int32_t Paint(ICanvas& canvas, const TRect& clip, int32_t clipWidth, int32_t x, int32_t y,
                IndentManagerBasic& indents) override;
  bool HitLink(ICanvas& canvas, int32_t x, int32_t y, THitResult& hit) override;
  bool HitObject(int32_t x, int32_t y, TFloatingObj*& object) override;
  int32_t CursorAt(ICanvas& canvas, int32_t x, int32_t y, TCursorPlace& place) override;
  int32_t FindForward(int32_t from, const std::u16string& text, bool matchCase) override;
  int32_t FindBackward(int32_t from, const std::u16string& text, bool matchCase) override;
  int32_t SourcePosOf(int32_t cursor) const override;
  int32_t CursorPosOf(int32_t sourcePos, bool backward) const override;
  bool PointOfCursor(ICanvas& canvas, int32_t cursor, int32_t& x, int32_t& y) override;
  bool CharAt(int32_t pos, char16_t& ch, TFloatingObj*& object) const override;
  void WidthRange(ICanvas& canvas, int32_t& min, int32_t& max) override;
  void RegisterPosition(std::vector<TSectionBase*>& positions) override;
  bool LineTopOf(int32_t cursor, int32_t& top) const override;

protected:
  TBlock(const TBlock& source, TLayoutDocument* document);
  // Painting after the items (list markers).
  virtual void DrawAfter(ICanvas&, const TRect&) {}
  void ResolveBox(int32_t availableWidth, int32_t availableHeight, int& autoCount);
  void LoadBackground();
  // The items in draw-list order; in document order the cell finds those
  // meeting the clip by search.
  void PaintItems(ICanvas& canvas, const TRect& clip, int32_t clipWidth, int32_t x, int32_t y,
                  IndentManagerBasic& indents);
  bool drawInOrder_ = false;
  // DrawList from the items in z order, and whether that is document order.
  void FillDrawList();
  bool bkLoaded_ = false;  // the image was asked for (one use of the cache entry held)
  bool widthRangeValid_ = false;
  int32_t cachedMin_ = 0, cachedMax_ = 0;
};

// List items and their markers.
enum TListKind { lkOrdered, lkUnordered, lkDefinition, lkPlain };
enum TListStyle { lsNone = 0, lsCircle = 1, lsDecimal = 2, lsDisc = 3, lsLowerAlpha = 4, lsLowerRoman = 5,
                  lsNoMarker = 6, lsSquare = 7, lsUpperAlpha = 8, lsUpperRoman = 9 };

// The text of an ordered marker ("3.", "c.", "iv."); numbers below 1 are
// written as decimals.
std::u16string ListMarkerText(int style, int32_t number);

class TBlockLI final : public TBlock {
public:
  TBlockLI(TLayoutDocument* document, const TProperties& props, const std::string& tagClass, int depth,
           TListKind kind, int style, int32_t number, const TMyFont& font);
  TListKind Kind;
  int Style;
  int32_t ListNumber;
  TMyFont ItemFont;
  int32_t FirstLineBaseline = 0;
  std::string MarkerImageName;  // list-style-image
  ~TBlockLI() override;

  std::unique_ptr<TSectionBase> CreateClone(TLayoutDocument* document) const override;
  int32_t Layout(ICanvas& canvas, int32_t x, int32_t y, int32_t& cursor, int32_t& maxWidth,
                 IndentManagerBasic& indents, int32_t availableWidth, int32_t availableHeight,
                 int32_t containerLeft, int32_t containerTop) override;

protected:
  TBlockLI(const TBlockLI& source, TLayoutDocument* document);
  void DrawAfter(ICanvas& canvas, const TRect& clip) override;

private:
  // The marker picture, asked for once at layout while images are shown.
  void LoadMarker();
  bool markerAsked_ = false;
  TBitmapItem* marker_ = nullptr;  // the picture, held in the cache
};

// The BODY box: its cell spans the available width less its own extras.
// Its background colour and image become the document's.
class TBodyBlock final : public TBlock {
public:
  TBodyBlock(TLayoutDocument* document, const TProperties& props, const std::string& tagClass, int depth);
  std::unique_ptr<TSectionBase> CreateClone(TLayoutDocument* document) const override;
  int32_t Layout(ICanvas& canvas, int32_t x, int32_t y, int32_t& cursor, int32_t& maxWidth,
                 IndentManagerBasic& indents, int32_t availableWidth, int32_t availableHeight,
                 int32_t containerLeft, int32_t containerTop) override;
  int32_t Paint(ICanvas& canvas, const TRect& clip, int32_t clipWidth, int32_t x, int32_t y,
                IndentManagerBasic& indents) override;

protected:
  TBodyBlock(const TBodyBlock& source, TLayoutDocument* document) : TBlock(source, document) {}
};

// A horizontal rule.
class THorzLine final : public TSectionBase {
public:
  // SIZE 1..20 (else 2), COLOR, NOSHADE, ALIGN, WIDTH in pixels or "%".
  THorzLine(TLayoutDocument* document, const TAttributeList& attributes);
  int32_t Thickness = 2;
  TColor Color = clNone;
  bool NoShade = false;
  int Align = 0;  // 0 centre, ALeft, ARight
  int32_t WidthValue = -1;  // pixels, or per cent with Percent
  bool Percent = false;
  int32_t XStart = 0, Width = 0;

  std::unique_ptr<TSectionBase> CreateClone(TLayoutDocument* document) const override;
  void CopySelection(SelTextCount& out) override;
  int32_t Layout(ICanvas& canvas, int32_t x, int32_t y, int32_t& cursor, int32_t& maxWidth,
                 IndentManagerBasic& indents, int32_t availableWidth, int32_t availableHeight,
                 int32_t containerLeft, int32_t containerTop) override;
  int32_t Paint(ICanvas& canvas, const TRect& clip, int32_t clipWidth, int32_t x, int32_t y,
                IndentManagerBasic& indents) override;
};

// The box around one rule: its width is the rule's, held to the room; its
// ALIGN places it in the free room; its height is the rule's thickness.
class THRBlock final : public TBlock {
public:
  using TBlock::TBlock;
  THorzLine* Rule = nullptr;
  int Align = 0;  // 0 centre, ALeft, ARight

  // Puts the rule in the box; its ALIGN moves to the box and it fills the
  // box's width (its WIDTH is the box's, given as a style width). False when
  // the document refused it.
  bool SetRule(std::unique_ptr<THorzLine> rule);

  std::unique_ptr<TSectionBase> CreateClone(TLayoutDocument* document) const override;
  int32_t ResolveWidth(ICanvas& canvas, int32_t availableWidth, int32_t availableHeight, int autoCount) override;

protected:
  THRBlock(const THRBlock& source, TLayoutDocument* document);
};

// A page break for printing.
class TPage final : public TSectionBase {
public:
  using TSectionBase::TSectionBase;
  std::unique_ptr<TSectionBase> CreateClone(TLayoutDocument* document) const override;
  int32_t Paint(ICanvas& canvas, const TRect& clip, int32_t clipWidth, int32_t x, int32_t y,
                IndentManagerBasic& indents) override;
};

// The document root: the document's state and its top-level cell.
class TSectionList final : public TLayoutDocument, public TCell {
public:
  TSectionList();
  ~TSectionList() override;

  std::vector<TSectionBase*> PositionList;  // top-level items by content top

  // Lays the document out for a width; returns its height, maxWidth the
  // widest it would like to be.
  int32_t DoLayoutDocument(ICanvas& canvas, int32_t width, int32_t height, int32_t& maxWidth);
  // Paints what meets the clip (canvas coordinates; YOff scrolls).
  void PaintDocument(ICanvas& canvas, const TRect& clip);
  // The last top-level item whose top is not below y.
  TSectionBase* ItemAtY(int32_t y, int& index) const;
  // Copies the selection to the clipboard; false when nothing was copied.
  bool CopyToClipboard(IClipboard& sink);
  void SetYOffset(int32_t y);

  // ---- the document's background ----
  TColor BackgroundColor = clNone;
  std::string BackgroundImage;
  TBackgroundSpec BackgroundPos;
  // Told of every new background colour (the viewer repaints).
  std::function<void(TColor)> OnBackgroundChange;
  void SetBackgroundColor(TColor color);
  // A new image and position; it is loaded again on first use.
  void SetBackgroundImage(const std::string& name, const TBackgroundSpec& position);
  // The image ready to tile, loaded on first use; none when it cannot be had.
  const TBackgroundTile* BackgroundBitmap();
  // Fills the clip with the background colour (white when none) and tiles
  // the image from the document's top, scrolled with it (canvas
  // coordinates; the document is width x height).
  void PaintBackground(ICanvas& canvas, const TRect& clip, int32_t width, int32_t height);

  // ---- animation and hover ----
  // The viewer's timers (not owned); none: animated images stay still.
  ITimerHost* Timers = nullptr;
  static constexpr uint32_t AnimationTimerId = 0x414E;
  // Asked to repaint a rectangle of the canvas (an animation step).
  std::function<void(const TRect&)> OnInvalidate;
  // Links light up under the mouse.
  bool ShowHover = true;
  // One tick: every animated image shown since the last tick steps; the
  // first tick comes after 50 ms, the next ones every 40 ms.
  void AnimationTick();
  bool AnimationRunning() const { return timerInterval_ != 0; }
  // The hit test of a mouse move: the link under the point lights up (every
  // run of it) and the one left goes dark. True when the display changed.
  // The object under the point is hovered, or pressed while the left button
  // is down; the one left returns to normal.
  bool MouseHover(ICanvas& canvas, int32_t x, int32_t y, THitResult& hit, bool leftDown = false);
  // The left button went down or up: the hovered object is pressed or
  // hovered again. True when the display changed.
  bool MouseButton(bool down);
  // The mouse left the document: nothing is hovered. True when the display
  // changed.
  bool MouseLeave();

  int32_t LineTopOfCursor(int32_t pos) const override;
  // A copy of the whole tree for printing; it shares the images.
  std::unique_ptr<TSectionList> CreatePrintCopy() const;
  void Clear();

private:
  void ReleaseBackground();
  void StopAnimation();
  void StartAnimation(uint32_t interval);
  uint32_t timerInterval_ = 0;  // 0 while stopped
  bool showControlsAfterPaint_ = false;
  bool bkLoaded_ = false;
  std::unique_ptr<TBackgroundTile> bkTile_;
};


// ---- table column sizing ----
// Free functions over arrays so that they are tested and fuzzed alone. Cell
// minima and maxima already hold the cell spacing and the cell's padding and
// border (Extras); percentages are in tenths of a per cent.

struct TColumnCell {
  int Column = 0;            // first column
  int ColSpan = 1;
  int32_t CMin = 0, CMax = 0;
  int32_t Extras = 0;        // spacing, padding and border in CMin and CMax
  int32_t WidthPx = -1;      // a pixel width request, -1 none
  int32_t Percent = -1;      // a per-cent request in tenths, -1 none
};

// Minimum and maximum of every column (cols columns, at most MaxSpan - 1).
void ColumnMinMax(const std::vector<TColumnCell>& cells, int cols, std::vector<int32_t>& mins,
                  std::vector<int32_t>& maxs);
// The same with each column's percentage, for a table width (0 unknown).
void ColumnMinMaxPercent(const std::vector<TColumnCell>& cells, int cols, int32_t tableWidth,
                         std::vector<int32_t>& mins, std::vector<int32_t>& maxs, std::vector<int32_t>& pcts);
// Widths from the minima and maxima for a width W.
std::vector<int32_t> WidthsFromMinMax(const std::vector<int32_t>& mins, const std::vector<int32_t>& maxs, int32_t w,
                                      bool force);
// Widths for a table whose width W was requested.
std::vector<int32_t> WidthsFromPercent(const std::vector<int32_t>& mins, const std::vector<int32_t>& maxs,
                                       const std::vector<int32_t>& pcts, int32_t w);
// Widths for a table without a width request whose columns have
// percentages: the widths the percentages and maxima ask for, within W.
std::vector<int32_t> WidthsFromPercentNoRequest(std::vector<int32_t> mins, std::vector<int32_t> maxs,
                                                std::vector<int32_t> pcts, int32_t w);


// ---- tables ----

class EProcessError : public Exception {
public:
  using Exception::Exception;
};

// One cell of a table: its items, spans and requests.
class TCellObj {
public:
  TCellObj(TLayoutDocument* document, int depth, int tableLevel, int colSpan, int rowSpan);
  TCell Cell;
  int ColSpan = 1, RowSpan = 1;
  int VAlign = AMiddle;       // ATop, AMiddle, ABottom (baseline lays out as bottom)
  int32_t WidthPx = -1;       // pixel request
  int32_t Percent = -1;       // per-cent request in tenths
  int32_t HeightReq = 0;
  TColor BkColor = clNone;
  // As laid out: the box (spacing excluded) and the content's offset.
  int32_t X = 0, Y = 0, Width = 0, Height = 0, ContentHeight = 0, VOffset = 0;
  // Laid out once at the table's top, then shifted by DY to its row.
  int32_t DY = 0;
  std::string BkImage;  // a background image name (the row's when none)
  bool BreakBefore = false, BreakAfter = false, BreakInsideAvoid = false;  // raise the row's
  // From the cell's style: padding (negative: the table's CELLPADDING),
  // border widths and colour; the border counts and is drawn only with a
  // border style.
  int32_t PadT = -1, PadR = -1, PadB = -1, PadL = -1;
  int32_t BordT = 0, BordR = 0, BordB = 0, BordL = 0;
  TColor BorderColor = clNone;
  bool HasBorderStyle = false;
  // Resolved by the table's grid: padding plus border on each side (a
  // bordered table's one-pixel cell frame counts when there is no style
  // border).
  int32_t InT = 0, InR = 0, InB = 0, InL = 0;
  // Takes the values above from the cell's style record.
  void ApplyStyle(const TProperties& props, int pixelsPerInch);
  bool Contains(int32_t x, int32_t y) const { return x >= X && x < X + Width && y >= Y && y < Y + Height; }
};

// A row's own values.
struct TRowInfo {
  TColor BkColor = clNone;  // BGCOLOR, or the style's background colour
  std::string BkImage;      // BACKGROUND, or the style's background image
  int32_t HeightReq = 0;    // HEIGHT: raises every cell's height request
  bool BreakBefore = false, BreakAfter = false, BreakInsideAvoid = false;  // printing
};

// A column's width and alignment as COL or COLGROUP give them.
struct TColObj {
  int32_t Width = 0;     // pixels, or tenths of a per cent with Percent; 0 none
  bool Percent = false;
  int Align = 0, VAlign = 0;
};

// What of outer no hole covers, as disjoint rectangles in bands from top to
// bottom, left to right (touching bands with the same spans joined): the
// spacing between a table's cells.
std::vector<TRect> RectsOutside(const TRect& outer, std::vector<TRect> holes);

// A table: rows of cells stored at their column index (nil where a span
// covers the place), sized by the column rules, laid out row by row.
class ThtmlTable final : public TSectionBase {
public:
  // BORDER, CELLPADDING (0..50), CELLSPACING (0..40), WIDTH (pixels or
  // "%"), BGCOLOR. depth is the nesting of the table's cells.
  ThtmlTable(TLayoutDocument* document, const TAttributeList& attributes, int depth, int tableLevel);
  ~ThtmlTable() override;

  int Depth, TableLevel;
  bool Border = false;
  int32_t CellPadding = 1, CellSpacing = 2;
  int32_t WidthReq = 0;  // pixels, or tenths of a per cent with WidthPercent
  bool WidthPercent = false;
  TColor BkColor = clNone;
  int NumCols = 0;
  bool Initialized = false;
  std::vector<int32_t> Widths;
  std::vector<int32_t> RowHeights;
  int32_t TableWidth = 0, TableX = 0;
  // Set by the table's box: the width it resolved (0: the table sizes
  // itself in the room it has) and the height request in pixels.
  int32_t ForcedWidth = 0;
  int32_t HeightReq = 0;
  // BORDERCOLOR, BORDERCOLORLIGHT, BORDERCOLORDARK; clNone: the 3D colours.
  TColor BorderLight = clNone, BorderDark = clNone;
  std::vector<TColObj> ColSpecs;  // applied and freed by the grid's first use
  std::vector<TRowInfo> Rows;     // one per row
  std::unique_ptr<TCellObj> Caption;
  bool CaptionAtTop = true;
  int32_t OuterWidth = 0, CaptionMin = 0, CaptionHeight = 0, CaptionY = 0;

  // Starts a row; adds a cell to the current row at the first free column
  // (places covered by row spans from above are skipped). COLSPAN is cut to
  // the column limit. False when refused (no row, too deep, too many items).
  void NewRow(const TRowInfo& info = {});
  bool AddCell(std::unique_ptr<TCellObj> cell);
  // The CAPTION cell, above the grid or below it.
  void SetCaption(std::unique_ptr<TCellObj> caption, bool atTop);
  const std::vector<std::vector<TCellObj*>>& Grid() const { return grid_; }

  // Regularises the grid once: spans cut to the rows and columns there are.
  // More than 200 columns raise EProcessError once; the grid is then done
  // and empty.
  void InitializeGrid();
  // InitializeGrid, whose error a document that keeps its layout errors
  // takes instead of the caller.
  void PrepareGrid();

  std::unique_ptr<TSectionBase> CreateClone(TLayoutDocument* document) const override;
  void CopySelection(SelTextCount& out) override;
  int32_t Layout(ICanvas& canvas, int32_t x, int32_t y, int32_t& cursor, int32_t& maxWidth,
                 IndentManagerBasic& indents, int32_t availableWidth, int32_t availableHeight,
                 int32_t containerLeft, int32_t containerTop) override;
  int32_t Paint(ICanvas& canvas, const TRect& clip, int32_t clipWidth, int32_t x, int32_t y,
                IndentManagerBasic& indents) override;
  bool HitLink(ICanvas& canvas, int32_t x, int32_t y, THitResult& hit) override;
  bool HitObject(int32_t x, int32_t y, TFloatingObj*& object) override;
  int32_t CursorAt(ICanvas& canvas, int32_t x, int32_t y, TCursorPlace& place) override;
  int32_t FindForward(int32_t from, const std::u16string& text, bool matchCase) override;
  int32_t FindBackward(int32_t from, const std::u16string& text, bool matchCase) override;
  bool PointOfCursor(ICanvas& canvas, int32_t cursor, int32_t& x, int32_t& y) override;
  bool CharAt(int32_t pos, char16_t& ch, TFloatingObj*& object) const override;
  void WidthRange(ICanvas& canvas, int32_t& min, int32_t& max) override;
  bool LineTopOf(int32_t cursor, int32_t& top) const override;

private:
  std::vector<TColumnCell> SizingCells(ICanvas& canvas);
  // The caption first when it is at the top, last otherwise.
  std::vector<TCellObj*> ReadingOrder() const;
  void PlaceCaption();
  // The cells' background images by name, each one use of its cache entry.
  const TBackgroundTile* CellTile(const std::string& name);
  std::vector<std::pair<std::string, std::unique_ptr<TBackgroundTile>>> tiles_;
  std::vector<std::unique_ptr<TCellObj>> cells_;   // owned, in document order
  std::vector<std::vector<TCellObj*>> grid_;       // rows of columns
  std::vector<std::pair<int, int>> at_;            // row and column of each cell
  std::vector<int> cover_;                         // rows still covered per column
  std::vector<char> occupied_;                     // columns taken in the current row
  int nextCol_ = 0;
  int32_t captionX_ = 0;
  std::vector<int32_t> rowTops_;  // as laid out, one more than the rows
  bool tooManyColumns_ = false;
  bool plainSizing_ = false;
};

}  // namespace sievra
