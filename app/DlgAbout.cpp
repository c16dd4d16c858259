/*
 * Builds the About box as a stay-on-top, frame-only form with a painted picture, a version label
 * and one OK button. A file-level pointer to the live box lets ShowAbout refuse a second box and
 * lets AboutDlg report the current one. The picture control owns a large bold font and a tray icon
 * for its lifetime. ShowAbout places the box near the tray or centres it over the owner's
 * rectangle, falling back to the work area, and then runs it modally.
 */
#include "app/DlgAbout.h"

#include "app/BoxLogic.h"
#include "app/IconsWin32.h"
#include "core/SvcSystem.h"
#include "core/SvcWindows.h"

namespace sievra {

namespace {

// Set by the box's constructor and cleared by its destructor, but only while it still points at
// that box.
TAboutDlg* g_about = nullptr;

TFormArgs AboutArgs(HWND Owner) {
  TFormArgs a;
  a.Text = "About Tarvane Sievra";
  a.WindowClass = "TAboutBox";  // a class of its own, so the box can be found from outside
  a.BorderStyle = TFormBorderStyle::bsFrameOnly;
  a.StayOnTop = true;
  a.Owner = Owner;
  a.Width = 320;
  a.Height = 200;
  return a;
}

// The picture: the program's name on a band of the caption colours, with
// its tray badge.
class TAboutPicture : public TCustomControl {
public:
  TAboutPicture(TWinControl& Parent, const TControlArgs& Args) : TCustomControl(Parent, Args) {
    LOGFONTA lf{};
    GetObjectA(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
    // A negative LOGFONT height asks for a character height of 22 units rather than a cell height.
    lf.lfHeight = -22;
    lf.lfWeight = FW_BOLD;
    big_ = CreateFontIndirectA(&lf);
    icon_ = MakeTrayIcon(1);
  }
  ~TAboutPicture() override {
    DeleteObject(big_);
    DestroyIcon(icon_);
  }

protected:
  void Paint(HDC dc, const RECT& r) override {
    const COLORREF from = GetSysColor(COLOR_ACTIVECAPTION), to = GetSysColor(COLOR_GRADIENTACTIVECAPTION);
    // Fills the picture with the bands GradientBands gives between the two caption colours; each
    // brush is deleted right after its band is drawn.
    for (const TGradientBand& b : GradientBands(r.right, r.bottom, from, to, 2)) {
      RECT band{b.From, 0, b.To, r.bottom};
      HBRUSH brush = CreateSolidBrush(b.Color);
      FillRect(dc, &band, brush);
      DeleteObject(brush);
    }
    // The 32x32 icon sits 16 pixels in and is centred vertically; the text starts at 60 so it
    // clears the icon.
    DrawIconEx(dc, 16, (r.bottom - 32) / 2, icon_, 32, 32, 0, nullptr, DI_NORMAL);
    HGDIOBJ old = SelectObject(dc, big_);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_CAPTIONTEXT));
    RECT t{60, 0, r.right, r.bottom};
    DrawTextA(dc, "Tarvane Sievra", -1, &t, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    // Putting the old font back leaves big_ unselected, so the destructor can delete it.
    SelectObject(dc, old);
  }

private:
  HFONT big_;
  HICON icon_;
};

}  // namespace

TAboutDlg::TAboutDlg(HWND Owner) : TForm(AboutArgs(Owner)) {
  TControlArgs p;
  p.Left = 0;
  p.Top = 0;
  p.Width = ClientWidth();
  p.Height = 84;
  p.TabStop = false;
  imgPicture = std::make_unique<TAboutPicture>(*this, p);
  TLabelArgs l;
  l.Left = 16;
  l.Top = 100;
  l.Width = ClientWidth() - 32;
  l.Height = 16;
  l.Text = "Version";
  lblVersion = std::make_unique<TLabel>(*this, l);
  TButtonArgs b;
  b.Text = "OK";
  b.Default = true;
  b.Cancel = true;
  b.ModalResult = mrOk;
  // OK is centred horizontally, 35 pixels above the client bottom, and is both the default and the
  // cancel button, with result mrOk.
  b.Left = (ClientWidth() - 75) / 2;
  b.Top = ClientHeight() - 35;
  btnOk = std::make_unique<TButton>(*this, b);
  // The label starts as "Version"; on showing it reads "Version", a space and the program version.
  OnShow = [this] { lblVersion->SetCaption(lblVersion->Caption() + " " + GetProgramVersion(false)); };
  g_about = this;
}

TAboutDlg::~TAboutDlg() {
  if (g_about == this) g_about = nullptr;
}

TAboutDlg* AboutDlg() { return g_about; }

void ShowAbout(HWND Owner, bool NearTray) {
  // A call while a box exists returns at once, because g_about is set by the box's constructor.
  if (g_about) return;
  TAboutDlg dlg(Owner);
  if (NearTray) {
    PlaceNearTray(dlg);
  } else {
    RECT o;
    // With no owner, or an owner whose rectangle cannot be read, the box centres over the work
    // area. For example, a 0..800 wide area gives Left = (800 - 320) / 2 = 240.
    if (!Owner || !GetWindowRect(Owner, &o)) SystemParametersInfoA(SPI_GETWORKAREA, 0, &o, 0);
    int x = 0, y = 0;
    CentreOver({o.left, o.top, o.right, o.bottom}, dlg.Width(), dlg.Height(), x, y);
    dlg.SetBounds(x, y, dlg.Width(), dlg.Height());
  }
  dlg.ShowModal();
}

}  // namespace sievra
