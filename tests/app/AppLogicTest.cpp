// The tray application's rules without windows: the command line, the
// hand-over requests, the tray icon's stack and blinking, the icon after a
// run, "Sievra.err" and the boxes' layout.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/BoxLogic.h"
#include "app/CheckTick.h"
#include "app/ErrorLog.h"
#include "app/Switches.h"
#include "app/TrayIcon.h"
#include "app/TrayLogic.h"
#include "rtl/Exceptions.h"
#include "rtl/SysUtils.h"
#include "winlib/Timers.h"

using namespace sievra;

namespace {

// Records every shell call; refuses modifies when told to.
struct FakeShell : ITrayShell {
  // One message sent to the shell, kept with the exact record it carried, so tests can read back
  // the window, id, flags, tip and icon.
  struct Call {
    TTrayNotify Message;
    TTrayIconRecord Record;
  };
  // Kept in the order sent; the tests read back() as the latest message and compare sizes to prove
  // that nothing more was sent.
  std::vector<Call> Calls;
  // Only tnModify is refused; adds and deletes still succeed, which lets a test make a shown icon
  // fail on its next change and then be added again.
  bool RefuseModify = false;
  // The call is recorded even when it is refused, and the return value is the only thing that
  // tells the icon whether the shell accepted it.
  bool Notify(TTrayNotify m, const TTrayIconRecord& r) override {
    Calls.push_back({m, r});
    return !(m == tnModify && RefuseModify);
  }
  // nullptr before any call; otherwise the icon of the last record, whatever kind of message
  // carried it.
  void* LastIcon() const { return Calls.empty() ? nullptr : Calls.back().Record.Icon; }
};

// Points the timers at a manual clock for the life of this object and takes it out again on
// destruction, because the clock is a member that dies with it.
struct ClockInstall {
  // Tests move time with Advance(ms), so blink ticks happen only when and as often as a test asks.
  TManualClock Clock;
  ClockInstall() { SetTimerClock(&Clock); }
  ~ClockInstall() { SetTimerClock(nullptr); }
};

// Icons whose handles are told apart by their Tag.
TTrayImages Images() {
  // Each image keeps its default Tag; only its handle is filled in.
  TTrayImages im;
  // Static, so the handles stay valid after return; with seven slots, any tag from 0 to 6 gets its
  // own address, and distinct tags give distinct icons.
  static int handles[7];
  for (TTrayImage* i : {&im.Normal, &im.NewMail, &im.NewPossible, &im.Suspend, &im.NewSpam, &im.Checking})
    i->Icon = &handles[i->Tag];
  return im;
}

}  // namespace

// ---- command line ----

TEST(Switches, Table) {
  // Starts from a default TSwitches and applies f, so each case sets only the fields it expects to
  // change.
  auto S = [](auto f) {
    TSwitches s;
    f(s);
    return s;
  };
  struct Case {
    std::vector<std::string> Params;
    TSwitches Want;
  } cases[] = {
      {{}, {}},
      {{"/OPEN"}, S([](TSwitches& s) { s.Open = true; })},
      {{"open"}, S([](TSwitches& s) { s.Open = true; })},
      {{"/Once"}, S([](TSwitches& s) { s.Once = true; })},
      {{"ONCE"}, {}},  // only with the slash
      {{"/SUSPENDED"}, S([](TSwitches& s) { s.Suspend = true; })},
      {{"suspend"}, S([](TSwitches& s) { s.Suspend = true; })},
      {{"/SUSPEND"}, {}},
      {{"resume", "About", "SETTINGS"}, S([](TSwitches& s) { s.Resume = s.About = s.Settings = true; })},
      {{"/APPDELAY", "30"}, S([](TSwitches& s) { s.AppDelay = 30; })},
      {{"/appdelay", "0", "/OPEN"}, S([](TSwitches& s) { s.Open = true; })},
      // a bad value gives 0 and is never read as a switch
      {{"/APPDELAY", "/OPEN"}, {}},
      {{"/APPDELAY", "-5", "ABOUT"}, S([](TSwitches& s) { s.About = true; })},
      {{"/APPDELAY", "12x"}, {}},
      {{"/APPDELAY", ""}, {}},
      {{"/APPDELAY", "99999999999"}, {}},
      {{"/APPDELAY", "2147483647"}, S([](TSwitches& s) { s.AppDelay = 2147483647; })},
      {{"/APPDELAY", "2147483648"}, {}},
      {{"/APPDELAY"}, {}},
      {{"/OPEN", "/APPDELAY"}, S([](TSwitches& s) { s.Open = true; })},
      {{"/APPDELAY", "5", "/APPDELAY", "7"}, S([](TSwitches& s) { s.AppDelay = 7; })},
      {{"-open", "/OPENX", "", "SETTING"}, {}},
  };
  for (const auto& c : cases) {
    std::string name;
    // Each parameter is wrapped in brackets so an empty one still shows as "[]" in the failure
    // message.
    for (const auto& p : c.Params) name += "[" + p + "]";
    EXPECT_EQ(ParseSwitches(c.Params), c.Want) << name;
  }
}

