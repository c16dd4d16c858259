// The document root: its items, background, animation, hover, layout,
// painting, clipboard and print copies.
#include "html/Htmlsbs1.h"

#include <algorithm>

#include "html/Htmlsbs1Lengths.h"
#include "html/HtmlLimits.h"
#include "rtl/SysUtils.h"

namespace sievra {

using boxmath::Clamp32;

// ---- the document root ----

TSectionList::TSectionList() : TLayoutDocument(), TCell(this, 0, "default") {}

// Stopping the timer first means no animation tick runs while Clear tears the items down.
TSectionList::~TSectionList() {
  StopAnimation();
  Clear();
}

void TSectionList::StopAnimation() {
  // A nonzero timerInterval_ marks a running timer, so a timer is stopped only when one was
  // started.
  if (Timers && timerInterval_) Timers->StopTimer(AnimationTimerId);
  timerInterval_ = 0;
}

void TSectionList::StartAnimation(uint32_t interval) {
  // A request for the interval already running changes nothing. Print copies and documents without
  // animated images never start a timer.
  if (!Timers || PrintCopy || AnimList.empty() || timerInterval_ == interval) return;
  if (timerInterval_) Timers->StopTimer(AnimationTimerId);
  timerInterval_ = interval;
  Timers->StartTimer(AnimationTimerId, interval, [this] { AnimationTick(); });
}

void TSectionList::AnimationTick() {
  for (TGIFImage* g : AnimList)
    if (g->Shown && g->Animating())
      g->StepAnimation([this](const TRect& r) {
        if (OnInvalidate) OnInvalidate(r);
      });
  // Each tick asks for 40 ms. After the first tick the interval already matches, so StartAnimation
  // returns at once.
  StartAnimation(40);
}

bool TSectionList::MouseHover(ICanvas& canvas, int32_t x, int32_t y, THitResult& hit, bool leftDown) {
  // The old hover run and object are kept for comparison. HitLink then sets the new ones from
  // scratch.
  TFontObj* const oldRun = LinkHover;
  TFloatingObj* const oldObject = HoverObject;
  LinkHover = nullptr;
  HoverObject = nullptr;
  HitLink(canvas, x, y, hit);
  if (!hit.LinkFound) LinkHover = nullptr;
  bool changed = false;
  // Runs of one link (split by other markup) light up together.
  const bool sameLink = LinkHover && oldRun && LinkHover->UrlTarget.ID == oldRun->UrlTarget.ID;
  // Without ShowHover the hovered run is still recorded, but nothing is redrawn and no change is
  // reported for it.
  if (ShowHover && LinkHover != oldRun && !sameLink) {
    SetLinkHover(*this, oldRun, false);
    SetLinkHover(*this, LinkHover, true);
    changed = true;
  }
  if (HoverObject != oldObject) {
    if (oldObject) oldObject->HoverState = 0;
    // HoverState is 0 for none, 1 for hovered and 2 for hovered with the left button down.
    if (HoverObject) HoverObject->HoverState = leftDown ? 2 : 1;
    changed = true;
  }
  return changed;
}

bool TSectionList::MouseButton(bool down) {
  // Returns true only when the pressed state actually changes.
  if (!HoverObject || HoverObject->HoverState == (down ? 2 : 1)) return false;
  HoverObject->HoverState = down ? 2 : 1;
  return true;
}

bool TSectionList::MouseLeave() {
  // Reports whether a link or object was highlighted before the pointer left.
  const bool changed = (ShowHover && LinkHover) || HoverObject;
  if (ShowHover) SetLinkHover(*this, LinkHover, false);
  if (HoverObject) HoverObject->HoverState = 0;
  LinkHover = nullptr;
  HoverObject = nullptr;
  return changed;
}

void TSectionList::ReleaseBackground() {
  // Only a tile that was made holds a cache entry, and it is released under the trimmed,
  // uppercased name.
  if (bkTile_ && Cache) Cache->ReleaseImage(UpperCase(Trim(BackgroundImage)));
  bkTile_.reset();
  bkLoaded_ = false;
}

void TSectionList::SetBackgroundColor(TColor color) {
  BackgroundColor = color;
  if (OnBackgroundChange) OnBackgroundChange(color);
}

void TSectionList::SetBackgroundImage(const std::string& name, const TBackgroundSpec& position) {
  ReleaseBackground();
  BackgroundImage = BackgroundImageName(name);
  BackgroundPos = position;
}

const TBackgroundTile* TSectionList::BackgroundBitmap() {
  // bkLoaded_ limits loading to one attempt until ReleaseBackground resets it, for example when a
  // new image is set.
  if (!bkLoaded_ && !BackgroundImage.empty() && ShowImages) {
    bkLoaded_ = true;
    bool pending = false;
    const TBitmapItem* item = GetImage(BackgroundImage, pending);
    if (item) bkTile_ = TBackgroundTile::Make(*item, BackgroundPos);
    // An image that cannot become a tile is released at once.
    if (item && !bkTile_ && Cache) Cache->ReleaseImage(UpperCase(Trim(BackgroundImage)));
  }
  return bkTile_.get();
}

void TSectionList::PaintBackground(ICanvas& canvas, const TRect& clip, int32_t width, int32_t height) {
  if (clip.IsEmpty()) return;
  const bool printing = canvas.IsPrinting();
  if (printing && !PrintBackground) return;
  // With no background colour set, the clip is filled white.
  canvas.FillRect(clip, ResolveColor(canvas, BackgroundColor != clNone ? BackgroundColor : TColor(0xFFFFFF)));
  if (const TBackgroundTile* tile = BackgroundBitmap()) {
    // The tile area is the document shifted up by YOff and is at least as large as the clip. With
    // YOff 200, height 1000 and clip bottom 600 it runs from -200 to 800.
    const TRect doc{0, -YOff, std::max(width, clip.Right), Clamp32(int64_t(std::max(height, clip.Bottom + YOff)) - YOff)};
    tile->Paint(canvas, *this, doc, clip, BackgroundPos);
  }
}

void TSectionList::Clear() {
  StopAnimation();
  // Runs and objects go with the items; the lists they would take themselves
  // out of are emptied first so the teardown stays linear.
  for (TFontObj* r : LinkList) r->InLinkList = false;
  LinkList.clear();
  AnimList.clear();
  PositionList.clear();
  PanelList.clear();
  // The forms go first: their controls forget them, and so go with their
  // paragraphs without taking themselves out of the forms' lists one by one.
  ClearForms();  // one default form per document
  Items.clear();
  IDNameList.Clear();
  ReleaseBackground();
  BackgroundImage.clear();
  BackgroundColor = clNone;
  PendingNames.clear();
  MapList.clear();
  DrawList.clear();
  LinkHover = nullptr;
  HoverObject = nullptr;
  ListItemBaseline = nullptr;
  LayoutError.clear();
  ItemCount = 0;
  SectionCount = 0;
  ForgetSharedProps();
  ResetBudget();
}

int32_t TSectionList::DoLayoutDocument(ICanvas& canvas, int32_t width, int32_t height, int32_t& maxWidth) {
  ++LayoutCount;
  StopAnimation();
  // No list item of an earlier layout is waiting for a baseline.
  ListItemBaseline = nullptr;
  // Form controls get their sizes before the cells that hold them are laid out.
  for (const auto& form : Forms().Forms()) form->SetSizes(canvas);
  int32_t cursor = 0;
  IndentManagerBasic unused;
  const int32_t h = TCell::DoLayout(canvas, 0, 0, std::max(0, width), height, cursor, maxWidth, unused);
  // Positions are registered on the first layout only, while the list is still empty.
  if (!PrintCopy && PositionList.empty())
    for (auto& item : Items) item->RegisterPosition(PositionList);
  if (!PrintCopy && Host)
    for (TPanelObj* p : PanelList)
      if (p->Window && !p->Shown) Host->MoveControl(p->Window, TRect{-4000, -4000, -4000 + p->ImageWidth, -4000 + p->ImageHeight});
  // Animated images start again from their first frame.
  for (TGIFImage* g : AnimList)
    if (g->Animate()) {
      g->SelectFrame(1);
      g->SetAnimating(!PrintCopy);
    }
  StartAnimation(50);
  return h;
}

void TSectionList::PaintDocument(ICanvas& canvas, const TRect& clip) {
  // The page bottom starts at the clip's bottom in document coordinates. TPage and tables may move
  // it up while painting.
  PageBottom = Clamp32(int64_t(YOff) + clip.Bottom);
  PageBreakFound = false;
  DrawList.clear();
  const uint32_t interval = timerInterval_;
  StopAnimation();
  // Painting sets Shown on the GIFs it draws. AnimationTick steps only those.
  for (TGIFImage* g : AnimList) g->Shown = false;
  DoPaint(canvas, clip, clip.Width(), 0, 0, Indents);
  DrawDeferred(canvas);
  // The timer restarts with the interval that was running, or 50 ms if none was.
  StartAnimation(interval ? interval : 50);
  // After a scroll, panels and form controls that this paint did not reach are hidden, once per
  // scroll.
  if (showControlsAfterPaint_ && Host && !PrintCopy) {
    for (TPanelObj* p : PanelList)
      if (p->Window && !p->Shown) Host->ShowControl(p->Window, false);
    TFormControlObj::HideUnpainted(Forms());
    showControlsAfterPaint_ = false;
  }
}

TSectionBase* TSectionList::ItemAtY(int32_t y, int& index) const {
  // Searches from the end for the last item whose top is at or above y, so the list has to be in
  // top-to-bottom order. Returns null and index -1 when y lies above every item.
  for (size_t i = PositionList.size(); i-- > 0;)
    if (PositionList[i]->ItemTop() <= y) {
      index = static_cast<int>(i);
      return PositionList[i];
    }
  index = -1;
  return nullptr;
}

bool TSectionList::CopyToClipboard(IClipboard& sink) {
  if (SelE <= SelB) return false;
  ClipBuffer buffer(sink);
  for (auto& item : Items) {
    // Items are in cursor order, so the walk ends at the first item starting at or after the
    // selection end. An item ending exactly at SelB is still asked.
    if (item->StartCurs >= SelE) break;
    if (item->StartCurs + item->Len >= SelB) item->CopySelection(buffer);
  }
  buffer.Terminate();
  return buffer.Delivered();  // a clipboard held by another program takes nothing
}

void TSectionList::SetYOffset(int32_t y) {
  YOff = y;
  showControlsAfterPaint_ = true;
  for (TPanelObj* p : PanelList) p->Shown = false;
  TFormControlObj::MarkUnpainted(Forms());
}

int32_t TSectionList::LineTopOfCursor(int32_t pos) const {
  int32_t top = 0;
  // Returns 0 when no line holds the position.
  return TCellBasic::LineTopOf(pos, top) ? top : 0;
}

std::unique_ptr<TSectionList> TSectionList::CreatePrintCopy() const {
  // The copy shares the cache, loader and image maps and copies the display settings. Its items
  // are cloned against the copy itself. The layout is not copied, so the copy has to be laid out
  // again.
  auto copy = std::make_unique<TSectionList>();
  copy->PrintCopy = true;
  copy->WrapPreformatted = true;
  copy->ShowImages = ShowImages;
  copy->Cache = Cache;
  copy->Loader = Loader;
  copy->PixelsPerInch = PixelsPerInch;
  copy->PrintBackground = PrintBackground;
  copy->CodePages = CodePages;
  copy->CodePage = CodePage;
  copy->MapList = MapList;
  copy->OnPanelPrint = OnPanelPrint;
  copy->BackgroundColor = BackgroundColor;
  copy->BackgroundImage = BackgroundImage;
  copy->BackgroundPos = BackgroundPos;
  copy->CloneItems(*this, copy.get());
  copy->ItemCount = ItemCount;
  return copy;
}

}  // namespace sievra
