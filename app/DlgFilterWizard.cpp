/*
 * Runs the new-filter wizard: a first page of radio choices, then one page per filter kind filled
 * from the message given, then a closing page. Each page is a panel, and ShowPage makes exactly
 * one visible and records it in page_. NextClick and BackClick move between pages by the chosen
 * kind_, and filter_ holds the filter being built from the first Next on. Without a message, the
 * first Next goes straight to the property dialog through AdvancedClick. Ticked countries go into
 * the country list on close rather than into a filter, and the form's size is read from and saved
 * to the registry.
 */
#include "app/DlgFilterWizard.h"

#include <algorithm>

#include "app/FilterDialogs.h"
#include "core/Countries.h"
#include "core/Settings.h"
#include "rtl/SysUtils.h"

namespace sievra {

namespace {
// The minimum size is the form's starting size, the smallest size WM_GETMINMAXINFO lets the user
// drag to, and the lower bound given for a stored size.
constexpr int kMinWidth = 480;
constexpr int kMinHeight = 340;
constexpr int kLogoWidth = 110;

TFormArgs WizardArgs(HWND Owner) {
  TFormArgs a;
  a.Text = "New Filter Wizard";
  a.BorderStyle = TFormBorderStyle::bsSizeable;
  a.Owner = Owner;
  a.Width = kMinWidth;
  a.Height = kMinHeight;
  return a;
}

// Lines are separated by CR LF with none after the last; an empty list gives an empty string.
std::string Joined(const std::vector<std::string>& Lines) {
  std::string s;
  for (size_t i = 0; i < Lines.size(); ++i) s += (i ? "\r\n" : "") + Lines[i];
  return s;
}

// Caps the selection of an edit or memo at 50 characters.
template <class T>
void CapSelectionOf(T& Edit) {
  TEditSelection s = Edit.Selection();
  const int end = s.End;
  CapSelection(s.Start, s.End);
  // The selection is written back only when CapSelection moved its end, so a selection within the
  // limit is left alone.
  if (s.End != end) Edit.SetSelection(s.Start, s.End);
}
}  // namespace

TFilterWizardDlg::TFilterWizardDlg(TEmail* Email, TLandInfo* Countries, TRegistryStore& Registry, HWND Owner)
    : TForm(WizardArgs(Owner)), email_(Email), countries_(Countries), registry_(Registry), owner_(Owner) {
  TGradientArgs g;
  g.FromColor = GetSysColor(COLOR_ACTIVECAPTION);
  g.ToColor = GetSysColor(COLOR_BTNFACE);
  g.Direction = 0;  // the logo band: caption colour fading down into the form
  imgLogo = std::make_unique<TGradient>(*this, g);
  MakePages();
  auto button = [&](const char* text, int result) {
    TButtonArgs b;
    b.Text = text;
    b.ModalResult = result;
    b.Cancel = result == mrCancel;
    return std::make_unique<TButton>(*this, b);
  };
  // Advanced shows only on the closing page, and Back starts disabled because the first page has
  // nothing before it.
  btnAdvanced = button("&Advanced...", 0);
  btnAdvanced->Hide();
  btnBack = button("< &Back", 0);
  btnBack->SetEnabled(false);
  btnNext = button("&Next >", 0);
  DefaultButton = btnNext.get();
  btnCancel = button("Cancel", mrCancel);
  grpGrip = std::make_unique<TGrip>(*this);
  btnAdvanced->OnClick = [this] { AdvancedClick(); };
  btnBack->OnClick = [this] { BackClick(); };
  btnNext->OnClick = [this] { NextClick(); };
  // LoadSize and FillFromMessage come before Layout: Layout then fits the restored size and skips
  // the country choice that FillFromMessage hid.
  LoadSize();
  FillFromMessage();
  Layout();
  ShowPage(tsFilterType.get());
  OnShow = [this] {
    // When the form opens, focus goes to the checked choice, as FillFromMessage left it.
    for (TRadioButton* r : {rbSender.get(), rbSubject.get(), rbText.get(), rbCountry.get(), rbHeader.get()})
      if (r->Checked() && r->CanFocus()) r->SetFocus();
  };
}

TFilterWizardDlg::~TFilterWizardDlg() = default;

void TFilterWizardDlg::MakePages() {
  // Every page starts hidden until ShowPage shows it.
  auto page = [&] {
    TControlArgs a;
    a.Visible = false;
    return std::make_unique<TPanel>(*this, a);
  };
  auto label = [](TWinControl& p, const char* text) {
    TLabelArgs l;
    l.Text = text;
    l.NoPrefix = false;
    l.WordWrap = true;
    return std::make_unique<TLabel>(p, l);
  };
  tsFilterType = page();
  lblFilterType = label(*tsFilterType, "What do you want the new filter to look at?");
  auto radio = [&](const char* text, bool group) {
    TRadioButtonArgs r;
    r.Text = text;
    r.Group = group;
    r.Height = 17;
    return std::make_unique<TRadioButton>(*tsFilterType, r);
  };
  rbSender = radio("&Sender's address", true);
  rbSubject = radio("S&ubject", false);
  rbText = radio("&Message text", false);
  rbCountry = radio("&Country", false);
  rbHeader = radio("Message &headers", false);

  tsSender = page();
  lblSender = label(*tsSender, "&Choose the sender's address the filter looks for:");
  lbSender = std::make_unique<TListBox>(*tsSender);
  TControlArgs c;
  c.Height = 17;
  c.Text = "&Ignore the user name.";
  chkIgnoreUser = std::make_unique<TCheckBox>(*tsSender, c);
  // The address list is rebuilt with or without user names whenever the box is clicked.
  chkIgnoreUser->OnClick = [this] { FillSenders(); };

  tsSubject = page();
  lblSubject = label(*tsSubject, "Select the &part of the subject the filter looks for:");
  edSubject = std::make_unique<TEdit>(*tsSubject);
  // Both key and mouse release recheck the selection, so a selection made either way is held to 50
  // characters.
  edSubject->OnKeyUp = edSubject->OnMouseUp = [this] { CapSelectionOf(*edSubject); };

  tsText = page();
  lblText = label(*tsText, "Select the &part of the message text the filter looks for:");
  TMemoArgs m;
  // The memo is read-only: the user only selects the part the filter looks for.
  m.ReadOnly = true;
  memText = std::make_unique<TMemo>(*tsText, m);
  memText->OnKeyUp = memText->OnMouseUp = [this] { CapSelectionOf(*memText); };

  tsCountries = page();
  lblCountries = label(*tsCountries, "&Tick the countries whose mail is to be killed:");
  clbCountries = std::make_unique<TCheckListBox>(*tsCountries);
  // Next on the country page is enabled only while at least one country is ticked.
  clbCountries->OnClickCheck = [this] { UpdateCountryNext(); };

  tsHeader = page();
  lblHeader = label(*tsHeader, "&Choose the header line the filter looks at:");
  lbHeaders = std::make_unique<TListBox>(*tsHeader);
  lbHeaders->OnClick = [this] { SelectHeaderRow(lbHeaders->ItemIndex()); };
  lblValue = label(*tsHeader, "&Value:");
  edValue = std::make_unique<TEdit>(*tsHeader);
  c.Text = "&Look for address information.";
  chkAddressInfo = std::make_unique<TCheckBox>(*tsHeader, c);
  // The header rows are rebuilt whenever the address box is clicked, keeping the selected row when
  // it is still in range.
  chkAddressInfo->OnClick = [this] { FillHeaderRows(); };

  tsDone = page();
  lblDone = label(*tsDone, "");
  lblDone->SetCaption(Joined(WizardDoneLines()));
}

void TFilterWizardDlg::Layout() {
  const int cw = ClientWidth(), ch = ClientHeight();
  const int bottom = ch - 8 - 23;
  // The logo band stops 44 pixels above the client bottom, which leaves the button row clear.
  imgLogo->SetBounds(0, 0, kLogoWidth, ch - 44);
  // Pages start 12 pixels to the right of the logo band. Example: a client width of 464 gives pw =
  // 464 - 122 - 12 = 330. Neither width nor height drops below 100.
  const int px = kLogoWidth + 12, pw = std::max(cw - px - 12, 100), ph = std::max(bottom - 20, 100);
  for (TPanel* p : {tsFilterType.get(), tsSender.get(), tsSubject.get(), tsText.get(), tsCountries.get(),
                    tsHeader.get(), tsDone.get()})
    p->SetBounds(px, 12, pw, ph);
  for (TLabel* l : {lblFilterType.get(), lblSender.get(), lblSubject.get(), lblText.get(), lblCountries.get(),
                    lblHeader.get()})
    l->SetBounds(0, 0, pw, 16);
  lblDone->SetBounds(0, 0, pw, 80);
  // Visible choices stack 26 pixels apart from y = 28, and hidden ones leave no gap.
  int y = 28;
  for (TRadioButton* r : {rbSender.get(), rbSubject.get(), rbText.get(), rbCountry.get(), rbHeader.get()}) {
    if (!r->Visible()) continue;
    r->SetBounds(8, y, pw - 16, 17);
    y += 26;
  }
  lbSender->SetBounds(0, 22, pw, ph - 52);
  chkIgnoreUser->SetBounds(0, ph - 22, pw, 17);
  edSubject->SetBounds(0, 22, pw, 21);
  memText->SetBounds(0, 22, pw, ph - 22);
  clbCountries->SetBounds(0, 22, pw, ph - 22);
  lbHeaders->SetBounds(0, 22, pw, ph - 80);
  lblValue->SetBounds(0, ph - 52, 44, 16);
  edValue->SetBounds(48, ph - 55, pw - 48, 21);
  chkAddressInfo->SetBounds(0, ph - 22, pw, 17);
  // From the right: Cancel, a 12-pixel gap, Next, Back touching Next, a 12-pixel gap, then
  // Advanced, which is 90 wide.
  int x = cw - 12 - 75;
  btnCancel->SetBounds(x, bottom, 75, 23);
  x -= 12 + 75;
  btnNext->SetBounds(x, bottom, 75, 23);
  x -= 75;
  btnBack->SetBounds(x, bottom, 75, 23);
  x -= 12 + 90;
  btnAdvanced->SetBounds(x, bottom, 90, 23);
  const RECT g = grpGrip->BoundsRect();
  // The grip keeps its own size and is pinned to the bottom-right corner.
  grpGrip->SetBounds(cw - (g.right - g.left), ch - (g.bottom - g.top), g.right - g.left, g.bottom - g.top);
}

LRESULT TFilterWizardDlg::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
  // Layout runs only once btnCancel exists, so sizes sent while the constructor is still making
  // controls are passed over.
  if (msg == WM_SIZE && btnCancel) Layout();
  if (msg == WM_GETMINMAXINFO) {
    auto* info = reinterpret_cast<MINMAXINFO*>(lp);
    info->ptMinTrackSize = {kMinWidth, kMinHeight};
    return 0;
  }
  return TForm::WndProc(msg, wp, lp);
}