TEST(Switches, RequestCodeTakesTheFirstOfSuspendResumeAboutSettings) {
  // With no switch set the code is icOpen; each later step sets a switch of higher priority and
  // expects it to win, giving Suspend over Resume over About over Settings over Open.
  TSwitches s;
  EXPECT_EQ(InvokeCode(s), icOpen);
  s.Open = true;
  EXPECT_EQ(InvokeCode(s), icOpen);
  s.Settings = true;
  EXPECT_EQ(InvokeCode(s), icSettings);
  s.About = true;
  EXPECT_EQ(InvokeCode(s), icAbout);
  s.Resume = true;
  EXPECT_EQ(InvokeCode(s), icResume);
  s.Suspend = true;
  EXPECT_EQ(InvokeCode(s), icSuspend);
}

TEST(Switches, RequestsOfASecondCopy) {
  using A = TInvokeAction;
  // Done is whether start-up has finished, Suspended whether checking is suspended, About whether
  // the about box shows, Main whether the main window is open.
  struct Case {
    int32_t Code;
    bool Done, Suspended, About, Main;
    A Want;
  } cases[] = {
      {0, false, false, false, false, A::None},  // before start-up: ignored
      {4, false, false, false, false, A::None},
      {0, true, false, false, false, A::Open},
      {0, true, false, false, true, A::Open},  // the open window comes forward
      {77, true, false, false, false, A::Open},  // any other code opens
      {1, true, false, false, false, A::Suspend},
      {1, true, true, false, false, A::None},
      {8, true, true, false, false, A::Resume},
      {8, true, false, false, false, A::None},
      {2, true, false, false, false, A::About},
      {2, true, false, true, false, A::None},
      {4, true, false, false, true, A::Settings},
      {4, true, false, false, false, A::Settings},
  };
  for (const auto& c : cases)
    EXPECT_EQ(InvokeAction(c.Code, c.Done, c.Suspended, c.About, c.Main), c.Want) << c.Code;
}

