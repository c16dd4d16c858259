// Document trees for layout tests, made from a compact description so that
// layout is tested before the document builder exists.
//
// Paragraph text: characters as written, except
//   |            a forced line break
//   ~            a non-breaking space
//   [L80x40]     an image of 80 x 40 floating left ([R...] right, [I...]
//                inline, [T...] inline top, [M...] inline middle); "h5"
//                after the size sets HSPACE, "v2" VSPACE
//   {12}         a font change to 12 points; {12b} bold, {12i} italic
//   {a:url}      a link starts (the font stays); {/a} it ends
//   {sub} {sup}  sub- and superscript runs; {/s} back to the baseline
// Source positions count the description's own bytes.
#pragma once
#include <memory>
#include <string>

#include "html/Htmlsbs1.h"

namespace sievra::testing {

// Tag attributes from (symbol, value) pairs, the number read as the
// scanner reads it.
TAttributeList AttrsOf(const std::vector<std::pair<uint8_t, std::string>>& list);

// The paragraph font of the trees: Times New Roman, 12 points (16 pixels on
// the fixed canvas: 8 pixels a character).
TMyFont TreeFont(double points = 12, uint8_t style = 0);
TFontInfoArray TreeLinkFonts();

// A finished paragraph (preformatted when pre is set).
std::unique_ptr<TSection> MakeSection(TLayoutDocument& doc, const std::string& description, bool pre = false,
                                      bool finish = true);

// The text of a paragraph with placeholders shown as the description writes
// them: '|' break, '#' image, '^' control.
std::string Shown(const std::u16string& text);

// A style record from "property: value; ..." declarations; "para" for a
// margin sets the default paragraph margin.
TProperties StyleOf(const std::string& css);
// A block box of the tag and class ("div.", "p.note") nested at depth.
std::unique_ptr<TBlock> MakeBlock(TLayoutDocument& doc, const std::string& tagClass, const std::string& css,
                                  int depth = 1);
// A block holding one paragraph.
std::unique_ptr<TBlock> MakeTextBlock(TLayoutDocument& doc, const std::string& css, const std::string& text,
                                      int depth = 1);

// A table from rows of cells: "text", "text/c2" (COLSPAN 2), "/r3" (ROWSPAN
// 3); depth is the nesting of the table's cells.
std::unique_ptr<ThtmlTable> MakeTable(TLayoutDocument& doc, const std::vector<std::vector<std::string>>& rows,
                                      const std::vector<std::pair<uint8_t, std::string>>& attrs = {}, int depth = 2);

// The lines of a laid-out paragraph, each as its shown text.
std::vector<std::string> LineTexts(const TSection& section);

}  // namespace sievra::testing
