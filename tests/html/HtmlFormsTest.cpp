#include "html/HtmlForms.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "html/HtmlLimits.h"
#include "html/Htmlsbs1.h"
#include "html/Readhtml.h"
#include "tests/html/support/FixedCanvas.h"
#include "tests/html/support/RecordingControlHost.h"
#include "tests/html/support/TestTrees.h"

using namespace sievra;
using namespace sievra::testing;

namespace {

using TAttrs = std::vector<std::pair<uint8_t, std::string>>;

// A document with a recording host; its controls live in Owned (freed
// before the document).
struct TFormDoc {
  TRecordingControlHost host;
  TFixedCanvas canvas;
  std::unique_ptr<TSectionList> doc = std::make_unique<TSectionList>();
  std::vector<std::unique_ptr<TFormControlObj>> owned;
  std::vector<TFormSubmission> submitted;
  std::vector<std::string> events;

  TFormDoc() {
    doc->Host = &host;
    TDocumentForms& f = doc->Forms();
    f.OnObjectClick = [this](TFormControlObj*, const std::string& m) { events.push_back("click " + m); };
    f.OnObjectFocus = [this](TFormControlObj*, const std::string& m) { events.push_back("focus " + m); };
    f.OnObjectBlur = [this](TFormControlObj*, const std::string& m) { events.push_back("blur " + m); };
    f.OnObjectChange = [this](TFormControlObj*, const std::string& m) { events.push_back("change " + m); };
    f.OnRepaint = [this] { events.push_back("repaint"); };
  }
  ~TFormDoc() { owned.clear(); }
  void ListenForSubmit() {
    doc->Forms().OnFormSubmit = [this](const TFormSubmission& s) { submitted.push_back(s); };
  }
  template <class T>
  T* Keep(std::unique_ptr<T> c) {
    T* p = c.get();
    owned.push_back(std::move(c));
    return p;
  }
  TFormControlObj* Input(const TAttrs& attrs, ThtmlForm* form = nullptr, const TProperties* style = nullptr) {
    auto c = NewInputControl(doc.get(), form, AttrsOf(attrs), style);
    if (!c) return nullptr;
    c->SetSizes(canvas);
    return Keep(std::move(c));
  }
  TSelectFormControlObj* Select(const TAttrs& attrs, int options, ThtmlForm* form = nullptr) {
    auto c = NewSelectControl(doc.get(), form, AttrsOf(attrs), nullptr);
    for (int i = 0; i < options; ++i)
      c->AddOption(u"item" + std::u16string(1, char16_t(u'a' + i % 26)), "v" + std::to_string(i), false);
    c->DoneAdding();
    c->SetSizes(canvas);
    return Keep(std::move(c));
  }
};

std::string Joined(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& x : v) s += (s.empty() ? "" : "&") + x;
  return s;
}

}  // namespace

