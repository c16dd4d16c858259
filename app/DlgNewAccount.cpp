#include "app/DlgNewAccount.h"

#include <algorithm>

#include "access/Account.h"
#include "access/AccountList.h"
#include "access/SvcRAS.h"
#include "access/WebMailAccount.h"
#include "app/Boxes.h"
#include "app/DlgTestAccount.h"
#include "app/Ping.h"
#include "core/Globals.h"
#include "core/SvcSystem.h"
#include "rtl/RegistryWin32.h"
#include "rtl/SysUtils.h"
#include "services/AddressBook.h"
#include "winlib/Application.h"
#include "winlib/Sockets.h"

namespace sievra {

namespace {
constexpr int kWidth = 500;
constexpr int kHeight = 360;
constexpr int kLogoWidth = 110;
constexpr int kHelpContext = 1401;

TFormArgs WizardArgs(HWND Owner) {
  TFormArgs a;
  a.Text = "New Account Wizard";
  a.WindowClass = "TNewAccountDlg";
  a.BorderStyle = TFormBorderStyle::bsDialog;
  a.Owner = Owner;
  a.Width = kWidth;
  a.Height = kHeight;
  return a;
}

// The system resolver, waited for at most TimeoutMs while messages are
// handled; the wait ends early when the application terminates.
bool SystemLookupHost(TWinControl& Parent, const std::string& Host, unsigned TimeoutMs) {
  try {
    TPing ping(Parent);
    bool done = false;
    int error = 0;
    ping.OnDnsLookupDone = [&](TPing&, int Error) {
      done = true;
      error = Error;
    };
    ping.DnsLookup(Host);
    const DWORD start = GetTickCount();
    while (!done && GetTickCount() - start < TimeoutMs && !Application().Terminated()) {
      Application().ProcessMessages();
      if (!done) SocketWait(20);
    }
    if (!done) ping.CancelDnsLookup();
    return done && error == 0;
  } catch (const std::exception&) {
    // No asynchronous look-up on this machine: the blocking one.
    std::string address;
    int code = 0;
    return LookupHostAddress(Host, address, code);
  }
}

}  // namespace

std::unique_ptr<TNewAccountSources> SystemNewAccountSources() {
  auto s = std::make_unique<TNewAccountSources>();
  try {
    if (auto found = CollectSystemAccounts())
      for (int i = 0; i < found->Count(); ++i) s->Found.push_back(found->GetItem(i));
  } catch (const std::exception&) {
    // Nothing found elsewhere: the wizard asks for everything.
  }
  try {
    const TStringList profiles = ListMAPIProfiles(Win32Registry(), IsWinNT());
    for (size_t i = 0; i < profiles.Count(); ++i) s->Profiles.push_back(profiles[i]);
  } catch (const std::exception&) {
  }
  if (RAS().ReadEntries() == 0)
    for (size_t i = 0; i < RAS().Entries.Count(); ++i) s->PhoneBook.push_back(RAS().Entries[i]);
  s->ModemConnection = IsModemConnection();
  s->EntryCredentials = [](int Index, std::string& User, std::string& Password) {
    return RAS().GetEntryCredentials(Index, User, Password);
  };
  return s;
}

TNewAccountDlg::TNewAccountDlg(TAccountList& Accounts, HWND Owner, std::unique_ptr<TNewAccountSources> Sources)
    : TForm(WizardArgs(Owner)),
      accounts_(Accounts),
      sources_(Sources ? std::move(Sources) : SystemNewAccountSources()),
      found_(OfferedAccounts(sources_->Found, Accounts)),
      path_(!found_.empty()) {
  LookupHost = [this](const std::string& Host, unsigned Ms) { return SystemLookupHost(*this, Host, Ms); };
  TGradientArgs g;
  g.FromColor = GetSysColor(COLOR_ACTIVECAPTION);
  g.ToColor = GetSysColor(COLOR_BTNFACE);
  g.Direction = 0;
  imgLogo = std::make_unique<TGradient>(*this, g);
  imgLogo->SetBounds(0, 0, kLogoWidth, ClientHeight() - 44);
  MakePages();
  const int cw = ClientWidth(), bottom = ClientHeight() - 8 - 23;
  auto button = [&](const char* text, int result, int left) {
    TButtonArgs b;
    b.Text = text;
    b.ModalResult = result;
    b.Cancel = result == mrCancel;
    b.Left = left;
    b.Top = bottom;
    return std::make_unique<TButton>(*this, b);
  };
  btnBack = button("< &Back", 0, cw - 12 - 75 - 12 - 150);
  btnNext = button("&Next >", 0, cw - 12 - 75 - 12 - 75);
  btnCancel = button("Cancel", mrCancel, cw - 12 - 75);
  DefaultButton = btnNext.get();
  CancelButton = btnCancel.get();
  btnBack->OnClick = [this] { BackClick(); };
  btnNext->OnClick = [this] { NextClick(); };
  OnShow = [this] {
    SetForegroundWindow(Handle());
    if (path_.FirstPage == napExisting) {
      if (lvExisting->Count() > 0) {
        lvExisting->SetItemSelected(0, true);
        lvExisting->SetItemFocused(0);
      }
      lvExisting->SetFocus();
    } else {
      edDescription->SetFocus();
    }
    UpdateButtons();
  };
}

TNewAccountDlg::~TNewAccountDlg() = default;

void TNewAccountDlg::MakePages() {
  const int pw = ClientWidth() - kLogoWidth - 24;
  const int ph = ClientHeight() - 8 - 23 - 20;
  for (int i = 0; i < NewAccountPageCount; ++i) {
    TControlArgs a;
    a.Visible = false;
    a.Left = kLogoWidth + 12;
    a.Top = 12;
    a.Width = pw;
    a.Height = ph;
    pcPages[i] = std::make_unique<TPanel>(*this, a);
  }
  auto label = [&](int page, const char* text, int top, int height = 16) {
    TLabelArgs l;
    l.Text = text;
    l.NoPrefix = false;
    l.WordWrap = true;
    l.Top = top;
    l.Width = pw;
    l.Height = height;
    return std::make_unique<TLabel>(*pcPages[page], l);
  };
  auto edit = [&](int page, int top, bool password = false) {
    TEditArgs e;
    e.Top = top;
    e.Width = pw - 40;
    e.MaxLength = static_cast<int>(NewAccountEditLimit);
    e.Password = password;
    return std::make_unique<TEdit>(*pcPages[page], e);
  };
  auto radio = [&](int page, const char* text, int top, bool group) {
    TRadioButtonArgs r;
    r.Text = text;
    r.Group = group;
    r.Left = 8;
    r.Top = top;
    r.Width = pw - 16;
    r.Height = 17;
    return std::make_unique<TRadioButton>(*pcPages[page], r);
  };

  lblExisting = label(napExisting, "Tarvane Sievra has detected the following email accounts:", 0);
  TListViewArgs lv;
  lv.Top = 22;
  lv.Width = pw;
  lv.Height = ph - 22 - 60;
  lvExisting = std::make_unique<TListView>(*pcPages[napExisting], lv);
  lvExisting->AddColumn("Account", pw / 2);
  lvExisting->AddColumn("Found in", pw / 2 - 6);
  for (const TAccountInfo& f : found_) {
    const int row = lvExisting->AddItem(f.Name);
    lvExisting->SetSubItem(row, 1, f.KindName());
  }
  lvExisting->OnSelectItem = [this] { UpdateButtons(); };
  lvExisting->OnDblClick = [this] {
    if (lvExisting->Selected() >= 0) NextClick();
  };
  lblExisting2 = label(napExisting, "Select the account you wish to filter and click Next.", ph - 54);
  TControlArgs c;
  c.Top = ph - 26;
  c.Width = pw;
  c.Height = 17;
  c.Text = "&My email account is not listed above.";
  chkOtherAccount = std::make_unique<TCheckBox>(*pcPages[napExisting], c);
  chkOtherAccount->OnClick = [this] { UpdateButtons(); };

  lblPassword = label(napPassword, "Please enter your existing password for this email account:", 0, 32);
  lblPasswordEmail = label(napPassword, "Email:", 44);
  edExistingPassword = edit(napPassword, 68, true);

  lblDescription = label(napDescription,
                         "Start by entering a description for this account. You can type anything you want here.",
                         0, 32);
  edDescription = edit(napDescription, 44);

  lblNameHint = label(napName,
                      "Sievra sends complaints and error messages about spam for you. They go out with your name "
                      "and e-mail address, so that the people who receive them can reply to you.",
                      0, 48);
  lblName = label(napName, "Your &name:", 60);
  edName = edit(napName, 78);
  lblEmail = label(napName, "Your &e-mail address:", 112);
  edEmail = edit(napName, 130);
  edEmail->OnChange = [this] { addressLookedUp_ = false; };

  lblType = label(napType, "Sievra supports multiple types of e-mail:", 0);
  rbPOP3 = radio(napType, "&Standard e-mail account", 28, true);
  rbMAPI = radio(napType, "&MAPI e-mail account", 54, false);
  rbHotmail = radio(napType, "MSN/&Hotmail account", 80, false);
  rbPOP3->SetChecked(true);
  rbPOP3->OnClick = [this] { TypeClick(1); };
  rbMAPI->OnClick = [this] { TypeClick(3); };
  rbHotmail->OnClick = [this] { TypeClick(4); };

  lblPOP3Server = label(napServers, "&Incoming mail (POP3) server:", 0);
  edPOP3Server = edit(napServers, 18);
  lblSMTPServer = label(napServers, "&Outgoing mail (SMTP) server:", 52);
  edSMTPServer = edit(napServers, 70);

  lblUserName = label(napUserName, "&User name:", 0);
  edUserName = edit(napUserName, 18);
  lblPassword2 = label(napUserName, "&Password:", 52);
  edPassword = edit(napUserName, 70, true);

  lblDialUp = label(napDialUp, "How do you connect to the Internet?", 0);
  rbDialUp = radio(napDialUp, "Dial-&up connection", 28, true);
  rbDirect = radio(napDialUp, "&Direct connection", 54, false);
  rbDialUp->SetChecked(true);

  lblConnection = label(napConnection, "&Choose the dial-up connection to use:", 0);
  TComboBoxArgs cb;
  cb.Top = 18;
  cb.Width = pw - 40;
  cb.Height = 200;
  cbConnection = std::make_unique<TComboBox>(*pcPages[napConnection], cb);

  lblProfile = label(napProfile, "&Log on using:", 0);
  cbProfile = std::make_unique<TComboBox>(*pcPages[napProfile], cb);
  lblPasswordMAPI = label(napProfile, "&Password:", 52);
  edPasswordMAPI = edit(napProfile, 70, true);

  lblTest = label(napTest,
                  "Sievra can now test the settings you entered: it connects to your account, logs in and "
                  "logs out again. Nothing is changed on the server.",
                  0, 48);
  TButtonArgs b;
  b.Text = "&Test now";
  b.Top = 60;
  b.Width = 90;
  btnTest = std::make_unique<TButton>(*pcPages[napTest], b);
  btnTest->OnClick = [this] { TestClick(); };

  lblInfo = label(napInfo,
                  "Your e-mail program may check for new mail by itself. Switch its automatic checking off, "
                  "so that Sievra filters your new mail before the e-mail program collects it.",
                  0, 48);
  b.Text = "&Tell me more";
  b.Top = 60;
  btnHelp = std::make_unique<TButton>(*pcPages[napInfo], b);
  btnHelp->OnClick = [this] {
    WinHelpA(Handle(), (ProgramFolder() + "Sievra").c_str(), HELP_CONTEXT, kHelpContext);
  };

  lblWebContacts = label(napWebContacts,
                         "Your web-mail account has an online address book. Sievra can add its addresses to "
                         "your Friends list, so that mail from them is always let through.",
                         0, 48);
  rbImport = radio(napWebContacts, "&Yes, I want to import my online address book.", 60, true);
  rbDontImport = radio(napWebContacts, "&No, I do not want to import it.", 86, false);
  rbImport->SetChecked(true);

  lblDone = label(napDone, "You have successfully entered the required information for your account.", 0, 32);
}

int TNewAccountDlg::Execute() {
  Prepare();
  return ShowModal();
}

void TNewAccountDlg::SetShowInfo(bool B) { path_.SetShowInfo(B); }

void TNewAccountDlg::SetFirstRun() {
  RECT work;
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  SetBounds(work.left + (work.right - work.left - Width()) / 2, work.top + (work.bottom - work.top - Height()) / 2,
            Width(), Height());
}

bool TNewAccountDlg::WantsWebContacts() const { return path_.Type == 4 && rbImport->Checked(); }

void TNewAccountDlg::Prepare() {
  if (prepared_) return;
  prepared_ = true;
  for (const std::string& p : sources_->Profiles) cbProfile->Add(p);
  if (cbProfile->Count() == 0) {
    rbMAPI->SetEnabled(false);
  } else {
    cbProfile->SetItemIndex(0);
  }
  for (const std::string& e : sources_->PhoneBook) cbConnection->Add(e);
  if (cbConnection->Count() > 0) cbConnection->SetItemIndex(0);
  path_.Prepare(cbProfile->Count(), cbConnection->Count());
  if (cbConnection->Count() == 0 || !sources_->ModemConnection) rbDirect->SetChecked(true);
  ShowPage(path_.FirstPage);
}

void TNewAccountDlg::ShowPage(int Page) {
  path_.Page = Page;
  for (int i = 0; i < NewAccountPageCount; ++i) pcPages[i]->SetVisible(i == Page);
  btnNext->SetCaption(Page == napDone ? "&Finish" : "&Next >");
  UpdateButtons();
  // The keyboard goes on with the first field of the page (a checked radio
  // button rather than its first one).
  if (!IsWindowVisible(Handle())) return;
  TWinControl* first = nullptr;
  for (TWinControl* c : pcPages[Page]->Controls()) {
    if (!c->CanFocus()) continue;
    auto* radio = dynamic_cast<TRadioButton*>(c);
    if (radio ? !radio->Checked() : !c->TabStop()) continue;
    first = c;
    break;
  }
  if (first)
    first->SetFocus();
  else if (btnNext->CanFocus())
    btnNext->SetFocus();
}

void TNewAccountDlg::UpdateButtons() {
  btnBack->SetEnabled(path_.Page != path_.FirstPage);
  btnNext->SetEnabled(path_.Page != napExisting || lvExisting->Selected() >= 0 || chkOtherAccount->Checked());
}

void TNewAccountDlg::TypeClick(int Type) {
  path_.ApplyType(Type);
  rbPOP3->SetChecked(path_.Type == 1);
  rbMAPI->SetChecked(path_.Type == 3);
  rbHotmail->SetChecked(path_.Type == 4);
}

void TNewAccountDlg::Refuse(const TPageRefusal& R) {
  ShowMessageBox(R.Message, Handle());
  TEdit* field = nullptr;
  const std::pair<const char*, TEdit*> fields[] = {
      {"edExistingPassword", edExistingPassword.get()}, {"edDescription", edDescription.get()},
      {"edName", edName.get()},                         {"edEmail", edEmail.get()},
      {"edPOP3Server", edPOP3Server.get()},             {"edSMTPServer", edSMTPServer.get()},
      {"edUserName", edUserName.get()},                 {"edPassword", edPassword.get()}};
  for (const auto& [name, edit] : fields)
    if (R.Field == name) field = edit;
  if (field && field->CanFocus()) field->SetFocus();
}

void TNewAccountDlg::FillFromFound(const TAccountInfo& Info) {
  edDescription->SetText(Info.Name);
  edEmail->SetText(Info.Email);
  edName->SetText(Info.DisplayName);
  if (Info.AccountType == 3) {
    const int i = cbProfile->IndexOf(Info.Profile);
    if (i >= 0) cbProfile->SetItemIndex(i);
    edDescription->SetText(Info.Profile);
  } else if (Info.AccountType == 4) {
    edUserName->SetText(Info.UserName);
  } else {
    edPOP3Server->SetText(Info.POP3Server);
    edSMTPServer->SetText(Info.SMTPServer);
    edUserName->SetText(Info.UserName);
  }
  lblPasswordEmail->SetCaption("Email: " + Info.Email);
}

bool TNewAccountDlg::CheckPage() {
  auto blank = [](const TEdit& e) { return Trim(e.Text()).empty(); };
  auto refuseBlank = [this](const char* field) {
    Refuse({true, BlankFieldText, field});
    return false;
  };
  switch (path_.Page) {
    case napExisting:
      if (chkOtherAccount->Checked()) {
        chosen_ = nullptr;
        path_.TakeOther();
      } else {
        const int row = lvExisting->Selected();
        if (row < 0 || row >= static_cast<int>(found_.size())) return false;
        chosen_ = &found_[static_cast<size_t>(row)];
        path_.TakeFound(chosen_->AccountType);
        rbPOP3->SetChecked(path_.Type == 1);
        rbMAPI->SetChecked(path_.Type == 3);
        rbHotmail->SetChecked(path_.Type == 4);
        FillFromFound(*chosen_);
      }
      return true;
    case napPassword:
      if (blank(*edExistingPassword)) return refuseBlank("edExistingPassword");
      edPassword->SetText(edExistingPassword->Text());
      return true;
    case napDescription: {
      const TPageRefusal r =
          CheckDescriptionPage(edDescription->Text(), accounts_.DescriptionExists(edDescription->Text()));
      if (r.Refused) Refuse(r);
      return !r.Refused;
    }
    case napName: {
      std::string email = edEmail->Text();
      const TPageRefusal r = CheckNamePage(edName->Text(), email);
      if (!r.Refused || r.Message == InvalidAddressText) {
        if (email != edEmail->Text()) {
          // Trimming is no new address: the look-up already made stands.
          const bool looked = addressLookedUp_;
          edEmail->SetText(email);
          addressLookedUp_ = looked;
        }
      }
      if (r.Refused) {
        Refuse(r);
        return false;
      }
      if (!addressLookedUp_) {
        for (const TAccountInfo& f : found_)
          if (SameText(Trim(f.Name), email)) {
            edPOP3Server->SetText(f.POP3Server);
            edSMTPServer->SetText(f.SMTPServer);
            edUserName->SetText(f.UserName);
            break;
          }
        addressLookedUp_ = true;
      }
      if (Trim(edUserName->Text()).empty()) edUserName->SetText(AddressLocalPart(email));
      if (IsHttpMailAddress(email) && !rbHotmail->Checked()) TypeClick(4);
      return true;
    }
    case napServers:
      if (blank(*edPOP3Server)) return refuseBlank("edPOP3Server");
      if (blank(*edSMTPServer)) return refuseBlank("edSMTPServer");
      return true;
    case napUserName:
      if (blank(*edUserName)) return refuseBlank("edUserName");
      if (blank(*edPassword)) return refuseBlank("edPassword");
      return true;
    default:
      return true;
  }
}

TNewAccountAnswers TNewAccountDlg::Answers() const {
  TNewAccountAnswers a;
  a.Description = edDescription->Text();
  a.Name = edName->Text();
  a.Email = edEmail->Text();
  a.POP3Server = edPOP3Server->Text();
  a.SMTPServer = edSMTPServer->Text();
  a.UserName = edUserName->Text();
  a.Password = path_.Type == 3 ? edPasswordMAPI->Text() : edPassword->Text();
  a.DialUpChecked = rbDialUp->Checked();
  a.PhoneEntries = cbConnection->Count();
  const int entry = cbConnection->ItemIndex();
  if (entry >= 0) {
    a.Connection = cbConnection->Item(entry);
    if (sources_->EntryCredentials) sources_->EntryCredentials(entry, a.RasUserName, a.RasPassword);
  }
  const int profile = cbProfile->ItemIndex();
  if (profile >= 0) a.Profile = cbProfile->Item(profile);
  a.Found = chosen_;
  return a;
}

void TNewAccountDlg::NextClick() {
  if (!btnNext->Enabled()) return;
  if (path_.Page == napDone) {
    account_ = BuildNewAccount(path_.Type, Answers());
    if (account_) CloseModal(mrOk);
    return;
  }
  if (!CheckPage()) return;
  const int next = path_.NextPage();
  if (next >= 0) ShowPage(next);
}

void TNewAccountDlg::BackClick() {
  const int previous = path_.PreviousPage();
  if (previous >= 0) ShowPage(previous);
}

void TNewAccountDlg::TestClick() {
  // The wizard comes back and the test window goes whatever happens.
  struct TRestore {
    HWND wizard;
    ~TRestore() {
      FreeTestAccount();
      EnableWindow(wizard, TRUE);
      SetForegroundWindow(wizard);
    }
  } restore{Handle()};
  EnableWindow(Handle(), FALSE);
  ShowTestAccount(Handle());
  std::string text;
  {
    std::unique_ptr<TAccount> account = BuildNewAccount(path_.Type, Answers());
    if (!account) return;
    TAccountTestHooks hooks;
    hooks.Progress = [](const std::string& t) { TestAccountProgress(t); };
    hooks.LookupHost = LookupHost;
    try {
      text = RunAccountTest(*account, hooks);
    } catch (const std::exception& e) {
      text = e.what();
    }
  }  // the temporary account is freed before the window waits
  EndTestAccount(text);
  if (Application().Terminated()) {
    // The program ends: so does the wizard (its loop wakes for the result).
    CloseModal(mrCancel);
    PostMessageA(Handle(), WM_NULL, 0, 0);
  }
}

}  // namespace sievra
