// The combo boxes of reactions and conditions.
#include "core/GlobalsWin32.h"

#include <gtest/gtest.h>

#include "winlib/Forms.h"

using namespace sievra;

namespace {
// Fixture with one combo box on a form; Items reads back the list in order, so a test can compare
// the whole list at once.
class Combos : public ::testing::Test {
protected:
  TForm form;
  TComboBox combo{form};

  std::vector<std::string> Items() {
    std::vector<std::string> v;
    for (int i = 0; i < combo.Count(); ++i) v.push_back(combo.Item(i));
    return v;
  }
};
}  // namespace

TEST_F(Combos, ActionCombo) {
  combo.Add("left over");
  // Filling replaces the earlier contents ("left over" is gone), keeps the given order rather than
  // numeric order, and selects the first item.
  FillActionCombo(combo, {faKillComplain, faMark, faKill});
  EXPECT_EQ(Items(), (std::vector<std::string>{"Kill after complaining", "Mark, but do not kill", "Kill"}));
  EXPECT_EQ(combo.ItemIndex(), 0);
  EXPECT_EQ(GetComboAction(combo), faKillComplain);

  struct Case { int action; int index; TFilterAction got; };
  // Each case first selects index 1, so the move is visible. Selecting an action the combo does
  // not list, or a number that is no action, moves the selection to item 0.
  const Case cases[] = {
      {faKill, 2, faKill},
      {faMark, 1, faMark},
      {faAccept, 0, faKillComplain},  // not offered: the first item
      {6, 0, faKillComplain},         // no such action
      {-1, 0, faKillComplain},
  };
  for (const auto& c : cases) {
    combo.SetItemIndex(1);
    SelectComboAction(combo, c.action);
    EXPECT_EQ(combo.ItemIndex(), c.index) << c.action;
    EXPECT_EQ(GetComboAction(combo), c.got) << c.action;
  }

  // With an empty list nothing is selected: reading gives faIgnore, and selecting any action
  // leaves the index at -1.
  FillActionCombo(combo, {});
  EXPECT_EQ(combo.Count(), 0);
  EXPECT_EQ(GetComboAction(combo), faIgnore);  // nothing selected
  SelectComboAction(combo, faKill);
  EXPECT_EQ(combo.ItemIndex(), -1);
}

TEST_F(Combos, ConditionCombo) {
  std::vector<TFilterCondition> offered;
  // Offers every condition from fcNone to fcUppercase, 18 in all, with fcNone shown as "(No
  // condition)" in item 0.
  for (int c = fcNone; c <= fcUppercase; ++c) offered.push_back(static_cast<TFilterCondition>(c));
  FillConditionCombo(combo, offered);
  ASSERT_EQ(combo.Count(), 18);
  EXPECT_EQ(combo.Item(0), "(No condition)");
  EXPECT_EQ(combo.Item(17), "Is uppercase");
  EXPECT_EQ(GetComboCondition(combo), fcNone);
  SetComboCondition(combo, fcContainsWord);
  EXPECT_EQ(combo.Item(combo.ItemIndex()), "Contains word");
  EXPECT_EQ(GetComboCondition(combo), fcContainsWord);
  SetComboCondition(combo, fcInvalidAddress);  // never offered in a combo
  EXPECT_EQ(combo.ItemIndex(), 0);

  // A combo that does show condition 18 still reads it as "no condition".
  FillConditionCombo(combo, {fcInvalidAddress, fcEquals});
  EXPECT_EQ(GetComboCondition(combo), fcNone);
  // Other listed conditions still read back as themselves, so only condition 18 turns into fcNone.
  SetComboCondition(combo, fcEquals);
  EXPECT_EQ(GetComboCondition(combo), fcEquals);
}
