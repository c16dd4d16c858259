// The filter property dialogs, the reaction dialog and the new-filter wizard
// on real windows under Wine, driven through the answerer seam: each
// dialog is acted on as it comes up, refusals are read from the message
// box that tells them, and the filter is judged after the dialog closed.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/DlgFilterWizard.h"
#include "app/DlgHeaderFlt.h"
#include "app/DlgMultipleFlt.h"
#include "app/DlgSenderFlt.h"
#include "app/DlgSubjectFlt.h"
#include "app/DlgTextFlt.h"
#include "app/FilterDialogs.h"
#include "core/Countries.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "rtl/Registry.h"
#include "rtl/SysUtils.h"
#include "tests/support/TestSupport.h"
#include "winlib/Answerer.h"

namespace sievra::test {
namespace {

// Answers each modal form by its kind: the dialog under test gets Act
// (its result closes it; nullopt leaves it to the next round), every box
// is recorded and closed with OK.
struct TScript {
  // Run passes the current value of Rounds as the round number, starting at 0, so a test can
  // switch on it and act differently each time the answerer is asked again after a refusal box.
  std::function<std::optional<int>(TForm&, int Round)> Act;
  // Holds the text of each question whose form is neither the dialog under test nor any
  // TFilterDlg, in the order they came; tests compare the whole vector, so both count and order
  // matter.
  std::vector<std::string> Boxes;
  // Run increments this after every call to Act and never resets it, so a script serves one Run
  // only.
  int Rounds = 0;
};

// Fixture that points the global settings and the program folder at test-owned objects for the
// life of each test, and restores them afterwards.
class FilterDialogs : public ::testing::Test {
protected:
  // The settings sit over an in-memory registry. ComplainAddr and RemoveAddr get disjoint bits (12
  // and 2) so a test can tell which one a reaction change copied into the complaint ticks.
  FilterDialogs() : settings(registry, ".\\") {
    settings.ComplainAddr = 4 | 8;
    settings.RemoveAddr = 2;
    // The dialogs read the complaint and error-message recipients through this global, so it must
    // be set before any dialog is built.
    SetProgramSettings(&settings);
    oldFolder = ProgramFolder();
    // The folder is a fresh temporary one, so a test that writes StdSenderHeaders.dat into it
    // controls what a new sender filter ticks; the old folder is kept for the destructor.
    SetProgramFolder(folder.Path());
  }
  ~FilterDialogs() override {
    // Cleared first, even though Run clears it too, so no answerer that holds references to a
    // test's dialog or script survives a Run that never reached its own reset.
    SetModalAnswerer(nullptr);
    SetProgramSettings(nullptr);
    SetProgramFolder(oldFolder);
  }

  // Shows Dlg with the script; returns its result.
  int Run(TForm& Dlg, TScript& S) {
    // Routes each modal question by its form: the dialog under test and any filter property dialog
    // go to Act, and everything else is taken as a message box.
    SetModalAnswerer([&](const TModalQuestion& q) -> std::optional<int> {
      auto* form = static_cast<TForm*>(q.Form);
      // The dynamic_cast lets a property dialog that the wizard opens itself, such as through
      // Advanced, reach Act instead of being counted as a box.
      if (form != &Dlg && !dynamic_cast<TFilterDlg*>(form)) {
        S.Boxes.push_back(q.Text);
        return 1;
      }
      // The post-increment gives the first call round 0; a nullopt result leaves the form open
      // until the answerer is asked again.
      return S.Act(*form, S.Rounds++);
    });
    // ShowModal blocks until a result from Act, or the dialog's own handlers, closes the form; all
    // driving happens inside the answerer.
    const int r = Dlg.ShowModal();
    // Reset at once so later modal forms in the test body are not answered by a lambda that refers
    // to this call's locals.
    SetModalAnswerer(nullptr);
    return r;
  }