// The builder's choice of kind by TYPE, MULTIPLE and SIZE.
TEST(FormControls, KindsByTypeAndSelectRule) {
  TFormDoc d;
  struct Case {
    const char* type;
    const char* kind;  // typeid name fragment, "" for none
  };
  const Case cases[] = {
      {"text", "Edit"},     {"PassWord", "Edit"},     {"submit", "Button"}, {"reset", "Button"},
      {"button", "Button"}, {"radio", "RadioButton"}, {"checkbox", "CheckBox"}, {"hidden", "Hidden"},
      {"image", "Image"},   {"file", ""},             {"textx", ""},
      // TYPE is cut to 20 characters before it is looked at.
      {"textxxxxxxxxxxxxxxxxxxxxxxxx", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    auto control = NewInputControl(d.doc.get(), nullptr, AttrsOf({{TypeSy, c.type}}), nullptr);
    if (!*c.kind) {
      EXPECT_EQ(control, nullptr);
      continue;
    }
    ASSERT_NE(control, nullptr);
    EXPECT_NE(std::string(typeid(*control).name()).find(c.kind), std::string::npos) << typeid(*control).name();
  }
  // No TYPE: a text field.
  EXPECT_NE(dynamic_cast<TEditFormControlObj*>(d.Input({{NameSy, "a"}})), nullptr);
  // SELECT: a list box with MULTIPLE or SIZE above 1, else a drop-down.
  EXPECT_NE(dynamic_cast<TListBoxFormControlObj*>(d.Select({{MultipleSy, ""}}, 2)), nullptr);
  EXPECT_NE(dynamic_cast<TListBoxFormControlObj*>(d.Select({{SizeSy, "2"}}, 2)), nullptr);
  EXPECT_NE(dynamic_cast<TComboFormControlObj*>(d.Select({{SizeSy, "1"}}, 2)), nullptr);
  EXPECT_NE(dynamic_cast<TComboFormControlObj*>(d.Select({}, 2)), nullptr);
  // The password field hides its text in the window.
  auto* pw = d.Input({{TypeSy, "password"}});
  EXPECT_TRUE(d.host.Find(pw->TheControl)->Style & ctl::EditPassword);
}

// Sizes on the fixed canvas: the control font is 11 pixels high, 6 pixels
// a character, the scroll bar 16 pixels wide.
TEST(FormControls, SizesFromAttributesAndStyle) {
  TFormDoc d;
  const TProperties wide = StyleOf("width: 200px; height: 30px");
  const TProperties small = StyleOf("width: 5px; height: 4px");
  struct Case {
    const char* what;
    TFormControlObj* control;
    int32_t width, height;
  };
  const Case cases[] = {
      {"edit, SIZE 20 by default", d.Input({{TypeSy, "text"}}), 6 * 20 + 5, 20},
      {"edit SIZE=3", d.Input({{SizeSy, "3"}}), 6 * 3 + 5, 20},
      {"edit SIZE beyond the limit", d.Input({{SizeSy, "99999999"}}), 6 * 1000 + 5, 20},
      {"edit SIZE=0", d.Input({{SizeSy, "0"}}), 6 + 5, 20},
      {"edit with a style size", d.Input({{SizeSy, "3"}}, nullptr, &wide), 200, 30},
      {"edit: a style under 10 px loses", d.Input({{SizeSy, "3"}}, nullptr, &small), 23, 20},
      {"submit caption", d.Input({{TypeSy, "submit"}}), 6 * 6 + 20, 11 + 8},
      {"button VALUE", d.Input({{TypeSy, "button"}, {ValueSy, "Go"}}), 6 * 2 + 20, 19},
      {"reset with a style", d.Input({{TypeSy, "reset"}}, nullptr, &wide), 200, 30},
      {"check box", d.Input({{TypeSy, "checkbox"}}), 13, 13},
      {"radio button", d.Input({{TypeSy, "radio"}}), 13, 14},
      {"hidden", d.Input({{TypeSy, "hidden"}}), 0, 0},
      {"list of 20, MULTIPLE", d.Select({{MultipleSy, ""}}, 20), 16 + 6 * 5 + 10, 11 * 8},
      {"list of 0, MULTIPLE", d.Select({{MultipleSy, ""}}, 0), 16 + 10, 11},
      {"list SIZE=3 of 20", d.Select({{SizeSy, "3"}}, 20), 16 + 30 + 10, 33},
      {"list SIZE beyond the limit", d.Select({{SizeSy, "1000000"}}, 1), 56, 11 * 1000},
      {"drop-down", d.Select({}, 4), 16 + 30 + 10, 11 + 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(c.control, nullptr);
    EXPECT_EQ(c.control->Width, c.width);
    EXPECT_EQ(c.control->Height, c.height);
  }
  struct Memo {
    const char *rows, *cols;
    int32_t width, height;
  };
  const Memo memos[] = {
      {"3", "10", 6 * 10 + 5, 11 * 3 + 5},
      {"0", "-4", 6 + 5, 11 + 5},
      {"2000000000", "2000000000", 6 * 1000 + 5, 11 * 1000 + 5},
  };
  for (const Memo& m : memos) {
    SCOPED_TRACE(std::string(m.rows) + "x" + m.cols);
    auto t = std::make_unique<TTextAreaFormControlObj>(d.doc.get(), nullptr,
                                                       AttrsOf({{RowsSy, m.rows}, {ColsSy, m.cols}}), nullptr);
    t->SetSizes(d.canvas);
    EXPECT_EQ(t->Width, m.width);
    EXPECT_EQ(t->Height, m.height);
    d.Keep(std::move(t));
  }
}

TEST(FormControls, TextAreaWrapModes) {
  TFormDoc d;
  struct Case {
    const char* wrap;
    TTextAreaFormControlObj::TWrap mode;
    bool hscroll;
  };
  const Case cases[] = {{"off", TTextAreaFormControlObj::WrapOff, true},
                        {"OFF", TTextAreaFormControlObj::WrapOff, true},
                        {"hard", TTextAreaFormControlObj::WrapHard, false},
                        {"soft", TTextAreaFormControlObj::WrapSoft, false},
                        {"", TTextAreaFormControlObj::WrapSoft, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wrap);
    auto* t = d.Keep(std::make_unique<TTextAreaFormControlObj>(d.doc.get(), nullptr,
                                                               AttrsOf({{WrapSy, c.wrap}}), nullptr));
    EXPECT_EQ(t->Wrap, c.mode);
    const uint32_t style = d.host.Find(t->TheControl)->Style;
    EXPECT_TRUE(style & ctl::VScroll);
    EXPECT_EQ(bool(style & ctl::HScroll), c.hscroll);
    EXPECT_TRUE(style & ctl::EditMultiLine);
  }
}

// TABINDEX 2 comes before 10 (numbers, not text), equal indexes keep
// document order, controls without one are not listed, and a control going
// away leaves the list.
TEST(FormControls, TabOrderByNumberThenDocumentOrder) {
  TFormDoc d;
  auto* ten = d.Input({{NameSy, "ten"}, {TabIndexSy, "10"}});
  auto* twoA = d.Input({{NameSy, "twoA"}, {TabIndexSy, "2"}});
  d.Input({{NameSy, "none"}});
  d.Input({{NameSy, "zero"}, {TabIndexSy, "0"}});
  auto* big = d.Input({{NameSy, "big"}, {TabIndexSy, "100000"}});
  auto* twoB = d.Input({{NameSy, "twoB"}, {TabIndexSy, "2"}});
  auto* nines = d.Input({{NameSy, "nines"}, {TabIndexSy, "99999"}});
  auto order = d.doc->Forms().TabOrderList();
  std::vector<TFormControlObj*> expected{twoA, twoB, ten, nines, big};
  EXPECT_EQ(order, expected);
  d.owned.erase(std::find_if(d.owned.begin(), d.owned.end(), [&](auto& p) { return p.get() == twoA; }));
  expected.erase(expected.begin());
  EXPECT_EQ(d.doc->Forms().TabOrderList(), expected);
}

// Tab moves the focus along the tab order, then the other controls in
// document order, round from the last to the first; Shift+Tab goes back.
// Hidden fields and controls without a window are passed over; the key is
// taken from every kind, a radio button's arrows still move in its group.
TEST(FormControls, TabKeyMovesAlongTheSequence) {
  TFormDoc d;
  auto* plain = d.Input({{NameSy, "plain"}});
  d.Input({{TypeSy, "hidden"}, {NameSy, "h"}});
  auto* second = d.Input({{NameSy, "second"}, {TabIndexSy, "2"}});
  auto* radio = d.Input({{TypeSy, "radio"}, {NameSy, "r"}});
  auto* first = d.Input({{TypeSy, "checkbox"}, {NameSy, "first"}, {TabIndexSy, "1"}});
  auto* button = d.Input({{TypeSy, "submit"}});
  const std::vector<TFormControlObj*> want{first, second, plain, radio, button};
  EXPECT_EQ(d.doc->Forms().TabSequence(), want);
  d.host.Focus(first->TheControl);
  for (size_t i = 1; i <= want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(d.host.Key(want[i - 1]->TheControl, KeyTab));
    EXPECT_EQ(d.host.Focused, want[i % want.size()]->TheControl);
  }
  EXPECT_EQ(d.host.Focused, first->TheControl);  // round again
  EXPECT_TRUE(d.host.Key(first->TheControl, KeyShiftTab));
  EXPECT_EQ(d.host.Focused, button->TheControl);
  EXPECT_TRUE(d.host.Key(button->TheControl, KeyShiftTab));
  EXPECT_EQ(d.host.Focused, radio->TheControl);
  // Other keys stay with the control; Enter in the edit still submits.
  EXPECT_FALSE(d.host.Key(plain->TheControl, KeyHome));
  EXPECT_TRUE(d.host.Key(radio->TheControl, KeyShiftTab));
  EXPECT_EQ(d.host.Focused, plain->TheControl);
  // A control gone leaves the sequence.
  d.owned.erase(std::find_if(d.owned.begin(), d.owned.end(), [&](auto& p) { return p.get() == second; }));
  EXPECT_EQ(d.doc->Forms().TabSequence(), (std::vector<TFormControlObj*>{first, plain, radio, button}));
  EXPECT_TRUE(d.host.Key(first->TheControl, KeyTab));
  EXPECT_EQ(d.host.Focused, plain->TheControl);
}

// A lone control keeps the focus; a print copy's controls have no windows
// and take no Tab.
TEST(FormControls, TabKeyWithOneControlOrNone) {
  TFormDoc d;
  auto* only = d.Input({{NameSy, "only"}});
  d.host.Focus(only->TheControl);
  EXPECT_TRUE(d.host.Key(only->TheControl, KeyTab));
  EXPECT_EQ(d.host.Focused, only->TheControl);
  TFormDoc none;
  none.doc->Host = nullptr;
  auto* drawn = none.Input({{NameSy, "drawn"}});
  EXPECT_EQ(drawn->TheControl, 0u);
  EXPECT_TRUE(none.doc->Forms().TabSequence().empty());
  EXPECT_FALSE(drawn->ControlKey(KeyTab));
}

// Pairs in document order; the clicked submit button's pair once, at the
// end; nothing without a handler.
TEST(FormControls, SubmissionPairsAndClickedButtonOnce) {
  TFormDoc d;
  ThtmlForm* form = d.doc->Forms().NewForm(AttrsOf({{ActionSy, "http://x.example/go"}, {MethodSy, "POST"},
                                                    {TargetSy, "_top"}, {EncTypeSy, "text/plain"}}));
  EXPECT_EQ(form->Method, "post");
  auto* edit = d.Input({{NameSy, "q"}, {ValueSy, "start"}}, form);
  d.Input({{TypeSy, "hidden"}, {NameSy, "h"}, {ValueSy, "1"}}, form);
  d.Input({{TypeSy, "checkbox"}, {NameSy, "c1"}, {CheckedSy, ""}}, form);
  d.Input({{TypeSy, "checkbox"}, {NameSy, "c2"}, {ValueSy, "yes"}}, form);
  d.Input({{TypeSy, "radio"}, {NameSy, "r"}, {ValueSy, "a"}}, form);
  d.Input({{TypeSy, "radio"}, {NameSy, "r"}, {ValueSy, "b"}, {CheckedSy, ""}}, form);
  auto* go = d.Input({{TypeSy, "submit"}, {NameSy, "go"}, {ValueSy, "Send"}}, form);
  d.Input({{TypeSy, "submit"}, {NameSy, "other"}}, form);
  auto* list = d.Select({{NameSy, "l"}, {MultipleSy, ""}}, 4, form);
  auto* combo = d.Select({{NameSy, "k"}}, 3, form);
  // Another form's controls stay out.
  d.Input({{NameSy, "elsewhere"}});
  EXPECT_EQ(form->NonHiddenCount, 9);

  d.host.Type(edit->TheControl, u" more");
  list->Options[1].Selected = true;
  d.host.SetControlItemSelected(list->TheControl, 1, true);
  d.host.SetControlItemSelected(list->TheControl, 3, true);
  d.host.SetControlItemIndex(combo->TheControl, 2);
  EXPECT_EQ(Joined(form->GetSubmissionList()), "q=start more&h=1&c1=on&r=b&l=v1&l=v3&k=v2");

  // Without a handler a click sends nothing.
  d.host.Click(go->TheControl);
  EXPECT_TRUE(d.submitted.empty());
  d.ListenForSubmit();
  d.host.Click(go->TheControl);
  ASSERT_EQ(d.submitted.size(), 1u);
  const TFormSubmission& s = d.submitted[0];
  EXPECT_EQ(s.Action, "http://x.example/go");
  EXPECT_EQ(s.Target, "_top");
  EXPECT_EQ(s.EncType, "text/plain");
  EXPECT_EQ(s.Method, "post");
  EXPECT_EQ(Joined(s.Pairs), "q=start more&h=1&c1=on&r=b&l=v1&l=v3&k=v2&go=Send");

  // Reset brings back the document's values.
  auto* reset = d.Input({{TypeSy, "reset"}}, form);
  d.host.Click(reset->TheControl);
  EXPECT_EQ(Joined(form->GetSubmissionList()), "q=start&h=1&c1=on&r=b&l=v1&k=v0");
}

// Enter in a text field submits with no button and is taken; with no
// handler nothing is sent and the key is still taken.
TEST(FormControls, EnterInTextFieldSubmits) {
  TFormDoc d;
  auto* edit = d.Input({{NameSy, "q"}, {ValueSy, "x"}});
  d.Input({{TypeSy, "submit"}, {NameSy, "go"}});
  EXPECT_TRUE(d.host.Key(edit->TheControl, KeyReturn));
  EXPECT_TRUE(d.submitted.empty());
  d.ListenForSubmit();
  EXPECT_FALSE(d.host.Key(edit->TheControl, 'A'));
  EXPECT_TRUE(d.submitted.empty());
  EXPECT_TRUE(d.host.Key(edit->TheControl, KeyReturn));
  ASSERT_EQ(d.submitted.size(), 1u);
  EXPECT_EQ(Joined(d.submitted[0].Pairs), "q=x");
  // The default form's method.
  EXPECT_EQ(d.submitted[0].Method, "get");
}

// Checking a radio button unchecks the others of its name (any case) in its
// form only; arrows move along the group and stop at its ends; other keys
// go to the viewer.
TEST(FormControls, RadioGroupsAndArrows) {
  TFormDoc d;
  ThtmlForm* f1 = d.doc->Forms().NewForm(TAttributeList());
  ThtmlForm* f2 = d.doc->Forms().NewForm(TAttributeList());
  auto* a = static_cast<TRadioButtonFormControlObj*>(d.Input({{TypeSy, "radio"}, {NameSy, "G"}, {CheckedSy, ""}}, f1));
  auto* other = static_cast<TRadioButtonFormControlObj*>(d.Input({{TypeSy, "radio"}, {NameSy, "h"}, {CheckedSy, ""}}, f1));
  auto* b = static_cast<TRadioButtonFormControlObj*>(d.Input({{TypeSy, "radio"}, {NameSy, "g"}}, f1));
  auto* c = static_cast<TRadioButtonFormControlObj*>(d.Input({{TypeSy, "radio"}, {NameSy, "g"}}, f1));
  auto* away = static_cast<TRadioButtonFormControlObj*>(d.Input({{TypeSy, "radio"}, {NameSy, "g"}, {CheckedSy, ""}}, f2));
  // Each radio button sits in its own panel.
  EXPECT_EQ(d.host.Find(b->TheControl)->Parent, b->Panel);
  EXPECT_EQ(d.host.Find(b->Panel)->Kind, "STATIC");

  d.host.Click(b->TheControl);
  EXPECT_FALSE(a->Checked());
  EXPECT_TRUE(b->Checked());
  EXPECT_FALSE(c->Checked());
  EXPECT_TRUE(other->Checked());
  EXPECT_TRUE(away->Checked());

  std::vector<int> viewerKeys;
  d.doc->Forms().OnViewerKey = [&](TFormControlObj*, int key) {
    viewerKeys.push_back(key);
    return true;
  };
  d.host.Focus(b->TheControl);
  EXPECT_TRUE(d.host.Key(b->TheControl, KeyRight));
  EXPECT_EQ(d.host.Focused, c->TheControl);
  EXPECT_TRUE(d.host.Key(c->TheControl, KeyDown));  // the last: stays
  EXPECT_EQ(d.host.Focused, c->TheControl);
  EXPECT_TRUE(d.host.Key(c->TheControl, KeyUp));
  EXPECT_TRUE(d.host.Key(b->TheControl, KeyLeft));
  EXPECT_EQ(d.host.Focused, a->TheControl);
  EXPECT_TRUE(d.host.Key(a->TheControl, KeyLeft));  // the first: stays
  EXPECT_EQ(d.host.Focused, a->TheControl);
  EXPECT_TRUE(d.host.Key(a->TheControl, KeyHome));
  EXPECT_EQ(viewerKeys, std::vector<int>{KeyHome});

  // SetData checks by VALUE ignoring case; ClearData unchecks.
  auto* box = static_cast<TCheckBoxFormControlObj*>(d.Input({{TypeSy, "checkbox"}, {ValueSy, "Yes"}}));
  box->SetData(0, "no");
  EXPECT_FALSE(box->Checked());
  box->SetData(0, "YES");
  EXPECT_TRUE(box->Checked());
  box->ClearData();
  EXPECT_FALSE(box->Checked());
}

// Focus entry and exit: repaint, ONFOCUS, ONBLUR, and ONCHANGE only when the
// value differs from the one on entry.
TEST(FormControls, FocusBlurAndChangeEvents) {
  TFormDoc d;
  auto* e = d.Input({{NameSy, "q"}, {OnFocusSy, "f()"}, {OnBlurSy, "b()"}, {OnChangeSy, "c()"}, {OnClickSy, "k()"}});
  auto* plain = d.Input({{NameSy, "p"}});
  d.host.Focus(e->TheControl);
  EXPECT_TRUE(e->Active);
  EXPECT_EQ(d.doc->Forms().Focused, e);
  d.host.Focus(plain->TheControl);  // unchanged: no change event
  EXPECT_FALSE(e->Active);
  d.host.Focus(e->TheControl);
  d.host.Type(e->TheControl, u"z");
  d.host.Focus(plain->TheControl);
  // Each focus change repaints at both controls.
  const std::vector<std::string> expected{"repaint", "focus f()", "blur b()", "repaint", "repaint",
                                          "repaint", "repaint", "focus f()", "change c()", "blur b()",
                                          "repaint", "repaint"};
  EXPECT_EQ(d.events, expected);
  d.events.clear();
  auto* button = d.Input({{TypeSy, "button"}, {OnClickSy, "k()"}});
  d.host.Click(button->TheControl);
  EXPECT_EQ(d.events, std::vector<std::string>{"click k()"});
}

// Live windows are capped per document (a radio button takes two); the rest
// are drawn with their printed look; windows come back when controls go.
TEST(FormControls, WindowBudgetThenDrawnLook) {
  TFormDoc d;
  for (int i = 0; i < MaxLiveWindows - 1; ++i) d.Input({{NameSy, "f" + std::to_string(i)}});
  auto* radio = d.Input({{TypeSy, "radio"}});  // needs two: only one left
  EXPECT_EQ(radio->TheControl, 0u);
  auto* last = d.Input({{NameSy, "last"}});
  EXPECT_NE(last->TheControl, 0u);
  auto* over = d.Input({{NameSy, "over"}, {ValueSy, "typed"}});
  EXPECT_EQ(over->TheControl, 0u);
  EXPECT_EQ(d.doc->WindowsInUse(), MaxLiveWindows);
  EXPECT_EQ(d.host.Live(), size_t(MaxLiveWindows));
  // Without a window the control still holds its value and paints its look.
  EXPECT_EQ(Joined(std::vector<std::string>{[&] {
              std::string p;
              over->GetSubmission(0, p);
              return p;
            }()}),
            "over=typed");
  d.canvas.Calls.clear();
  over->Draw(d.canvas, 10, 20);
  const std::string calls = Joined(d.canvas.Calls);
  EXPECT_NE(calls.find("text 14,"), std::string::npos) << calls;
  EXPECT_NE(calls.find("\"typed\""), std::string::npos) << calls;
  d.owned.clear();
  EXPECT_EQ(d.doc->WindowsInUse(), 0);
  EXPECT_EQ(d.host.Live(), 0u);
  // A radio button takes its panel with it.
  d.Input({{TypeSy, "radio"}});
  EXPECT_EQ(d.host.Live(), 2u);
  d.owned.clear();
  EXPECT_EQ(d.host.Live(), 0u);
  EXPECT_EQ(d.doc->WindowsInUse(), 0);
}

// The host refusing a window leaves the budget as it was.
TEST(FormControls, RefusedWindowReturnsBudget) {
  TFormDoc d;
  d.host.CreateLimit = 1;
  d.Input({{NameSy, "a"}});
  auto* radio = d.Input({{TypeSy, "radio"}});  // the panel is refused
  auto* b = d.Input({{NameSy, "b"}});
  EXPECT_EQ(radio->TheControl, 0u);
  EXPECT_EQ(b->TheControl, 0u);
  EXPECT_EQ(d.doc->WindowsInUse(), 1);
}

// Options beyond the cap are dropped; the list answers for the rest.
TEST(FormControls, HostileOptionCount) {
  TFormDoc d;
  auto* list = d.Select({{NameSy, "l"}, {MultipleSy, ""}}, MaxSelectOptions + 500);
  EXPECT_EQ(list->Options.size(), size_t(MaxSelectOptions));
  EXPECT_EQ(d.host.Find(list->TheControl)->Items.size(), size_t(MaxSelectOptions));
  for (int i = 0; i < MaxSelectOptions; ++i) d.host.SetControlItemSelected(list->TheControl, i, true);
  EXPECT_EQ(list->MyForm->GetSubmissionList().size(), size_t(MaxSelectOptions));
}

// Hard wrapping submits the lines as shown joined by CR LF; other modes the
// text itself; a reset brings back the element's text.
TEST(FormControls, TextAreaSubmission) {
  TFormDoc d;
  auto* hard = d.Keep(std::make_unique<TTextAreaFormControlObj>(d.doc.get(), nullptr,
                                                                AttrsOf({{NameSy, "t"}, {WrapSy, "hard"}}), nullptr));
  hard->AddText(u"one\ntwo");
  hard->DoneAdding();
  EXPECT_EQ(d.host.Find(hard->TheControl)->Text, u"one\r\ntwo");
  d.host.Find(hard->TheControl)->Lines = {u"one", u"tw", u"o"};  // the memo wrapped "two"
  std::string pair;
  ASSERT_TRUE(hard->GetSubmission(0, pair));
  EXPECT_EQ(pair, "t=one\r\ntw\r\no");
  EXPECT_FALSE(hard->GetSubmission(1, pair));
  auto* soft = d.Keep(std::make_unique<TTextAreaFormControlObj>(d.doc.get(), nullptr, AttrsOf({{NameSy, "s"}}), nullptr));
  soft->AddText(u"a b");
  soft->DoneAdding();
  d.host.Find(soft->TheControl)->Lines = {u"a", u"b"};
  ASSERT_TRUE(soft->GetSubmission(0, pair));
  EXPECT_EQ(pair, "s=a b");
  d.host.SetControlText(soft->TheControl, u"changed");
  soft->ResetValue();
  EXPECT_EQ(soft->Text(), u"a b");
}

// One default form per document: a second document has its own, and a
// cleared document starts a new one (nothing points into the old one).
TEST(FormControls, DefaultFormPerDocument) {
  TFormDoc first, second;
  auto* a = first.Input({{NameSy, "a"}});
  auto* b = second.Input({{NameSy, "b"}});
  EXPECT_NE(a->MyForm, b->MyForm);
  EXPECT_EQ(a->MyForm, first.doc->Forms().DefaultForm());
  EXPECT_EQ(Joined(first.doc->Forms().DefaultForm()->GetSubmissionList()), "a=");

  auto section = MakeSection(*first.doc, "x", false, false);
  section->AddControl(NewInputControl(first.doc.get(), nullptr, AttrsOf({{NameSy, "in"}}), nullptr), 0);
  ASSERT_TRUE(first.doc->Add(std::move(section)));
  first.owned.clear();
  first.doc->Clear();
  EXPECT_EQ(first.host.Live(), 0u);
  ThtmlForm* fresh = first.doc->Forms().DefaultForm();
  EXPECT_TRUE(fresh->ControlList.empty());
  fresh->ResetForm();
  EXPECT_TRUE(fresh->GetSubmissionList().empty());
}

// A control in a paragraph: it takes its width in the line, its height
// raises the line (bottom on the baseline), it breaks like an image, and
// paint moves its window there and shows it.
TEST(FormControlsInParagraph, PlacedAtCharacterPositions) {
  TFormDoc d;
  auto s = MakeSection(*d.doc, "ab ", false, false);
  auto edit = NewInputControl(d.doc.get(), nullptr, AttrsOf({{NameSy, "q"}, {SizeSy, "5"}}), nullptr);
  TFormControlObj* e = edit.get();
  s->AddControl(std::move(edit), 3);
  s->AddText(u" cd", {4, 5, 6});
  TSection* section = s.get();
  ASSERT_TRUE(d.doc->Add(std::move(s)));
  int32_t maxWidth = 0;
  d.doc->DoLayoutDocument(d.canvas, 400, 600, maxWidth);
  // "ab " 24 px, the edit 35 x 20, " cd".
  EXPECT_EQ(e->Width, 35);
  EXPECT_EQ(Shown(section->Text()), "ab ^ cd");
  ASSERT_EQ(section->Lines.size(), 1u);
  const LineRec& line = section->Lines[0];
  // Text of 16 px with ascent 13: the 20 px control above the baseline
  // needs 7 more pixels above the text.
  EXPECT_EQ(line.SpaceBefore, 20 - 13);
  EXPECT_EQ(line.Height(), 7 + 16);
  EXPECT_EQ(e->DrawXX, 24);
  EXPECT_EQ(e->DrawYY, line.Baseline() - 20);
  int32_t mn = 0, mx = 0;
  section->WidthRange(d.canvas, mn, mx);
  EXPECT_EQ(mn, 35);
  EXPECT_EQ(mx, 24 + 35 + 24);

  d.host.Calls.clear();
  d.canvas.Calls.clear();
  d.doc->PaintDocument(d.canvas, TRect{0, 0, 400, 600});
  const auto* w = d.host.Find(e->TheControl);
  EXPECT_TRUE(w->Visible);
  EXPECT_EQ(w->Bounds.Left, 24);
  EXPECT_EQ(w->Bounds.Top, e->DrawYY);
  EXPECT_EQ(w->Bounds.Width(), 35);
  // The text after the control starts past it.
  const std::string calls = Joined(d.canvas.Calls);
  EXPECT_NE(calls.find("text 59," + std::to_string(line.Baseline()) + " \" cd\""), std::string::npos) << calls;

  // Scrolled out of the clip: hidden after the next paint.
  d.doc->SetYOffset(1000);
  d.doc->PaintDocument(d.canvas, TRect{0, 0, 400, 600});
  EXPECT_FALSE(d.host.Find(e->TheControl)->Visible);

  // Narrow: the control goes to a line of its own.
  d.doc->DoLayoutDocument(d.canvas, 40, 600, maxWidth);
  ASSERT_GE(section->Lines.size(), 2u);
  EXPECT_EQ(LineTexts(*section)[0], "ab ");
  EXPECT_EQ(e->DrawXX, 0);
  EXPECT_GT(e->DrawYY, section->Lines[0].Top + section->Lines[0].Height() - 1);
}

// A print copy holds the controls without windows and draws their look:
// frames, an edit's text 4 px in, a button's caption, a check box's tick.
TEST(FormControlsInParagraph, PrintCopyDrawsTheLook) {
  TFormDoc d;
  auto s = MakeSection(*d.doc, "", false, false);
  s->AddControl(NewInputControl(d.doc.get(), nullptr, AttrsOf({{NameSy, "q"}, {ValueSy, "hello"}, {SizeSy, "8"}}), nullptr), 0);
  s->AddControl(NewInputControl(d.doc.get(), nullptr, AttrsOf({{TypeSy, "submit"}}), nullptr), 1);
  s->AddControl(NewInputControl(d.doc.get(), nullptr, AttrsOf({{TypeSy, "checkbox"}, {CheckedSy, ""}}), nullptr), 2);
  auto sel = NewSelectControl(d.doc.get(), nullptr, AttrsOf({{SizeSy, "2"}}), nullptr);
  sel->AddOption(u"first", "1", true);
  sel->AddOption(u"second", "2", false);
  sel->AddOption(u"third", "3", false);
  sel->DoneAdding();
  s->AddControl(std::move(sel), 3);
  ASSERT_TRUE(d.doc->Add(std::move(s)));
  int32_t maxWidth = 0;
  d.doc->DoLayoutDocument(d.canvas, 600, 600, maxWidth);
  const size_t windows = d.host.Live();

  auto copy = d.doc->CreatePrintCopy();
  EXPECT_EQ(d.host.Live(), windows);  // no window for the copy
  TFixedCanvas printer;
  printer.Printing = true;
  copy->DoLayoutDocument(printer, 600, 600, maxWidth);
  copy->PaintDocument(printer, TRect{0, 0, 600, 600});
  const std::string calls = Joined(printer.Calls);
  // The edit: 53 px wide at x 0; its text 4 px in.
  EXPECT_NE(calls.find("text 4,"), std::string::npos) << calls;
  EXPECT_NE(calls.find("\"hello\""), std::string::npos);
  EXPECT_NE(calls.find("\"Submit\""), std::string::npos);
  EXPECT_NE(calls.find("line "), std::string::npos);  // the tick
  EXPECT_NE(calls.find("\"first\""), std::string::npos);
  EXPECT_NE(calls.find("\"second\""), std::string::npos);
  EXPECT_EQ(calls.find("\"third\""), std::string::npos);  // below the two rows
  // Focus is not taken in a print copy.
  auto* edit = copy->Forms().Controls.front();
  edit->ControlFocused();
  EXPECT_FALSE(edit->Active);
}

// A paragraph "ab" followed by a 40x30 image button named "map", added to
// the document; none when the document refuses the paragraph.
static TImageFormControlObj* ImageButtonAfterAb(TFormDoc& d, TSection*& section) {
  auto s = MakeSection(*d.doc, "ab", false, false);
  auto control = NewInputControl(d.doc.get(), nullptr,
                                 AttrsOf({{TypeSy, "image"}, {NameSy, "map"}, {WidthSy, "40"}, {HeightSy, "30"}}), nullptr);
  auto* button = static_cast<TImageFormControlObj*>(control.get());
  s->AddControl(std::move(control), 2);
  section = s.get();
  return d.doc->Add(std::move(s)) ? button : nullptr;
}

// An image button: the hit test reports the control and the point inside
// the picture; a click submits NAME.x and NAME.y once.
TEST(FormControlsInParagraph, ImageButtonClickPoint) {
  TFormDoc d;
  d.ListenForSubmit();
  TSection* section = nullptr;
  auto* button = ImageButtonAfterAb(d, section);
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(Shown(section->Text()), "ab^#");
  int32_t maxWidth = 0;
  d.doc->DoLayoutDocument(d.canvas, 400, 600, maxWidth);
  ASSERT_NE(button->MyImage, nullptr);
  EXPECT_EQ(button->MyImage->DrawXX, 16);
  THitResult hit;
  ASSERT_TRUE(section->HitLink(d.canvas, 16 + 5, button->MyImage->DrawYY + 7, hit));
  EXPECT_EQ(hit.FormControl, button);
  EXPECT_EQ(hit.ObjectX, 5);
  EXPECT_EQ(hit.ObjectY, 7);
  button->ImageClick(hit.ObjectX, hit.ObjectY);
  ASSERT_EQ(d.submitted.size(), 1u);
  EXPECT_EQ(Joined(d.submitted[0].Pairs), "map.x=5&map.y=7");
  EXPECT_TRUE(button->MyForm->GetSubmissionList().empty());  // once per click
  // Without a NAME the pairs are bare.
  auto bare = std::make_unique<TImageFormControlObj>(d.doc.get(), nullptr, AttrsOf({{TypeSy, "image"}}), nullptr);
  bare->ImageClick(1, 2);
  EXPECT_EQ(Joined(d.submitted.back().Pairs), "x=1&y=2");
}

// The image button's focus button sits at the picture's corner; focused,
// the picture gets a focus frame, and pressed from the keyboard it submits
// the point (0, 0).
TEST(FormControlsInParagraph, ImageButtonFocusAndKeyboard) {
  TFormDoc d;
  d.ListenForSubmit();
  TSection* section = nullptr;
  auto* button = ImageButtonAfterAb(d, section);
  ASSERT_NE(button, nullptr);
  int32_t maxWidth = 0;
  d.doc->DoLayoutDocument(d.canvas, 400, 600, maxWidth);
  ASSERT_NE(button->TheControl, 0u);
  const TImageObj& img = *button->MyImage;
  auto paint = [&] {
    d.canvas.ClearCalls();
    d.doc->PaintDocument(d.canvas, TRect{0, 0, 400, 600});
    return d.canvas.DisplayList();
  };
  const std::string frame = "focus " + std::to_string(img.DrawXX - 1) + "," + std::to_string(img.DrawYY - 1) + "," +
                            std::to_string(img.DrawXX + 41) + "," + std::to_string(img.DrawYY + 31);
  EXPECT_EQ(paint().find("focus "), std::string::npos);
  const auto* placed = d.host.Find(button->TheControl);
  ASSERT_NE(placed, nullptr);
  EXPECT_EQ(placed->Bounds.Left, img.DrawXX);
  EXPECT_EQ(placed->Bounds.Top, img.DrawYY);
  d.host.Focus(button->TheControl);
  EXPECT_TRUE(button->Active);
  EXPECT_NE(paint().find(frame), std::string::npos) << frame << "\n" << d.canvas.DisplayList();
  d.host.Click(button->TheControl);
  ASSERT_EQ(d.submitted.size(), 1u);
  EXPECT_EQ(Joined(d.submitted[0].Pairs), "map.x=0&map.y=0");
}

// Widths at which the control does not fit: it stands alone on its line,
// the lines still cover the text once and the loop ends.
TEST(FormControlsInParagraph, NarrowWidthsCoverTheTextOnce) {
  for (int32_t width : {0, 1, 10, 37, 1000000}) {
    SCOPED_TRACE(width);
    TFormDoc d;
    auto s = MakeSection(*d.doc, "ab ", false, false);
    s->AddControl(NewInputControl(d.doc.get(), nullptr, AttrsOf({{SizeSy, "5"}}), nullptr), 3);
    s->AddControl(NewInputControl(d.doc.get(), nullptr, AttrsOf({{TypeSy, "checkbox"}}), nullptr), 3);
    s->AddText(u" cd ef", {4, 5, 6, 7, 8, 9});
    TSection* section = s.get();
    ASSERT_TRUE(d.doc->Add(std::move(s)));
    int32_t maxWidth = 0;
    d.doc->DoLayoutDocument(d.canvas, width, 600, maxWidth);
    int32_t at = 0;
    for (const LineRec& l : section->Lines) {
      EXPECT_EQ(l.Start, at);
      at += l.Ln;
    }
    EXPECT_EQ(at, int32_t(section->Text().size()));
    if (width == 1000000) EXPECT_EQ(section->Lines.size(), 1u);
    else EXPECT_GE(section->Lines.size(), 2u);
  }
}

// Without a host the controls are drawn with their look on screen too, and
// the text after them keeps its own colour.
TEST(FormControlsInParagraph, NoWindowsDrawTheLookInline) {
  TFormDoc d;
  d.doc->Host = nullptr;
  TMyFont red = TreeFont();
  red.Color = RGBColor(255, 0, 0);
  auto s = std::make_unique<TSection>(d.doc.get(), red);
  s->AddText(u"ab ", {0, 1, 2});
  s->AddControl(NewInputControl(d.doc.get(), nullptr, AttrsOf({{TypeSy, "submit"}, {ValueSy, "Go"}}), nullptr), 3);
  s->AddText(u" cd", {4, 5, 6});
  ASSERT_TRUE(d.doc->Add(std::move(s)));
  int32_t maxWidth = 0;
  d.doc->DoLayoutDocument(d.canvas, 400, 600, maxWidth);
  d.canvas.Calls.clear();
  d.doc->PaintDocument(d.canvas, TRect{0, 0, 400, 600});
  const auto& calls = d.canvas.Calls;
  auto go = std::find_if(calls.begin(), calls.end(), [](const std::string& c) { return c.find("\"Go\"") != std::string::npos; });
  auto cd = std::find_if(calls.begin(), calls.end(), [](const std::string& c) { return c.find("\" cd\"") != std::string::npos; });
  ASSERT_NE(go, calls.end()) << Joined(calls);
  ASSERT_NE(cd, calls.end());
  EXPECT_LT(go, cd);
  // The caption is centred in the 32 px button at x 24; " cd" follows it.
  EXPECT_NE(cd->find("text 56,"), std::string::npos) << *cd;
  // The caption's black does not leak into the text: the canvas state
  // (font and colours) is restored between the two.
  EXPECT_NE(std::find_if(go, cd, [](const std::string& c) { return c.rfind("restore", 0) == 0; }), cd);
  EXPECT_EQ(std::find_if(go, cd, [](const std::string& c) { return c.rfind("text-color", 0) == 0; }), cd);
}
