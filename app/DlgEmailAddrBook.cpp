/*
 * Builds the wizard's pages as hidden panels, places them by hand, and moves between them through
 * path_ (TAddrBookPath), which decides the first, next and prior page and whether the profile page
 * is on the path. Execute runs Prepare, then the modal loop, then stores the chosen mail program's
 * command line unless the wizard was cancelled. On the type page, Next makes an importer for the
 * checked kind, and the importer locates its books. When there are several books the profile page
 * lets the user pick one; otherwise the import runs at once. CloseImporter releases the importer,
 * the Netscape helper and the wait window after each import attempt, when locating fails, on Back
 * from the profile page, after the modal loop and in the destructor.
 */
#include "app/DlgEmailAddrBook.h"

#include <cstdlib>

#include "access/AccountList.h"
#include "access/AddressBookAccounts.h"
#include "access/AddressBookNAB.h"
#include "access/AddressBookWAB.h"
#include "access/EmailApps.h"
#include "access/WebMailAccount.h"
#include "app/Boxes.h"
#include "app/DlgWait.h"
#include "core/Filters.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "core/SvcSystem.h"
#include "rtl/RegistryWin32.h"
#include "rtl/SysUtils.h"
#include "winlib/FileDialogs.h"

namespace sievra {

namespace {
// The form's outer size; SetFirstRun and Prepare may move the form but keep this size.
constexpr int kWidth = 500;
constexpr int kHeight = 360;
// The width of the gradient strip on the left; the pages start 14 pixels to its right.
constexpr int kLogoWidth = 120;
constexpr int kRadioHeight = 17;
// Each radio button is 17 pixels high, followed by a 5-pixel gap.
constexpr int kRadioStep = 22;

const char* const kWelcomeText =
    "Welcome to Tarvane Sievra!\r\n\r\n"
    "Sievra checks your mailboxes for spam before you read your mail. This wizard helps you get started: it "
    "asks which e-mail program you use, imports the addresses of your friends from your address book, and "
    "sets up your e-mail account.\r\n\r\nClick Next to continue.";
const char* const kChooseProgramText = "Select the e-mail program that you use to read your mail:";
const char* const kAskImportText =
    "Sievra never treats mail from the people in your Friends list as spam. The quickest way to fill the "
    "Friends list is to import the addresses of your address book.\r\n\r\n"
    "Do you want to import your address book now?";
const char* const kTypeText = "Select the type of address book that you want to import:";
const char* const kProfileText =
    "There are several address books of the selected type on your computer. Select the one that you want "
    "to import.";
const char* const kContinueText =
    "Before you can start using Sievra, you must enter information about your e-mail account. Would you "
    "like to do this now?";
const char* const kNotSupportedText =
    "Note: some mail systems are not supported. Sievra checks POP3, HTTPMail and Exchange mailboxes.";
const char* const kNextCaption = "&Next >";
const char* const kCloseCaption = "&Close";
const char* const kNone = "(None)";

TFormArgs WizardArgs(HWND Owner) {
  TFormArgs a;
  a.Text = "Address Book Wizard";
  a.WindowClass = "TEmailAddrBookDlg";
  a.BorderStyle = TFormBorderStyle::bsDialog;
  a.Owner = Owner;
  a.Width = kWidth;
  a.Height = kHeight;
  return a;
}
}  // namespace

TEmailAddrBookDlg::TEmailAddrBookDlg(TFilterList& Filters, TAccountList* Accounts, TSettings* Settings, HWND Owner)
    : TForm(WizardArgs(Owner)), filters_(Filters), accounts_(Accounts), settings_(Settings) {
  // These are only defaults: MakeImporter and programs() read them when they run, so a caller can
  // replace them between construction and Execute.
  WorkFolder = ProgramFolder();
  Registry = &Win32Registry();
  // When USERPROFILE is not set, UserProfile stays empty.
  if (const char* p = std::getenv("USERPROFILE")) UserProfile = p;
  TGradientArgs g;
  g.FromColor = GetSysColor(COLOR_ACTIVECAPTION);
  g.ToColor = GetSysColor(COLOR_BTNFACE);
  g.Direction = 0;
  imgLogo = std::make_unique<TGradient>(*this, g);
  MakePages();
  auto button = [&](const char* text, int result) {
    TButtonArgs b;
    b.Text = text;
    b.ModalResult = result;
    // Only the Cancel button carries a modal result. Back and Next move between pages in their
    // OnClick handlers, and Next ends the wizard itself through CloseModal.
    b.Cancel = result == mrCancel;
    return std::make_unique<TButton>(*this, b);
  };
  btnBack = button("< &Back", 0);
  btnNext = button(kNextCaption, 0);
  DefaultButton = btnNext.get();
  btnCancel = button("Cancel", mrCancel);
  CancelButton = btnCancel.get();
  btnBack->OnClick = [this] { BackClick(); };
  btnNext->OnClick = [this] { NextClick(); };
  // Layout has to run before the first ShowPage, because ShowPage only switches visibility and
  // sets no bounds.
  Layout();
  ShowPage(path_.FirstPage);
  OnShow = [this] {
    if (btnNext->CanFocus()) btnNext->SetFocus();
  };
}

// Closes an importer and wait window that are still open when the dialog is destroyed.
TEmailAddrBookDlg::~TEmailAddrBookDlg() { CloseImporter(); }

// Creates each page as a hidden panel whose children get no bounds here; Layout places them. A
// radio created with group true starts a new group, so each page's buttons exclude only each
// other.
void TEmailAddrBookDlg::MakePages() {
  auto page = [&] {
    TControlArgs a;
    a.Visible = false;
    return std::make_unique<TPanel>(*this, a);
  };
  auto label = [](TWinControl& p, const char* text) {
    TLabelArgs l;
    l.Text = text;
    l.WordWrap = true;
    return std::make_unique<TLabel>(p, l);
  };
  auto radio = [](TWinControl& p, const char* text, bool group) {
    TRadioButtonArgs r;
    r.Text = text;
    r.Group = group;
    r.Height = kRadioHeight;
    return std::make_unique<TRadioButton>(p, r);
  };
  tsWelcome = page();
  lblWelcome = label(*tsWelcome, kWelcomeText);

  tsStdProgram = page();
  lblStdProgram = label(*tsStdProgram, "");
  rbStdProgram = radio(*tsStdProgram, "&Yes, this is my e-mail program.", true);
  rbChooseProgram = radio(*tsStdProgram, "N&o, I want to select another program.", false);
  rbStdProgram->SetChecked(true);
  // These clicks only tell the path which branch to take; the path decides whether the program
  // list page comes next.
  rbStdProgram->OnClick = [this] { path_.ChooseOtherProgram(false); };
  rbChooseProgram->OnClick = [this] { path_.ChooseOtherProgram(true); };

  tsChooseProgram = page();
  lblChooseProgram = label(*tsChooseProgram, kChooseProgramText);
  lbPrograms = std::make_unique<TListBox>(*tsChooseProgram);
  TButtonArgs b;
  b.Text = "&Browse...";
  btnFindProgram = std::make_unique<TButton>(*tsChooseProgram, b);
  btnFindProgram->OnClick = [this] { FindProgramClick(); };

  tsAskImport = page();
  lblAskImport = label(*tsAskImport, kAskImportText);
  rbImport = radio(*tsAskImport, "&Yes, I want to import my address book now.", true);
  rbDontImport = radio(*tsAskImport, "N&o, I do not want to import my address book now.", false);
  rbImport->SetChecked(true);
  rbImport->OnClick = [this] { path_.ChooseImport(true); };
  rbDontImport->OnClick = [this] { path_.ChooseImport(false); };

  tsType = page();
  lblType = label(*tsType, kTypeText);
  rbNetscape = radio(*tsType, "&Netscape Messenger", true);
  rbEudora = radio(*tsType, "Qualcomm &Eudora", false);
  rbOutlook = radio(*tsType, "Microsoft &Outlook or Exchange", false);
  rbOutlookExpress = radio(*tsType, "Microsoft Outlook E&xpress", false);
  rbHotmail = radio(*tsType, "MSN/&Hotmail", false);
  rbPegasus = radio(*tsType, "&Pegasus Mail", false);
  rbFile = radio(*tsType, "Browse for other &files", false);
  rbSievra = radio(*tsType, "Saved &Friends list", false);
  rbNetscape->SetChecked(true);

  tsProfile = page();
  lblProfile = label(*tsProfile, kProfileText);
  lbProfiles = std::make_unique<TListBox>(*tsProfile);
  // A click sets the importer's book straight away; NextClick reads the selection again before
  // importing.
  lbProfiles->OnClick = [this] {
    const int i = lbProfiles->ItemIndex();
    if (importer_ && i >= 0) importer_->Book = lbProfiles->Item(i);
  };

  tsDone = page();
  lblPgDone = label(*tsDone, "");

  tsContinue = page();
  lblContinue = label(*tsContinue, kContinueText);
  rbAccount = radio(*tsContinue, "&Yes, I want to enter my e-mail account now.", true);
  rbNoAccount = radio(*tsContinue, "N&o, I will do this later.", false);
  rbAccount->SetChecked(true);
  lblNotSupported = label(*tsContinue, kNotSupportedText);
}

// Works out all geometry from the client size: the pages start at x 134 and y 12. With a client
// width of 490, pw is 490 - 134 - 14 = 342; pw and ph never drop below 100. The buttons are 23
// pixels high, 8 pixels above the bottom edge.
void TEmailAddrBookDlg::Layout() {
  const int cw = ClientWidth(), ch = ClientHeight();
  const int bottom = ch - 8 - 23;
  imgLogo->SetBounds(0, 0, kLogoWidth, ch - 44);
  const int px = kLogoWidth + 14, pw = std::max(cw - px - 14, 100), ph = std::max(bottom - 24, 100);
  for (int p = 0; p < AddrBookPageCount; ++p) PageWindow(p)->SetBounds(px, 12, pw, ph);
  lblWelcome->SetBounds(0, 0, pw, ph);
  // Places only the visible buttons, 22 pixels apart, and returns the y just below the last one so
  // later controls can follow it.
  auto radios = [&](int y, std::initializer_list<TRadioButton*> list) {
    for (TRadioButton* r : list) {
      if (!r->Visible()) continue;
      r->SetBounds(8, y, pw - 16, kRadioHeight);
      y += kRadioStep;
    }
    return y;
  };
  lblStdProgram->SetBounds(0, 0, pw, 48);
  radios(60, {rbStdProgram.get(), rbChooseProgram.get()});
  lblChooseProgram->SetBounds(0, 0, pw, 32);
  lbPrograms->SetBounds(0, 36, pw, ph - 36 - 33);
  btnFindProgram->SetBounds(pw - 75, ph - 25, 75, 23);
  lblAskImport->SetBounds(0, 0, pw, 96);
  radios(108, {rbImport.get(), rbDontImport.get()});
  lblType->SetBounds(0, 0, pw, 32);
  // A hidden button leaves no gap: the ones below it move up.
  radios(36, {rbNetscape.get(), rbEudora.get(), rbOutlook.get(), rbOutlookExpress.get(), rbHotmail.get(),
              rbPegasus.get(), rbFile.get(), rbSievra.get()});
  lblProfile->SetBounds(0, 0, pw, 48);
  lbProfiles->SetBounds(0, 52, pw, ph - 52);
  lblPgDone->SetBounds(0, 0, pw, ph);
  lblContinue->SetBounds(0, 0, pw, 64);
  const int y = radios(76, {rbAccount.get(), rbNoAccount.get()});
  // The note sits 16 pixels below the last visible account button.
  lblNotSupported->SetBounds(0, y + 16, pw, 48);
  // The buttons go from right to left: Cancel 12 pixels from the edge, Next 12 pixels left of
  // Cancel, and Back directly against Next with no gap.
  int x = cw - 12 - 75;
  btnCancel->SetBounds(x, bottom, 75, 23);
  x -= 12 + 75;
  btnNext->SetBounds(x, bottom, 75, 23);
  x -= 75;
  btnBack->SetBounds(x, bottom, 75, 23);
}

// Any number that is not one of the first seven pages, including one out of range, yields the
// continue panel.
TPanel* TEmailAddrBookDlg::PageWindow(int Page) const {
  switch (Page) {
    case pgWelcome: return tsWelcome.get();
    case pgStdProgram: return tsStdProgram.get();
    case pgChooseProgram: return tsChooseProgram.get();
    case pgAskImport: return tsAskImport.get();
    case pgType: return tsType.get();
    case pgProfile: return tsProfile.get();
    case pgDone: return tsDone.get();
    default: return tsContinue.get();
  }
}

// Returns null for an unknown kind. The loops over 0 to AddrBookKindCount - 1 use the result
// without a check, so every kind in that range needs a button here.
TRadioButton* TEmailAddrBookDlg::KindButton(int Kind) const {
  switch (Kind) {
    case abNetscape: return rbNetscape.get();
    case abEudora: return rbEudora.get();
    case abOutlook: return rbOutlook.get();
    case abOutlookExpress: return rbOutlookExpress.get();
    case abHotmail: return rbHotmail.get();
    case abPegasus: return rbPegasus.get();
    case abFile: return rbFile.get();
    case abSievra: return rbSievra.get();
    default: return nullptr;
  }
}

// The list set in Programs if there is one, otherwise the installed programs from EmailApps().
TEmailApps& TEmailAddrBookDlg::programs() const { return Programs ? *Programs : EmailApps(); }

// Turning the mode off only clears the flag. Turning it on re-captions the form, hides the saved
// Friends list choice, changes the path and centres the form on the work area using its current
// size.
void TEmailAddrBookDlg::SetFirstRun(bool On) {
  firstRun_ = On;
  if (!On) return;
  SetCaption("Getting Started Wizard");
  rbSievra->Hide();
  path_.SetFirstRun();
  RECT work{};
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  SetBounds(work.left + (work.right - work.left - Width()) / 2, work.top + (work.bottom - work.top - Height()) / 2,
            Width(), Height());
}

void TEmailAddrBookDlg::Prepare() {
  TEmailApps& apps = programs();
  if (firstRun_) {
    const int def = apps.DefaultIndex;
    // The default program is used only when DefaultIndex falls inside Names and that name resolves
    // to a program. Only then does the yes/no page get its text and the command get set.
    TEmailApp* app = def >= 0 && static_cast<size_t>(def) < apps.Names.Count() ? apps.FindByName(apps.Names[static_cast<size_t>(def)]) : nullptr;
    if (app) {
      lblStdProgram->SetCaption(StdProgramText(app->Name));
      command_ = app->Command;
    }
    path_.SetDefaultKnown(app != nullptr);
    lbPrograms->Clear();
    for (const std::string& name : apps.Names) lbPrograms->Add(name);
    // With no programs, a disabled "(None)" line stands in. NextClick skips a disabled list, so
    // the command stays as it is.
    if (lbPrograms->Count() == 0) {
      lbPrograms->Add(kNone);
      lbPrograms->SetEnabled(false);
    } else {
      lbPrograms->SetItemIndex(0);
    }
    // There is no account yet whose contacts could be read.
    rbHotmail->Hide();
  } else {
    bool webMail = false;
    // The Hotmail choice is enabled only when at least one account is HTTPMail; the loop stops at
    // the first one.
    if (accounts_)
      for (int i = 0; i < accounts_->Count() && !webMail; ++i) webMail = (*accounts_)[i].AccountType == atHTTPMail;
    rbHotmail->SetEnabled(webMail);
    if (settings_) command_ = settings_->EmailClient;
    Preselect();
    // Outside first-run mode the form is centred over its owner window, if it has one.
    if (HWND o = GetWindow(Handle(), GW_OWNER)) {
      RECT r;
      GetWindowRect(o, &r);
      SetBounds(r.left + (r.right - r.left - Width()) / 2, r.top + (r.bottom - r.top - Height()) / 2, Width(),
                Height());
    }
  }
  // Runs Layout again because buttons hidden above leave no gaps, which moves the radios below
  // them.
  Layout();
  ShowPage(path_.FirstPage);
}

// In first-run mode, file import is the default choice. When the command matches a known program
// whose kind has an address book, that kind's button becomes the only one checked. A negative kind
// keeps the earlier choice.
void TEmailAddrBookDlg::Preselect() {
  if (firstRun_) KindButton(abFile)->SetChecked(true);
  TEmailApp* app = command_.empty() ? nullptr : programs().FindByCommand(command_);
  const int kind = app ? KindOfProgram(app->ProgramKind) : -1;
  if (kind < 0) return;
  for (int k = 0; k < AddrBookKindCount; ++k) KindButton(k)->SetChecked(k == kind);
}

int TEmailAddrBookDlg::Execute() {
  Prepare();
  // Cleared so CloseQuery refuses every close except Cancel until Next is pressed on the last
  // page.
  finishing_ = false;
  const int result = ShowModal();
  CloseImporter();
  // Every result except mrCancel, including mrNewAccount, stores and saves the command.
  if (result != mrCancel && settings_) {
    settings_->EmailClient = command_;
    settings_->SaveAll();
  }
  return result;
}

// Cancel is always allowed; any other result is allowed only after NextClick has set finishing_.
bool TEmailAddrBookDlg::CloseQuery(int Result) { return Result == mrCancel || finishing_; }

void TEmailAddrBookDlg::ShowPage(int Page) {
  // The page is recorded first because UpdateButtons reads OnFirst and OnLast from the path.
  path_.Page = Page;
  for (int p = 0; p < AddrBookPageCount; ++p) PageWindow(p)->SetVisible(p == Page);
  UpdateButtons();
}

void TEmailAddrBookDlg::UpdateButtons() {
  btnBack->SetEnabled(!path_.OnFirst());
  // On the last page outside first-run mode, Next becomes Close and Cancel is disabled.
  const bool closing = path_.OnLast() && !firstRun_;
  btnNext->SetText(closing ? kCloseCaption : kNextCaption);
  btnCancel->SetEnabled(!closing);
}

void TEmailAddrBookDlg::NextClick() {
  if (path_.OnLast()) {
    finishing_ = true;
    CloseModal(FinishResult(firstRun_, rbAccount->Checked()));
    return;
  }
  // Each page's own work runs first. A case that returns stays on the page or jumps elsewhere; a
  // break goes on to the page that path_ picks next.
  switch (path_.Page) {
    case pgChooseProgram:
      // A disabled list only holds "(None)", so the command is left as it is.
      if (lbPrograms->Enabled() && lbPrograms->ItemIndex() >= 0) {
        const std::string name = lbPrograms->Item(lbPrograms->ItemIndex());
        // A program picked with "Browse..." is its own command line.
        TEmailApp* app = programs().FindByName(name);
        command_ = app ? app->Command : name;
      }
      break;
    case pgAskImport:
      Preselect();
      break;
    case pgType:
      MakeImporter();
      if (!importer_) return;  // failed: the message was shown
      // With several books the profile page comes next; with one or none the import runs now and
      // the wizard jumps to the done page.
      if (path_.Has(pgProfile)) break;
      // A failed import stays on the type page; RunImport has already closed the importer.
      if (!RunImport()) return;
      ShowPage(pgDone);
      return;
    case pgProfile:
      // Without an importer, the wizard goes back to the type page so that Next can make a new
      // one.
      if (!importer_) {
        ShowPage(pgType);
        return;
      }
      if (lbProfiles->ItemIndex() >= 0) importer_->Book = lbProfiles->Item(lbProfiles->ItemIndex());
      if (!RunImport()) {
        // The importer is closed: its book list is gone with it.
        path_.SetBookCount(0);
        ShowPage(pgType);
        return;
      }
      break;
    default:
      break;
  }
  const int next = path_.NextPage();
  // A negative value means no page follows, so the wizard stays where it is.
  if (next >= 0) ShowPage(next);
}

void TEmailAddrBookDlg::BackClick() {
  const int prior = path_.PriorPage();
  if (prior < 0) return;
  // Leaving the profile page backwards discards its importer; Next on the type page makes a new
  // one.
  if (path_.Page == pgProfile) CloseImporter();
  ShowPage(prior);
}

// The chosen file is compared with the listed rows, ignoring case, so a program is never listed
// twice. A new file is added and selected.
void TEmailAddrBookDlg::FindProgramClick() {
  TOpenFileRequest r;
  r.Title = "Locate";
  r.Filter = "Programs (*.EXE)|*.exe";
  r.FileMustExist = true;
  r.Owner = Handle();
  if (!ExecuteOpenFileDialog(r) || r.FileName.empty()) return;
  if (!lbPrograms->Enabled()) {
    // The "(None)" line gives way to the program.
    lbPrograms->Clear();
    lbPrograms->SetEnabled(true);
  }
  int index = -1;
  for (int i = 0; i < lbPrograms->Count() && index < 0; ++i)
    if (SameText(lbPrograms->Item(i), r.FileName)) index = i;
  if (index < 0) index = lbPrograms->Add(r.FileName);
  lbPrograms->SetItemIndex(index);
}

void TEmailAddrBookDlg::MakeImporter() {
  CloseImporter();
  // The kind is the first button that is both visible and checked. When there is none, the saved
  // Friends list importer is used, and a hidden button never counts.
  int kind = abSievra;
  for (int k = 0; k < AddrBookKindCount; ++k)
    if (KindButton(k)->Visible() && KindButton(k)->Checked()) {
      kind = k;
      break;
    }
  TEmailApps& apps = programs();
  switch (kind) {
    case abNetscape: {
      auto nab = std::make_unique<TNAB>();
      // The dialog owns the helper and the importer holds only a pointer to it. CloseImporter
      // resets importer_ before nab_, so the importer never outlives the helper.
      nab_ = std::make_unique<TNabWin32>();
      const int netscape = apps.IndexOfKind(pkNetscape);
      if (netscape >= 0) nab_->ProgramCommand = apps.GetItem(static_cast<size_t>(netscape)).Command;
      nab->Registry = Registry;
      nab->System = nab_.get();
      nab->UserProfile = UserProfile;
      importer_ = std::move(nab);
      break;
    }
    case abEudora: {
      auto eudora = std::make_unique<TEudoraAdrBok>();
      // The installed program's folder comes before the two usual ones the
      // importer already holds, so a stale book there never wins.
      const int e = apps.IndexOfKind(pkEudora);
      if (e >= 0)
        eudora->SearchFolders.insert(eudora->SearchFolders.begin(),
                                     apps.GetItem(static_cast<size_t>(e)).GetProgramFolder());
      importer_ = std::move(eudora);
      break;
    }
    case abOutlook: {
      auto mapi = std::make_unique<TMAPIAdrBok>();
      mapi->Registry = Registry;
      mapi->WindowsNT = IsWinNT();
      importer_ = std::move(mapi);
      break;
    }
    case abOutlookExpress:
      importer_ = std::make_unique<TWAB>();
      break;
    case abHotmail: {
      auto hotmail = std::make_unique<THotmailAddressBook>();
      if (accounts_)
        for (int i = 0; i < accounts_->Count(); ++i)
          if (auto* w = dynamic_cast<TWebMailAccount*>(&(*accounts_)[i]); w && w->AccountType == atHTTPMail)
            hotmail->Accounts.push_back(w);
      importer_ = std::move(hotmail);
      break;
    }
    case abPegasus: {
      auto pegasus = std::make_unique<TPegasus>();
      pegasus->Registry = Registry;
      importer_ = std::move(pegasus);
      break;
    }
    case abFile:
      importer_ = std::make_unique<TTextFile>();
      break;
    default:
      importer_ = std::make_unique<TSievra>();
      break;
  }
  // The book count is set to zero before Locate, so a failed search leaves no profile page on the
  // path.
  path_.SetBookCount(0);
  importer_->Filters = &filters_;
  // The working folder: where Netscape's export goes and the saved Friends
  // list lies. (The Pegasus importer's folder is the mailbox it finds.)
  if (kind == abNetscape || kind == abSievra) importer_->Folder = WorkFolder;
  importer_->OnMessage = [this](const std::string& text) { ShowMessageBox(text, Handle()); };
  // Lets the importer recognise the user's own addresses, which never become friends.
  if (accounts_) importer_->OwnAddress = [this](std::string_view a) { return accounts_->EmailExists(std::string(a)); };
  try {
    importer_->Locate();
  } catch (const std::exception& e) {
    const std::string text = e.what();
    CloseImporter();
    ShowErrorBox(text, Handle());
    return;
  }
  const TStringList& books = importer_->Books;
  // The first book is chosen in advance; with only one book the profile page is skipped.
  if (books.Count() > 0) importer_->Book = books[0];
  path_.SetBookCount(static_cast<int>(books.Count()));
  if (path_.Has(pgProfile)) {
    lbProfiles->Clear();
    for (const std::string& b : books) lbProfiles->Add(b);
    lbProfiles->SetItemIndex(0);
  }
}

bool TEmailAddrBookDlg::RunImport() {
  if (!importer_) return false;
  // A text-file import asks for its file first. Cancelling the file dialog closes the importer and
  // returns false without showing a message.
  if (auto* file = dynamic_cast<TTextFile*>(importer_.get())) {
    TOpenFileRequest r;
    r.Title = "Import";
    r.Filter = TTextFile::DialogFilter;
    r.FileMustExist = true;
    r.Owner = Handle();
    if (!ExecuteOpenFileDialog(r) || r.FileName.empty()) {
      CloseImporter();
      return false;
    }
    file->Folder = r.FileName;
    file->FileType = r.FilterIndex >= 1 && r.FilterIndex <= 5 ? r.FilterIndex : 4;
  }
  ShowWait(Handle());
  // waitShown_ tells CloseImporter to hide the wait window, restore the cursor and bring the
  // wizard forward again.
  waitShown_ = true;
  oldCursor_ = SetCursor(LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_WAIT)));
  std::string failure;
  try {
    importer_->Open();
    importer_->Import();
    added_ = importer_->Added;
    tooLong_ = importer_->TooLong;
  } catch (const std::exception& e) {
    failure = e.what();
    // An exception with an empty message gets a general text, because an empty failure string
    // means the import succeeded.
    if (failure.empty()) failure = "Unable to import the address book.";
  }
  // Whatever happened, the importer goes and the wizard comes back.
  CloseImporter();
  if (!failure.empty()) {
    ShowErrorBox(failure, Handle());
    return false;
  }
  // The counts are kept in added_ and tooLong_ because the importer is already gone by now.
  lblPgDone->SetCaption(ImportResultText(added_, tooLong_));
  return true;
}

// Calling this again does nothing, since importer_ is null and waitShown_ is false by then. Errors
// from Close are swallowed, which lets the destructor call it.
void TEmailAddrBookDlg::CloseImporter() noexcept {
  if (importer_) {
    try {
      importer_->Close();
    } catch (...) {
      // Closing a book that failed half-way has nothing left to report.
    }
    importer_.reset();
  }
  nab_.reset();
  if (waitShown_) {
    waitShown_ = false;
    HideWait();
    SetCursor(oldCursor_);
    if (Handle()) {
      EnableWindow(Handle(), TRUE);
      SetForegroundWindow(Handle());
    }
  }
}

}  // namespace sievra
