// The table builder of the HTML reader: a TABLE's rows, cells, caption and
// column specifications read into a table block of the enclosing cell.
#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "html/HtmlLimits.h"
#include "html/HtmlTables.h"
#include "html/Htmlsbs1.h"
#include "html/ReadhtmlBuilder.h"
#include "rtl/SysUtils.h"

namespace sievra::htmlbuild {

// Column assignment of a table's cells: one string per live row with one
// character per column, "o" free and "x" taken. Rows are made when a cell
// reaches them and dropped once passed, so huge row spans cost nothing.
class TCellManager {
public:
  // Moves to the next row and drops the row just left from the front, so the front of rows_ stands
  // for the current row and rows_[k] for the row k below it.
  void NewRow() {
    ++row_;
    if (!rows_.empty()) rows_.pop_front();
  }
  // The first free column of the current row for a cell; its column span
  // is cut by the columns it could not take.
  int FindColumn(int& colSpan, int rowSpan) {
    if (row_ < 0) NewRow();
    Ensure(1);
    std::string& r = rows_.front();
    // c is the first column of the current row not marked 'x': a free 'o', or one past the end of
    // the string.
    size_t c = 0;
    while (c < r.size() && r[c] == 'x') ++c;
    // Counts the columns the span can take from c, stopping at a taken one or at the column limit.
    // Example: current row "xxox" and colSpan 3 give c = 2; column 2 is free and column 3 is 'x',
    // so taken = 1 and the cell is cut to one column.
    int taken = 0;
    for (int i = 0; i < colSpan; ++i) {
      const size_t col = c + static_cast<size_t>(i);
      if (col >= kMaxColumns) break;
      if (col < r.size() && r[col] == 'x') break;
      ++taken;
    }
    // taken is 0 only when c is at the column limit, since r[c] is never 'x'; the cell then keeps
    // its colSpan and nothing is marked.
    if (taken == 0) taken = 1;
    if (c < kMaxColumns) {
      colSpan = taken;
      // Marks the cell's columns taken in each of the rowSpan rows it covers, creating missing
      // rows and widening short ones with 'o', so later rows find them taken.
      Ensure(static_cast<size_t>(rowSpan));
      for (int k = 0; k < rowSpan; ++k) {
        std::string& row = rows_[static_cast<size_t>(k)];
        const size_t end = std::min(kMaxColumns, c + static_cast<size_t>(taken));
        if (row.size() < end) row.resize(end, 'o');
        for (size_t col = c; col < end; ++col) row[col] = 'x';
      }
    }
    return static_cast<int>(c);
  }

private:
  static constexpr size_t kMaxColumns = 1000;
  void Ensure(size_t n) {
    while (rows_.size() < n) rows_.emplace_back();
  }
  std::deque<std::string> rows_;
  int row_ = -1;
};

namespace {

// -1 stands for a missing or unknown value, so callers can fall back to the row's or the column's
// alignment.
int VAlignOf(const std::string& v) {
  const std::string l = LowerCase(v);
  if (l == "top" || l == "baseline") return ATop;
  if (l == "middle" || l == "center") return AMiddle;
  if (l == "bottom") return ABottom;
  return -1;
}

// Width is in pixels, or in tenths of a percent when Percent is set (50% gives 500); a VAlign of
// -1 means unset.
struct TColSpec {
  std::string Align;
  int VAlign = -1;
  int32_t Width = 0;
  bool Percent = false;
};

// Taken while sc_.Attributes still holds the TABLE tag's attributes, for the block built when the
// table ends.
TAttributeList CopyAttributes(const TAttributeList& from) {
  TAttributeList to;
  for (size_t i = 0; i < from.Count(); ++i) to.Add(from[i]);
  return to;
}

}  // namespace

// Rows, cells and the caption fill a ThtmlTable, COL and COLGROUP give column defaults, and on
// leaving the table is wrapped in a TTableBlock and added to the enclosing cell.
void TBuilder::BuildTable(const TSymbSet& term) {
  if (tableDepth_ >= MaxTableDepth) {
    // Too deep: the tag is skipped and the content joins the enclosing cell.
    Next();
    return;
  }
  if (TooDeep()) return;
  const TNest nest(nest_);
  ++tableDepth_;
  EndLink();
  SectionDone();
  const size_t depth = props_.Count();
  PushTag("table");
  TCellBasic* outer = cell_;
  const bool wasPre = inPre_;
  const bool scanPre = sc_.Preformatted;
  const bool wasNoBreak = noBreak_;
  inPre_ = false;
  sc_.Preformatted = false;
  // Example: an enclosing cell of Depth 3 puts the block at 4 and the cells at 5; a block deeper
  // than MaxBlockDepth is not added on exit.
  const int boxDepth = outer->Depth + 1;
  const int cellDepth = boxDepth + 1;
  const TAttributeList tableAttrs = CopyAttributes(sc_.Attributes);
  const TProperties tableProps = Top();
  auto table = std::make_unique<ThtmlTable>(&doc_, sc_.Attributes, cellDepth, tableDepth_);
  ThtmlTable* t = table.get();
  TCellManager columns;
  std::vector<TColSpec> cols;
  TColSpec group;
  bool inGroup = false;
  size_t groupStart = 0;
  bool groupFresh = false;
  constexpr size_t kMaxTableColumns = 1000;
  bool rowOpen = false;
  // Stack height with only TABLE pushed; each row pops back to it, so one row's properties do not
  // reach the next.
  size_t rowDepth = props_.Count();
  int rowVAlign = -1;
  // Cell and caption content also stops at any table structure tag, so this loop sees each of
  // them.
  TSymbSet cellTerm = term;
  for (Symb x : {TRSy, TREndSy, TDSy, TDEndSy, THSy, THEndSy, TableEndSy, CaptionSy, CaptionEndSy, ColSy,
                 ColGroupSy, ColGroupEndSy})
    cellTerm.set(x);
  // Appends to both cols and t->ColSpecs, or to neither once there are 1000 columns, so the two
  // grow in step.
  auto addCol = [&](const TColSpec& c) {
    if (cols.size() >= kMaxTableColumns) return;
    cols.push_back(c);
    TColObj o;
    o.Width = c.Width;
    o.Percent = c.Percent;
    o.Align = c.Align == "left" ? ALeft : c.Align == "right" ? ARight : c.Align == "center" ? AMiddle : 0;
    o.VAlign = c.VAlign < 0 ? 0 : c.VAlign;
    t->ColSpecs.push_back(o);
  };
  // A width whose attribute Name holds '%' is a percentage clamped to 1..100 and kept in tenths;
  // any other width is pixels clamped to 0..MaxObjectPixels.
  auto readCol = [&]() {
    TColSpec c;
    c.Align = AlignText(Attr(AlignSy));
    c.VAlign = VAlignOf(AttrText(VAlignSy));
    if (const TAttribute* w = Attr(WidthSy)) {
      if (w->Name.find('%') != std::string::npos) {
        c.Percent = true;
        c.Width = std::clamp<int32_t>(w->Value, 1, 100) * 10;
      } else {
        c.Width = std::clamp<int32_t>(w->Value, 0, MaxObjectPixels);
      }
    }
    return c;
  };
  // Starts a table row and a column-manager row together. A row implied by a cell (fromTag false)
  // keeps a default TRowInfo; for a TR, Top() holds the TR's own properties.
  auto openRow = [&](bool fromTag) {
    TRowInfo info;
    if (fromTag) {
      TColor bk = clNone;
      if (const TAttribute* b = Attr(BGColorSy); b && ParseColor(b->Name, bk)) info.BkColor = bk;
      else info.BkColor = Top().ColorValue(Prop::BackgroundColor);
      info.BkImage = AttrText(BackgroundSy);
      if (const TAttribute* h = Attr(HeightSy); h && h->Name.find('%') == std::string::npos)
        info.HeightReq = std::clamp<int32_t>(h->Value, 0, MaxObjectPixels);
      info.BreakBefore = Top().PageBreakBeforeValue();
      info.BreakAfter = Top().PageBreakAfterValue();
      info.BreakInsideAvoid = Top().PageBreakInsideAvoid();
    }
    t->NewRow(info);
    columns.NewRow();
    rowOpen = true;
  };
  {
  // The table joins the enclosing cell also when a parse error ends the
  // parse inside it.
  const TAtExit finish([&] {
    cell_ = outer;
    SectionDone();
    props_.PopTo(depth);
    FollowCodePage();
    if (boxDepth <= MaxBlockDepth) {
      auto box = std::make_unique<TTableBlock>(&doc_, tableAttrs, tableProps, std::move(table),
                                               "table." + tableProps.PropClass, boxDepth);
      cell_->Add(std::move(box));
    }
    inPre_ = wasPre;
    sc_.Preformatted = scanPre;
    noBreak_ = wasNoBreak;
    --tableDepth_;
  });
  Next();
  while (Sy() != EofSy && Sy() != TableEndSy) {
    switch (Sy()) {
      case TRSy: {
        // A TR opens a new row even when the previous one was never closed.
        props_.PopTo(rowDepth);
        PushTag("tr");
        rowVAlign = VAlignOf(AttrText(VAlignSy));
        openRow(true);
        Next();
        break;
      }
      case TDSy:
      case THSy: {
        // A cell outside any row, either first in the table or after a TR end tag, gets an implied
        // row.
        if (!rowOpen) {
          props_.PopTo(rowDepth);
          rowVAlign = -1;
          openRow(false);
        }
        const bool th = Sy() == THSy;
        // FindColumn may shorten colSpan to the free columns, so the cell object gets the span it
        // actually took.
        int colSpan = std::clamp<int32_t>(Attr(ColSpanSy) ? Attr(ColSpanSy)->Value : 1, 1, MaxSpan);
        const int rowSpan = std::clamp<int32_t>(Attr(RowSpanSy) ? Attr(RowSpanSy)->Value : 1, 1, 1000);
        const int col = columns.FindColumn(colSpan, rowSpan);
        const TColSpec* spec = col >= 0 && static_cast<size_t>(col) < cols.size() ? &cols[size_t(col)] : nullptr;
        TProperties own;
        bool any = false;
        std::string align = spec ? spec->Align : std::string();
        if (const std::string a = AlignText(Attr(AlignSy)); !a.empty()) align = a;
        if (!align.empty()) {
          own.Set(Prop::TextAlign, align);
          any = true;
        }
        const size_t before = props_.Count();
        PushTag(th ? "th" : "td", any ? &own : nullptr);
        // The cell's own attribute comes first, else the row's; a column's valign, when set, takes
        // precedence over both; with none of them, middle.
        int valign = VAlignOf(AttrText(VAlignSy));
        if (valign < 0) valign = rowVAlign;
        if (spec && spec->VAlign >= 0) valign = spec->VAlign;
        auto cell = std::make_unique<TCellObj>(&doc_, cellDepth, tableDepth_, colSpan, rowSpan);
        cell->VAlign = valign < 0 ? AMiddle : valign;
        if (const TAttribute* w = Attr(WidthSy)) {
          if (w->Name.find('%') != std::string::npos) cell->Percent = std::clamp<int32_t>(w->Value, 1, 100) * 10;
          else if (w->Value > 0) cell->WidthPx = std::min<int32_t>(w->Value, MaxObjectPixels);
        }
        if (const TAttribute* h = Attr(HeightSy)) cell->HeightReq = std::clamp<int32_t>(h->Value, 0, MaxObjectPixels);
        TColor bk = clNone;
        if (const TAttribute* b = Attr(BGColorSy); b && ParseColor(b->Name, bk)) cell->BkColor = bk;
        else cell->BkColor = Top().ColorValue(Prop::BackgroundColor);
        cell->BkImage = AttrText(BackgroundSy);
        cell->ApplyStyle(Top(), doc_.PixelsPerInch);
        // nowrap lasts for this cell only: the handler below puts back the value saved on entry to
        // the table.
        if (Attr(NoWrapSy)) noBreak_ = true;
        {
          // Kept in the table also when a parse error ends the parse here.
          cell_ = &cell->Cell;
          // Runs also when BuildBody throws, so the cell still reaches the table and cell_ and the
          // properties are restored.
          const TAtExit done([&] {
            SectionDone();
            noBreak_ = wasNoBreak;
            cell_ = outer;
            t->AddCell(std::move(cell));
            props_.PopTo(before);
            FollowCodePage();
          });
          // Reads content up to a cellTerm symbol, which is left for the loop; a TD or TH end tag
          // is then skipped by its own case below.
          Next();
          BuildBody(cellTerm);
        }
        break;
      }
      case TREndSy:
        props_.PopTo(rowDepth);
        rowOpen = false;
        Next();
        break;
      case CaptionSy: {
        const bool atTop = LowerCase(AttrText(AlignSy)) != "bottom";
        const size_t before = props_.Count();
        PushTag("caption");
        auto cap = std::make_unique<TCellObj>(&doc_, cellDepth, tableDepth_, 1, 1);
        {
          cell_ = &cap->Cell;
          const TAtExit done([&] {
            SectionDone();
            cell_ = outer;
            t->SetCaption(std::move(cap), atTop);
            props_.PopTo(before);
            FollowCodePage();
          });
          Next();
          BuildBody(cellTerm);
        }
        if (Sy() == CaptionEndSy) Next();
        break;
      }
      case ColGroupSy:
      case ColSy: {
        TColSpec c = readCol();
        const TAttribute* span = Attr(SpanSy);
        const int n = std::clamp<int32_t>(span ? span->Value : 1, 1, 100);
        if (Sy() == ColGroupSy) {
          group = c;
          inGroup = true;
          // A group's columns stand when it holds no COL.
          groupStart = cols.size();
          for (int i = 0; i < n; ++i) addCol(c);
          groupFresh = true;
        } else {
          // The first COL in a group removes the group's span columns from both lists; each COL
          // then takes the group's align, valign and width where its own are unset. Example:
          // COLGROUP span=3 align=right holding COL width=40 leaves one right-aligned 40-pixel
          // column.
          if (inGroup) {
            if (groupFresh) {
              cols.resize(groupStart);
              t->ColSpecs.resize(groupStart);
              groupFresh = false;
            }
            if (c.Align.empty()) c.Align = group.Align;
            if (c.VAlign < 0) c.VAlign = group.VAlign;
            if (c.Width == 0) {
              c.Width = group.Width;
              c.Percent = group.Percent;
            }
          }
          for (int i = 0; i < n; ++i) addCol(c);
        }
        Next();
        break;
      }
      case ColGroupEndSy:
        // Later COLs no longer inherit from the group; a group closed with no COL keeps its span
        // columns.
        inGroup = false;
        Next();
        break;
      case TDEndSy:
      case THEndSy:
      case CaptionEndSy: Next(); break;
      default: {
        // Outside a cell: into the cell that held the table.
        cell_ = outer;
        BodyToken(cellTerm);
        SectionDone();
        break;
      }
    }
  }
  }
  if (Sy() == TableEndSy) Next();
}

}  // namespace sievra::htmlbuild