// What may start while something runs, for every road from outside.
TEST(Switches, OutsideRequestsWhileSomethingRuns) {
  using R = TOutsideRequest;
  using A = TOutsideAction;
  struct Case {
    // Main is the main window being open, Password the password box showing, Busy something
    // running; they are passed as one braced state.
    R Request;
    bool Main, Password, Busy;
    A Want;
  } cases[] = {
      // Timer work only when nothing runs (the password box included).
      {R::TimerWork, false, false, false, A::Run},
      {R::TimerWork, true, false, false, A::Run},
      {R::TimerWork, false, true, false, A::Skip},
      {R::TimerWork, false, false, true, A::Skip},
      {R::TimerWork, true, false, true, A::Skip},
      // The main window: opened when closed, else brought forward.
      {R::Open, false, false, false, A::Run},
      {R::Open, false, false, true, A::Run},  // opens under the running check
      {R::Open, true, false, false, A::BringForward},
      {R::Open, true, false, true, A::BringForward},
      {R::Open, false, true, true, A::BringForward},  // never a second password box
      // Settings: pressed only on an idle main window.
      {R::Settings, false, false, false, A::Run},
      {R::Settings, true, false, false, A::Run},
      {R::Settings, true, false, true, A::BringForward},  // a dialog or a check runs
      {R::Settings, false, false, true, A::OpenOnly},
      {R::Settings, false, true, true, A::BringForward},
  };
  for (const auto& c : cases)
    EXPECT_EQ(OutsideRequest(c.Request, {c.Main, c.Password, c.Busy}), c.Want)
        << static_cast<int>(c.Request) << " main " << c.Main << " password " << c.Password << " busy " << c.Busy;
}

// ---- tray icon ----

TEST(TrayIcon, RecordAndFirstShowAddsThenModifies) {
  FakeShell shell;
  // 0x1234 is the owner window; the record must carry it unchanged.
  TTrayIcon icon(0x1234, shell);
  auto im = Images();
  icon.SetHint("Tarvane Sievra");
  EXPECT_TRUE(shell.Calls.empty());  // not shown: nothing sent
  icon.SetBase(im.Normal);
  ASSERT_EQ(shell.Calls.size(), 1u);
  EXPECT_EQ(shell.Calls[0].Message, tnAdd);
  const auto& r = shell.Calls[0].Record;
  EXPECT_EQ(r.Window, 0x1234u);
  EXPECT_EQ(r.Id, 1u);
  // Both the flags and the callback message are fixed values that every record carries.
  EXPECT_EQ(r.Flags, 7u);
  EXPECT_EQ(r.CallbackMessage, 2024u);
  EXPECT_EQ(r.Icon, im.Normal.Icon);
  EXPECT_EQ(r.Tip, "Tarvane Sievra");
  // Once the icon is shown, each change of the top image goes out as a modify with that image.
  icon.Push(im.NewMail);
  EXPECT_EQ(shell.Calls.back().Message, tnModify);
  EXPECT_EQ(shell.LastIcon(), im.NewMail.Icon);
  icon.Hide();
  EXPECT_EQ(shell.Calls.back().Message, tnDelete);
  EXPECT_FALSE(icon.Shown());
}

TEST(TrayIcon, PopRestoresBlinkAndNeverRemovesTheBase) {
  ClockInstall ci;
  FakeShell shell;
  TTrayIcon icon(1, shell);
  auto im = Images();
  icon.SetBase(im.Normal);
  icon.Push(im.NewMail);
  icon.SetBlink(true);
  // The blink flag belongs to a stack level: the new top starts without it, so the timer is
  // stopped.
  icon.Push(im.Checking);  // not blinking at its own level
  EXPECT_FALSE(icon.Blinking());
  EXPECT_FALSE(icon.Timer().Enabled());
  // Popping back to NewMail (tag 2) brings back the flag stored for that level and restarts the
  // timer.
  icon.Pop();
  EXPECT_EQ(icon.TopTag(), 2);
  EXPECT_TRUE(icon.Blinking());  // the flag stored for the new top
  EXPECT_TRUE(icon.Timer().Enabled());
  // At the base, blinking ends with the phase reset and the Normal icon sent, so the tray never
  // stays on the wrong image.
  icon.Pop();
  EXPECT_EQ(icon.Tags(), std::vector<int>{1});
  EXPECT_FALSE(icon.Blinking());
  EXPECT_FALSE(icon.BlinkPhase());
  EXPECT_TRUE(icon.Shown());
  EXPECT_EQ(shell.LastIcon(), im.Normal.Icon);
  icon.Pop();  // the base stays
  EXPECT_EQ(icon.Tags(), std::vector<int>{1});
}

