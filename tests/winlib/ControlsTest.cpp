// The window base and the controls of the class layer on real windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "core/Headers.h"
#include "rtl/Platform.h"
#include "winlib/Answerer.h"
#include "winlib/Application.h"
#include "winlib/BarCtrls.h"
#include "winlib/Boundary.h"
#include "winlib/ComCtrls.h"
#include "winlib/CustomCtrls.h"
#include "winlib/Timers.h"
#include "winlib/Forms.h"
#include "winlib/StdCtrls.h"

using namespace sievra;

namespace {
// Every form in these tests gets the caption "Test form", which the first test reads back.
TFormArgs Placed(int left, int top, int width, int height) {
  TFormArgs a;
  a.Left = left;
  a.Top = top;
  a.Width = width;
  a.Height = height;
  a.Text = "Test form";
  return a;
}

// Sends the notification a control's parent gets from it.
void NotifyParent(TWinControl& control, WORD code) {
  // Builds WM_COMMAND as a control sends it (id in the low word, code in the high word, the
  // control's handle in lParam), so a test can stand in for a user action.
  SendMessageA(GetParent(control.Handle()), WM_COMMAND,
               MAKEWPARAM(GetDlgCtrlID(control.Handle()), code), reinterpret_cast<LPARAM>(control.Handle()));
}
}  // namespace

TEST(Controls, FormsAndChildrenKeepTheirObjects) {
  TForm form(Placed(40, 50, 320, 240));
  ASSERT_TRUE(form.HandleAllocated());
  // FromHandle maps a window back to its object; a window not made by the class layer, such as the
  // desktop, gives nullptr.
  EXPECT_EQ(TWinControl::FromHandle(form.Handle()), &form);
  EXPECT_EQ(form.Caption(), "Test form");
  EXPECT_EQ(form.Left(), 40);
  EXPECT_EQ(form.Top(), 50);
  EXPECT_EQ(form.Width(), 320);
  // Forms start hidden.
  EXPECT_FALSE(form.Visible());

  TEditArgs ea;
  ea.Left = 5;
  ea.Top = 6;
  ea.Width = 90;
  ea.Text = "hello";
  TEdit edit(form, ea);
  TComboBox combo(form);
  EXPECT_EQ(TWinControl::FromHandle(edit.Handle()), &edit);
  EXPECT_EQ(edit.Parent(), &form);
  // Children are listed in the order they were made.
  EXPECT_EQ(form.Controls(), (std::vector<TWinControl*>{&edit, &combo}));
  EXPECT_EQ(edit.Text(), "hello");
  EXPECT_EQ(edit.Left(), 5);  // in the parent's client coordinates
  EXPECT_EQ(edit.Top(), 6);
  EXPECT_EQ(edit.Width(), 90);
  edit.SetEnabled(false);
  EXPECT_FALSE(edit.Enabled());
  // CanFocus needs the control enabled and its form showing, and is true only once both hold.
  EXPECT_FALSE(edit.CanFocus());
  edit.SetEnabled(true);
  EXPECT_FALSE(edit.CanFocus());  // the form is hidden
  form.Show();
  EXPECT_TRUE(edit.CanFocus());
  EXPECT_EQ(TWinControl::FromHandle(GetDesktopWindow()), nullptr);
}

TEST(Controls, ChildrenOutlivingTheirFormAreSafe) {
  auto form = std::make_unique<TForm>(Placed(0, 0, 200, 200));
  auto edit = std::make_unique<TEdit>(*form);
  auto early = std::make_unique<TEdit>(*form);
  early.reset();  // a child leaving first leaves the list
  EXPECT_EQ(form->Controls().size(), 1u);
  form.reset();  // destroys the child windows too
  // With the form destroyed first, the edit keeps its object but has no handle, no parent and
  // empty text; it is deleted afterwards on its own.
  EXPECT_FALSE(edit->HandleAllocated());
  EXPECT_EQ(edit->Parent(), nullptr);
  EXPECT_EQ(edit->Text(), "");
  edit.reset();
}

TEST(Controls, NotificationsReachTheControlThatSentThem) {
  TForm form(Placed(0, 0, 300, 200));
  TComboBox combo(form);
  TEdit edit(form);
  int comboChanges = 0, editChanges = 0;
  combo.OnChange = [&] { ++comboChanges; };
  edit.OnChange = [&] { ++editChanges; };
  combo.Add("one");
  combo.Add("two");
  combo.SetItemIndex(1);  // a program change does not notify
  EXPECT_EQ(comboChanges, 0);
  // Only the faked user notification fires OnChange, and only once.
  NotifyParent(combo, CBN_SELCHANGE);
  EXPECT_EQ(comboChanges, 1);
  edit.SetText("typed");  // the edit itself notifies its parent
  EXPECT_EQ(editChanges, 1);
  // The edit's notification reached its own handler and not the combo's.
  EXPECT_EQ(comboChanges, 1);
}

TEST(Controls, ComboBoxItems) {
  TForm form(Placed(0, 0, 300, 200));
  TComboBox combo(form);
  EXPECT_EQ(combo.Count(), 0);
  EXPECT_EQ(combo.ItemIndex(), -1);
  EXPECT_EQ(combo.Add("Kill"), 0);
  EXPECT_EQ(combo.Add("Accept"), 1);  // kept in the order added
  EXPECT_EQ(combo.Item(1), "Accept");
  // An index out of range gives empty text. IndexOf matches whole items ignoring case, so "accept"
  // finds item 1 and "Acc" finds nothing.
  EXPECT_EQ(combo.Item(5), "");
  EXPECT_EQ(combo.IndexOf("accept"), 1);
  EXPECT_EQ(combo.IndexOf("Acc"), -1);
  combo.SetItemIndex(1);
  EXPECT_EQ(combo.Text(), "Accept");
  combo.Clear();
  EXPECT_EQ(combo.Count(), 0);
}

