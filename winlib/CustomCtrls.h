// The class layer's own drawn controls: the hot button, the scrolling
// button bar with its arrows, the gradient and gradient caption, the pop-up
// check button, the size grip and the narrow track bar. Each paints itself;
// the button-like ones answer BM_CLICK (pressed as by the mouse) and
// WM_GETTEXT (their caption), so that an outside driver can press and read
// them. Win32.
#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "winlib/BarCtrls.h"
#include "winlib/Controls.h"
#include "winlib/CustomLogic.h"
#include "winlib/Menus.h"

namespace sievra {

// A child window of this layer's own class that paints through Paint.
class TCustomControl : public TWinControl {
public:
  void Invalidate();
  // The colour painting starts from: the button face, or the parent's
  // where a control takes its parent's colour.
  virtual COLORREF BackgroundColor() const { return GetSysColor(COLOR_BTNFACE); }

protected:
  TCustomControl(TWinControl& Parent, const TControlArgs& Args, DWORD ExStyle = 0);
  virtual void Paint(HDC Dc, const RECT& Client) = 0;
  LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;
};

struct THotButtonArgs : TControlArgs {
  THotButtonArgs() {
    Width = 60;
    Height = 60;
    TabStop = false;
  }
  COLORREF TextColor = GetSysColor(COLOR_CAPTIONTEXT);
  bool SingleGlyph = false;
};

class THotButton : public TCustomControl {
public:
  THotButton(TWinControl& Parent, const THotButtonArgs& Args = {});
  ~THotButton() override;
  // Copies Bitmap (a strip of four images, or one with SingleGlyph); its
  // bottom-left pixel is the transparent colour.
  void SetGlyph(HBITMAP Bitmap);
  COLORREF TextColor;
  bool SingleGlyph;
  int Tag = 0;
  std::function<void()> OnClick;
  bool Hot() const { return hot_; }
  bool Pressed() const { return pressed_; }
  // The parent's colour (the button bar's panel).
  COLORREF BackgroundColor() const override;

protected:
  void Paint(HDC Dc, const RECT& Client) override;
  LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;

private:
  HBITMAP glyph_ = nullptr;
  bool hot_ = false;
  bool pressed_ = false;
  void Click();
};

struct TGradientArgs : TControlArgs {
  TGradientArgs() {
    Width = 150;
    Height = 32;
    TabStop = false;
  }
  COLORREF FromColor = GetSysColor(COLOR_BTNSHADOW);
  COLORREF ToColor = GetSysColor(COLOR_BTNFACE);
  int Direction = 2;
};

class TGradient : public TCustomControl {
public:
  TGradient(TWinControl& Parent, const TGradientArgs& Args = {});
  COLORREF FromColor, ToColor;
  int Direction;

protected:
  void Paint(HDC Dc, const RECT& Client) override;
  void PaintGradient(HDC Dc, const RECT& Client);
};

struct TGradientCaptionArgs : TGradientArgs {
  TGradientCaptionArgs() {
    Width = 270;
    Height = 18;
    FromColor = GetSysColor(COLOR_ACTIVECAPTION);
  }
};

class TGradientCaption : public TGradient {
public:
  TGradientCaption(TWinControl& Parent, const TGradientCaptionArgs& Args = {});
  ~TGradientCaption() override;

protected:
  void Paint(HDC Dc, const RECT& Client) override;

private:
  HFONT bold_ = nullptr;
};

// The bar's arrow buttons.
class TBarButton : public TCustomControl {
public:
  TBarButton(TWinControl& Parent, const TControlArgs& Args, bool Up);
  bool Up;
  std::function<void()> OnClick;

protected:
  void Paint(HDC Dc, const RECT& Client) override;
  LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;

private:
  bool down_ = false;
};

// The bar's panel colour: one the hot buttons' captions (in the
// caption-text colour) stand out on: dark grey under light text, the light
// 3-D colour under dark text.
COLORREF DefaultPanelColor();

struct TButtonBarArgs : TControlArgs {
  TButtonBarArgs() {
    Width = 100;
    Height = 200;
    TabStop = false;
  }
  COLORREF PanelColor = DefaultPanelColor();
  int PanelMin = 0;
  int Step = 10;
};

// A bar holding an inner panel of controls, scrolled by its two arrows.
class TButtonBar : public TCustomControl {
public:
  TButtonBar(TWinControl& Parent, const TButtonBarArgs& Args = {});
  // The panel the bar's controls are made on.
  TWinControl& Panel();
  int Position() const { return layout_.Position; }
  void SetPosition(int Value);
  int Step() const { return step_; }
  void SetStep(int Value) { step_ = AcceptButtonBarStep(step_, Value); }
  // Raises PanelMin to the panel's controls' total extent and lays out.
  void Realign();
  const TButtonBarLayout& Layout() const { return layout_; }
  TBarButton& BackArrow() { return *up_; }
  TBarButton& OnArrow() { return *down_; }

protected:
  void Paint(HDC Dc, const RECT& Client) override;
  LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;

private:
  class TPanel;
  TPanel* panel_;
  TBarButton* up_;
  TBarButton* down_;
  COLORREF panelColor_;
  int panelMin_;
  int step_;
  TButtonBarLayout layout_{};
  void Scroll(bool Back);
};

struct TSpeedPopUpArgs : TControlArgs {
  TSpeedPopUpArgs() {
    Width = 75;
    Height = 23;
    Text = "Complain to...";
  }
};

// A button that opens a menu of tickable items below itself.
class TSpeedPopUp : public TCustomControl {
public:
  TSpeedPopUp(TWinControl& Parent, const TSpeedPopUpArgs& Args = {});
  void SetItems(const std::vector<std::string>& Captions);
  // Leaves an item out of the menu (its tick is kept).
  void HideItem(int Item) { hidden_ |= 1u << (Item & 31); }
  uint32_t Ticks() const { return ticks_; }
  void SetTicks(uint32_t Set) { ticks_ = Set; }
  // Item index, new tick.
  std::function<void(TSpeedPopUp& Sender, int Item, bool Ticked)> OnMenyklikk;
  // The menu's items, ticks as they are now (for tests and drivers).
  TPopupMenu& Menu();
  // Flips an item as a click on it does.
  void ClickItem(int Item);

protected:
  void Paint(HDC Dc, const RECT& Client) override;
  LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;

private:
  std::vector<std::string> captions_;
  uint32_t ticks_ = 0;
  uint32_t hidden_ = 0;
  bool down_ = false;
  TPopupMenu menu_;
};
// The five complaint recipients of the pop-up check button.
std::vector<std::string> ComplainTargetCaptions();

// The size grip at a form's bottom-right corner.
class TGrip : public TCustomControl {
public:
  explicit TGrip(TWinControl& Parent);

protected:
  void Paint(HDC Dc, const RECT& Client) override;
  LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;
};

// A track bar without the selection range.
class TNarrowTrackBar : public TTrackBar {
public:
  TNarrowTrackBar(TWinControl& Parent, const TControlArgs& Args = {});
};

}  // namespace sievra
