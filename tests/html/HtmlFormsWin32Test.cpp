// Form controls on real windows: the control host's child EDIT, BUTTON,
// LISTBOX and COMBOBOX windows made hidden out of sight, moved and shown
// when the paragraph is painted, values read back from the windows, clicks,
// keys and focus reported through the subclassed windows, and a picture of
// a laid-out paragraph with controls for the review folder.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "html/CanvasGDIWin32.h"
#include "html/ControlHostWin32.h"
#include "html/HtmlForms.h"
#include "html/Htmlsbs1.h"
#include "html/PNGImage.h"
#include "html/Readhtml.h"
#include "rtl/SysUtils.h"
#include "tests/html/GdiSurface.h"
#include "tests/html/support/TestTrees.h"
#include "tests/support/TestSupport.h"

using namespace sievra;
using namespace sievra::testing;

namespace {

const wchar_t kClass[] = L"SievraFormsTestParent";

// The viewer's stand-in: a window that paints the document.
class TViewerWindow {
public:
  TSectionList* Doc = nullptr;
  TViewerWindow(int w, int h) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kClass;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    RegisterClassW(&wc);
    hwnd_ = CreateWindowExW(0, kClass, L"forms", WS_POPUP | WS_CLIPCHILDREN, 0, 0, w, h, nullptr, nullptr,
                            GetModuleHandleW(nullptr), this);
  }
  ~TViewerWindow() {
    if (hwnd_) DestroyWindow(hwnd_);
  }
  HWND Handle() const { return hwnd_; }
  void Paint(HDC dc) {
    if (!Doc) return;
    TGdiCanvas canvas(dc);
    RECT r;
    GetClientRect(hwnd_, &r);
    Doc->PaintDocument(canvas, TRect{0, 0, r.right, r.bottom});
    // Font handles belong to this canvas: the next paint has another.
    Doc->ReleaseCanvasResources();
  }

private:
  static LRESULT CALLBACK Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE)
      SetWindowLongPtrW(h, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams));
    auto* self = reinterpret_cast<TViewerWindow*>(GetWindowLongPtrW(h, GWLP_USERDATA));
    if (msg == WM_PAINT && self) {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      self->Paint(dc);
      EndPaint(h, &ps);
      return 0;
    }
    return DefWindowProcW(h, msg, wp, lp);
  }
  HWND hwnd_ = nullptr;
};

void Pump() {
  for (int i = 0; i < 5; ++i) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(10);
  }
}

RECT InParent(HWND child, HWND parent) {
  RECT r;
  GetWindowRect(child, &r);
  MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

bool HasStyle(HWND h, LONG bits) { return (GetWindowLongW(h, GWL_STYLE) & bits) == bits; }

std::string Joined(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& x : v) s += (s.empty() ? "" : "&") + x;
  return s;
}

// One paragraph holding a control of every kind with a window.
struct TFormPage {
  TViewerWindow window{560, 200};
  TWin32ControlHost host{window.Handle()};
  std::unique_ptr<TSectionList> doc = std::make_unique<TSectionList>();
  TEditFormControlObj* edit = nullptr;
  TEditFormControlObj* password = nullptr;
  TCheckBoxFormControlObj* box = nullptr;
  TRadioButtonFormControlObj* radioA = nullptr;
  TRadioButtonFormControlObj* radioB = nullptr;
  TComboFormControlObj* combo = nullptr;
  TListBoxFormControlObj* list = nullptr;
  TTextAreaFormControlObj* memo = nullptr;
  TButtonFormControlObj* submit = nullptr;
  std::vector<TFormSubmission> submitted;
  std::vector<std::string> events;