TEST(Controls, CheckListBoxTogglesByClickAndSpace) {
  TForm form(Placed(0, 0, 300, 300));
  TCheckListBoxArgs a;
  a.Width = 200;
  a.Height = 200;
  TCheckListBox box(form, a);
  int clicks = 0;
  box.OnClickCheck = [&] { ++clicks; };
  box.Add("first");
  box.Add("second", true);
  box.Add("third");
  EXPECT_EQ(box.Count(), 3);
  EXPECT_EQ(box.Item(2), "third");
  EXPECT_FALSE(box.Checked(0));
  EXPECT_TRUE(box.Checked(1));
  form.Show();
  UpdateWindow(box.Handle());  // paints the owner-drawn items

  RECT r;
  // Item 2's rectangle gives a y in its middle. A click at x = 4 lands on the check box, which
  // toggles it and fires OnClickCheck once.
  SendMessageA(box.Handle(), LB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&r));
  const int y = (r.top + r.bottom) / 2;
  SendMessageA(box.Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, y));  // on the box
  SendMessageA(box.Handle(), WM_LBUTTONUP, 0, MAKELPARAM(4, y));
  EXPECT_TRUE(box.Checked(2));
  EXPECT_EQ(clicks, 1);
  // A click on the text only selects the item; the checks and the click count stay as they were.
  SendMessageA(box.Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(120, y));  // on the text
  SendMessageA(box.Handle(), WM_LBUTTONUP, 0, MAKELPARAM(120, y));
  EXPECT_TRUE(box.Checked(2));
  EXPECT_EQ(box.ItemIndex(), 2);
  EXPECT_EQ(clicks, 1);
  // Space toggles the selected item (item 2, after the click above) and fires OnClickCheck.
  SendMessageA(box.Handle(), WM_CHAR, ' ', 0);
  EXPECT_FALSE(box.Checked(2));
  EXPECT_EQ(clicks, 2);
  box.SetItemIndex(-1);
  SendMessageA(box.Handle(), WM_CHAR, ' ', 0);  // nothing selected: nothing toggles
  EXPECT_EQ(clicks, 2);
}

// The header-filter dialogs mark the kinds of a filter in a check list box.
TEST(Controls, CheckHeaderKindsMarksTheItemsOfTheSet) {
  TForm form(Placed(0, 0, 300, 300));
  TCheckListBox box(form);
  // Each item with its check before and the check expected after. Names in the set get ticked and
  // others keep their state: To stays ticked although hkTo is not in the set, and X-Mailer stays
  // unticked although the set holds hkNone.
  struct {
    const char* text;
    bool checkedBefore;
    bool checkedAfter;
  } items[] = {
      {"From", false, true},
      {"subject", false, true},    // names compare ignoring case
      {"Date", false, false},
      {"To", true, true},          // outside the set: left as it was
      {"X-Mailer", false, false},  // no kind, although kind 0 is in the set
      {"Cc ", false, false},       // not quite a name
      {"Received", false, true},
  };
  for (const auto& i : items) box.Add(i.text, i.checkedBefore);
  CheckHeaderKinds(box, KindBit(hkNone) | KindBit(hkFrom) | KindBit(hkSubject) | KindBit(hkCc) |
                            KindBit(hkReceived) | KindBit(hkXComplainTo));
  for (int i = 0; i < box.Count(); ++i) EXPECT_EQ(box.Checked(i), items[i].checkedAfter) << items[i].text;
  EXPECT_EQ(box.Count(), 7);
}

TEST(Controls, ListViewColumnsItemsAndSelection) {
  TForm form(Placed(0, 0, 500, 400));
  TListViewArgs a;
  a.Width = 400;
  a.Height = 300;
  a.MultiSelect = true;
  TListView lv(form, a);
  EXPECT_TRUE(lv.MultiSelect());
  // AddColumn returns the new column's index.
  EXPECT_EQ(lv.AddColumn("Sender", 120), 0);
  EXPECT_EQ(lv.AddColumn("Subject", 200), 1);
  EXPECT_EQ(lv.ColumnCount(), 2);
  EXPECT_EQ(lv.ColumnWidth(1), 200);
  lv.SetColumnWidth(1, 150);
  EXPECT_EQ(lv.ColumnWidth(1), 150);

  int values[3] = {10, 20, 30};
  for (int& v : values) {
    // Each item carries a pointer to its value as data.
    int i = lv.AddItem("from " + std::to_string(v), &v);
    lv.SetSubItem(i, 1, "subject");
  }
  EXPECT_EQ(lv.Count(), 3);
  EXPECT_EQ(lv.Caption(2), "from 30");
  const std::string longText(3000, 'w');
  // Subitem 0 is the caption, and all 3000 characters come back whole.
  lv.SetSubItem(2, 0, longText);
  EXPECT_EQ(lv.Caption(2), longText);
  EXPECT_EQ(lv.Data(1), &values[1]);
  // Data of a missing item is nullptr.
  EXPECT_EQ(lv.Data(7), nullptr);
  EXPECT_EQ(lv.Selected(), -1);
  lv.SetItemSelected(2, true);
  lv.SetItemSelected(0, true);
  EXPECT_EQ(lv.SelCount(), 2);
  // Selected gives the lowest selected index, not the one selected last.
  EXPECT_EQ(lv.Selected(), 0);
  EXPECT_EQ(lv.NextSelected(0), 2);
  EXPECT_EQ(lv.NextSelected(2), -1);
  lv.SetItemFocused(2);
  EXPECT_EQ(lv.ItemFocused(), 2);
  EXPECT_EQ(lv.TopIndex(), 0);
  // Three rows fit in 300 pixels, so there is no vertical scroll bar.
  EXPECT_GT(lv.VisibleRowCount(), 3);
  EXPECT_FALSE(lv.HasVerticalScrollBar());
  lv.DeleteItem(0);
  EXPECT_EQ(lv.Count(), 2);
  // Deleting item 0 moves the others up, so the old item 1 is now item 0.
  EXPECT_EQ(lv.Data(0), &values[1]);
  lv.Clear();
  EXPECT_EQ(lv.Count(), 0);
}