  TMemoryRegistry registry;
  TSettings settings;
  TempFolder folder;
  std::string oldFolder;
};

// Sets the control's text directly rather than sending keystrokes, which is enough for the
// dialogs, since they read the text back when OK is pressed.
void Type(TWinControl& C, const std::string& Text) { C.SetText(Text); }
bool HasFocus(const TWinControl& C) { return GetFocus() == C.Handle(); }

TEST_F(FilterDialogs, TheSenderDialogRefusesUntilTheFilterDoesSomethingThenStoresIt) {
  TSenderFilter f;
  f.Condition1 = fcNone;
  f.Condition2 = fcNone;
  f.HeaderKinds = KindBit(hkFrom) | KindBit(hkReceived);
  // The false argument opens the filter as an existing one, so the header list starts from
  // f.HeaderKinds rather than from StdSenderHeaders.dat.
  TSenderFltDlg dlg(f, false);
  bool focusedDomain = false;
  TScript s;
  s.Act = [&](TForm&, int round) -> std::optional<int> {
    switch (round) {
      case 0:
        EXPECT_FALSE(dlg.Unfolded()) << "the header list starts folded away";
        EXPECT_EQ("&More >>", dlg.btnMore->Caption());
        EXPECT_FALSE(dlg.edUser->Enabled());
        EXPECT_FALSE(dlg.chkCaseMatters->Enabled());
        // Round 0 presses OK with nothing to match, which draws the first NothingToDoText box.
        return mrOk;  // both "(No condition)"
      case 1:
        dlg.ChooseDomainCondition(fcEndsWith);
        EXPECT_TRUE(dlg.edDomain->Enabled());
        EXPECT_TRUE(dlg.chkCaseMatters->Enabled());
        // The domain condition is chosen but its edit is left empty, which draws FieldBlankText
        // and, as round 2 checks, moves the focus to edDomain.
        return mrOk;  // no domain typed
      case 2:
        focusedDomain = HasFocus(*dlg.edDomain);
        Type(*dlg.edDomain, "  spam.example ");
        dlg.ClickHeader(hkFrom);
        dlg.ClickHeader(hkReceived);
        // Both clicks untick the only two header kinds, so this OK draws the second
        // NothingToDoText box and unfolds the empty header list.
        return mrOk;  // no header ticked
      case 3:
        EXPECT_TRUE(dlg.Unfolded()) << "the empty header list is shown";
        EXPECT_EQ("<< &Less", dlg.btnMore->Caption());
        dlg.ClickHeader(hkReturnPath);
        dlg.ChooseReaction(faKillComplain);
        // This round's OK is accepted, so Act is not called a fifth time and the default branch
        // never runs.
        return mrOk;
      default:
        return mrCancel;
    }
  };
  EXPECT_EQ(mrOk, Run(dlg, s));
  // One box for each refused round (0, 1 and 2), in that order.
  EXPECT_EQ((std::vector<std::string>{NothingToDoText, FieldBlankText, NothingToDoText}), s.Boxes);
  EXPECT_TRUE(focusedDomain) << "the empty edit takes the focus";
  EXPECT_EQ(fcNone, f.Condition1);
  EXPECT_EQ(fcEndsWith, f.Condition2);
  // The padding typed in round 2 is trimmed when the filter is stored.
  EXPECT_EQ("spam.example", f.Pattern2);
  // Only Return-Path is left: From and Received were clicked off in round 2.
  EXPECT_EQ(KindBit(hkReturnPath), f.HeaderKinds);
  EXPECT_EQ(faKillComplain, f.Action);
  EXPECT_EQ(4 | 8, f.ComplainTo) << "choosing complaining ticks the settings' recipients";
}

// A sender filter that also looks in headers the list does not offer
// (from "Filters.dat" or an update) keeps them when only its reaction, or
// a tick of the list, changes.
TEST_F(FilterDialogs, TheSenderDialogStoresItsHeaderSetWhole) {
  // Kinds that the dialog's list does not show; each case checks that they survive in the stored
  // set.
  const THeaderKinds hidden = KindBit(hkDeliveredTo) | KindBit(hkSubject);
  struct Case {
    const char* name;
    std::function<void(TSenderFltDlg&)> change;
    THeaderKinds stored;
  } cases[] = {
      {"the reaction only", [](TSenderFltDlg& d) { d.ChooseReaction(faKillErrorMessage); },
       KindBit(hkFrom) | KindBit(hkReplyTo) | hidden},
      {"a tick off", [](TSenderFltDlg& d) { d.ClickHeader(hkReplyTo); }, KindBit(hkFrom) | hidden},
      {"a tick on", [](TSenderFltDlg& d) { d.ClickHeader(hkSender); },
       KindBit(hkFrom) | KindBit(hkReplyTo) | KindBit(hkSender) | hidden},
  };
  // Each case gets a fresh filter and dialog, so one case's change cannot leak into the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TSenderFilter f;
    f.Condition1 = fcNone;
    f.Condition2 = fcEquals;
    f.Pattern2 = "spam.example";
    f.Action = faKill;
    f.HeaderKinds = KindBit(hkFrom) | KindBit(hkReplyTo) | hidden;
    TSenderFltDlg dlg(f, false);
    TScript s;
    s.Act = [&](TForm&, int) -> std::optional<int> {
      c.change(dlg);
      return mrOk;
    };
    EXPECT_EQ(mrOk, Run(dlg, s));
    EXPECT_EQ(std::vector<std::string>{}, s.Boxes);
    // The visible ticks are merged with the hidden kinds: a tick off removes only Reply-To, and a
    // tick on adds only Sender.
    EXPECT_EQ(c.stored, f.HeaderKinds);
  }
}

// The buttons sit below the reaction group, inside the form, folded and
// unfolded.
TEST_F(FilterDialogs, TheButtonsClearTheReactionGroup) {
  TSenderFilter sender;
  sender.HeaderKinds = KindBit(hkFrom);
  TSubjectFilter subject;
  TSenderFltDlg s(sender, false);
  TSubjectFltDlg p(subject);
  // Checks both a dialog with the More button (sender) and one without it (subject), in their
  // initial state.
  for (TFilterDlg* d : std::initializer_list<TFilterDlg*>{&s, &p}) {
    SCOPED_TRACE(d->FormName());
    // The bottom edge of the reaction group, measured in the form's client coordinates like the
    // button tops.
    const int below = d->grpReaction->Top() + d->grpReaction->Height();
    std::vector<TWinControl*> buttons = {d->btnOk.get(), d->btnCancel.get()};
    // Only the sender dialog has btnMore, so it is checked there alone.
    if (d == &s) buttons.push_back(s.btnMore.get());
    for (TWinControl* b : buttons) {
      EXPECT_GE(b->Top(), below) << b->Text() << " overlaps the reaction group";
      EXPECT_LE(b->Top() + b->Height(), d->ClientHeight()) << b->Text() << " is cut";
    }
  }
}

TEST_F(FilterDialogs, CancelLeavesTheFilterAsItWas) {
  TSubjectFilter f;
  f.Pattern1 = "viagra";
  f.Action = faKill;
  TSubjectFltDlg dlg(f);
  TScript s;
  s.Act = [&](TForm&, int) -> std::optional<int> {
    EXPECT_EQ("viagra", dlg.edSubject().Text());
    EXPECT_TRUE(HasFocus(dlg.edSubject())) << "the pattern is focused when enabled";
    Type(dlg.edSubject(), "changed");
    dlg.ChooseReaction(faAccept);
    return mrCancel;
  };
  EXPECT_EQ(mrCancel, Run(dlg, s));
  EXPECT_EQ("viagra", f.Pattern1);
  EXPECT_EQ(faKill, f.Action);
}

TEST_F(FilterDialogs, ANewSenderFilterLooksInTheStandardHeaders) {
  // From is ticked and To is not; the fixture's temporary folder is where the dialog reads this
  // file.
  ASSERT_TRUE(WriteFileBytes(folder / "StdSenderHeaders.dat", "From=1\r\nTo=0\r\n"));
  struct Case {
    bool NewFilter;
    THeaderKinds Expected;
  } cases[] = {{true, KindBit(hkFrom)}, {false, KindBit(hkReceived) | KindBit(hkTo)}};
  for (const Case& c : cases) {
    TSenderFilter f;
    f.HeaderKinds = KindBit(hkReceived) | KindBit(hkTo);
    TSenderFltDlg dlg(f, c.NewFilter);
    THeaderKinds ticked = 0;
    TScript s;
    s.Act = [&](TForm&, int) -> std::optional<int> {
      // Rebuilds the ticked set from the list by mapping each item's text back to its header kind.
      for (int i = 0; i < dlg.clbHeaders->Count(); ++i)
        if (dlg.clbHeaders->Checked(i)) ticked |= KindBit(HeaderKindOf(dlg.clbHeaders->Item(i)));
      return mrCancel;
    };
    Run(dlg, s);
    EXPECT_EQ(c.Expected, ticked) << c.NewFilter;
  }
}

TEST_F(FilterDialogs, AUserConditionLooksOnlyInHeadersWithAUserName) {
  TSenderFilter f;  // looks in Comments, Errors-To, From, Message-Id, Received, ...
  // The default set of a fresh filter, used below both as the source of the narrowed ticks and as
  // what they return to.
  const THeaderKinds all = f.HeaderKinds;
  TSenderFltDlg dlg(f, false);
  TScript s;
  THeaderKinds withUser = 0, afterRefusal = 0, withoutUser = 0;
  auto ticks = [&] {
    THeaderKinds t = 0;
    for (int i = 0; i < dlg.clbHeaders->Count(); ++i)
      if (dlg.clbHeaders->Checked(i)) t |= KindBit(HeaderKindOf(dlg.clbHeaders->Item(i)));
    return t;
  };
  s.Act = [&](TForm&, int) -> std::optional<int> {
    // A user condition narrows the ticks to the kinds that carry a user name; the list is read
    // right after.
    dlg.ChooseUserCondition(fcUppercase);
    EXPECT_TRUE(dlg.chkCaseMatters->Checked()) << "Is uppercase ticks the case box";
    withUser = ticks();
    // Received carries no user name, so this click is refused with UserHeaderRefusedText and the
    // ticks stay as they were.
    dlg.ClickHeader(hkReceived);
    afterRefusal = ticks();
    // Dropping the user condition re-ticks the list from the filter's header set, not from the
    // narrowed ticks.
    dlg.ChooseUserCondition(fcNone);
    withoutUser = ticks();
    return mrCancel;
  };
  Run(dlg, s);
  EXPECT_EQ(all & UserNameKinds(), withUser);
  EXPECT_EQ(withUser, afterRefusal);
  EXPECT_EQ((std::vector<std::string>{UserHeaderRefusedText}), s.Boxes);
  EXPECT_EQ(all, withoutUser) << "(No condition) re-ticks the list from the header set";
}

TEST_F(FilterDialogs, TheHeaderDialogsComplaintButtonAndChecks) {
  THeaderFilter f;
  f.Pattern1 = "";
  f.Action = faKill;
  // This starting value is replaced when the reaction changes (to 2, then 12), so it does not show
  // up in the final ComplainTo.
  f.ComplainTo = 1;
  THeaderFltDlg dlg(f);
  TScript s;
  s.Act = [&](TForm&, int round) -> std::optional<int> {
    switch (round) {
      case 0:
        EXPECT_EQ("Cc", dlg.cbHeader->Text()) << "the first entry when the filter names none";
        // The same 28 entries that HeaderComboNames lists in the logic test.
        EXPECT_EQ(28, dlg.cbHeader->Count());
        dlg.ChooseReaction(faKillErrorMessage);
        EXPECT_EQ("Send to...", dlg.spuComplainTo->Text());
        EXPECT_FALSE(dlg.spuComplainTo->Enabled()) << "the header dialog sends no error message recipients";
        // Choosing the error-message reaction copies the fixture's RemoveAddr (2) into the ticks,
        // although the button stays disabled.
        EXPECT_EQ(2u, dlg.spuComplainTo->Ticks());
        dlg.ChooseReaction(faKillComplain);
        EXPECT_EQ("Complain to...", dlg.spuComplainTo->Text());
        EXPECT_TRUE(dlg.spuComplainTo->Enabled());
        // Choosing complaining copies ComplainAddr (4|8 = 12) into the ticks.
        EXPECT_EQ(12u, dlg.spuComplainTo->Ticks());
        dlg.spuComplainTo->ClickItem(0);
        // A header name of blanks only is refused with FieldBlankText, and the focus moves to the
        // header combo.
        dlg.TypeHeader("  ");
        return mrOk;
      case 1:
        // The focus may sit in the combo's own edit child rather than in the combo itself, so
        // either one is accepted.
        EXPECT_TRUE(HasFocus(*dlg.cbHeader) || IsChild(dlg.cbHeader->Handle(), GetFocus()));
        // Picked from the list, as the combo reports it to its form.
        SendMessageA(dlg.cbHeader->Handle(), CB_SETCURSEL, static_cast<WPARAM>(dlg.cbHeader->IndexOf("Subject")), 0);
        SendMessageA(dlg.Handle(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(dlg.cbHeader->Handle()), CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(dlg.cbHeader->Handle()));
        EXPECT_EQ("Subject", dlg.cbHeader->Text());
        // Subject is not an address header, so the on-address box stays off; typing Received
        // enables it.
        EXPECT_FALSE(dlg.chkOnAddress->Enabled());
        dlg.TypeHeader("Received");
        EXPECT_TRUE(dlg.chkOnAddress->Enabled());
        dlg.chkOnAddress->SetChecked(true);
        return mrOk;  // a text condition without a value
      case 2:
        // The refusal for the empty condition value put the focus on the condition edit.
        EXPECT_TRUE(HasFocus(*dlg.edCondition));
        Type(*dlg.edCondition, "relay.example");
        return mrOk;
      default:
        return mrCancel;
    }
  };
  EXPECT_EQ(mrOk, Run(dlg, s));
  EXPECT_EQ((std::vector<std::string>{FieldBlankText, FieldBlankText}), s.Boxes);
  EXPECT_EQ("Received", f.Pattern1);
  EXPECT_EQ("relay.example", f.Pattern2);
  EXPECT_TRUE(f.HasFlag(ffAddressMode));
  EXPECT_EQ(faKillComplain, f.Action);
  EXPECT_EQ(12 | 1, f.ComplainTo);
}

TEST_F(FilterDialogs, TextConditionsAndTheCaseBox) {
  TTextFilter f;
  f.Pattern1 = "old";
  TTextFltDlg dlg(f);
  TScript s;
  s.Act = [&](TForm&, int round) -> std::optional<int> {
    if (round == 0) {
      EXPECT_EQ(5, dlg.cbText().Count());
      // Is uppercase takes no pattern, so the edit and the case box are disabled and the case box
      // is forced on.
      dlg.ChooseCondition(fcUppercase);
      EXPECT_FALSE(dlg.edText().Enabled());
      EXPECT_FALSE(dlg.chkCaseMatters->Enabled());
      EXPECT_TRUE(dlg.chkCaseMatters->Checked());
      // Is blank also takes no pattern, but it forces the case box off.
      dlg.ChooseCondition(fcBlank);
      EXPECT_FALSE(dlg.chkCaseMatters->Checked());
      dlg.ChooseCondition(fcContains);
      // Contains with an empty pattern is refused, which gives the single FieldBlankText box.
      Type(dlg.edText(), "");
      return mrOk;
    }
    if (round == 1) {
      // Round 1 switches to Is blank, which needs no pattern, so OK is accepted.
      dlg.ChooseCondition(fcBlank);
      return mrOk;
    }
    return mrCancel;
  };
  EXPECT_EQ(mrOk, Run(dlg, s));
  EXPECT_EQ((std::vector<std::string>{FieldBlankText}), s.Boxes);
  EXPECT_EQ(fcBlank, f.Condition1);
  // The earlier pattern "old" is dropped because Is blank stores no pattern.
  EXPECT_EQ("", f.Pattern1);
}

TEST_F(FilterDialogs, AnIgnoreReactionIsKeptUnlessAnotherIsChosen) {
  TSubjectFilter f;
  f.Pattern1 = "news";
  f.Action = faIgnore;
  TSubjectFltDlg dlg(f);
  TScript s;
  s.Act = [&](TForm&, int) -> std::optional<int> {
    // faIgnore has no entry in the reaction combo, so nothing is selected; the test checks that
    // the filter keeps it.
    EXPECT_EQ(-1, dlg.cbReaction->ItemIndex()) << "Ignore is not offered";
    Type(dlg.edSubject(), "letter");
    return mrOk;
  };
  EXPECT_EQ(mrOk, Run(dlg, s));
  EXPECT_EQ("letter", f.Pattern1);
  EXPECT_EQ(faIgnore, f.Action);
}

// A condition a dialog's list does not offer (one an update brought) is
// shown as none chosen and stored back as it was when only the reaction
// is changed.
TEST_F(FilterDialogs, AConditionTheListDoesNotOfferIsKeptWhenOnlyTheReactionChanges) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<TFilter>()> make;
    std::function<std::unique_ptr<TFilterDlg>(TFilter&)> open;
    // A plain function pointer, so the capture-free lambdas below are converted with a unary plus.
    std::vector<TComboBox*> (*combos)(TFilterDlg&);
    int condition1, condition2;
  };
  // Both the subject and the text dialogs are TPatternFltDlg, so one getter serves both cases.
  const auto patternCombo = +[](TFilterDlg& d) {
    return std::vector<TComboBox*>{static_cast<TPatternFltDlg&>(d).cbCondition.get()};
  };
  const Case cases[] = {
      {"subject: does not equal",
       [] {
         auto f = std::make_unique<TSubjectFilter>();
         f->Condition1 = fcNotEquals;
         f->Pattern1 = "hello";
         return f;
       },
       [](TFilter& f) { return std::make_unique<TSubjectFltDlg>(f); }, patternCombo, fcNotEquals, fcNone},
      {"text: equals",
       [] {
         auto f = std::make_unique<TTextFilter>();
         f->Condition1 = fcEquals;
         f->Pattern1 = "buy now";
         return f;
       },
       [](TFilter& f) { return std::make_unique<TTextFltDlg>(f); }, patternCombo, fcEquals, fcNone},
      {"sender: user missing, domain present",
       [] {
         auto f = std::make_unique<TSenderFilter>();
         f->Condition1 = fcMissing;
         f->Condition2 = fcPresent;
         f->HeaderKinds = KindBit(hkFrom);
         return f;
       },
       [](TFilter& f) { return std::make_unique<TSenderFltDlg>(f, false); },
       +[](TFilterDlg& d) {
         auto& s = static_cast<TSenderFltDlg&>(d);
         return std::vector<TComboBox*>{s.cbUser.get(), s.cbDomain.get()};
       },
       fcMissing, fcPresent},
      {"header: invalid address",
       [] {
         auto f = std::make_unique<THeaderFilter>();
         f->Pattern1 = "Reply-To";
         f->Condition1 = fcInvalidAddress;
         return f;
       },
       [](TFilter& f) { return std::make_unique<THeaderFltDlg>(f); },
       +[](TFilterDlg& d) { return std::vector<TComboBox*>{static_cast<THeaderFltDlg&>(d).cbCondition.get()}; },
       fcInvalidAddress, fcNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = c.make();
    f->Action = faKill;
    // The dialog edits *f in place, so the fields can be checked after Run.
    auto dlg = c.open(*f);
    TScript s;
    s.Act = [&](TForm&, int) -> std::optional<int> {
      // Each combo shows no selection, because its list has no entry for the filter's condition.
      for (TComboBox* combo : c.combos(*dlg)) EXPECT_EQ(-1, combo->ItemIndex()) << "no entry shown for it";
      // Only the reaction changes, so the conditions must be stored back unchanged.
      dlg->ChooseReaction(faKillErrorMessage);
      return mrOk;
    };
    EXPECT_EQ(mrOk, Run(*dlg, s));
    EXPECT_EQ(std::vector<std::string>{}, s.Boxes);
    EXPECT_EQ(c.condition1, f->Condition1);
    EXPECT_EQ(c.condition2, f->Condition2);
    EXPECT_EQ(faKillErrorMessage, f->Action);
  }
}

TEST_F(FilterDialogs, TheMultipleDialogWritesTheTemplatesReaction) {
  TSenderFilter first;
  first.Action = faKillComplain;
  first.ComplainTo = 16;
  // The dialog edits this clone, which carries the reaction and complaint ticks; first stays
  // unchanged.
  auto t = first.CloneReaction();
  TMultipleFltDlg dlg(*t);
  TScript s;
  s.Act = [&](TForm&, int) -> std::optional<int> {
    EXPECT_EQ(faKillComplain, dlg.Reaction());
    // The ticks start from the template's ComplainTo (16).
    EXPECT_EQ(16u, dlg.spuComplainTo->Ticks());
    dlg.ChooseReaction(faKillErrorMessage);
    // Unlike the header dialog, this dialog keeps the button enabled for the error-message
    // reaction; choosing it resets the ticks to RemoveAddr, so the stored value is 2.
    EXPECT_TRUE(dlg.spuComplainTo->Enabled());
    return mrOk;
  };
  EXPECT_EQ(mrOk, Run(dlg, s));
  EXPECT_EQ(faKillErrorMessage, t->Action);
  EXPECT_EQ(2, t->ComplainTo);
}

TEST_F(FilterDialogs, CreateFilterDialogPicksTheDialogByKind) {
  struct Case {
    int Type;
    const char* Name;
  } cases[] = {{ftSender, "TSenderFltDlg"}, {ftSubject, "TSubjectFltDlg"}, {ftText, "TTextFltDlg"},
               {ftHeader, "THeaderFltDlg"}, {ftCountry, nullptr},          {ftFriend, nullptr}};
  for (const Case& c : cases) {
    auto f = FilterClassOfType(c.Type);
    // The factory returns null for the country and friend kinds, which have no property dialog
    // here.
    auto dlg = CreateFilterDialog(*f, false);
    if (!c.Name)
      EXPECT_FALSE(dlg) << c.Type;
    else
      EXPECT_EQ(c.Name, dlg->FormName());
  }
}

// ---- the wizard ----

std::unique_ptr<TEmail> Spam(const std::string& Subject) {
  auto e = std::make_unique<TEmail>();
  // The two Received hosts end in .de and .fr, which makes the wizard offer Germany and France;
  // the From header carries a display name around the address.
  for (std::string l : {std::string("Received: from relay.mail.de by mx.home.example"),
                        std::string("Received: from smtp.shop.fr by relay.mail.de"),
                        std::string("From: Big Sale <sales@shop.fr>"), "Subject: " + Subject,
                        std::string("X-Mailer: Bulk 5.0")})
    e->Headers.Add(l);
  e->Subject = Subject;
  e->Text.SetText("Line one\r\nline two of the text\r\n");
  // Marked as stored, like the message body set on the line above.
  e->TextState = tsStored;
  return e;
}

class FilterWizard : public FilterDialogs {
protected:
  // Italy is in the table but in none of the message's hosts, so the wizard's country page lists
  // two entries.
  FilterWizard() { countries.LoadFromText("de,Germany=0\r\nfr,France=0\r\nit,Italy=0\r\n"); }
  TLandInfo countries;
};

TEST_F(FilterWizard, ASubjectSelectionIsCutTo50AndBecomesTheFilter) {
  // 85 characters, more than the 50 a pattern may hold.
  const std::string subject = std::string(80, 'x') + " tail";
  auto email = Spam(subject);
  TFilterWizardDlg wiz(email.get(), &countries, registry);
  TScript s;
  s.Act = [&](TForm&, int) -> std::optional<int> {
    EXPECT_TRUE(wiz.rbSender->Checked()) << "the first enabled choice";
    EXPECT_TRUE(wiz.rbCountry->Enabled());
    wiz.rbSubject->SetChecked(true);
    // Both radio buttons are set by hand, which does not assume that SetChecked clears the rest of
    // the group.
    wiz.rbSender->SetChecked(false);
    wiz.NextClick();
    EXPECT_EQ(wiz.tsSubject.get(), wiz.ActivePage());
    EXPECT_TRUE(wiz.btnBack->Enabled());
    wiz.edSubject->SetSelection(0, 80);
    // The key-up with Shift makes the wizard cap the selection: from start 0 it ends at 0 + 50 =
    // 50.
    SendMessageA(wiz.edSubject->Handle(), WM_KEYUP, VK_SHIFT, 0);
    EXPECT_EQ(50, wiz.edSubject->Selection().End);
    wiz.NextClick();
    EXPECT_EQ(wiz.tsDone.get(), wiz.ActivePage());
    EXPECT_TRUE(wiz.btnAdvanced->Visible());
    EXPECT_EQ("&Finish", wiz.btnNext->Caption());
    // Finish closes the wizard with mrOk itself, so Act returns nullopt and leaves the result
    // alone.
    wiz.NextClick();
    return std::nullopt;
  };
  EXPECT_EQ(mrOk, Run(wiz, s));
  auto f = wiz.TakeFilter();
  ASSERT_TRUE(f);
  EXPECT_EQ(ftSubject, f->FilterType);
  // Filters from the wizard are marked as the user's.
  EXPECT_EQ(foUser, f->Origin);
  EXPECT_EQ(std::string(50, 'x'), f->Pattern1);
}

TEST_F(FilterWizard, SenderAndHeaderFiltersFromTheMessageAndBackFreesTheFilter) {
  auto email = Spam("Hello");
  struct Case {
    const char* Name;
    std::function<void(TFilterWizardDlg&)> Choose;
    std::function<void(const TFilter&)> Judge;
  } cases[] = {
      {"sender",
       [](TFilterWizardDlg& w) {
         w.NextClick();
         // The list shows only the address, without the display name.
         EXPECT_EQ("From: sales@shop.fr", w.lbSender->Item(0));
         EXPECT_EQ(0, w.lbSender->ItemIndex());
       },
       [](const TFilter& f) {
         EXPECT_EQ(fcEquals, f.Condition1);
         EXPECT_EQ("sales", f.Pattern1);
         EXPECT_EQ("shop.fr", f.Pattern2);
       }},
      {"sender, user ignored",
       [](TFilterWizardDlg& w) {
         w.NextClick();
         // BM_CLICK runs the box's click handler, which rebuilds the list; SetChecked alone might
         // not.
         SendMessageA(w.chkIgnoreUser->Handle(), BM_CLICK, 0, 0);
         EXPECT_EQ("From: shop.fr", w.lbSender->Item(0));
       },
       [](const TFilter& f) {
         EXPECT_EQ(fcNone, f.Condition1);
         EXPECT_EQ("shop.fr", f.Pattern2);
       }},
      {"header",
       [](TFilterWizardDlg& w) {
         w.rbHeader->SetChecked(true);
         w.NextClick();
         SendMessageA(w.chkAddressInfo->Handle(), BM_CLICK, 0, 0);
         // Row 2 is the From header, after the two Received lines of Spam.
         w.SelectHeaderRow(2);
         // With address information ticked, the value is the bare address.
         EXPECT_EQ("sales@shop.fr", w.edValue->Text());
       },
       [](const TFilter& f) {
         EXPECT_EQ(ftHeader, f.FilterType);
         EXPECT_EQ("From", f.Pattern1);
         EXPECT_EQ("sales@shop.fr", f.Pattern2);
         EXPECT_TRUE(f.HasFlag(ffAddressMode));
       }},
  };
  for (const Case& c : cases) {
    TFilterWizardDlg wiz(email.get(), &countries, registry);
    TScript s;
    s.Act = [&](TForm&, int) -> std::optional<int> {
      // Back from a kind page frees the filter and returns to the start.
      wiz.NextClick();
      EXPECT_TRUE(wiz.Filter());
      wiz.BackClick();
      EXPECT_FALSE(wiz.Filter()) << c.Name;
      EXPECT_EQ(wiz.tsFilterType.get(), wiz.ActivePage());
      EXPECT_FALSE(wiz.btnBack->Enabled());
      c.Choose(wiz);
      // Moves from the kind page to the done page, building the filter from the choices.
      wiz.NextClick();
      // Back from the done page keeps the kind page, Next rebuilds.
      wiz.BackClick();
      EXPECT_FALSE(wiz.btnAdvanced->Visible());
      EXPECT_EQ("&Next >", wiz.btnNext->Caption());
      // Next rebuilds the filter from the kind page, and the second Next finishes.
      wiz.NextClick();
      wiz.NextClick();
      return std::nullopt;
    };
    EXPECT_EQ(mrOk, Run(wiz, s)) << c.Name;
    auto f = wiz.TakeFilter();
    ASSERT_TRUE(f) << c.Name;
    // The judged filter comes from the rebuild, after both Back steps.
    c.Judge(*f);
  }
}

TEST_F(FilterWizard, TheCountryKindTicksTheTableAndHandsBackNoFilter) {
  auto email = Spam("Hello");
  TFilterWizardDlg wiz(email.get(), &countries, registry);
  TScript s;
  s.Act = [&](TForm&, int) -> std::optional<int> {
    wiz.rbCountry->SetChecked(true);
    wiz.rbSender->SetChecked(false);
    wiz.NextClick();
    EXPECT_EQ(wiz.tsCountries.get(), wiz.ActivePage());
    // Two entries: only Germany and France occur in the Received hosts.
    EXPECT_EQ(2, wiz.clbCountries->Count());
    EXPECT_EQ("&Finish", wiz.btnNext->Caption());
    EXPECT_FALSE(wiz.btnNext->Enabled()) << "only while a country is ticked";
    // The list order is not assumed, so France's row is looked up.
    const int fr = wiz.clbCountries->Item(0) == "France" ? 0 : 1;
    wiz.clbCountries->SetChecked(fr, true);
    // SetChecked does not fire the check handler here, so it is called by hand to let the wizard
    // re-enable Finish.
    if (wiz.clbCountries->OnClickCheck) wiz.clbCountries->OnClickCheck();
    EXPECT_TRUE(wiz.btnNext->Enabled());
    wiz.NextClick();
    return std::nullopt;
  };
  EXPECT_EQ(mrOk, Run(wiz, s));
  // The country kind ticks the country table and produces no filter.
  EXPECT_FALSE(wiz.TakeFilter());
  EXPECT_FALSE(countries.GetChecked(0)) << "Germany";
  // The ticks land in the table by its own index: France is entry 1 and Italy entry 2.
  EXPECT_TRUE(countries.GetChecked(1)) << "France";
  EXPECT_FALSE(countries.GetChecked(2));
}

TEST_F(FilterWizard, AdvancedHandsTheFilterToItsDialogWhoseResultIsTheWizards) {
  auto email = Spam("Hello");
  for (int answer : {mrOk, mrCancel}) {
    TFilterWizardDlg wiz(email.get(), &countries, registry);
    std::string opened;
    TScript s;
    s.Act = [&](TForm& form, int) -> std::optional<int> {
      // Any other form reaching Act is the property dialog that Advanced opened; its answer
      // becomes the wizard's result.
      if (&form != &wiz) {
        opened = form.FormName();
        EXPECT_FALSE(IsWindowVisible(wiz.Handle())) << "the wizard hides";
        return answer;
      }
      // Two Next clicks reach the done page with a sender filter, where Advanced is shown.
      wiz.NextClick();
      wiz.NextClick();
      wiz.AdvancedClick();
      return std::nullopt;
    };
    EXPECT_EQ(answer, Run(wiz, s));
    EXPECT_EQ("TSenderFltDlg", opened);
    // Only an accepted property dialog leaves a filter to take.
    EXPECT_EQ(answer == mrOk, wiz.TakeFilter() != nullptr);
  }
}

TEST_F(FilterWizard, WithoutAMessageNextOpensThePropertyDialogAsANewFilter) {
  // Only Sender is ticked, so the opened dialog's header set shows whether the file was read.
  ASSERT_TRUE(WriteFileBytes(folder / "StdSenderHeaders.dat", "Sender=1\r\n"));
  // No message: the wizard cannot build a filter from headers and opens the property dialog on
  // Next instead.
  TFilterWizardDlg wiz(nullptr, &countries, registry);
  THeaderKinds headers = 0;
  TScript s;
  s.Act = [&](TForm& form, int) -> std::optional<int> {
    // The property dialog opened by Next; it is told apart by type because the wizard is not a
    // TSenderFltDlg.
    if (auto* sender = dynamic_cast<TSenderFltDlg*>(&form)) {
      headers = sender->HeaderSet();
      sender->ChooseDomainCondition(fcEndsWith);
      sender->edDomain->SetText("shop.fr");
      return mrOk;
    }
    // Country choice is hidden without a message, since there are no hosts to read countries from.
    EXPECT_FALSE(wiz.rbCountry->Visible());
    EXPECT_TRUE(wiz.rbSender->Checked());
    wiz.NextClick();
    return std::nullopt;
  };
  EXPECT_EQ(mrOk, Run(wiz, s));
  EXPECT_EQ(KindBit(hkSender), headers) << "the new-filter option reads the standard headers";
  auto f = wiz.TakeFilter();
  ASSERT_TRUE(f);
  EXPECT_EQ("shop.fr", f->Pattern2);
  EXPECT_EQ(foUser, f->Origin);
}

TEST_F(FilterWizard, TheSizeIsKeptAndABadStoredValueIsIgnored) {
  {
    TFilterWizardDlg wiz(nullptr, nullptr, registry);
    // Resized before showing; the size is stored even though the wizard is cancelled.
    wiz.SetBounds(wiz.Left(), wiz.Top(), 600, 420);
    TScript s;
    s.Act = [](TForm&, int) -> std::optional<int> { return mrCancel; };
    EXPECT_EQ(mrCancel, Run(wiz, s));
    EXPECT_FALSE(wiz.TakeFilter());
  }
  {
    TRegistry reg(registry);
    // false: the key must already exist, written by the first wizard.
    ASSERT_TRUE(reg.OpenKey(SettingsKey, false));
    const std::string stored = reg.ReadBinary(WizardSizeValue);
    // Stored as WizardSizeBytes produces them, checked byte for byte.
    EXPECT_EQ(WizardSizeBytes(600, 420), stored);
    // A new wizard takes the stored size back.
    TFilterWizardDlg wiz(nullptr, nullptr, registry);
    EXPECT_EQ(600, wiz.Width());
    EXPECT_EQ(420, wiz.Height());
    // A value of the wrong length or an absurd size leaves the form's size.
    for (std::string bad : {std::string("\x01\x02\x03", 3), WizardSizeBytes(-100, 0)}) {
      reg.WriteBinaryData(WizardSizeValue, bad.data(), bad.size());
      TFilterWizardDlg other(nullptr, nullptr, registry);
      // Both bad values are ignored, so the width stays 480, as this test expects for a wizard
      // without a stored size.
      EXPECT_EQ(480, other.Width());
    }
  }
}

TEST_F(FilterWizard, HostileHeadersFillThePagesSafely) {
  const std::string subject(100000, 'S');
  auto email = std::make_unique<TEmail>();
  // Control bytes in the From address, empty Received values, a line with an empty name and an
  // empty address all go into the pages.
  for (std::string l : {std::string("From: \x01\x02 <\x7f@\x1f>"), "Subject: " + subject, std::string("Received:"),
                        std::string("Received: by"), std::string(":no name"), std::string("Sender: <>")})
    email->Headers.Add(l);
  email->Subject = subject;
  TFilterWizardDlg wiz(email.get(), &countries, registry);
  TScript s;
  s.Act = [&](TForm&, int) -> std::optional<int> {
    EXPECT_FALSE(wiz.rbCountry->Enabled()) << "no country in the hosts";
    wiz.rbSubject->SetChecked(true);
    wiz.rbSender->SetChecked(false);
    wiz.NextClick();
    // Nothing is selected, so the whole 100000-character subject is used and cut.
    wiz.NextClick();  // nothing selected: the whole subject, cut
    wiz.NextClick();
    return std::nullopt;
  };
  EXPECT_EQ(mrOk, Run(wiz, s));
  auto f = wiz.TakeFilter();
  ASSERT_TRUE(f);
  // The pattern is cut to 50 characters, however long the subject.
  EXPECT_EQ(std::string(50, 'S'), f->Pattern1);
  // The list shows exactly the rows the wizard built, with none dropped or added while filling it.
  EXPECT_EQ(static_cast<int>(wiz.HeaderRows().size()), wiz.lbHeaders->Count());
}

}  // namespace
}  // namespace sievra::test