TEST(TrayIcon, BlinkAlternatesTopAndBeneathWithTheTipKept) {
  ClockInstall ci;
  FakeShell shell;
  TTrayIcon icon(1, shell);
  auto im = Images();
  icon.SetBase(im.Normal);
  icon.SetHint("2 new messages");
  icon.Push(im.NewSpam);
  icon.SetBlink(true);
  std::vector<void*> shown;
  for (int i = 0; i < 4; ++i) {
    // Each 800 ms step gives one switch: first the image beneath (Normal), then the top again,
    // while the tip stays the same.
    ci.Clock.Advance(800);
    shown.push_back(shell.LastIcon());
    EXPECT_EQ(shell.Calls.back().Record.Tip, "2 new messages");
  }
  EXPECT_EQ(shown, (std::vector<void*>{im.Normal.Icon, im.NewSpam.Icon, im.Normal.Icon, im.NewSpam.Icon}));
  // After five switches the Normal image is showing; stopping the blink must send the top image
  // again and clear the phase.
  ci.Clock.Advance(800);  // in the phase beneath
  icon.SetBlink(false);
  EXPECT_EQ(shell.LastIcon(), im.NewSpam.Icon);
  EXPECT_FALSE(icon.BlinkPhase());
  size_t calls = shell.Calls.size();
  // With the timer stopped, 8000 ms of clock produces no further shell calls.
  ci.Clock.Advance(8000);
  EXPECT_EQ(shell.Calls.size(), calls);
}

TEST(TrayIcon, HintIsCutTo63AndAFailedModifyMarksHidden) {
  FakeShell shell;
  TTrayIcon icon(1, shell);
  auto im = Images();
  icon.SetBase(im.Normal);
  // 64 characters go in; only the first 63 are kept and sent as the tip.
  icon.SetHint(std::string(64, 'x'));
  EXPECT_EQ(icon.Hint().size(), 63u);
  EXPECT_EQ(shell.Calls.back().Record.Tip, std::string(63, 'x'));
  shell.RefuseModify = true;
  // The refused modify leaves the icon marked as not shown, so the next Show has to add it again.
  icon.Push(im.NewMail);
  EXPECT_FALSE(icon.Shown());
  shell.RefuseModify = false;
  icon.Show();  // the next tick adds it again
  EXPECT_EQ(shell.Calls.back().Message, tnAdd);
  EXPECT_TRUE(icon.Shown());
}

TEST(TrayIcon, AFullStackReplacesItsTop) {
  FakeShell shell;
  TTrayIcon icon(1, shell);
  auto im = Images();
  icon.SetBase(im.Normal);
  // Twelve pushes onto the base: the count stops at MaxIcons, the base stays first, and each push
  // beyond the limit replaces the top, which after the last push (i = 11, odd) is NewMail, tag 2.
  for (int i = 0; i < 12; ++i) icon.Push(i % 2 ? im.NewMail : im.NewPossible);
  EXPECT_EQ(icon.Count(), TTrayIcon::MaxIcons);
  EXPECT_EQ(icon.Tags().front(), 1);
  EXPECT_EQ(icon.TopTag(), 2);
}

// ---- the icon after a run ----

