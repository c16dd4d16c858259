/*
 * Gives the management pages a common frame: a panel the size of its parent with a caption strip,
 * a content area left of a button column, and buttons whose clicks run through the main window's
 * user-action guard. ApplyFont makes the page font, sets it on every child except the caption,
 * fits the column to its captions and lays the page out again; WM_SIZE also triggers Layout.
 * PageKey maps Insert, Ctrl+Enter and Ctrl+A to the subclass's AddKey, PropertiesKey and
 * SelectAllKey.
 */
#include "app/PgFiltersBase.h"

#include <algorithm>

#include "app/FmMain.h"
#include "app/PageFonts.h"

namespace sievra {

namespace {
constexpr int kCaptionHeight = 22;
constexpr int kButtonColumn = 124;
constexpr int kGap = 4;
}  // namespace

TManagePage::TManagePage(TWinControl& Parent, TMainWindow& Main, const char* Caption)
    : TPanel(Parent, [&] {
        TControlArgs a;
        a.Width = Parent.ClientWidth();
        a.Height = Parent.ClientHeight();
        a.TabStop = false;
        return a;
      }()),
      main_(Main) {
  TControlArgs c;
  c.Text = Caption;
  c.TabStop = false;
  pnlCaption = std::make_unique<TCaptionPanel>(*this, c);
}

TManagePage::~TManagePage() {
  // The page owns font_ and deletes it when destroyed.
  if (font_) DeleteObject(font_);
}

std::unique_ptr<TButton> TManagePage::ColumnButton(const char* Text, void (TManagePage::*Handler)()) {
  TButtonArgs b;
  b.Text = Text;
  b.Width = kButtonColumn - 12;
  b.Height = 25;
  auto r = std::make_unique<TButton>(*this, b);
  // Handler is a base-class member pointer, cast by the template overload from the subclass's
  // method, and is called on this page.
  r->OnClick = [this, Handler] { main_.UserAction([&] { (this->*Handler)(); }); };
  column_.push_back(r.get());
  return r;
}

RECT TManagePage::ContentRect() const {
  const int w = ClientWidth(), h = ClientHeight();
  // Content runs from x = 0 to the column, below the caption and the gap; for example, w = 400
  // with columnWidth_ = 124 gives right = 276. The right edge is at least 50 and the bottom at
  // least 36.
  return RECT{0, kCaptionHeight + kGap, std::max(w - columnWidth_, 50), std::max(h, kCaptionHeight + kGap + 10)};
}

void TManagePage::LayoutColumn(int Top) {
  const RECT c = ContentRect();
  int y = Top;
  for (TButton* b : column_) {
    // Buttons start 6 pixels right of the content area, are 12 pixels narrower than the column,
    // and sit 4 pixels apart.
    b->SetBounds(c.right + 6, y, columnWidth_ - 12, buttonHeight_);
    y += buttonHeight_ + 4;
  }
}

void TManagePage::Layout() {
  pnlCaption->SetBounds(0, 0, ClientWidth(), kCaptionHeight);
  LayoutColumn(ContentRect().top);
}

void TManagePage::SetFontOn(TWinControl& Control) const {
  if (font_) SendMessageA(Control.Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
}

void TManagePage::ApplyFont(int Size) {
  // The size is clamped to 8..14 points; at 96 dpi, size 10 gives -MulDiv(10, 96, 72) = -13, a
  // negative height that sets the character height.
  fontSize_ = std::clamp(Size, 8, 14);
  HFONT old = font_;
  HDC dc = GetDC(nullptr);
  const int height = -MulDiv(fontSize_, GetDeviceCaps(dc, LOGPIXELSY), 72);
  ReleaseDC(nullptr, dc);
  font_ = CreateFontA(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                      CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, "MS Sans Serif");
  // The caption panel keeps its own font.
  for (TWinControl* c : Controls())
    if (c != pnlCaption.get()) SetFontOn(*c);
  // The old font is deleted only after every control has switched to the new one.
  if (old) DeleteObject(old);
  std::vector<std::string> captions;
  for (TButton* b : column_) captions.push_back(b->Text());
  for (TWinControl* c : columnOthers_) captions.push_back(c->Text());
  // The column fits the widest caption of its buttons and of columnOthers_, plus 12 pixels of
  // margin.
  columnWidth_ = ButtonWidthFor(font_, captions, kButtonColumn - 12) + 12;
  buttonHeight_ = ButtonHeightFor(font_, 25);
  Layout();
}

bool TManagePage::PageKey(WORD Key, bool Shift, bool Ctrl) {
  // Insert needs no modifiers, Ctrl+Enter accepts Shift, and Ctrl+A refuses it; each runs inside
  // UserAction and reports the key as used whatever the page does.
  if (Key == VK_INSERT && !Ctrl && !Shift) {
    main_.UserAction([&] { AddKey(); });
    return true;
  }
  if (Key == VK_RETURN && Ctrl) {
    main_.UserAction([&] { PropertiesKey(); });
    return true;
  }
  if (Key == 'A' && Ctrl && !Shift) {
    main_.UserAction([&] { SelectAllKey(); });
    return true;
  }
  return false;
}

LRESULT TManagePage::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_SIZE) Layout();
  return TPanel::WndProc(msg, wp, lp);
}

}  // namespace sievra