  template <class T>
  T* Add(TSection& s, std::unique_ptr<T> c, const std::u16string& after) {
    T* p = c.get();
    s.AddControl(std::move(c), 0);
    std::vector<int32_t> pos(after.size(), 0);
    s.AddText(after, pos);
    return p;
  }
  TFormPage() {
    doc->Host = &host;
    window.Doc = doc.get();
    TDocumentForms& f = doc->Forms();
    f.OnFormSubmit = [this](const TFormSubmission& s) { submitted.push_back(s); };
    f.OnObjectFocus = [this](TFormControlObj*, const std::string& m) { events.push_back("focus " + m); };
    f.OnObjectBlur = [this](TFormControlObj*, const std::string& m) { events.push_back("blur " + m); };
    f.OnObjectChange = [this](TFormControlObj*, const std::string& m) { events.push_back("change " + m); };
    ThtmlForm* form = f.NewForm(AttrsOf({{ActionSy, "http://forms.example/"}}));
    auto s = MakeSection(*doc, "Name: ", false, false);
    auto input = [&](const std::vector<std::pair<uint8_t, std::string>>& a) {
      return NewInputControl(doc.get(), form, AttrsOf(a), nullptr);
    };
    edit = Add(*s, std::unique_ptr<TEditFormControlObj>(static_cast<TEditFormControlObj*>(
                       input({{NameSy, "name"}, {ValueSy, "Ann"}, {SizeSy, "12"}, {OnFocusSy, "f"},
                              {OnBlurSy, "b"}, {OnChangeSy, "c"}}).release())),
               u" Password: ");
    password = Add(*s, std::unique_ptr<TEditFormControlObj>(static_cast<TEditFormControlObj*>(
                           input({{TypeSy, "password"}, {NameSy, "pw"}, {SizeSy, "8"}, {MaxLengthSy, "4"}}).release())),
                   u" ");
    box = Add(*s, std::unique_ptr<TCheckBoxFormControlObj>(static_cast<TCheckBoxFormControlObj*>(
                      input({{TypeSy, "checkbox"}, {NameSy, "news"}}).release())),
              u" News ");
    radioA = Add(*s, std::unique_ptr<TRadioButtonFormControlObj>(static_cast<TRadioButtonFormControlObj*>(
                         input({{TypeSy, "radio"}, {NameSy, "size"}, {ValueSy, "s"}, {CheckedSy, ""}}).release())),
                 u" Small ");
    radioB = Add(*s, std::unique_ptr<TRadioButtonFormControlObj>(static_cast<TRadioButtonFormControlObj*>(
                         input({{TypeSy, "radio"}, {NameSy, "size"}, {ValueSy, "l"}}).release())),
                 u" Large ");
    auto c = NewSelectControl(doc.get(), form, AttrsOf({{NameSy, "colour"}}), nullptr);
    c->AddOption(u"Red", "r", false);
    c->AddOption(u"Green", "g", true);
    c->AddOption(u"Blue", "b", false);
    c->DoneAdding();
    combo = Add(*s, std::unique_ptr<TComboFormControlObj>(static_cast<TComboFormControlObj*>(c.release())), u" ");
    auto l = NewSelectControl(doc.get(), form, AttrsOf({{NameSy, "days"}, {MultipleSy, ""}}), nullptr);
    for (const char16_t* d : {u"Monday", u"Tuesday", u"Wednesday"}) l->AddOption(d, std::string(d, d + 3), false);
    l->DoneAdding();
    list = Add(*s, std::unique_ptr<TListBoxFormControlObj>(static_cast<TListBoxFormControlObj*>(l.release())), u" ");
    auto m = std::make_unique<TTextAreaFormControlObj>(
        doc.get(), form, AttrsOf({{NameSy, "note"}, {RowsSy, "3"}, {ColsSy, "12"}, {WrapSy, "hard"}}), nullptr);
    m->AddText(u"a few words that wrap");
    m->DoneAdding();
    memo = Add(*s, std::move(m), u" ");
    submit = Add(*s, std::unique_ptr<TButtonFormControlObj>(static_cast<TButtonFormControlObj*>(
                         input({{TypeSy, "submit"}, {NameSy, "go"}}).release())),
                 u" done.");
    doc->Add(std::move(s));
  }
  ~TFormPage() { doc.reset(); }  // the controls go before the host
  void Layout() {
    HDC dc = GetDC(window.Handle());
    {
      TGdiCanvas canvas(dc);
      int32_t maxWidth = 0;
      doc->DoLayoutDocument(canvas, 540, 200, maxWidth);
      doc->ReleaseCanvasResources();
    }
    ReleaseDC(window.Handle(), dc);
  }
  void PaintNow() {
    RedrawWindow(window.Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    Pump();
  }
  HWND H(TFormControlObj* c) { return host.Handle(c->TheControl); }
};

}  // namespace

