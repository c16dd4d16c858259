#include "app/DlgMessage.h"

#include <algorithm>

#include "app/BoxLogic.h"
#include "core/SvcWindows.h"

namespace sievra {

namespace {

constexpr int kLabelLeft = 56;
constexpr int kLabelTop = 16;
constexpr int kClientWidth = 460;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kMargin = 8;

TFormArgs BoxArgs(const char* Caption, HWND Owner) {
  TFormArgs a;
  a.Text = Caption;
  a.WindowClass = "TMessageForm";  // a class of its own, so the boxes can be found from outside
  a.BorderStyle = TFormBorderStyle::bsDialog;
  a.Owner = Owner;
  a.Width = kClientWidth;
  a.Height = 140;
  return a;
}

TButtonArgs ButtonArgs(const char* Caption, int Result, bool Default, bool Cancel) {
  TButtonArgs b;
  b.Text = Caption;
  b.ModalResult = Result;
  b.Default = Default;
  b.Cancel = Cancel;
  return b;
}

}  // namespace

std::string BoxLineBreaks(const std::string& Text) {
  std::string r;
  for (size_t i = 0; i < Text.size(); ++i) {
    const char c = Text[i];
    if (c == '\r' || c == '\n') {
      r += "\r\n";
      if (c == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
    } else {
      r += c;
    }
  }
  return r;
}

TMessageDlg::TMessageDlg(const std::string& Text, HWND Owner, int Icon, const char* Caption)
    : TForm(BoxArgs(Caption, Owner)), IconId(Icon), text_(Text), owner_(Owner) {
  TLabelArgs l;
  l.Left = kLabelLeft;
  l.Top = kLabelTop;
  lblText = std::make_unique<TLabel>(*this, l);
  btnOk = std::make_unique<TButton>(*this, ButtonArgs("OK", mrOk, true, false));
  tmrClose.OnTimer = [this] {
    tmrClose.Stop();
    CloseModal(3);
  };
  OnHide = [this] { tmrClose.Stop(); };
}

void TMessageDlg::Prepare() {
  // The client area: the buttons sit at its bottom right.
  RECT client{0, 0, kClientWidth, 100};
  const std::vector<TButton*> buttons = btnCancel ? std::vector<TButton*>{btnOk.get(), btnCancel.get()}
                                                  : std::vector<TButton*>{btnOk.get()};
  const int buttonsRight = kClientWidth - kMargin;
  const int maxWidth = buttonsRight - 6 - kLabelLeft;
  // The text, each line cut with "..." until it fits.
  HDC dc = GetDC(lblText->Handle());
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(lblText->Handle(), WM_GETFONT, 0, 0)));
  auto measure = [dc](const std::string& s) {
    SIZE sz{};
    GetTextExtentPoint32A(dc, s.c_str(), static_cast<int>(s.size()), &sz);
    return static_cast<int>(sz.cx);
  };
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  std::string shown, line;
  int lines = 0, width = 0;
  const std::string text = BoxLineBreaks(text_) + "\r\n";
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      std::string cut = TruncateToWidth(line, maxWidth, measure);
      width = std::max(width, measure(cut));
      shown += (lines ? "\r\n" : "") + cut;
      ++lines;
      line.clear();
      ++i;  // the "\n"
    } else {
      line += text[i];
    }
  }
  SelectObject(dc, old);
  ReleaseDC(lblText->Handle(), dc);
  const int labelHeight = lines * static_cast<int>(tm.tmHeight);
  lblText->SetBounds(kLabelLeft, kLabelTop, std::max(width, 1) + 2, labelHeight);
  lblText->SetCaption(shown);
  // The label's height + 32, at least the minimum; taller only when the
  // buttons would cover the text.
  const int height = std::max({BoxClientHeight(labelHeight), MinClientHeight,
                               kLabelTop + labelHeight + 12 + kButtonHeight + kMargin});
  client.bottom = height;
  int left = buttonsRight;
  for (auto it = buttons.rbegin(); it != buttons.rend(); ++it) {
    left -= kButtonWidth;
    (*it)->SetBounds(left, height - kMargin - kButtonHeight, kButtonWidth, kButtonHeight);
    left -= 6;
  }
  AdjustWindowRectEx(&client, GetWindowLongA(Handle(), GWL_STYLE), FALSE, GetWindowLongA(Handle(), GWL_EXSTYLE));
  const int w = client.right - client.left, h = client.bottom - client.top;
  SetBounds(Left(), Top(), w, h);
  if (owner_ && IsWindow(owner_)) {
    RECT o;
    GetWindowRect(owner_, &o);
    int x = 0, y = 0;
    CentreOver({o.left, o.top, o.right, o.bottom}, w, h, x, y);
    SetBounds(x, y, w, h);
  } else if (CentreWithoutOwner()) {
    RECT work;
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    int x = 0, y = 0;
    CentreOver({work.left, work.top, work.right, work.bottom}, w, h, x, y);
    SetBounds(x, y, w, h);
  } else {
    PlaceNearTray(*this);
  }
}

LRESULT TMessageDlg::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(Handle(), &ps);
    DrawIcon(dc, 12, 12, LoadIcon(nullptr, MAKEINTRESOURCE(IconId)));
    EndPaint(Handle(), &ps);
    return 0;
  }
  return TForm::WndProc(msg, wp, lp);
}

TConfirmDlg::TConfirmDlg(const std::string& Text, HWND Owner) : TMessageDlg(Text, Owner, 32514, "Confirm") {
  btnOk->SetCaption("&Yes");
  btnCancel = std::make_unique<TButton>(*this, ButtonArgs("&No", mrCancel, false, true));
}

TWarningDlg::TWarningDlg(const std::string& Text, HWND Owner, bool Hand)
    : TMessageDlg(Text, Owner, Hand ? 32513 : 32515) {}

}  // namespace sievra
