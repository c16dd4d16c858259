// The message print-out: selected messages of a folder printed on the
// printer chosen in the set-up dialog, formatted through a hidden message
// viewer or, with "View details", as their raw lines through a hidden
// rich-text control. Win32.
#pragma once
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "winlib/Controls.h"

namespace sievra {

class TEmail;
class TEmailList;
class THTMLViewer2;
class TSettings;
class TvwPrinter;

class TPrintOut {
public:
  static constexpr const char* JobTitle = "Tarvane Sievra";

  // Both controls are hidden children of Parent (the application's window);
  // Settings gives the printer font and size (the defaults when none).
  TPrintOut(TWinControl& Parent, const TSettings* Settings);
  ~TPrintOut();
  TPrintOut(const TPrintOut&) = delete;
  TPrintOut& operator=(const TPrintOut&) = delete;

  // Set by the caller before each print from the page's Details button.
  bool Details = false;

  // Prints the messages at Indexes of Folder, in order; each text is loaded
  // for it and unloaded again when it was not loaded before. Printer errors
  // raise EPrinter; the messages printed before stay printed.
  void Print(TEmailList& Folder, const std::vector<int>& Indexes);

  THTMLViewer2& Viewer() { return *viewer_; }
  HWND RichEdit() const { return richEdit_; }

private:
  void PrintMessage(TEmail& E);
  void PrintRaw(TEmail& E);
  // The raw text set line by line in the printer font, wrapped at the
  // area's width, a new page when one is full.
  void PrintLines(TvwPrinter& Printer, HDC Dc, const std::string& Text, const std::string& Face, const RECT& Area);
  std::string PrinterFont() const;
  int PrinterFontSize() const;

  const TSettings* settings_;
  std::unique_ptr<THTMLViewer2> viewer_;
  HMODULE richLib_ = nullptr;
  HWND richEdit_ = nullptr;
};

}  // namespace sievra
