// A printer for the tests: every context is an enhanced-metafile context
// behind the print spooler seam, which reports a 600 dpi A4 page with
// physical offsets (a metafile context alone reports the screen's). The
// spooler's calls are recorded; when a context goes, its metafile is cut
// into the pages between StartPage and EndPage, their texts, clips and blits
// are read back, and a page can be played into a bitmap saved as PNG.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "html/vwPrintWin32.h"

namespace sievra::testing {

class TMetafilePrinter final : public IPrintSpooler {
public:
  TMetafilePrinter();
  ~TMetafilePrinter() override;

  // ---- what the printer reports ----
  int Dpi = 600;
  int PageWidth = 4960, PageHeight = 7015;      // HORZRES, VERTRES
  int PhysicalWidth = 5100, PhysicalHeight = 7100;
  int OffsetX = 50, OffsetY = 60;
  bool Default = true;         // there is a default printer
  bool Usable = true;          // contexts can be opened
  bool SetupAnswer = true;     // the set-up dialog's answer
  int SetupCalls = 0;

  // ---- what it was asked ----
  struct TPage {
    std::vector<std::string> Texts;  // every text drawn, in order (UTF-8)
    int Clips = 0, Blits = 0, Fills = 0;
    int OffPaper = 0;                // texts drawn beside the sheet
    std::vector<std::string> Fonts;  // the faces of the fonts made on the page (UTF-8)
    std::vector<int> Records;        // the metafile's record numbers of the page
  };
  struct TJob {
    std::string Title;
    std::vector<TPage> Pages;
    bool Ended = false, Aborted = false;
    HENHMETAFILE Metafile = nullptr;  // shared by the jobs of one context
  };
  std::vector<TJob> Jobs;
  std::vector<std::string> Calls;  // the spooler's calls, in order
  int OpenContexts() const { return int(contexts_.size()); }

  // Plays a page into a white bitmap of the page's size divided by shrink
  // and writes it as a PNG; false when it could not.
  bool SavePage(const TJob& job, size_t page, const std::string& path, int shrink = 4) const;
  // The share of a page's pixels that are not white, played as SavePage does.
  double InkShare(const TJob& job, size_t page, int shrink = 8) const;

  // IPrintSpooler
  bool HasDefaultPrinter() override { return Default; }
  bool SetupDialog(HWND owner) override;
  HDC CreateContext(bool deviceContext) override;
  void DeleteContext(HDC dc) override;
  int DeviceCaps(HDC dc, int index) override;
  int StartDoc(HDC dc, const std::string& title, ABORTPROC abortProc) override;
  int StartPage(HDC dc) override;
  int EndPage(HDC dc) override;
  int EndDoc(HDC dc) override;
  int AbortDoc(HDC dc) override;

private:
  struct TContext {
    HDC dc;
    std::vector<size_t> jobs;
    int job = -1;        // the open job
    ABORTPROC abort = nullptr;
  };
  TContext* Find(HDC dc);
  void Mark(HDC dc, const std::string& what);
  void ReadBack(HENHMETAFILE emf, const std::vector<size_t>& jobs);
  bool Play(const TJob& job, size_t page, HDC target, int shrink) const;
  std::vector<TContext> contexts_;
  std::vector<HENHMETAFILE> metafiles_;
};

}  // namespace sievra::testing