TEST(Controls, ClosingAFormHidesIt) {
  TForm form(Placed(0, 0, 200, 100));
  int closed = 0;
  form.OnClose = [&] { ++closed; };
  form.ShowAndActivate();
  EXPECT_TRUE(form.Visible());
  // Close runs OnClose and hides the form but keeps its window.
  form.Close();
  EXPECT_EQ(closed, 1);
  EXPECT_FALSE(form.Visible());
  EXPECT_TRUE(form.HandleAllocated());
}

// ---- the exception boundary ----

namespace {

// A private message in the application range, used only by ThrowingForm.
const UINT WM_THROW = WM_APP + 77;

// A form whose handler of one message throws.
class ThrowingForm : public TForm {
public:
  using TForm::TForm;
  int Handled = 0;

protected:
  LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override {
    // wp 1 throws a typed Exception and any other value throws an int, covering both kinds at the
    // window boundary.
    if (msg == WM_THROW) {
      ++Handled;
      if (wp == 1) throw Exception("handler failed");
      throw 5;
    }
    return TForm::WndProc(msg, wp, lp);
  }
};

// A control of a class nobody registered.
class Unmakeable : public TWinControl {
public:
  // No window class of this name is registered, so creating the handle fails inside the
  // constructor.
  explicit Unmakeable(TWinControl& parent) { CreateHandle("NoSuchSievraClass", &parent, {}, 0, 0); }
};

}  // namespace

TEST(Controls, AHandlerThatThrowsReachesTheApplicationsHandler) {
  std::vector<std::string> seen;
  TExceptionEvent old = ExceptionHandler();
  // The old handler is saved first and put back at the end.
  Application().SetOnException([&](const std::string& text, const std::exception*) { seen.push_back(text); });
  ThrowingForm form(Placed(0, 0, 100, 100));
  // Sent and posted messages both cross the boundary; the window lives on.
  EXPECT_EQ(SendMessageA(form.Handle(), WM_THROW, 1, 0), 0);
  PostMessageA(form.Handle(), WM_THROW, 2, 0);
  // Dispatches the posted message, whose handler throws the int.
  Application().ProcessMessages();
  EXPECT_EQ(form.Handled, 2);
  // In order: the Exception's text, then UnknownExceptionText for the int. The handler ran both
  // times.
  EXPECT_EQ(seen, (std::vector<std::string>{"handler failed", UnknownExceptionText}));
  EXPECT_TRUE(IsWindow(form.Handle()));
  SetExceptionHandler(old);
}

TEST(Controls, AFailedCreationRaisesWithTheSystemsText) {
  TForm form(Placed(0, 0, 100, 100));
  try {
    // The EWin32Error from the constructor leaves the try block; FAIL runs only if construction
    // succeeds.
    Unmakeable u(form);
    FAIL() << "no exception";
  } catch (const EWin32Error& e) {
    std::string text = e.what();
    EXPECT_NE(text.find("NoSuchSievraClass"), std::string::npos) << text;
    // The system's text follows the class name, not just a number.
    EXPECT_GT(text.size(), std::string("Cannot create the window of class \"NoSuchSievraClass\": ").size() + 3)
        << text;
  }
  // The control that failed to create leaves no entry in the form's list.
  EXPECT_TRUE(form.Controls().empty());
}

// ---- drawn controls, as an outside driver sees them ----