void TFilterWizardDlg::ShowPage(TPanel* Page) {
  // page_ is what NextClick and BackClick compare against to know where the wizard stands.
  page_ = Page;
  for (TPanel* p : {tsFilterType.get(), tsSender.get(), tsSubject.get(), tsText.get(), tsCountries.get(),
                    tsHeader.get(), tsDone.get()})
    p->SetVisible(p == Page);
}

void TFilterWizardDlg::FillFromMessage() {
  if (email_) {
    FillSenders();
    edSubject->SetText(email_->Subject);
    rbSubject->SetEnabled(!email_->Subject.empty());
    const std::string text = email_->Text.Text();
    memText->SetText(text);
    // The text choice needs text that is not blank and a TextState other than tsNone.
    rbText->SetEnabled(!Trim(text).empty() && email_->TextState != tsNone);
    if (countries_) {
      clbCountries->Clear();
      // countryIndexes_ maps each list row to its index in countries_, which CloseQuery uses to
      // tick the chosen countries.
      for (const std::string& n : WizardCountries(*email_, *countries_, &countryIndexes_)) clbCountries->Add(n);
    }
    rbCountry->SetEnabled(clbCountries->Count() > 0);
    FillHeaderRows();
    rbHeader->SetEnabled(!rows_.empty());
  } else {
    // Without a message the choices lead straight to the property dialog.
    rbCountry->Hide();
  }
  // The first enabled choice is checked.
  for (TRadioButton* r : {rbSender.get(), rbSubject.get(), rbText.get(), rbCountry.get(), rbHeader.get()})
    if (r->Visible() && r->Enabled()) {
      r->SetChecked(true);
      break;
    }
}

