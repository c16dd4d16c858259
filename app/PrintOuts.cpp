#include "app/PrintOuts.h"

#include <richedit.h>

#include <algorithm>

#include "app/HTMLViewer2.h"
#include "app/PrintOutLogic.h"
#include "core/Emails.h"
#include "core/Settings.h"
#include "html/vwPrintWin32.h"

namespace sievra {

TPrintOut::TPrintOut(TWinControl& Parent, const TSettings* Settings) : settings_(Settings) {
  TControlArgs a;
  a.Visible = false;
  a.TabStop = false;
  a.Width = 600;
  a.Height = 400;
  viewer_ = std::make_unique<THTMLViewer2>(Parent, a);
  richLib_ = LoadLibraryA("riched20.dll");
  richEdit_ = CreateWindowExA(0, RICHEDIT_CLASSA, "", WS_CHILD | ES_MULTILINE | ES_READONLY, 0, 0, 600, 400,
                              Parent.Handle(), nullptr, GetModuleHandleA(nullptr), nullptr);
  // The control's default limit (32K characters) would cut long messages.
  if (richEdit_) SendMessageA(richEdit_, EM_EXLIMITTEXT, 0, 0x7FFFFFFE);
}

TPrintOut::~TPrintOut() {
  if (richEdit_) DestroyWindow(richEdit_);
  viewer_.reset();
  if (richLib_) FreeLibrary(richLib_);
}

// Without settings, the settings' own defaults.
std::string TPrintOut::PrinterFont() const { return settings_ ? settings_->PrinterFont : "Arial"; }
int TPrintOut::PrinterFontSize() const { return settings_ ? settings_->PrinterFontSize : 10; }

void TPrintOut::Print(TEmailList& Folder, const std::vector<int>& Indexes) {
  for (int i : Indexes) {
    if (i < 0 || static_cast<size_t>(i) >= Folder.Count()) continue;
    TEmail* e = Folder[static_cast<size_t>(i)];
    // A text in memory already (a command's, a check's) stays; one loaded here goes again.
    const bool loadedHere = !e->TextLoaded;
    if (loadedHere) Folder.LoadText(static_cast<size_t>(i));
    struct TUnload {
      TEmail* e;
      bool unload;
      ~TUnload() {
        if (unload) e->UnloadText();
      }
    } unload{e, loadedHere};
    PrintMessage(*e);
  }
}

void TPrintOut::PrintMessage(TEmail& E) {
  if (Details) {
    PrintRaw(E);
    return;
  }
  const TPrintDocument d = FormattedPrint(E.Headers, E.Text, E.TextLoaded, PrinterFont());
  struct TClear {
    THTMLViewer2& v;
    ~TClear() { v.Clear(); }
  } clear{*viewer_};
  viewer_->Model().SetPrintScale(d.Scale);
  if (d.Html) viewer_->ShowHtml(d.Source);
  else viewer_->ShowText(d.Lines);
  viewer_->PrintDocument(JobTitle, 1, 9999);
}

void TPrintOut::PrintLines(TvwPrinter& Printer, HDC Dc, const std::string& Text, const std::string& Face,
                           const RECT& Area) {
  LOGFONTA lf{};
  lf.lfHeight = -MulDiv(std::clamp(PrinterFontSize(), 4, 72), Printer.Caps().PixelsPerInchY, 72);
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
  std::copy(Face.begin(), Face.begin() + std::min<size_t>(Face.size(), LF_FACESIZE - 1), lf.lfFaceName);
  HFONT font = CreateFontIndirectA(&lf);
  HGDIOBJ old = SelectObject(Dc, font);
  struct TRestore {
    HDC dc;
    HGDIOBJ old;
    HFONT font;
    ~TRestore() {
      SelectObject(dc, old);
      DeleteObject(font);
    }
  } restore{Dc, old, font};
  TEXTMETRICA tm{};
  GetTextMetricsA(Dc, &tm);
  const int lineHeight = std::max<int>(1, tm.tmHeight + tm.tmExternalLeading);
  const int width = std::max<int>(1, Area.right - Area.left);
  SetBkMode(Dc, TRANSPARENT);
  SetTextColor(Dc, RGB(0, 0, 0));
  int y = Area.top;
  size_t at = 0;
  while (at < Text.size()) {
    size_t end = Text.find('\n', at);
    if (end == std::string::npos) end = Text.size();
    std::string line = Text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    for (char& c : line)
      if (c == '\t' || c == '\0') c = ' ';
    // Long lines wrap at the last blank that fits, or where the width ends.
    do {
      if (y + lineHeight > Area.bottom && y > Area.top) {
        Printer.NewPage();
        y = Area.top;
      }
      int fit = 0;
      SIZE size{};
      GetTextExtentExPointA(Dc, line.c_str(), int(line.size()), width, &fit, nullptr, &size);
      size_t take = std::clamp<size_t>(size_t(std::max(fit, 0)), 1, std::max<size_t>(line.size(), 1));
      if (take < line.size()) {
        const size_t blank = line.rfind(' ', take);
        if (blank != std::string::npos && blank > 0) take = blank + 1;
      }
      TextOutA(Dc, Area.left, y, line.c_str(), int(std::min(take, line.size())));
      line.erase(0, take);
      y += lineHeight;
    } while (!line.empty());
  }
}

void TPrintOut::PrintRaw(TEmail& E) {
  if (!richEdit_) throw EPrinter(SPrinterInvalid);
  InstallWin32Printing();
  TvwPrinter& printer = Printer();
  // The job's context goes with the job: nothing is held on the printer.
  struct TRelease {
    TvwPrinter& p;
    ~TRelease() {
      try {
        if (p.Printing()) p.Abort();
        p.SetState(psNoHandle);
      } catch (...) {
      }
    }
  } release{printer};
  printer.Title = JobTitle;
  const TPrinterCaps caps = printer.Caps();
  if (caps.PixelsPerInchX <= 0 || caps.PixelsPerInchY <= 0) throw EPrinter(SPrinterInvalid);

  std::string text;
  for (const std::string& line : RawPrintLines(E.Headers, E.Text)) text += line + "\r\n";
  // The control takes the text as a C string: a NUL in hostile mail would
  // end the print there.
  std::replace(text.begin(), text.end(), '\0', ' ');
  SetWindowTextA(richEdit_, text.c_str());
  CHARFORMAT2A cf{};
  cf.cbSize = sizeof cf;
  cf.dwMask = CFM_SIZE;
  cf.yHeight = std::clamp(PrinterFontSize(), 4, 72) * 20;
  const std::string face = PrinterFont();
  const std::vector<std::string> families = printer.Canvas().FontFamilies();
  const bool offered = std::any_of(families.begin(), families.end(),
                                   [&](const std::string& f) { return CompareText(f, face) == 0; });
  if (offered && face.size() < LF_FACESIZE) {
    cf.dwMask |= CFM_FACE;
    std::copy(face.begin(), face.end(), cf.szFaceName);
  }
  SendMessageA(richEdit_, EM_SETCHARFORMAT, SCF_ALL, reinterpret_cast<LPARAM>(&cf));

  // Half an inch inside the printable area on every side, in twips.
  const int insetX = caps.PixelsPerInchX / 2, insetY = caps.PixelsPerInchY / 2;
  auto twipsX = [&](int px) { return MulDiv(px, 1440, caps.PixelsPerInchX); };
  auto twipsY = [&](int px) { return MulDiv(px, 1440, caps.PixelsPerInchY); };
  const RECT page{0, 0, twipsX(caps.PageWidth), twipsY(caps.PageHeight)};
  const RECT area{twipsX(insetX), twipsY(insetY), twipsX(caps.PageWidth - insetX), twipsY(caps.PageHeight - insetY)};

  printer.BeginDoc();
  auto* context = static_cast<TWin32PrinterContext*>(printer.Context());
  HDC dc = context->Handle();
  // In the positions EM_FORMATRANGE answers: a line break is one character
  // there, where WM_GETTEXTLENGTH counts CR LF as two.
  GETTEXTLENGTHEX count{GTL_NUMCHARS | GTL_PRECISE, CP_ACP};
  const LONG length = static_cast<LONG>(SendMessageA(richEdit_, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&count), 0));
  FORMATRANGE fr{};
  fr.hdc = dc;
  fr.hdcTarget = dc;
  fr.rcPage = page;
  fr.chrg.cpMin = 0;
  fr.chrg.cpMax = -1;
  struct TFree {
    HWND h;
    ~TFree() { SendMessageA(h, EM_FORMATRANGE, FALSE, 0); }
  } freeCache{richEdit_};
  for (;;) {
    fr.rc = area;
    const LONG next = static_cast<LONG>(SendMessageA(richEdit_, EM_FORMATRANGE, TRUE, reinterpret_cast<LPARAM>(&fr)));
    if (next <= 0 && fr.chrg.cpMin == 0 && length > 0) {
      // A control that formats nothing (some builds of the control lack
      // printing) would leave a blank sheet: the lines are set here instead.
      PrintLines(printer, dc, text, offered ? face : std::string(),
                 RECT{insetX, insetY, caps.PageWidth - insetX, caps.PageHeight - insetY});
      break;
    }
    // The control's own page breaks; one that does not advance ends the job.
    if (next <= fr.chrg.cpMin || next >= length) break;
    fr.chrg.cpMin = next;
    printer.NewPage();
  }
  printer.EndDoc();
}

}  // namespace sievra