TEST(TrayLogic, IconAfterARun) {
  struct Case {
    const char* Name;
    // Tags as listed in byTag below: 1 Normal, 2 NewMail, 3 NewPossible, 4 Suspend, 5 NewSpam, 6
    // Checking.
    std::vector<int> Before;  // tags from the base up, checking on top
    int Mode;
    bool Ack, Suspended;
    TTrayRun Run;
    std::vector<int> After;
    bool Blinking;
  } cases[] = {
      {"nothing new, nothing left", {1, 2, 6}, 0, false, false, {0, 0, 0, false, false}, {1}, false},
      {"nothing new, mail left", {1, 2, 6}, 0, false, false, {0, 0, 0, true, false}, {1, 2}, false},
      {"new mail, mode 0", {1, 6}, 0, false, false, {3, 0, 0, true, false}, {1, 2}, true},
      {"new possible, mode 0", {1, 6}, 0, false, false, {0, 2, 0, true, true}, {1, 3}, true},
      {"mail and possible", {1, 6}, 0, false, false, {1, 1, 0, true, true}, {1, 2, 3}, true},
      {"mail, possible and spam", {1, 6}, 0, false, false, {1, 1, 1, true, true}, {1, 3, 5}, true},
      {"new spam only", {1, 6}, 0, false, false, {0, 0, 2, false, false}, {1, 5}, true},
      {"spam on top kept", {1, 2, 5, 6}, 0, false, false, {1, 0, 0, true, false}, {1, 2, 5}, true},
      {"mode 1, mail outnumbers", {1, 6}, 1, false, false, {3, 1, 1, true, true}, {1, 2}, true},
      {"mode 1, mail does not", {1, 6}, 1, false, false, {2, 1, 1, true, true}, {1}, false},
      {"mode 1, spam not shown", {1, 6}, 1, false, false, {0, 0, 3, false, false}, {1}, false},
      {"mode 2, no icons", {1, 6}, 2, false, false, {4, 1, 1, true, true}, {1}, false},
      {"acknowledged", {1, 2, 6}, 0, true, false, {4, 1, 1, true, true}, {1, 2}, false},
      {"suspended", {1, 6}, 0, false, true, {1, 0, 0, true, false}, {1, 2, 4}, false},
      {"acknowledged and suspended", {1, 6}, 0, true, true, {1, 0, 0, true, false}, {1, 4}, false},
      // Suspended during the run: its icon lies on the checking one.
      {"suspended during the run", {1, 6, 4}, 0, false, true, {0, 0, 0, false, false}, {1, 4}, false},
      {"suspended during the run, mail left", {1, 2, 6, 4}, 0, false, true, {0, 0, 0, true, false}, {1, 2, 4}, false},
      {"suspended during the run, new mail", {1, 6, 4}, 0, false, true, {2, 0, 0, true, false}, {1, 2, 4}, false},
      {"suspended and resumed during the run", {1, 6}, 0, false, false, {0, 0, 0, true, false}, {1}, false},
  };
  for (const auto& c : cases) {
    ClockInstall ci;
    FakeShell shell;
    TTrayIcon icon(1, shell);
    auto im = Images();
    // Slot 0 stays null because no image has tag 0; a Before list that contained 0 would
    // dereference it.
    const TTrayImage* byTag[7] = {nullptr,        &im.Normal,  &im.NewMail,  &im.NewPossible,
                                  &im.Suspend,    &im.NewSpam, &im.Checking};
    // Every Before list starts with tag 1, so Normal is pushed first and lies at the bottom of the
    // stack.
    for (int t : c.Before) icon.Push(*byTag[t]);
    UpdateTrayAfterCheck(icon, im, c.Mode, c.Ack, c.Suspended, c.Run);
    EXPECT_EQ(icon.Tags(), c.After) << c.Name;
    // The blink state is checked only when the run is not suspended; in the suspended cases the
    // suspend icon is on top.
    if (!c.Suspended) {
      EXPECT_EQ(icon.Blinking(), c.Blinking) << c.Name;
    }
  }
}

