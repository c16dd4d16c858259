// Limits of the HTML engine: the scanner, the style model, the layout and the
// viewer all take their caps from here, so hostile mail meets one set of
// bounds everywhere. Portable.
#pragma once
#include <cstdint>

namespace sievra {

// ---- Text, lengths, sizes, spans and depth ----

// A source document larger than this is scanned only up to it.
inline constexpr int64_t MaxHtmlSourceBytes = 64LL * 1024 * 1024;
// Tag names keep at most this many letters.
inline constexpr int MaxTagNameLength = 255;
// Attribute names and values (bytes kept; the rest is read and dropped).
inline constexpr int MaxAttributeNameLength = 255;
inline constexpr int MaxAttributeValueLength = 1024 * 1024;
// Attributes kept per tag.
inline constexpr int MaxAttributesPerTag = 1000;
// Letters and digits of a named character reference.
inline constexpr int MaxEntityNameLength = 11;
// Numbers read from attributes saturate here.
inline constexpr int32_t MaxAttributeNumber = 2147483647;
// Any CSS length, resolved to pixels, lies within these bounds.
inline constexpr double MaxLengthPixels = 100000.0;
// Font sizes in points.
inline constexpr double MinFontPoints = 1.0;
inline constexpr double MaxFontPoints = 1000.0;
// Image and control sizes in pixels (what a 16-bit GDI coordinate holds).
inline constexpr int32_t MaxObjectPixels = 32767;
// COLSPAN and ROWSPAN (a table has at most 200 columns).
inline constexpr int32_t MaxSpan = 201;
// Style sheets: rules read per sheet, selectors per rule, ancestors per
// descendant selector, bytes of one declaration value.
inline constexpr int MaxRulesPerSheet = 20000;
inline constexpr int MaxSelectorsPerRule = 64;
inline constexpr int MaxAncestorsPerSelector = 16;
inline constexpr int MaxDeclarationValueLength = 64 * 1024;
// What the sheets of one document may cost: records of simple selectors,
// descendant rules (a selector repeated with no rule of its kind between
// adds none), and steps of matching descendant rules against elements
// (a rule tried, an ancestor looked at); past the steps the rest of the
// document is styled by the simple selectors alone.
inline constexpr int MaxStyleRecordsPerDocument = 4096;
inline constexpr int MaxDescendantRulesPerDocument = 2000;
inline constexpr int64_t MaxDescendantMatchSteps = 20000000;
// A font face name holds at most this many characters (the system's limit
// less its terminating NUL); a longer one is no face. A font-family list
// keeps at most this many bytes.
inline constexpr int MaxFaceNameLength = 31;
inline constexpr int MaxFontFamilyLength = 256;
// Nesting of elements the document builder keeps on its property stack.
inline constexpr int MaxNestingDepth = 256;
// Wide characters one text run holds.
inline constexpr int64_t MaxTextRunChars = 16LL * 1024 * 1024;

// ---- images ----
// The most pixels a decoded image may have: a PNG or JPEG picture, a BMP, one
// GIF frame, and a GIF's whole frame strip (frames x screen). 16 Mpixel, for
// example 4096 x 4096, 48 MB at 24 bits per pixel.
inline constexpr uint64_t MaxImagePixels = uint64_t(1) << 24;
// The largest width or height a header may give (a GDI bitmap's coordinates).
inline constexpr uint32_t MaxImageDimension = 0x7FFF;
// The most memory libjpeg may take for one picture, and the most scans a
// progressive JPEG may have before it counts as broken.
inline constexpr long MaxJPEGMemory = 160L * 1024 * 1024;
inline constexpr int MaxJPEGScans = 200;

// ---- layout ----
// Blocks, list items, tables and cells nested in one another, and tables
// among them; deeper ones are refused by the tree.
inline constexpr int MaxBlockDepth = 100;
inline constexpr int MaxTableDepth = 10;
// Items (paragraphs, boxes, rules, cells) of one document; past it the rest
// is dropped.
inline constexpr int64_t MaxDocumentItems = 1000000;
// The memory one document's tree may take (paragraph text, runs, objects,
// controls and items, as estimated from their sizes); past it the rest of
// the message is dropped and the viewer says the message is not shown
// whole. A print copy clones a tree within it.
inline constexpr int64_t MaxDocumentBytes = 64LL * 1024 * 1024;
// Live child windows (form controls and panels, a radio button counting two)
// of one document; the rest are drawn in their printed look.
inline constexpr int MaxLiveWindows = 500;
// Decoded image pixels of one document; past it images show broken.
inline constexpr uint64_t MaxDocumentImagePixels = 4 * MaxImagePixels;

}  // namespace sievra