void TFilterWizardDlg::FillSenders() {
  if (!email_) return;
  senders_ = WizardSenders(*email_, chkIgnoreUser->Checked());
  lbSender->Clear();
  for (const auto& s : senders_) lbSender->Add(s.Line());
  // With no addresses, a checked sender choice passes its check to the subject choice.
  if (senders_.empty()) {
    rbSender->SetEnabled(false);
    if (rbSender->Checked()) rbSubject->SetChecked(true);
  } else {
    rbSender->SetEnabled(true);
    lbSender->SetItemIndex(0);
  }
}

void TFilterWizardDlg::FillHeaderRows() {
  if (!email_) return;
  // The selected row is kept across the refill when it is still in range.
  const int keep = lbHeaders->ItemIndex();
  rows_ = WizardHeaderRows(*email_, chkAddressInfo->Checked());
  lbHeaders->Clear();
  int widest = 0;
  for (const auto& r : rows_) {
    const std::string line = r.Line();
    lbHeaders->Add(line);
    // Only the first 2000 characters of a row are measured.
    widest = std::max(widest, lbHeaders->TextWidth(line.substr(0, 2000)));
  }
  // The column widens to the longest row.
  lbHeaders->SetScrollWidth(widest + 8);
  if (keep >= 0 && keep < static_cast<int>(rows_.size())) lbHeaders->SetItemIndex(keep);
}