// Suspension switched on and off, also during a run: one suspend icon, on
// top, while suspended; the checking icon stays until the run ends.
TEST(TrayLogic, SuspendIconIsOneAndOnTop) {
  ClockInstall ci;
  FakeShell shell;
  TTrayIcon icon(1, shell);
  auto im = Images();
  icon.SetBase(im.Normal);
  icon.Push(im.NewMail);
  // The suspend icon goes on top only once; asking again while it is there leaves the stack
  // unchanged.
  ShowSuspended(icon, im, true);
  EXPECT_EQ(icon.Tags(), (std::vector<int>{1, 2, 4}));
  ShowSuspended(icon, im, true);  // told twice (a second copy, the main window)
  EXPECT_EQ(icon.Tags(), (std::vector<int>{1, 2, 4}));
  icon.Push(im.Checking);  // a run starts while suspended
  // A checking icon pushed above the suspend icon is moved below it, so suspend stays on top while
  // suspended.
  ShowSuspended(icon, im, true);
  EXPECT_EQ(icon.Tags(), (std::vector<int>{1, 2, 6, 4}));
  EXPECT_EQ(icon.TopTag(), 4);
  // Turning suspension off removes only the suspend icon; the checking icon stays until its run
  // removes it.
  ShowSuspended(icon, im, false);
  EXPECT_EQ(icon.Tags(), (std::vector<int>{1, 2, 6}));
  // Remove takes a tag from any level, not only from the top.
  icon.Remove(im.Checking.Tag);
  EXPECT_EQ(icon.Tags(), (std::vector<int>{1, 2}));
  icon.Remove(im.Normal.Tag);  // the base stays
  EXPECT_EQ(icon.Tags(), (std::vector<int>{1, 2}));
}

TEST(TrayLogic, IconWhenTheMainWindowCloses) {
  struct Case {
    int Mode;
    bool Reset, Suspended, Messages, Possible;
    std::vector<int> After;
  } cases[] = {
      {0, true, false, true, true, {1}},
      {0, false, false, true, true, {1, 3}},
      {0, false, false, true, false, {1, 2}},
      {0, false, false, false, false, {1}},
      {1, false, false, true, true, {1, 2}},
      {1, false, false, false, true, {1}},
      {2, false, false, true, true, {1}},
      {0, true, true, true, true, {1, 4}},
  };
  for (const auto& c : cases) {
    FakeShell shell;
    TTrayIcon icon(1, shell);
    auto im = Images();
    // Every case starts from Normal, NewMail and NewSpam; in mode 0 with messages and possible
    // mail both present, for example, the two upper icons become NewPossible alone, {1, 3}.
    icon.SetBase(im.Normal);
    icon.Push(im.NewMail);
    icon.Push(im.NewSpam);
    RestoreTrayIcon(icon, im, c.Mode, c.Reset, c.Suspended, c.Messages, c.Possible);
    EXPECT_EQ(icon.Tags(), c.After) << c.Mode << c.Reset << c.Messages << c.Possible;
  }
}

TEST(TrayLogic, HintAndAcknowledge) {
  // For suspend (4) and checking (6) the hint is a fixed text and the given text is ignored; for
  // other tags the given text is returned unchanged.
  EXPECT_EQ(TrayHint(4, "x"), "Sievra is suspended.");
  EXPECT_EQ(TrayHint(6, "x"), "Sievra is checking e-mail.");
  EXPECT_EQ(TrayHint(2, "Tarvane Sievra\n3 new"), "Tarvane Sievra\n3 new");
  ClockInstall ci;
  FakeShell shell;
  TTrayIcon icon(1, shell);
  auto im = Images();
  icon.SetBase(im.Normal);
  icon.Push(im.NewMail);
  icon.Push(im.NewSpam);
  icon.SetBlink(true);
  // While either of the two flags is set, acknowledging refuses and leaves all three icons.
  EXPECT_FALSE(AcknowledgeTrayIcon(icon, true, false));
  EXPECT_FALSE(AcknowledgeTrayIcon(icon, false, true));
  EXPECT_EQ(icon.Count(), 3);
  // With both flags clear it pops the top NewSpam and stops the blink; called again it still
  // succeeds, and Normal and NewMail remain.
  EXPECT_TRUE(AcknowledgeTrayIcon(icon, false, false));
  EXPECT_EQ(icon.Tags(), (std::vector<int>{1, 2}));
  EXPECT_FALSE(icon.Blinking());
  EXPECT_TRUE(AcknowledgeTrayIcon(icon, false, false));  // two stay
  EXPECT_EQ(icon.Count(), 2);
}

