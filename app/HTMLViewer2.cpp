#include "app/HTMLViewer2.h"

#include <algorithm>

namespace sievra {

THTMLViewer2::THTMLViewer2(TWinControl& Parent, const TControlArgs& Args) : THTMLViewer(Parent, Args) {
  THTMLViewerModel& m = Model();
  m.DefFontName = "Times New Roman";
  m.SetDefPreFontName("MS Sans Serif");
  m.SetHistoryMaxCount(0);
  // A message's links are shown, never followed: every click is handled.
  m.OnHotSpotClick = [](const std::string&, bool& Handled) { Handled = true; };
  // What was built before a fault is shown; the fault is kept for the page
  // to tell the user.
  m.OnLoadError = [this](const std::string& Error) {
    if (loadError_.empty()) loadError_ = Error;
  };
}

THTMLViewer2::~THTMLViewer2() = default;

void THTMLViewer2::ShowHtml(const std::string& Html, const std::string& Charset) {
  loadError_.clear();
  LoadFromString(Html, Charset);
  html_ = true;
  if (OnShown) OnShown();
}

void THTMLViewer2::ShowText(const std::vector<std::string>& Lines) {
  loadError_.clear();
  LoadTextStrings(Lines);
  html_ = false;
  if (OnShown) OnShown();
}

void THTMLViewer2::Clear() {
  THTMLViewer::Clear();
  html_ = false;
  loadError_.clear();
  if (OnShown) OnShown();
}

bool THTMLViewer2::PrintDocument(const std::string& Title, int FromPage, int ToPage) {
  Model().PrintTitle = Title;
  Print(FromPage, ToPage);
  return Model().PrintPage() >= std::max(1, FromPage);
}

void THTMLViewer2::SetCursor(TViewerCursor Cursor) {
  // The scroll-mode arrows stay; everything else over the panel is the I-beam.
  const bool scrolling = Cursor == vcUpDown || Cursor == vcUpOnly || Cursor == vcDownOnly;
  THTMLViewer::SetCursor(scrolling ? Cursor : vcText);
}

}  // namespace sievra