void TFilterWizardDlg::SelectHeaderRow(int Row) {
  // A row out of range, including -1 from a list with nothing selected, leaves the value
  // untouched.
  if (Row < 0 || Row >= static_cast<int>(rows_.size())) return;
  if (lbHeaders->ItemIndex() != Row) lbHeaders->SetItemIndex(Row);
  edValue->SetText(rows_[static_cast<size_t>(Row)].Value);
  // The value is fully selected and focused, so typing replaces it.
  edValue->SetSelection(0, -1);
  edValue->SetFocus();
}

void TFilterWizardDlg::UpdateCountryNext() {
  bool any = false;
  for (int i = 0; i < clbCountries->Count(); ++i) any = any || clbCountries->Checked(i);
  btnNext->SetEnabled(any);
}

void TFilterWizardDlg::NextClick() {
  if (page_ == tsFilterType.get()) {
    // Header is the fallback when none of the first four choices is checked.
    kind_ = rbSender->Checked()    ? ftSender
            : rbSubject->Checked() ? ftSubject
            : rbText->Checked()    ? ftText
            : rbCountry->Checked() ? ftCountry
                                   : ftHeader;
    // A new filter is made on each Next from the first page, after BackClick has dropped the
    // earlier one.
    filter_ = NewWizardFilter(kind_);
    if (!email_) {
      AdvancedClick();
      return;
    }
    btnBack->SetEnabled(true);
    switch (kind_) {
      case ftSender: ShowPage(tsSender.get()); break;
      case ftSubject:
        ShowPage(tsSubject.get());
        edSubject->SetFocus();
        break;
      case ftText:
        ShowPage(tsText.get());
        // With nothing selected, the first FilterEditMax characters are selected for the user.
        if (memText->Selection().End <= memText->Selection().Start) memText->SetSelection(0, FilterEditMax);
        memText->SetFocus();
        break;
      case ftCountry:
        ShowPage(tsCountries.get());
        // The country page is the last, so Next becomes Finish at once and closes with OK.
        btnNext->SetCaption("&Finish");
        UpdateCountryNext();
        break;
      default:
        ShowPage(tsHeader.get());
        if (lbHeaders->ItemIndex() < 0 && !rows_.empty()) lbHeaders->SetItemIndex(0);
        // The value is taken from the selected row only when empty, so a value the user typed
        // before going back is kept.
        if (edValue->Text().empty()) SelectHeaderRow(lbHeaders->ItemIndex());
        break;
    }
    return;
  }
  if (page_ == tsCountries.get()) {
    CloseModal(mrOk);
    return;
  }
  if (page_ == tsDone.get()) {
    CloseModal(mrOk);
    return;
  }
  // On a sender, subject, text or header page, Next builds the filter and shows the closing page.
  BuildFilter();
  ShowPage(tsDone.get());
  btnAdvanced->Show();
  btnNext->SetCaption("&Finish");
}

