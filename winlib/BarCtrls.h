// Bar controls of the class layer: the status bar, the up-down, the track
// bar and the hint window (tooltips for controls and for parts of a window
// such as tool buttons).
#pragma once
#include <windows.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "winlib/Controls.h"

namespace sievra {

// ---- status bar ----

struct TStatusBarArgs : TControlArgs {
  TStatusBarArgs() { TabStop = false; }
  bool SizeGrip = true;
};

// A status line along the bottom of its parent. It shows panels of given
// widths, or one simple text over the whole bar (SimplePanel); each keeps
// its texts while the other is shown.
class TStatusBar : public TWinControl {
public:
  // The control allows this many panels.
  static constexpr int MaxPanels = 255;
  TStatusBar(TWinControl& Parent, const TStatusBarArgs& Args = {});

  // The panels' widths from the left; a width below 0 runs the panel to the
  // right edge (meant for the last one). Texts of panels that remain are
  // kept; more than MaxPanels are cut.
  void SetPanels(const std::vector<int>& Widths);
  int PanelCount() const;
  // Out-of-range indexes read "" and write nothing.
  std::string PanelText(int Index) const;
  void SetPanelText(int Index, const std::string& Text);
  // The panel's rectangle in the bar's client coordinates (empty when out
  // of range).
  RECT PanelRect(int Index) const;

  bool SimplePanel() const;
  void SetSimplePanel(bool On);
  std::string SimpleText() const { return simpleText_; }
  void SetSimpleText(const std::string& Text);

  // Follows the parent's size: call it when the parent was resized.
  void Realign();

private:
  std::string simpleText_;
};

// ---- up-down ----

struct TUpDownArgs : TControlArgs {
  TUpDownArgs() {
    Width = 17;
    TabStop = false;
  }
  int Min = 0;
  int Max = 100;
  int Position = 0;
  int Increment = 1;
  // The edit whose number the arrows change; the up-down sits at its right.
  TWinControl* Associate = nullptr;
  bool Wrap = false;       // past the end back to the other end
  bool ArrowKeys = true;   // the arrow keys in the edit move it too
  bool Thousands = false;  // digit grouping in the edit
  bool Horizontal = false;
};

// Two arrows that move a number within a range, shown in the associated
// edit when there is one.
class TUpDown : public TWinControl {
public:
  TUpDown(TWinControl& Parent, const TUpDownArgs& Args = {});
  int Min() const;
  int Max() const;
  // A range given upside down is taken the right way round.
  void SetRange(int Min, int Max);
  // The position, read from the edit when there is one; text there that is
  // no number in range gives the last valid position.
  int Position() const;
  // Clamped to the range.
  void SetPosition(int Value);
  void SetIncrement(int Value);
  TWinControl* Associate() const { return associate_; }
  void SetAssociate(TWinControl* Edit);

  // Before an arrow moves the position: the new position; false keeps the
  // old one.
  std::function<bool(int NewPosition)> OnChanging;
  // After an arrow moved the position.
  TNotifyEvent OnClick;

protected:
  bool Notify(NMHDR& header, LRESULT& result) override;
  bool ScrollNotify(WORD code) override;

private:
  TWinControl* associate_ = nullptr;
  int last_ = 0;  // the last valid position
};

// ---- track bar ----

struct TTrackBarArgs : TControlArgs {
  TTrackBarArgs() { Height = 30; }
  int Min = 0;
  int Max = 10;
  int Position = 0;
  int Frequency = 1;  // a tick every so many steps; 0 for none
  int PageSize = 2;   // the step of Page Up, Page Down and a click beside the thumb
  bool Vertical = false;
};

// A thumb moved along a scale of whole numbers.
class TTrackBar : public TWinControl {
public:
  TTrackBar(TWinControl& Parent, const TTrackBarArgs& Args = {});
  int Min() const;
  int Max() const;
  // A range given upside down is taken the right way round; the position
  // is kept within it.
  void SetRange(int Min, int Max);
  int Position() const;
  // Clamped to the range.
  void SetPosition(int Value);
  void SetFrequency(int Value);
  void SetPageSize(int Value);
  // The user moved the thumb to another position (not called for
  // SetPosition).
  TNotifyEvent OnChange;

protected:
  bool ScrollNotify(WORD code) override;

private:
  int last_ = 0;
};

// ---- hint window ----

// The tooltips of one form: a text for each control or for a rectangle of
// a window (a tool button), shown when the mouse rests there.
class THintWindow : public TWinControl {
public:
  // Longer texts are cut.
  static constexpr size_t MaxText = 1023;
  // Owner: any window of the form the hints belong to.
  explicit THintWindow(TWinControl& Owner);

  // Adds the hint of a control, or replaces its text.
  void AddTool(TWinControl& Control, const std::string& Text);
  // Adds the hint of rectangle Id of Window (client coordinates), or
  // replaces its text and rectangle.
  void AddTool(HWND Window, UINT Id, const RECT& Rect, const std::string& Text);
  // The hint of a tool button, at the button's rectangle; false when the
  // tool bar has no button with that command.
  bool AddToolButton(HWND ToolBar, int Command, const std::string& Text);
  // Moves the hints of ToolBar's buttons to where the buttons are now (after
  // buttons were added, hidden or wrapped).
  void UpdateToolButtons(HWND ToolBar);
  void RemoveTool(TWinControl& Control);
  void RemoveTool(HWND Window, UINT Id);
  // "" when there is no such tool.
  std::string ToolText(TWinControl& Control) const;
  std::string ToolText(HWND Window, UINT Id) const;
  int ToolCount() const;

  // Off: no hint is shown (the tools stay).
  void SetActive(bool On);
  // Wait before showing and time shown, in milliseconds.
  void SetDelays(int InitialMs, int ShownMs);
  // Shows the hint of the tool under the mouse at once (for pictures).
  void Popup();

private:
  // The texts as given: the control reads back at most 80 characters.
  std::map<std::pair<HWND, UINT_PTR>, std::string> texts_;
  void Add(HWND Window, UINT_PTR Id, UINT Flags, const RECT& Rect, const std::string& Text);
  void Remove(HWND Window, UINT_PTR Id, UINT Flags);
  std::string TextOf(HWND Window, UINT_PTR Id, UINT Flags) const;
};

}  // namespace sievra