// Windows are made hidden 400 pixels above the view, of the right classes
// and styles; painting moves each to its place in the line and shows it.
TEST(FormsWin32, WindowsMadeHiddenThenMovedOnPaint) {
  TFormPage p;
  struct Case {
    TFormControlObj* control;
    const wchar_t* cls;
  };
  const Case cases[] = {{p.edit, L"Edit"},     {p.password, L"Edit"}, {p.box, L"Button"},
                        {p.radioA, L"Button"}, {p.combo, L"ComboBox"}, {p.list, L"ListBox"},
                        {p.memo, L"Edit"},     {p.submit, L"Button"}};
  for (const Case& c : cases) {
    HWND h = p.H(c.control);
    ASSERT_NE(h, nullptr);
    wchar_t cls[32] = {};
    GetClassNameW(h, cls, 32);
    EXPECT_EQ(lstrcmpiW(cls, c.cls), 0);
    HWND outer = p.host.Handle(c.control->OuterWindow());
    EXPECT_FALSE(HasStyle(outer, WS_VISIBLE));
    EXPECT_EQ(InParent(outer, p.window.Handle()).top, -400);
  }
  EXPECT_TRUE(HasStyle(p.H(p.password), ES_PASSWORD));
  EXPECT_TRUE(HasStyle(p.H(p.memo), WS_HSCROLL) == false);
  EXPECT_EQ(GetParent(p.H(p.radioA)), p.host.Handle(p.radioA->Panel));

  p.Layout();
  ShowWindow(p.window.Handle(), SW_SHOWNA);
  p.PaintNow();
  for (const Case& c : cases) {
    HWND outer = p.host.Handle(c.control->OuterWindow());
    EXPECT_TRUE(HasStyle(outer, WS_VISIBLE));
    const RECT r = InParent(outer, p.window.Handle());
    EXPECT_EQ(r.left, c.control->DrawXX);
    EXPECT_EQ(r.top, c.control->DrawYY);
    EXPECT_EQ(r.right - r.left, c.control->Width);
  }
  // Each control sits inside the view and no two overlap.
  for (const Case& a : cases)
    for (const Case& b : cases) {
      if (a.control == b.control) continue;
      const RECT ra{a.control->DrawXX, a.control->DrawYY, a.control->DrawXX + a.control->Width,
                    a.control->DrawYY + a.control->Height};
      const RECT rb{b.control->DrawXX, b.control->DrawYY, b.control->DrawXX + b.control->Width,
                    b.control->DrawYY + b.control->Height};
      RECT both;
      EXPECT_FALSE(IntersectRect(&both, &ra, &rb));
    }
  // Scrolled away: hidden at the next paint.
  p.doc->SetYOffset(2000);
  p.PaintNow();
  EXPECT_FALSE(HasStyle(p.H(p.edit), WS_VISIBLE));
}

