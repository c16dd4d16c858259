// Standard controls of the class layer: combo box, edit and check list box.
#pragma once
#include "winlib/Controls.h"

namespace sievra {

enum class TComboBoxStyle { csDropDown, csDropDownList };

struct TComboBoxArgs : TControlArgs {
  TComboBoxStyle Style = TComboBoxStyle::csDropDownList;
  int DropDownCount = 8;
};

class TComboBox : public TWinControl {
public:
  TComboBox(TWinControl& parent, const TComboBoxArgs& args = {});

  int Count() const;
  std::string Item(int index) const;
  int Add(const std::string& text);
  void Clear();
  // The selected item, -1 when none.
  int ItemIndex() const;
  void SetItemIndex(int index);
  // The first item whose text equals text ignoring case, -1 when none.
  int IndexOf(const std::string& text) const;

  // The user picked another item or edited the text.
  TNotifyEvent OnChange;

protected:
  bool CommandNotify(WORD code) override;
};

struct TEditArgs : TControlArgs {
  bool ReadOnly = false;
};

class TEdit : public TWinControl {
public:
  TEdit(TWinControl& parent, const TEditArgs& args = {});

  // The text changed (by the user or by SetText).
  TNotifyEvent OnChange;

protected:
  bool CommandNotify(WORD code) override;
};

struct TCheckListBoxArgs : TControlArgs {};

// A list box whose items carry a check box; a click on the box or the space
// bar toggles it.
class TCheckListBox : public TWinControl {
public:
  TCheckListBox(TWinControl& parent, const TCheckListBoxArgs& args = {});

  int Count() const;
  std::string Item(int index) const;
  int Add(const std::string& text, bool checked = false);
  void Clear();
  bool Checked(int index) const;
  void SetChecked(int index, bool checked);
  int ItemIndex() const;
  void SetItemIndex(int index);

  // The user toggled a check box.
  TNotifyEvent OnClickCheck;

protected:
  LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;
  bool DrawItem(const DRAWITEMSTRUCT& item) override;

private:
  int CheckWidth() const;
  void Toggle(int index);
};

}  // namespace sievra
