// The tool bar with push, check and drop-down buttons and their hints, and
// the cool bar whose bands hold it and other controls, with the bands'
// layout to save and restore. Win32.
#pragma once
#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>
#include <vector>

#include "winlib/ComCtrls.h"
#include "winlib/Controls.h"

namespace sievra {

enum class TToolButtonStyle { Button, Check, DropDown, Separator };

struct TToolBarArgs : TControlArgs {
  TToolBarArgs() { TabStop = false; }
  bool Flat = true;
  bool ShowCaptions = true;
  int ButtonWidth = 45;
  int ButtonHeight = 45;
};

class TToolBar : public TWinControl {
public:
  TToolBar(TWinControl& Parent, const TToolBarArgs& Args = {});
  // The images the buttons show (not owned).
  void SetImages(TImageList* Images);
  // Adds a button; returns its index (separators count).
  int AddButton(const std::string& Caption, int Image, TToolButtonStyle Style = TToolButtonStyle::Button,
                const std::string& Hint = {});
  int ButtonCount() const { return static_cast<int>(buttons_.size()); }
  bool ButtonEnabled(int Index) const;
  void SetButtonEnabled(int Index, bool Enabled);
  bool Down(int Index) const;
  void SetDown(int Index, bool Down);
  std::string Hint(int Index) const;
  void SetHint(int Index, const std::string& Hint);
  std::string ButtonCaption(int Index) const;
  // Captions under the images, or the images alone.
  void SetShowCaptions(bool Show);
  bool ShowHints = true;
  // The width the buttons take.
  int ButtonsWidth() const;
  // Presses an enabled button as a click does (a check button toggles).
  void Click(int Index);
  // A button was pressed (Index); a drop-down's arrow (Index).
  std::function<void(int Index)> OnClick;
  std::function<void(int Index, POINT Below)> OnDropDown;

protected:
  bool CommandNotifyId(WORD code, WORD id) override;
  bool Notify(NMHDR& header, LRESULT& result) override;

private:
  struct TButtonRec {
    std::string Caption, Hint;
    TToolButtonStyle Style;
  };
  std::vector<TButtonRec> buttons_;
  std::string tipBuffer_;
  static constexpr int FirstId = 100;
};

class TCoolBar : public TWinControl {
public:
  TCoolBar(TWinControl& Parent, const TControlArgs& Args = {});
  // Adds a band holding Child (made with this bar as its parent).
  void AddBand(TWinControl& Child, int MinWidth, int MinHeight, bool Break = false);
  int BandCount() const;
  bool BandBreak(int Index) const;
  void SetBandBreak(int Index, bool Break);
  int BandWidth(int Index) const;
  void SetBandWidth(int Index, int Width);
  // The bar's height as it lays out its rows (follows the parent's width).
  int BarHeight() const;
  // Lays the bar out across its parent's width.
  void Realign();
  TNotifyEvent OnHeightChange;

protected:
  bool Notify(NMHDR& header, LRESULT& result) override;
};

}  // namespace sievra