// Values come back from the windows: typed text (cut at MAXLENGTH), check
// box and radio clicks, list selections, the memo's wrapped lines; Enter
// and the submit button submit, the button's pair once.
TEST(FormsWin32, ValuesReadBackAndSubmitted) {
  TFormPage p;
  p.Layout();
  ShowWindow(p.window.Handle(), SW_SHOWNA);
  p.PaintNow();
  SetWindowTextW(p.H(p.edit), L"Bob");
  for (wchar_t ch : std::wstring(L"secret")) SendMessageW(p.H(p.password), WM_CHAR, ch, 0);
  SendMessageW(p.H(p.box), BM_CLICK, 0, 0);
  SendMessageW(p.H(p.radioB), BM_CLICK, 0, 0);
  SendMessageW(p.H(p.combo), CB_SETCURSEL, 2, 0);
  SendMessageW(p.H(p.list), LB_SETSEL, TRUE, 0);
  SendMessageW(p.H(p.list), LB_SETSEL, TRUE, 2);
  Pump();
  EXPECT_TRUE(p.box->Checked());
  EXPECT_TRUE(p.radioB->Checked());
  EXPECT_FALSE(p.radioA->Checked());
  const auto lines = p.host.ControlLines(p.memo->TheControl);
  EXPECT_GE(lines.size(), 2u);  // 12 columns wrap the text
  std::string memoPair;
  ASSERT_TRUE(p.memo->GetSubmission(0, memoPair));
  std::string expectedMemo = "note=";
  for (size_t i = 0; i < lines.size(); ++i)
    expectedMemo += (i ? "\r\n" : "") + std::string(lines[i].begin(), lines[i].end());
  EXPECT_EQ(memoPair, expectedMemo);
  EXPECT_NE(memoPair.find("\r\n"), std::string::npos);
  const std::string fields = "name=Bob&pw=secr&news=on&size=l&colour=b&days=Mon&days=Wed&" + memoPair;

  SendMessageW(p.H(p.edit), WM_KEYDOWN, VK_RETURN, 0);
  ASSERT_EQ(p.submitted.size(), 1u);
  EXPECT_EQ(Joined(p.submitted[0].Pairs), fields);
  EXPECT_EQ(p.submitted[0].Action, "http://forms.example/");
  SendMessageW(p.H(p.submit), BM_CLICK, 0, 0);
  Pump();
  ASSERT_EQ(p.submitted.size(), 2u);
  EXPECT_EQ(Joined(p.submitted[1].Pairs), fields + "&go=Submit");

  // Reset puts the document's values back into the windows.
  p.radioA->MyForm->ResetForm();
  EXPECT_EQ(p.edit->Text(), u"Ann");
  EXPECT_FALSE(p.box->Checked());
  EXPECT_TRUE(p.radioA->Checked());
  EXPECT_EQ(SendMessageW(p.H(p.combo), CB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(SendMessageW(p.H(p.list), LB_GETSELCOUNT, 0, 0), 0);
}

// Focus through the windows: ONFOCUS, then ONBLUR with ONCHANGE when the
// text changed; the arrows move along the radio group.
TEST(FormsWin32, FocusAndRadioArrows) {
  TFormPage p;
  p.Layout();
  ShowWindow(p.window.Handle(), SW_SHOW);
  SetForegroundWindow(p.window.Handle());
  p.PaintNow();
  SetFocus(p.H(p.edit));
  Pump();
  SetWindowTextW(p.H(p.edit), L"Changed");
  SetFocus(p.H(p.radioB));
  Pump();
  EXPECT_EQ(p.events, (std::vector<std::string>{"focus f", "change c", "blur b"}));
  EXPECT_EQ(GetFocus(), p.H(p.radioB));
  SendMessageW(p.H(p.radioB), WM_KEYDOWN, VK_LEFT, 0);
  EXPECT_EQ(GetFocus(), p.H(p.radioA));
  SendMessageW(p.H(p.radioA), WM_KEYDOWN, VK_UP, 0);  // the first: stays
  EXPECT_EQ(GetFocus(), p.H(p.radioA));
  SendMessageW(p.H(p.radioA), WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_EQ(GetFocus(), p.H(p.radioB));
}

// Tab through the message loop: the focus goes along the controls in
// document order and round, Shift+Tab back; the key's character reaches no
// control (no tab in the memo), and a dialog would leave Tab to them.
TEST(FormsWin32, TabKeyMovesTheFocusAlongTheControls) {
  TFormPage p;
  p.Layout();
  ShowWindow(p.window.Handle(), SW_SHOW);
  SetForegroundWindow(p.window.Handle());
  p.PaintNow();
  const std::vector<TFormControlObj*> order{p.edit, p.password, p.box,  p.radioA, p.radioB,
                                            p.combo, p.list,    p.memo, p.submit};
  EXPECT_EQ(p.doc->Forms().TabSequence(), order);
  auto press = [&](bool shift) {
    BYTE keys[256];
    GetKeyboardState(keys);
    const BYTE saved = keys[VK_SHIFT];
    keys[VK_SHIFT] = shift ? 0x80 : 0;
    SetKeyboardState(keys);
    HWND focus = GetFocus();
    PostMessageW(focus, WM_KEYDOWN, VK_TAB, 0x000F0001);
    Pump();
    keys[VK_SHIFT] = saved;
    SetKeyboardState(keys);
  };
  SetFocus(p.H(p.edit));
  Pump();
  for (size_t i = 1; i <= order.size(); ++i) {
    SCOPED_TRACE(i);
    press(false);
    EXPECT_EQ(GetFocus(), p.H(order[i % order.size()]));
  }
  EXPECT_EQ(GetFocus(), p.H(p.edit));
  press(true);
  EXPECT_EQ(GetFocus(), p.H(p.submit));
  press(true);
  EXPECT_EQ(GetFocus(), p.H(p.memo));
  press(false);  // out of the memo: no tab typed into it
  EXPECT_EQ(GetFocus(), p.H(p.submit));
  wchar_t text[200] = {};
  GetWindowTextW(p.H(p.memo), text, 200);
  EXPECT_EQ(std::wstring(text).find(L'\t'), std::wstring::npos);
  for (TFormControlObj* c : order)
    EXPECT_TRUE(SendMessageW(p.H(c), WM_GETDLGCODE, VK_TAB, 0) & DLGC_WANTTAB);
}

// A picture of the paragraph with its controls, from the screen.
TEST(FormsWin32, ScreenshotOfControlsInAParagraph) {
  TFormPage p;
  p.Layout();
  SetWindowPos(p.window.Handle(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW | SWP_NOACTIVATE);
  p.PaintNow();
  SendMessageW(p.H(p.box), BM_CLICK, 0, 0);
  SendMessageW(p.H(p.list), LB_SETSEL, TRUE, 1);
  p.PaintNow();
  RECT r;
  GetWindowRect(p.window.Handle(), &r);
  TMemorySurface surface(r.right - r.left, r.bottom - r.top);
  surface.CopyFromScreen(r.left, r.top);
  const TDIBImage img = surface.Image();
  const int h = surface.h;
  // The text of the line was drawn (dark pixels left of the first control)
  // and the edit's inside is its white field.
  int dark = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < p.edit->DrawXX; ++x) {
      const uint8_t* px = img.ScanLine(y) + size_t(x) * 3;
      dark += px[0] + px[1] + px[2] < 3 * 100;
    }
  EXPECT_GT(dark, 10);
  const uint8_t* inside = img.ScanLine(p.edit->DrawYY + p.edit->Height / 2) + size_t(p.edit->DrawXX + p.edit->Width - 6) * 3;
  EXPECT_GT(inside[0] + inside[1] + inside[2], 3 * 200);
  const std::string path = JoinPath(sievra::test::ReviewFolder(), "html-form-controls.png");
  TPNGImage png;
  png.Assign(img);
  png.SaveToFile(path);
  std::printf("review: %s\n", path.c_str());
}

// WRAP=off: both scroll bars and a long line stays one line; a MULTIPLE
// list of 20 options is 8 rows high, extended selection read back.
TEST(FormsWin32, WrapOffAndListRows) {
  TViewerWindow window(400, 300);
  TWin32ControlHost host(window.Handle());
  auto doc = std::make_unique<TSectionList>();
  doc->Host = &host;
  auto off = std::make_unique<TTextAreaFormControlObj>(
      doc.get(), nullptr, AttrsOf({{NameSy, "t"}, {WrapSy, "off"}, {ColsSy, "5"}, {RowsSy, "2"}}), nullptr);
  off->AddText(u"one long line that does not wrap");
  off->DoneAdding();
  auto list = NewSelectControl(doc.get(), nullptr, AttrsOf({{NameSy, "l"}, {MultipleSy, ""}}), nullptr);
  for (int i = 0; i < 20; ++i) list->AddOption(u"row " + std::u16string(1, char16_t(u'A' + i)), std::to_string(i), i == 3);
  list->DoneAdding();
  HDC dc = GetDC(window.Handle());
  int32_t textHeight = 0;
  {
    TGdiCanvas canvas(dc);
    off->SetSizes(canvas);
    list->SetSizes(canvas);
    const TFontId f = doc->FontFor(canvas, ControlFontSpec());
    const TFontId old = canvas.SelectFont(f);
    textHeight = canvas.GetFontMetrics().Height;
    canvas.SelectFont(old);
    doc->ReleaseCanvasResources();
  }
  ReleaseDC(window.Handle(), dc);
  HWND memo = host.Handle(off->TheControl);
  EXPECT_TRUE(HasStyle(memo, WS_HSCROLL | WS_VSCROLL));
  EXPECT_EQ(host.ControlLines(off->TheControl).size(), 1u);
  EXPECT_EQ(list->Height, textHeight * 8);
  HWND lb = host.Handle(list->TheControl);
  EXPECT_TRUE(HasStyle(lb, LBS_EXTENDEDSEL));
  EXPECT_EQ(SendMessageW(lb, LB_GETCOUNT, 0, 0), 20);
  EXPECT_EQ(SendMessageW(lb, LB_GETSELCOUNT, 0, 0), 1);  // the SELECTED option
  SendMessageW(lb, LB_SETSEL, TRUE, 19);
  std::vector<std::string> pairs;
  list->AppendSubmissions(pairs);
  EXPECT_EQ(Joined(pairs), "l=3&l=19");
  // The controls go first (declared after the document), then the host.
}
