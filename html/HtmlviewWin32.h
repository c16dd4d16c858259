// The viewer's windows: THTMLViewer (its own client area draws the border),
// the paint panel the document is drawn on through a memory device context,
// and the two scroll bars, the vertical one keeping 32-bit positions. Every
// decision is the model's (Htmlview); this shell turns window messages into
// its calls and carries out what it asks.
#pragma once
#include <windows.h>

#include <memory>

#include "html/CanvasGDIWin32.h"
#include "html/CodePageWin32.h"
#include "html/ControlHostWin32.h"
#include "html/Htmlview.h"
#include "html/vwPrintWin32.h"
#include "winlib/Controls.h"

namespace sievra {

class EOutOfResources : public Exception {
public:
  using Exception::Exception;
};

// The private messages of the viewer.
inline constexpr UINT WM_HTMLVIEWER_SUBMIT = WM_USER + 100;
inline constexpr UINT WM_HTMLVIEWER_AUTOSCROLL = WM_USER + 102;

class THTMLViewer;

class TPaintPanel final : public TWinControl {
public:
  TPaintPanel(THTMLViewer& viewer, const TControlArgs& args);
  ~TPaintPanel() override;

protected:
  LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;

private:
  THTMLViewer& viewer_;
};

// A scroll bar control whose position, range and page are set and read as
// 32-bit values through the scroll information.
class T32ScrollBar final : public TWinControl {
public:
  T32ScrollBar(TWinControl& parent, bool vertical);
  ~T32ScrollBar() override;
  void Apply(const TBarState& state, const RECT& bounds);
  // The thumb's position while it is dragged.
  int32_t TrackPosition() const;
};

class THTMLViewer : public TWinControl, private IViewerWindow {
public:
  // A child of parent; the window class is "THTMLViewer".
  THTMLViewer(TWinControl& parent, const TControlArgs& args);
  ~THTMLViewer() override;

  THTMLViewerModel& Model() { return *model_; }
  HWND PaintPanelHandle() const { return panel_->Handle(); }
  HWND VBarHandle() const { return vbar_->Handle(); }
  HWND HBarHandle() const { return hbar_->Handle(); }
  TDiskViewerFiles& Files() { return files_; }
  // The cursor the panel shows over the document.
  TViewerCursor PanelCursor() const { return cursor_; }

  void LoadFromString(const std::string& source, const std::string& charset = {}) {
    model_->LoadFromString(source, charset);
  }
  void LoadTextStrings(const std::vector<std::string>& lines) { model_->LoadTextStrings(lines); }
  void LoadFile(const std::string& name, uint8_t kind) { model_->LoadFile(name, kind); }
  void SelectAll() { model_->SelectAll(); }
  int32_t GetSelLength() const { return model_->GetSelLength(); }
  bool CopyToClipboard();
  void Clear() { model_->Clear(); }
  // Prints pages fromPage..toPage of the document on the selected printer.
  void Print(int32_t fromPage, int32_t toPage) {
    InstallWin32Printing();
    model_->Print(fromPage, toPage);
  }

  // Paints the panel's rectangle into dc at (0, 0) of the rectangle (the
  // panel's WM_PAINT and WM_PRINTCLIENT).
  void PaintPanel(HDC dc, const RECT& clip);

protected:
  LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;
  // The cursor the model chose for the panel (after a mouse move, a scroll
  // mode change); a subclass may show another.
  void SetCursor(TViewerCursor cursor) override;

private:
  friend class TPaintPanel;
  // IViewerWindow
  ICanvas& Canvas() override { return *canvas_; }
  void Invalidate() override;
  void ScrollContents(int32_t dx, int32_t dy) override;
  void SetBars(const TBarState& vertical, const TBarState& horizontal, int32_t panelWidth,
               int32_t panelHeight) override;
  void SetHoverTimer(bool on) override;
  void PostFormSubmit() override;
  void PostAutoScroll() override;
  void TakeFocus() override;

  // The viewer's window, its panel and bars still exist.
  bool WindowsAlive() const;
  LRESULT PanelMessage(UINT msg, WPARAM wp, LPARAM lp, bool& handled);
  void RunAutoScroll();
  void PaintBorder(HDC dc);
  HCURSOR CursorHandle() const;

  HDC memDC_ = nullptr;
  std::unique_ptr<TGdiCanvas> canvas_;
  std::unique_ptr<TWin32CodePages> codePages_ = std::make_unique<TWin32CodePages>();
  TDiskViewerFiles files_;
  std::unique_ptr<TPaintPanel> panel_;
  std::unique_ptr<T32ScrollBar> vbar_, hbar_;
  std::unique_ptr<TWin32ControlHost> host_;
  // Animated images step on these timers; they outlive the model.
  std::unique_ptr<TWin32TimerHost> timers_;
  // The shared palette of an 8-bit screen, realised on the panel at every
  // paint; none on other screens.
  HPALETTE palette_ = nullptr;
  std::unique_ptr<THTMLViewerModel> model_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  TViewerCursor cursor_ = vcDefault;
  bool hoverTimer_ = false;
};

}  // namespace sievra