TEST(Controls, DrawnButtonsAnswerClickAndText) {
  TForm form(Placed(0, 0, 300, 200));
  THotButtonArgs ha;
  ha.Text = "Filters";
  THotButton hot(form, ha);
  int clicks = 0;
  hot.OnClick = [&] { ++clicks; };
  char text[32] = {};
  // Read through the plain window message, as an outside program would.
  SendMessageA(hot.Handle(), WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
  EXPECT_STREQ(text, "Filters");
  // BM_CLICK on an enabled button fires OnClick once.
  SendMessageA(hot.Handle(), BM_CLICK, 0, 0);
  EXPECT_EQ(clicks, 1);
  hot.SetEnabled(false);
  SendMessageA(hot.Handle(), BM_CLICK, 0, 0);
  EXPECT_EQ(clicks, 1);  // a disabled button is not pressed

  // The pop-up button's default caption and menu need no arguments.
  TSpeedPopUp popUp(form);
  SendMessageA(popUp.Handle(), WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
  EXPECT_STREQ(text, "Complain to...");
  std::vector<std::pair<int, bool>> picks;
  popUp.OnMenyklikk = [&](TSpeedPopUp&, int item, bool ticked) { picks.emplace_back(item, ticked); };
  // Tick bit 0 ticks menu item 0 only.
  popUp.SetTicks(0x1);
  EXPECT_TRUE(popUp.Menu().Items[0].Checked);
  EXPECT_FALSE(popUp.Menu().Items[2].Checked);
  EXPECT_EQ(popUp.Menu().Items[2].Caption, "'&abuse' account");
  // Each ClickItem flips one tick and reports the new state: item 0 goes off and item 2 on,
  // leaving 0x4.
  popUp.ClickItem(0);
  popUp.ClickItem(2);
  EXPECT_EQ(popUp.Ticks(), 0x4u);
  EXPECT_EQ(picks, (std::vector<std::pair<int, bool>>{{0, false}, {2, true}}));
}

TEST(Controls, ButtonBarArrowsFollowThePanel) {
  TForm form(Placed(0, 0, 300, 400));
  TButtonBarArgs ba;
  ba.Height = 200;
  TButtonBar bar(form, ba);
  // Nothing on the panel: both arrows off.
  EXPECT_FALSE(bar.BackArrow().Enabled());
  EXPECT_FALSE(bar.OnArrow().Enabled());
  std::vector<std::unique_ptr<THotButton>> buttons;
  for (int i = 0; i < 6; ++i) {
    THotButtonArgs a;
    // Six buttons 62 pixels apart reach past the bar's 200 pixels, so the panel overflows.
    a.Top = i * 62;
    buttons.push_back(std::make_unique<THotButton>(bar.Panel(), a));
  }
  // Realign recomputes the layout after the buttons were added.
  bar.Realign();
  EXPECT_GT(bar.Layout().Range, 0);
  EXPECT_FALSE(bar.BackArrow().Enabled());
  EXPECT_TRUE(bar.OnArrow().Enabled());
  SendMessageA(bar.OnArrow().Handle(), BM_CLICK, 0, 0);  // one press: Step pixels
  EXPECT_EQ(bar.Position(), 10);
  EXPECT_TRUE(bar.BackArrow().Enabled());
  // A position past the range is clamped to Range, which turns the forward arrow off.
  bar.SetPosition(100000);
  EXPECT_EQ(bar.Position(), bar.Layout().Range);
  EXPECT_FALSE(bar.OnArrow().Enabled());
  // A step under 10 is refused, so the step stays 10.
  bar.SetStep(5);
  EXPECT_EQ(bar.Step(), 10);
}

TEST(Controls, ClockTimersTickThroughTheMessageWindow) {
  // Installs the real platform so TClockTimer ticks through the message window. The loop pumps
  // messages until the third tick stops the timer, and gives up after 5 seconds.
  InstallWin32Platform();
  TClockTimer t(20);
  int ticks = 0;
  t.OnTimer = [&] {
    if (++ticks == 3) t.Stop();
  };
  t.Start();
  const DWORD start = GetTickCount();
  while (t.Enabled() && GetTickCount() - start < 5000) {
    Application().ProcessMessages();
    Sleep(1);
  }
  EXPECT_EQ(ticks, 3);
}

TEST(Controls, ThePlatformsSleepHandlesMessagesWhileItWaits) {
  InstallWin32Platform();
  TForm form(Placed(0, 0, 100, 100));
  TClockTimer t(10);
  int ticks = 0;
  t.OnTimer = [&] { ++ticks; };
  t.Start();
  const DWORD start = GetTickCount();
  // The pause is expected to handle messages while it waits: the 10 ms timer ticks at least twice
  // in 200 ms, and the pause lasts between 190 ms and 2 s.
  Platform().Sleep(200);
  const DWORD took = GetTickCount() - start;
  t.Stop();
  EXPECT_GE(took, 190u);
  EXPECT_LT(took, 2000u);
  EXPECT_GE(ticks, 2);  // the timer ticked during the pause
}

namespace {
// Reads a cell straight from the control with LVM_GETITEMTEXTA into a 128-byte buffer, so an
// owner-data list answers as it would the system. A read that yields nothing leaves the zeroed
// buffer, giving "".
std::string RowText(const TListView& lv, int item, int column) {
  char buf[128] = {};
  LVITEMA it{};
  it.iSubItem = column;
  it.pszText = buf;
  it.cchTextMax = sizeof buf;
  SendMessageA(lv.Handle(), LVM_GETITEMTEXTA, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&it));
  return buf;
}
}  // namespace

TEST(Controls, ListViewsSortTickAndAskForOwnerData) {
  TForm form(Placed(0, 0, 300, 200));
  TListViewArgs la;
  la.CheckBoxes = true;
  TListView sorted(form, la);
  sorted.AddColumn("Name", 100);
  int values[3] = {30, 10, 20};
  for (int& v : values) sorted.AddItem("n" + std::to_string(v), &v);
  // Compares item data: the difference of the values sorts the items as 10, 20, 30.
  sorted.OnCompare = [](void* a, void* b) { return *static_cast<int*>(a) - *static_cast<int*>(b); };
  sorted.Sort();
  EXPECT_EQ((std::vector<std::string>{sorted.Caption(0), sorted.Caption(1), sorted.Caption(2)}),
            (std::vector<std::string>{"n10", "n20", "n30"}));
  // CheckBoxes in the arguments give each item a check that can be set and read.
  sorted.SetChecked(1, true);
  EXPECT_TRUE(sorted.Checked(1));
  EXPECT_FALSE(sorted.Checked(0));

  TListViewArgs oa;
  oa.OwnerData = true;
  // With OwnerData the list holds only a count and asks OnData for each cell, so 50000 rows need
  // no stored items.
  TListView big(form, oa);
  big.AddColumn("Subject", 100);
  big.AddColumn("From", 100);
  big.OnData = [](int item, int column) { return "r" + std::to_string(item) + "c" + std::to_string(column); };
  big.SetItemCount(50000);
  EXPECT_EQ(big.Count(), 50000);
  EXPECT_EQ(RowText(big, 49999, 1), "r49999c1");
  // A failing handler reaches the application's handler, not the system.
  std::string reported;
  SetExceptionHandler([&](const std::string& text, const std::exception*) { reported = text; });
  big.OnData = [](int, int) -> std::string { throw Exception("no such row"); };
  // The throwing OnData leaves the cell empty, and its text reaches the handler.
  EXPECT_EQ(RowText(big, 3, 0), "");
  SetExceptionHandler(nullptr);
  EXPECT_EQ(reported, "no such row");
}

namespace {

// How tall the ink of each row of the list is, as the list draws itself
// into a memory bitmap: the rows of dark pixels between the first and the
// last, 0 for a row without ink.
std::vector<int> InkHeights(const TListView& lv) {
  // Renders the list through WM_PRINTCLIENT into a white off-screen bitmap the size of its client
  // area, so the measure does not depend on what is on screen.
  RECT client{};
  GetClientRect(lv.Handle(), &client);
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bmp = CreateCompatibleBitmap(screen, client.right, client.bottom);
  ReleaseDC(nullptr, screen);
  HGDIOBJ old = SelectObject(dc, bmp);
  FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  SendMessageA(lv.Handle(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT | PRF_ERASEBKGND);
  std::vector<int> heights;
  for (int i = 0; i < lv.Count(); ++i) {
    RECT r{LVIR_BOUNDS, 0, 0, 0};
    SendMessageA(lv.Handle(), LVM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r));
    // For each pixel row of the item's rectangle, clipped to the client area, the first dark pixel
    // marks the row as inked and moves on to the next row.
    int top = -1, bottom = -1;
    for (int y = std::max<int>(r.top, 0); y < std::min<int>(r.bottom, client.bottom); ++y)
      for (int x = std::max<int>(r.left, 0); x < std::min<int>(r.right, client.right); ++x) {
        const COLORREF c = GetPixel(dc, x, y);
        // A pixel counts as dark when every channel is below 128.
        if (GetRValue(c) < 128 && GetGValue(c) < 128 && GetBValue(c) < 128) {
          if (top < 0) top = y;
          bottom = y;
          break;
        }
      }
    // The height runs from the first to the last inked row, so rows 10 to 21 give 12.
    heights.push_back(top < 0 ? 0 : bottom - top + 1);
  }
  // Selects the old object back before deleting the bitmap and the DC.
  SelectObject(dc, old);
  DeleteObject(bmp);
  DeleteDC(dc);
  return heights;
}

}  // namespace

// A row drawn in bold takes the list's font in bold: after the list's font
// grew (a page at a larger size), the bold row's letters are as tall as the
// others, not those of the font the list had before.
TEST(Controls, BoldRowsTakeTheListsFontWhenItChanges) {
  TForm form(Placed(0, 0, 420, 300));
  TListViewArgs a;
  a.Width = 400;
  a.Height = 260;
  TListView lv(form, a);
  lv.AddColumn("Sender", 380);
  lv.AddItem("HHHH unread");
  lv.AddItem("HHHH read");
  // Row 0 draws in bold.
  lv.OnBold = [](int Item) { return Item == 0; };
  form.Show();
  const std::vector<int> before = InkHeights(lv);
  ASSERT_EQ(2u, before.size());
  ASSERT_GT(before[1], 0);
  // The bold row's ink is at most one pixel taller or shorter than the plain row's.
  EXPECT_NEAR(before[0], before[1], 1) << "bold in the list's first font";

  // Holds the larger font and deletes it when the scope ends.
  struct TFont {
    HFONT h;
    ~TFont() { DeleteObject(h); }
  } large{CreateFontA(-24, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                      CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, "Arial")};
  ASSERT_TRUE(large.h);
  // Sets the larger font on the list and asks it to redraw.
  SendMessageA(lv.Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(large.h), TRUE);
  const std::vector<int> after = InkHeights(lv);
  ASSERT_EQ(2u, after.size());
  // The plain row grows by at least 4 pixels, showing the new font is in use before the bold row
  // is compared.
  ASSERT_GE(after[1], before[1] + 4) << "the larger font draws taller letters";
  EXPECT_NEAR(after[0], after[1], 1) << "the bold row kept the font the list had before";
}

TEST(Controls, TreeViewNodesKeepTextStateAndBold) {
  TForm form(Placed(0, 0, 300, 200));
  TTreeView tree(form);
  // Add takes a parent node (nullptr for the top level), a text and a state index, and returns the
  // new node.
  auto top = tree.Add(nullptr, "Work", 7);
  tree.Add(top, "first", 1);
  tree.Add(top, "second", 6);
  tree.SetBold(top, true);
  EXPECT_TRUE(tree.Bold(top));
  EXPECT_EQ(tree.StateIndex(top), 7);
  EXPECT_EQ(tree.Count(), 3);
  auto kids = tree.Children(top);
  ASSERT_EQ(kids.size(), 2u);
  EXPECT_EQ(tree.NodeText(kids[1]), "second");
  EXPECT_EQ(tree.StateIndex(kids[0]), 1);
  EXPECT_EQ(tree.ParentNode(kids[0]), top);
  // DeleteChildren removes the two children and keeps the parent.
  tree.DeleteChildren(top);
  EXPECT_EQ(tree.Count(), 1);
  tree.SetNodeText(top, "Work: one message");
  EXPECT_EQ(tree.NodeText(top), "Work: one message");
  tree.Clear();
  EXPECT_EQ(tree.FirstNode(), nullptr);
}

TEST(Controls, AModalFormTakesItsAnswerAndEnterPressesTheDefault) {
  TFormArgs fa = Placed(10, 10, 200, 120);
  TForm modal(fa);
  TButtonArgs ok;
  ok.Text = "OK";
  ok.Default = true;
  ok.ModalResult = mrOk;
  TButton button(modal, ok);
  TForm other(Placed(300, 10, 100, 100));
  other.Show();
  bool otherDisabled = false;
  // The answerer runs while the modal form is up. It records whether the other form is disabled,
  // then sends IDOK to the modal form; returning nullopt leaves the ending to that press.
  SetModalAnswerer([&](const TModalQuestion& q) -> std::optional<int> {
    otherDisabled = !other.Enabled();
    // Enter, as the dialog manager turns it into the default button's press.
    SendMessageA(static_cast<TForm*>(q.Form)->Handle(), WM_COMMAND, IDOK, 0);
    return std::nullopt;
  });
  // The default button's ModalResult becomes the result.
  EXPECT_EQ(modal.ShowModal(), mrOk);
  SetModalAnswerer(nullptr);
  EXPECT_TRUE(otherDisabled);
  // After ShowModal returns, the other form is enabled again and the modal form is hidden.
  EXPECT_TRUE(other.Enabled());
  EXPECT_FALSE(modal.Visible());
  char text[16] = {};
  SendMessageA(button.Handle(), WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
  EXPECT_STREQ(text, "OK");
}

// The keyboard goes back to the control that had it before the modal form,
// also when the form took it for a control of its own.
TEST(Controls, AModalFormGivesTheKeyboardBackToTheControlThatHadIt) {
  TForm owner(Placed(10, 10, 300, 200));
  TEditArgs ea;
  ea.Left = 10;
  ea.Top = 10;
  ea.Width = 100;
  ea.Height = 21;
  TEdit first(owner, ea);
  ea.Top = 40;
  TEdit second(owner, ea);
  owner.Show();
  SetForegroundWindow(owner.Handle());
  SetFocus(second.Handle());
  ASSERT_EQ(GetFocus(), second.Handle());
  TForm modal(Placed(40, 40, 200, 120));
  TEdit inside(modal, ea);
  HWND during = nullptr;
  // The answerer moves the keyboard into the modal form's edit and returns mrOk, which ends the
  // modal form.
  SetModalAnswerer([&](const TModalQuestion& q) -> std::optional<int> {
    SetFocus(inside.Handle());
    during = GetFocus();
    return mrOk;
  });
  EXPECT_EQ(modal.ShowModal(), mrOk);
  SetModalAnswerer(nullptr);
  EXPECT_EQ(during, inside.Handle());
  // After ShowModal the keyboard is back on the second edit, not on the modal form's edit or the
  // owner's first edit.
  EXPECT_EQ(GetFocus(), second.Handle());
}

// ---- bar controls ----

TEST(Controls, StatusBarPanelsAndSimpleText) {
  TForm form(Placed(0, 0, 400, 200));
  TStatusBar bar(form);
  // One width per panel, with -1 for the rest. The right edges add up: 120, then 200.
  bar.SetPanels({120, 80, -1});
  ASSERT_EQ(bar.PanelCount(), 3);
  EXPECT_EQ(bar.PanelRect(0).right, 120);
  EXPECT_EQ(bar.PanelRect(1).right, 200);
  EXPECT_GE(bar.PanelRect(2).right, bar.ClientWidth() - 20);  // the rest, less the grip
  bar.SetPanelText(0, "3 new messages");
  bar.SetPanelText(2, "Checking Work\tnow");
  // Texts for panels that do not exist are dropped and read back as empty, and a missing panel's
  // rectangle is empty.
  bar.SetPanelText(3, "beyond");  // no such panel: nothing
  bar.SetPanelText(-1, "before");
  EXPECT_EQ(bar.PanelText(0), "3 new messages");
  EXPECT_EQ(bar.PanelText(2), "Checking Work\tnow");
  EXPECT_EQ(bar.PanelText(3), "");
  EXPECT_EQ(bar.PanelText(-1), "");
  EXPECT_EQ(bar.PanelRect(7).right, 0);

  // The simple text covers the bar; the panels keep theirs underneath.
  bar.SetSimpleText("Connecting...");
  EXPECT_FALSE(bar.SimplePanel());
  bar.SetSimplePanel(true);
  EXPECT_TRUE(bar.SimplePanel());
  EXPECT_EQ(bar.SimpleText(), "Connecting...");
  bar.SetSimplePanel(false);
  EXPECT_EQ(bar.PanelText(0), "3 new messages");

  // Fewer panels keep the texts of those left; none gives one whole panel.
  bar.SetPanels({50, 50});
  EXPECT_EQ(bar.PanelCount(), 2);
  EXPECT_EQ(bar.PanelText(0), "3 new messages");
  bar.SetPanels({});
  EXPECT_EQ(bar.PanelCount(), 1);
  // 1000 widths are cut to MaxPanels.
  bar.SetPanels(std::vector<int>(1000, 1));
  EXPECT_EQ(bar.PanelCount(), TStatusBar::MaxPanels);
  bar.SetPanels({0x7FFF, 0x7FFF, -1});  // edges that would overflow stay in range
  EXPECT_EQ(bar.PanelCount(), 3);

  // The bar follows its parent's width and stays at the bottom.
  SetWindowPos(form.Handle(), nullptr, 0, 0, 520, 260, SWP_NOMOVE | SWP_NOZORDER);
  bar.Realign();
  EXPECT_EQ(bar.Width(), form.ClientWidth());
  EXPECT_EQ(bar.Top() + bar.Height(), form.ClientHeight());
}

TEST(Controls, UpDownMovesTheNumberInItsEdit) {
  TForm form(Placed(0, 0, 300, 200));
  form.Show();
  TEdit edit(form);
  TUpDownArgs ua;
  ua.Min = 1;
  ua.Max = 60;
  ua.Position = 30;
  ua.Associate = &edit;
  TUpDown minutes(form, ua);
  // The associated edit shows the starting position.
  EXPECT_EQ(edit.Text(), "30");
  EXPECT_EQ(minutes.Position(), 30);
  EXPECT_LE(minutes.Left(), edit.Left() + edit.Width());  // beside the edit

  struct Case {
    const char* typed;
    int position;
  } cases[] = {{"12", 12}, {"60", 60}, {"0", 60}, {"61", 60}, {"abc", 60}, {"", 60}, {"1", 1}};
  for (const Case& c : cases) {
    edit.SetText(c.typed);
    EXPECT_EQ(minutes.Position(), c.position) << c.typed;
    minutes.SetPosition(minutes.Position());  // what a dialog does on OK
  }
  // Positions outside the range are clamped (500 to 60, -5 to 1), and the edit shows the result.
  minutes.SetPosition(500);
  EXPECT_EQ(minutes.Position(), 60);
  EXPECT_EQ(edit.Text(), "60");
  minutes.SetPosition(-5);
  EXPECT_EQ(edit.Text(), "1");

  // The arrow keys in the edit move it; OnChanging sees the new value and
  // can refuse it; OnClick follows each move.
  std::vector<int> asked;
  int clicks = 0;
  bool allow = true;
  minutes.OnChanging = [&](int next) {
    asked.push_back(next);
    return allow;
  };
  minutes.OnClick = [&] { ++clicks; };
  // From 1, up asks for 2 and moves there. Refused, up asks for 3 and stays at 2. Down asks for 1
  // and moves there, and at the minimum down still asks for 1 but nothing moves. Only the two real
  // moves fire OnClick.
  SendMessageA(edit.Handle(), WM_KEYDOWN, VK_UP, 0);
  EXPECT_EQ(minutes.Position(), 2);
  allow = false;
  SendMessageA(edit.Handle(), WM_KEYDOWN, VK_UP, 0);
  EXPECT_EQ(minutes.Position(), 2);
  allow = true;
  SendMessageA(edit.Handle(), WM_KEYDOWN, VK_DOWN, 0);
  SendMessageA(edit.Handle(), WM_KEYDOWN, VK_DOWN, 0);  // at the minimum: stays
  EXPECT_EQ(minutes.Position(), 1);
  EXPECT_EQ(asked, (std::vector<int>{2, 3, 1, 1}));
  EXPECT_EQ(clicks, 2);

  // An upside-down range is turned round; a wrapping one runs past its ends.
  TUpDownArgs wa;
  wa.Min = 9;
  wa.Max = 3;
  // Min above Max is swapped to 3..9. With Wrap set, an up step from the top value 9 wraps to 3.
  wa.Wrap = true;
  wa.Position = 9;
  TEdit other(form);
  wa.Associate = &other;
  TUpDown wrapping(form, wa);
  EXPECT_EQ(wrapping.Min(), 3);
  EXPECT_EQ(wrapping.Max(), 9);
  SendMessageA(other.Handle(), WM_KEYDOWN, VK_UP, 0);
  EXPECT_EQ(wrapping.Position(), 3);

  // A failing handler reaches the application's handler; nothing moves.
  std::string reported;
  SetExceptionHandler([&](const std::string& text, const std::exception*) { reported = text; });
  // OnChanging throws on the next key; its text reaches the application's handler and the control
  // survives.
  minutes.OnChanging = [](int) -> bool { throw Exception("no change now"); };
  SendMessageA(edit.Handle(), WM_KEYDOWN, VK_UP, 0);
  SetExceptionHandler(nullptr);
  EXPECT_EQ(reported, "no change now");
  EXPECT_TRUE(IsWindow(minutes.Handle()));
}

TEST(Controls, TrackBarReportsTheUsersMovesOnly) {
  TForm form(Placed(0, 0, 300, 200));
  form.Show();
  TTrackBarArgs ta;
  ta.Min = 10;
  ta.Max = 0;
  ta.Position = 4;
  ta.PageSize = 3;
  // Min 10 and Max 0 are swapped to 0..10, and position 4 lies inside.
  TTrackBar track(form, ta);
  EXPECT_EQ(track.Min(), 0);
  EXPECT_EQ(track.Max(), 10);
  EXPECT_EQ(track.Position(), 4);
  int changes = 0;
  track.OnChange = [&] { ++changes; };
  // Changes made by the program clamp to 0..10 and do not fire OnChange.
  track.SetPosition(42);
  EXPECT_EQ(track.Position(), 10);
  track.SetPosition(-1);
  EXPECT_EQ(track.Position(), 0);
  EXPECT_EQ(changes, 0);
  // Keys count as user moves: right moves by 1 and fires OnChange, and page down moves by PageSize
  // 3, from 1 to 4.
  SendMessageA(track.Handle(), WM_KEYDOWN, VK_RIGHT, 0);
  SendMessageA(track.Handle(), WM_KEYUP, VK_RIGHT, 0);
  EXPECT_EQ(track.Position(), 1);
  SendMessageA(track.Handle(), WM_KEYDOWN, VK_NEXT, 0);  // a page on
  SendMessageA(track.Handle(), WM_KEYUP, VK_NEXT, 0);
  EXPECT_EQ(track.Position(), 4);
  EXPECT_EQ(changes, 2);
  SendMessageA(track.Handle(), WM_KEYDOWN, VK_LEFT, 0);  // at the minimum: no change
  track.SetPosition(0);
  SendMessageA(track.Handle(), WM_KEYDOWN, VK_HOME, 0);
  EXPECT_EQ(changes, 3);
  // Narrowing the range brings the thumb inside it.
  track.SetPosition(8);
  // Narrowing the range clamps the position from 8 to 5.
  track.SetRange(0, 5);
  EXPECT_EQ(track.Position(), 5);
}

TEST(Controls, HintsForControlsAndToolButtons) {
  TForm form(Placed(0, 0, 300, 200));
  TButton check(form);
  TEdit edit(form);
  THintWindow hints(form);
  // The hint window is owned by the form.
  EXPECT_EQ(GetWindow(hints.Handle(), GW_OWNER), form.Handle());
  hints.AddTool(check, "Checks all accounts now");
  hints.AddTool(edit, "The account's name");
  // Adding a control again replaces its text, and the count stays 2.
  hints.AddTool(check, "Checks the accounts & folders");  // replaces, adds none
  EXPECT_EQ(hints.ToolCount(), 2);
  EXPECT_EQ(hints.ToolText(check), "Checks the accounts & folders");
  EXPECT_EQ(hints.ToolText(edit), "The account's name");
  hints.AddTool(edit, std::string(5000, 'x'));
  // Longer texts are cut to MaxText characters.
  EXPECT_EQ(hints.ToolText(edit).size(), THintWindow::MaxText);
  hints.RemoveTool(edit);
  EXPECT_EQ(hints.ToolCount(), 1);
  // A removed tool reads back as empty text.
  EXPECT_EQ(hints.ToolText(edit), "");

  // Tool buttons: the hint sits on the button's rectangle and moves with it.
  HWND bar = CreateWindowExA(0, TOOLBARCLASSNAMEA, "", WS_CHILD | WS_VISIBLE | TBSTYLE_FLAT, 0, 0, 300, 30,
                             form.Handle(), nullptr, nullptr, nullptr);
  ASSERT_NE(bar, nullptr);
  SendMessageA(bar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
  TBBUTTON buttons[2]{};
  // Two enabled buttons with no image, commands 301 and 302.
  buttons[0].iBitmap = I_IMAGENONE;
  buttons[0].idCommand = 301;
  buttons[0].fsState = TBSTATE_ENABLED;
  buttons[1] = buttons[0];
  buttons[1].idCommand = 302;
  SendMessageA(bar, TB_ADDBUTTONSA, 2, reinterpret_cast<LPARAM>(buttons));
  EXPECT_TRUE(hints.AddToolButton(bar, 301, "Check now"));
  EXPECT_TRUE(hints.AddToolButton(bar, 302, "Print"));
  // A command the toolbar lacks is refused and adds no tool.
  EXPECT_FALSE(hints.AddToolButton(bar, 999, "No such button"));
  EXPECT_EQ(hints.ToolCount(), 3);
  EXPECT_EQ(hints.ToolText(bar, 302), "Print");
  // Reads back the rectangle the tooltip control holds for a toolbar button.
  auto toolRect = [&](UINT id) {
    TTTOOLINFOA ti{};
    ti.cbSize = TTTOOLINFOA_V2_SIZE;
    ti.hwnd = bar;
    ti.uId = id;
    SendMessageA(hints.Handle(), TTM_GETTOOLINFOA, 0, reinterpret_cast<LPARAM>(&ti));
    return ti.rect;
  };
  RECT button{};
  SendMessageA(bar, TB_GETRECT, 302, reinterpret_cast<LPARAM>(&button));
  RECT placed = toolRect(302);
  EXPECT_TRUE(EqualRect(&button, &placed));
  // Hiding 301 moves 302 to the left edge, and UpdateToolButtons copies the new rectangles into
  // the tooltips.
  SendMessageA(bar, TB_HIDEBUTTON, 301, TRUE);  // the second button moves left
  hints.UpdateToolButtons(bar);
  SendMessageA(bar, TB_GETRECT, 302, reinterpret_cast<LPARAM>(&button));
  RECT moved = toolRect(302);
  EXPECT_TRUE(EqualRect(&button, &moved));
  EXPECT_EQ(moved.left, 0);
  hints.RemoveTool(bar, 301);
  EXPECT_EQ(hints.ToolCount(), 2);
  // The toolbar is destroyed here, before the form.
  DestroyWindow(bar);
}

TEST(Controls, APagesLabelsAndChecksTakeThePagesColourOtherControlsDoNot) {
  TForm form(Placed(0, 0, 400, 300));
  TControlArgs pa;
  pa.Width = 380;
  pa.Height = 260;
  TPageControl pages(form, pa);
  pages.AddPage("First");
  TLabelArgs la;
  la.Left = 20;
  la.Top = 40;
  la.Text = "Message:";
  TLabel onPage(form, la);
  TCheckBox check(form);
  TEdit edit(form);
  TLabel offPage(form, la);
  // Only these three are on page 0; offPage is a label the pages do not list.
  for (TWinControl* c : std::initializer_list<TWinControl*>{&onPage, &check, &edit}) pages.Pages[0].push_back(c);
  form.Show();
  const COLORREF page = pages.PageColor();
  ASSERT_NE(page, CLR_INVALID);
  // Read once from the tab control's own drawing: the same colour again.
  EXPECT_EQ(pages.PageColor(), page);
  HDC dc = GetDC(form.Handle());
  // A distinctive background colour shows whether PageBrush replaced it with the page colour.
  SetBkColor(dc, RGB(1, 2, 3));
  // For a label on a page, the brush has the page colour and the background colour is set to
  // match.
  HBRUSH brush = pages.PageBrush(dc, onPage.Handle());
  ASSERT_NE(brush, nullptr);
  EXPECT_EQ(GetBkColor(dc), page);
  LOGBRUSH lb{};
  GetObjectA(brush, sizeof lb, &lb);
  EXPECT_EQ(lb.lbColor, page);
  // The check box gets the same brush object.
  EXPECT_EQ(pages.PageBrush(dc, check.Handle()), brush);
  // An edit keeps its own colours, and a label off the pages the dialog's.
  SetBkColor(dc, RGB(1, 2, 3));
  // For the edit and the off-page label, PageBrush returns nullptr and leaves the background
  // colour as it was.
  EXPECT_EQ(pages.PageBrush(dc, edit.Handle()), nullptr);
  EXPECT_EQ(pages.PageBrush(dc, offPage.Handle()), nullptr);
  EXPECT_EQ(GetBkColor(dc), RGB(1, 2, 3));
  ReleaseDC(form.Handle(), dc);
}

// TUpdateScope turns a control's drawing off while items are added. Each control is expected to
// come out as visible or hidden as it went in, both before and after the form is shown.
TEST(Controls, AnUpdateScopeKeepsItemsAndLeavesAHiddenControlHidden) {
  TForm form(Placed(0, 0, 300, 200));
  TListBox shown(form);
  TListBoxArgs ha;
  ha.Visible = false;
  TListBox hidden(form, ha);
  {
    // The form not shown yet: the list takes its items with its drawing
    // off, stays a visible control, and the form stays hidden.
    TUpdateScope a(shown), b(hidden);
    for (int i = 0; i < 50; ++i) shown.Add("early");
  }
  EXPECT_EQ(shown.Count(), 50);
  EXPECT_NE(GetWindowLongA(shown.Handle(), GWL_STYLE) & WS_VISIBLE, 0);
  EXPECT_EQ(GetWindowLongA(hidden.Handle(), GWL_STYLE) & WS_VISIBLE, 0);
  EXPECT_FALSE(IsWindowVisible(form.Handle()));
  shown.Clear();
  form.Show();
  {
    TUpdateScope a(shown), b(hidden);
    for (int i = 0; i < 50; ++i) {
      shown.Add("item");
      hidden.Add("item");
    }
  }
  EXPECT_EQ(shown.Count(), 50);
  EXPECT_EQ(hidden.Count(), 50);
  EXPECT_TRUE(IsWindowVisible(shown.Handle()));
  EXPECT_FALSE(IsWindowVisible(hidden.Handle()));
  // A control gone before its scope ends is no harm.
  auto gone = std::make_unique<TListBox>(form);
  {
    TUpdateScope c(*gone);
    // The control is destroyed while its scope is still open, and the scope ends after it is gone.
    gone.reset();
  }
}
