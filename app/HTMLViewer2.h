// The message viewer of the Inbox and Killed pages and of the print-out: an
// HTML viewer set up for mail. Its defaults are "Times New Roman" with
// "MS Sans Serif" for preformatted text and no history; a link never shows
// the hand cursor and a click on one is taken as handled, so nothing is
// followed; no image or stream events are assigned, so a message shows what
// it carries and reads nothing by name. Win32.
#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "html/HtmlviewWin32.h"

namespace sievra {

// The window system's text colours as the viewer stores them.
inline constexpr TColor clWindowText = 0x80000008, clGrayText = 0x80000011;

class THTMLViewer2 : public THTMLViewer {
public:
  THTMLViewer2(TWinControl& Parent, const TControlArgs& Args);
  ~THTMLViewer2() override;

  // The default font size (points) for what is loaded next.
  int DefFontSize() { return Model().DefFontSize(); }
  void SetDefFontSize(int Size) { Model().SetDefFontSize(Size); }
  // The default text colour for what is loaded next.
  void SetDefFontColor(TColor Color) { Model().DefFontColor = Color; }
  TColor DefFontColor() { return Model().DefFontColor; }

  // A message body: one HTML document, or lines of plain text; Clear shows
  // nothing.
  // Charset: the one the message names for the document (its MIME header),
  // used unless the document names its own.
  void ShowHtml(const std::string& Html, const std::string& Charset = {});
  void ShowText(const std::vector<std::string>& Lines);
  void Clear();
  // Whether what is shown came from ShowHtml.
  bool IsHtml() const { return html_; }
  // Why what is shown is not the whole message (a fault in its HTML, or a
  // table the layout refused); empty when it is whole.
  const std::string& LoadError() const { return loadError_; }
  // Called after every ShowHtml, ShowText and Clear.
  std::function<void()> OnShown;
  // Whether part of the document is selected (either direction).
  bool HasSelection() const { return GetSelLength() != 0; }

  // Prints the document shown as a job named Title, pages FromPage to
  // ToPage, at the model's print scale; false when no page was printed.
  // Printer errors raise EPrinter.
  bool PrintDocument(const std::string& Title, int FromPage, int ToPage);

protected:
  // Over the document the cursor is always the text I-beam, over a link too.
  void SetCursor(TViewerCursor Cursor) override;

private:
  bool html_ = false;
  std::string loadError_;
};

}  // namespace sievra