// ---- Sievra.err ----

TEST(ErrorLog, KeepsTheLast500StampedLinesAndNeverRaises) {
  namespace fs = std::filesystem;
  // The folder name carries the steady clock's count, so separate runs do not write into the same
  // folder.
  fs::path dir = fs::temp_directory_path() / ("sievra-errlog-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  fs::create_directories(dir);
  std::string file = (dir / "Sievra.err").string();
  // A fixed date and time make the stamp at the start of each line predictable.
  const TDateTime when = EncodeDate(2026, 12, 10) + EncodeTime(21, 5, 9, 0);
  for (int i = 0; i < 502; ++i) ASSERT_TRUE(AppendErrorLog(file, "error " + std::to_string(i), when));
  // The message's "\r\n" splits it into two lines, each stamped, so the file receives 502 + 2 =
  // 504 lines.
  ASSERT_TRUE(AppendErrorLog(file, "two\r\nlines", when));
  std::vector<std::string> lines;
  {
    // Opened in binary so the '\r' of each "\r\n" stays and can be checked, then cut off.
    std::ifstream in(file, std::ios::binary);  // each line ends "\r\n"
    for (std::string l; std::getline(in, l);) {
      ASSERT_TRUE(!l.empty() && l.back() == '\r');
      lines.push_back(l.substr(0, l.size() - 1));
    }
  }
  ASSERT_EQ(lines.size(), 500u);
  // Of 504 lines, 500 are kept, so "error 0" to "error 3" are dropped and "error 4" comes first.
  EXPECT_EQ(lines.front(), "2026-12-10 21:05:09 error 4");
  EXPECT_EQ(lines[498], "2026-12-10 21:05:09 two");
  EXPECT_EQ(lines.back(), "2026-12-10 21:05:09 lines");
  // A folder in the file's place, or a missing folder: false, no exception.
  EXPECT_FALSE(AppendErrorLog(dir.string(), "x", when));
  EXPECT_FALSE(AppendErrorLog((dir / "missing" / "Sievra.err").string(), "x", when));
  fs::remove_all(dir);
}

// ---- boxes ----

TEST(BoxLogic, TruncationAlwaysEnds) {
  // Seven pixels per character, so "abcdefg..." (ten characters) measures exactly 70 and fits the
  // width of 70.
  auto chars = [](const std::string& s) { return static_cast<int>(s.size()) * 7; };
  EXPECT_EQ(TruncateToWidth("short", 100, chars), "short");
  EXPECT_EQ(TruncateToWidth("abcdefghijklmnop", 70, chars), "abcdefg...");
  // Even when "..." (21 pixels) is wider than 14, the result is "..."; the ellipsis alone is the
  // shortest answer, as with an empty text and a negative width.
  EXPECT_EQ(TruncateToWidth("abcdef", 14, chars), "...");
  EXPECT_EQ(TruncateToWidth("", -5, chars), "...");
  // A measure that never fits still ends.
  int calls = 0;
  auto never = [&](const std::string&) {
    ++calls;
    // Nothing ever fits, so the loop must stop on its own; the limit of 1002 calls allows roughly
    // one measurement per character of the 1000 plus two more.
    return 1 << 30;
  };
  EXPECT_EQ(TruncateToWidth(std::string(1000, 'x'), 10, never), "...");
  EXPECT_LE(calls, 1002);
}

TEST(BoxLogic, HeightAndCentring) {
  // Up to 68 the height stays at 100; 69 gives 101.
  EXPECT_EQ(BoxClientHeight(13), 100);
  EXPECT_EQ(BoxClientHeight(68), 100);
  EXPECT_EQ(BoxClientHeight(69), 101);
  int l, t;
  CentreOver({100, 50, 401, 351}, 100, 50, l, t);
  EXPECT_EQ(l, 200);  // (301 - 100) / 2 = 100
  EXPECT_EQ(t, 175);  // (301 - 50) / 2 = 125
  // (100 - 301) / 2 is -100.5, which integer division turns into -100.
  CentreOver({0, 0, 100, 100}, 301, 301, l, t);
  EXPECT_EQ(l, -100);  // toward zero, not down
  EXPECT_EQ(t, -100);
}

// ---- the guarded check of the timer and the tray menu ----

TEST(CheckTick, AFailingCheckFreesTheGuardSavesAndRestartsTheTimer) {
  ClockInstall ci;
  // A timer of 7000 that is started, so the test can see whether a failed or skipped tick leaves
  // it running.
  TClockTimer timer(7000);
  timer.Start();
  TSynchronization guard;
  int after = 0;
  bool heldInside = false;
  // The arguments are the timer, the guard, the sleeping flag, a closing test, the check and the
  // work that follows it.
  EXPECT_THROW(CheckTimerTick(
                   timer, guard, false, [] { return false; },
                   [&] {
                     // Inside the check the guard must be held, and held by the timer, not by the
                     // user.
                     heldInside = !guard.IsFree() && guard.Owner() == TSynchronization::OwnerTimer;
                     throw Exception("Could not save account settings.");
                   },
                   [&] { ++after; }),
               Exception);
  EXPECT_TRUE(heldInside);
  // Although the check raised, the guard is free again, the following work ran once, the timer
  // runs, and the exception still reaches the caller.
  EXPECT_TRUE(guard.IsFree());
  EXPECT_EQ(after, 1);  // the filters are saved after a failed check too
  EXPECT_TRUE(timer.Enabled());
}

TEST(CheckTick, SkipsWhileSleepingOrHeldAndStaysOffWhileClosing) {
  struct Case {
    bool Sleeping, Held, Closing;
    // Checks is how many times both the check and the following work must run; TimerOn is whether
    // the timer runs afterwards.
    int Checks;
    bool TimerOn;
  } cases[] = {
      {false, false, false, 1, true},
      {true, false, false, 0, true},
      {false, true, false, 0, true},
      {false, false, true, 1, false},
  };
  for (const auto& c : cases) {
    ClockInstall ci;
    TClockTimer timer(7000);
    timer.Start();
    TSynchronization guard;
    // A hold by the user taken before the tick: the tick skips the check and must not release it.
    if (c.Held) guard.Enter(TSynchronization::OwnerUser);
    int checks = 0, after = 0;
    CheckTimerTick(
        timer, guard, c.Sleeping, [&] { return c.Closing; }, [&] { ++checks; }, [&] { ++after; });
    EXPECT_EQ(checks, c.Checks) << c.Sleeping << c.Held << c.Closing;
    EXPECT_EQ(after, c.Checks);
    EXPECT_EQ(timer.Enabled(), c.TimerOn);
    EXPECT_EQ(guard.IsFree(), !c.Held);  // a user's hold is left alone
  }
}

TEST(CheckTick, HeldCheckResetsTheGuardOnEveryRoad) {
  TSynchronization guard;
  std::vector<std::string> order;
  // The following work sees a free guard, so the guard is reset before it runs, on a normal return
  // as well as after an exception.
  RunHeldCheck(guard, [&] { order.push_back("check"); }, [&] { order.push_back(guard.IsFree() ? "after-free" : "after-held"); });
  EXPECT_THROW(RunHeldCheck(
                   guard, [&] { throw std::runtime_error("x"); },
                   [&] { order.push_back(guard.IsFree() ? "after-free" : "after-held"); }),
               std::runtime_error);
  // The second call adds only "after-free", because its check threw before adding anything and the
  // exception was passed on.
  EXPECT_EQ(order, (std::vector<std::string>{"check", "after-free", "after-free"}));
  EXPECT_TRUE(guard.IsFree());
}