void TFilterWizardDlg::BuildFilter() {
  if (!filter_) filter_ = NewWizardFilter(kind_);
  switch (kind_) {
    case ftSender: {
      const int i = lbSender->ItemIndex();
      // With no address selected, the filter stays as NewWizardFilter made it.
      if (i >= 0 && i < static_cast<int>(senders_.size()))
        BuildSenderFilter(*filter_, senders_[static_cast<size_t>(i)], chkIgnoreUser->Checked());
      break;
    }
    case ftSubject: {
      const std::string sel = edSubject->SelText();
      // The selected part is used, or the whole subject when nothing is selected.
      BuildTextFilter(*filter_, sel.empty() ? edSubject->Text() : sel);
      break;
    }
    case ftText: {
      const std::string sel = memText->SelText();
      BuildTextFilter(*filter_, sel.empty() ? memText->Text() : sel);
      break;
    }
    case ftHeader: {
      const int i = lbHeaders->ItemIndex();
      // With no header row selected, the filter is built with an empty header name.
      const std::string name = i >= 0 && i < static_cast<int>(rows_.size()) ? rows_[static_cast<size_t>(i)].Name : "";
      BuildHeaderFilter(*filter_, name, edValue->Text(), chkAddressInfo->Checked());
      break;
    }
    default: break;
  }
}

void TFilterWizardDlg::BackClick() {
  // The country kind never reaches the closing page, so it has no branch here.
  if (page_ == tsDone.get()) {
    ShowPage(kind_ == ftSender    ? tsSender.get()
             : kind_ == ftSubject ? tsSubject.get()
             : kind_ == ftText    ? tsText.get()
                                  : tsHeader.get());
  } else {
    // Going back to the first page drops the filter; the next Next makes a new one.
    filter_.reset();
    ShowPage(tsFilterType.get());
    btnBack->SetEnabled(false);
  }
  btnAdvanced->Hide();
  btnNext->SetCaption("&Next >");
  // Next is enabled again because the country page may have disabled it.
  btnNext->SetEnabled(true);
}

void TFilterWizardDlg::AdvancedClick() {
  // Before the first Next there is no filter to edit, so the click does nothing.
  if (!filter_) return;
  Hide();
  int result = mrCancel;
  // When no dialog is made the result stays Cancel; any result other than OK closes the wizard as
  // Cancel.
  if (auto dlg = CreateFilterDialog(*filter_, email_ == nullptr, owner_)) result = dlg->ShowModal();
  CloseModal(result == mrOk ? mrOk : mrCancel);
}

bool TFilterWizardDlg::CloseQuery(int Result) {
  // Any close other than OK discards the filter.
  if (Result != mrOk) {
    filter_.reset();
  } else if (kind_ == ftCountry) {
    // Ticked rows are written through countryIndexes_, bounded by both the list's count and the
    // map's size; a country close then leaves no filter.
    if (countries_)
      for (int i = 0; i < clbCountries->Count() && static_cast<size_t>(i) < countryIndexes_.size(); ++i)
        if (clbCountries->Checked(i)) countries_->SetChecked(countryIndexes_[static_cast<size_t>(i)], true);
    filter_.reset();
  }
  // The size is saved on every close, whatever the result.
  SaveSize();
  return true;
}

void TFilterWizardDlg::LoadSize() {
  TRegistry reg(registry_);
  if (!reg.OpenKeyReadOnly(SettingsKey)) return;
  try {
    if (!reg.ValueExists(WizardSizeValue)) return;
    RECT work;
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    // WizardSizeFromBytes gets the stored bytes, the work area and the minimums; with no result
    // the size is left as is, and the position is always kept.
    if (auto size = WizardSizeFromBytes(reg.ReadBinary(WizardSizeValue), work.right - work.left,
                                        work.bottom - work.top, kMinWidth, kMinHeight)) {
      const RECT r = BoundsRect();
      SetBounds(r.left, r.top, size->first, size->second);
    }
  } catch (const Exception&) {
    // A value of another type leaves the form's size.
  }
}

void TFilterWizardDlg::SaveSize() {
  try {
    TRegistry reg(registry_);
    if (!reg.OpenKey(SettingsKey, true)) return;
    // Width and Height are the outer size, the same values that LoadSize later applies through
    // SetBounds.
    const std::string bytes = WizardSizeBytes(Width(), Height());
    reg.WriteBinaryData(WizardSizeValue, bytes.data(), bytes.size());
  } catch (const Exception&) {
    // The size is a convenience: a registry that refuses it changes nothing.
  }
}

}  // namespace sievra
