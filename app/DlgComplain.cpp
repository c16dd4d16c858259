/*
 * Runs the complaint dialog for one message: four pages feed TComplainModel, and the chosen rows
 * appear in lvComplaints. FormShow analyses the complaint before the window appears, loads the
 * address history and the recent complaints, and fills every page. Each control event updates the
 * model and then calls UpdateActions, which recomputes which buttons are enabled. filling_ holds
 * UpdateActions back while pages are being refilled. Whois look-ups and the DNS dialog run modally
 * under a wait box. CloseQuery on OK writes the model back into the complaint, and either records
 * the complaint in the recent list or moves the reused one to the front. Only then is that list
 * released.
 */
#include "app/DlgComplain.h"

#include <algorithm>

#include "app/Boxes.h"
#include "app/DlgDNS.h"
#include "app/DlgLayout.h"
#include "app/DlgWait.h"
#include "core/Emails.h"
#include "core/Settings.h"
#include "core/SvcString.h"
#include "rtl/SysUtils.h"

namespace sievra {

namespace {

std::string DomainOf(const std::string& Address) {
  const size_t at = Address.rfind('@');
  return at == std::string::npos ? std::string() : Address.substr(at + 1);
}

}  // namespace

// One instance, created on first use. Callers get a reference and can change where look-ups go.
TAbuseContactService& AbuseContactService() {
  static TAbuseContactService s;
  return s;
}

TComplainDlg::TComplainDlg(TComplaint& Complaint, TTemplates& Templates, TRecentComplaints& Recent, HWND Owner)
    : TForm(DialogArgs("Complain", 528, 500, Owner)), complaint_(Complaint), templates_(Templates), recent_(Recent) {
  const int w = ClientWidth();
  pcComplain = std::make_unique<TPageControl>(*this, At(8, 8, w - 16, 236));
  for (const char* p : {"Domains", "Users", "Other", "Recent"}) pcComplain->AddPage(p);
  const RECT pr = pcComplain->PageRect();
  const int x = pr.left + 8, y = pr.top + 8, pw = pr.right - pr.left - 16, bottom = pr.bottom - 8;
  // Lists C under page Page of the page control. Every control is created as a child of the form,
  // not of a page.
  auto on = [this](int Page, TWinControl& C) { pcComplain->Pages[static_cast<size_t>(Page)].push_back(&C); };
  // Builds the "Message:" label and template box that every page except Recent shows at its foot.
  // The box's top sits 22 pixels above bottom.
  auto templateRow = [&](int Page, std::unique_ptr<TLabel>& label, std::unique_ptr<TComboBox>& box) {
    TLabelArgs l;
    static_cast<TControlArgs&>(l) = At(x, bottom - 19, 60, 16, "Message:");
    label = std::make_unique<TLabel>(*this, l);
    TComboBoxArgs c;
    static_cast<TControlArgs&>(c) = At(x + 64, bottom - 22, pw - 64, 200);
    c.DropDownCount = 12;
    box = std::make_unique<TComboBox>(*this, c);
    on(Page, *label);
    on(Page, *box);
  };
  // Leaves 30 pixels under the lists for the template row.
  const int listHeight = bottom - y - 30;
  // Domains.
  TListBoxArgs lb;
  static_cast<TControlArgs&>(lb) = At(x, y, 180, listHeight);
  lbDomains = std::make_unique<TListBox>(*this, lb);
  TCheckListBoxArgs cl;
  // The admin list takes the width that the domain list (180 plus an 8-pixel gap) and the 84-pixel
  // button column with its gap (92) leave.
  static_cast<TControlArgs&>(cl) = At(x + 188, y, pw - 188 - 92, listHeight);
  clbAdmin = std::make_unique<TCheckListBox>(*this, cl);
  TButtonArgs b;
  static_cast<TControlArgs&>(b) = At(x + pw - 84, y, 84, 23, "&Look up");
  btnLookUpDomain = std::make_unique<TButton>(*this, b);
  // The same argument object is reused; only the position and the caption change.
  static_cast<TControlArgs&>(b) = At(x + pw - 84, y + 28, 84, 23, "Loo&k up");
  btnLookUpAdmin = std::make_unique<TButton>(*this, b);
  on(pgDomains, *lbDomains);
  on(pgDomains, *clbAdmin);
  on(pgDomains, *btnLookUpDomain);
  on(pgDomains, *btnLookUpAdmin);
  templateRow(pgDomains, lblTemplateAdmin, cbTemplateAdmin);
  // Users.
  TListViewArgs lv;
  static_cast<TControlArgs&>(lv) = At(x, y, pw, listHeight);
  lv.MultiSelect = true;
  // A spam can name thousands of addresses: the rows are drawn from the
  // complaint as they are shown, not stored in the list.
  lv.OwnerData = true;
  lvUsers = std::make_unique<TListView>(*this, lv);
  // Column 0 reads FoundIn and every other column reads UserRecipients, both by row index. A row
  // past the end of its list shows empty text instead of reading out of range.
  lvUsers->OnData = [this](int Item, int Column) -> std::string {
    const size_t i = static_cast<size_t>(Item);
    const TStringList& from = Column == 0 ? complaint_.FoundIn : complaint_.UserRecipients;
    return Item >= 0 && i < from.Count() ? from[i] : std::string();
  };
  lvUsers->AddColumn("Found in", 110);
  lvUsers->AddColumn("Address", pw - 110 - 24);
  on(pgUsers, *lvUsers);
  templateRow(pgUsers, lblTemplateUsers, cbTemplateUsers);
  // Other.
  TEditArgs ed;
  static_cast<TControlArgs&>(ed) = At(x, y, pw, 21);
  edOther = std::make_unique<TEdit>(*this, ed);
  TLabelArgs rl;
  static_cast<TControlArgs&>(rl) = At(x, y + 30, pw, 16, "Recently used");
  lblOtherRecent = std::make_unique<TLabel>(*this, rl);
  // The list-box arguments from the Domains page are reused, placed below the "Recently used"
  // label.
  static_cast<TControlArgs&>(lb) = At(x, y + 48, pw, listHeight - 48);
  lbOtherRecent = std::make_unique<TListBox>(*this, lb);
  on(pgOther, *edOther);
  on(pgOther, *lblOtherRecent);
  on(pgOther, *lbOtherRecent);
  templateRow(pgOther, lblTemplateOther, cbTemplateOther);
  // Recent.
  TListViewArgs rv;
  static_cast<TControlArgs&>(rv) = At(x, y, pw - 92, bottom - y);
  lvRecent = std::make_unique<TListView>(*this, rv);
  lvRecent->AddColumn("Recipient", 150);
  lvRecent->AddColumn("Subject", pw - 92 - 150 - 24);
  static_cast<TControlArgs&>(b) = At(x + pw - 84, y, 84, 23, "&Use");
  btnUseRecent = std::make_unique<TButton>(*this, b);
  static_cast<TControlArgs&>(b) = At(x + pw - 84, y + 28, 84, 23, "Remo&ve");
  btnRemoveRecent = std::make_unique<TButton>(*this, b);
  on(pgRecent, *lvRecent);
  on(pgRecent, *btnUseRecent);
  on(pgRecent, *btnRemoveRecent);
  // The chosen recipients.
  TListViewArgs cv;
  // The chosen-recipients list sits below the page control and fills the form's width apart from
  // the 100-pixel column of buttons on the right.
  static_cast<TControlArgs&>(cv) = At(8, 252, w - 108, ClientHeight() - 260);
  cv.MultiSelect = true;
  lvComplaints = std::make_unique<TListView>(*this, cv);
  lvComplaints->AddColumn("Recipient", 220);
  lvComplaints->AddColumn("Message", w - 108 - 220 - 24);
  static_cast<TControlArgs&>(b) = At(w - 92, 252, 84, 23, "&Add");
  btnAdd = std::make_unique<TButton>(*this, b);
  static_cast<TControlArgs&>(b) = At(w - 92, 280, 84, 23, "&Remove");
  btnRemove = std::make_unique<TButton>(*this, b);
  TButtonArgs ok;
  static_cast<TControlArgs&>(ok) = At(w - 92, ClientHeight() - 64, 84, 23, "OK");
  ok.Default = true;
  ok.ModalResult = mrOk;
  btnOk = std::make_unique<TButton>(*this, ok);
  TButtonArgs cancel;
  static_cast<TControlArgs&>(cancel) = At(w - 92, ClientHeight() - 35, 84, 23, "Cancel");
  cancel.Cancel = true;
  cancel.ModalResult = mrCancel;
  btnCancel = std::make_unique<TButton>(*this, cancel);
  // Moves the page control to the bottom of the z-order, so the page controls created after it
  // (siblings on the form) are drawn over it.
  SetWindowPos(pcComplain->Handle(), HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

  const auto update = [this] { UpdateActions(); };
  pcComplain->OnChange = [this] {
    const int page = pcComplain->ActivePage();
    // The domain list is disabled when the message names no domain, so focus then goes to the
    // chosen-recipients list.
    if (page == pgDomains) (lbDomains->CanFocus() ? static_cast<TWinControl&>(*lbDomains) : *lvComplaints).SetFocus();
    if (page == pgUsers) lvUsers->SetFocus();
    if (page == pgOther) edOther->SetFocus();
    if (page == pgRecent) lvRecent->SetFocus();
    UpdateActions();
  };
  lbDomains->OnClick = [this] { SelectDomain(); };
  // Copies the check state of every entry of the selected domain into the model, not just the one
  // that changed. Nothing happens when no domain is selected.
  clbAdmin->OnClickCheck = [this] {
    const int d = lbDomains->ItemIndex();
    if (d < 0) return;
    for (int i = 0; i < clbAdmin->Count(); ++i) Model.SetChecked(d, i, clbAdmin->Checked(i));
    UpdateActions();
  };
  // A double click checks the entry in both the model and the list, then adds the domain's checked
  // entries when Add is enabled.
  clbAdmin->OnDblClick = [this] {
    const int d = lbDomains->ItemIndex(), i = clbAdmin->ItemIndex();
    if (d < 0 || i < 0) return;
    Model.SetChecked(d, i, true);
    clbAdmin->SetChecked(i, true);
    UpdateActions();
    if (btnAdd->Enabled()) Add();
  };
  btnLookUpDomain->OnClick = [this] { LookUpDomain(); };
  btnLookUpAdmin->OnClick = [this] { LookUpAdmin(); };
  lvUsers->OnSelectItem = update;
  lvUsers->OnDblClick = [this] {
    if (btnAdd->Enabled()) Add();
  };
  lvUsers->OnKeyDown = [this](WORD Key) {
    // GetKeyState is negative while the key is held down.
    const bool ctrl = GetKeyState(VK_CONTROL) < 0, shift = GetKeyState(VK_SHIFT) < 0, alt = GetKeyState(VK_MENU) < 0;
    // Only Ctrl, with neither Shift nor Alt, reaches UserKey; every other combination is ignored
    // here.
    if (ctrl && !shift && !alt) UserKey(Key);
  };
  edOther->OnChange = update;
  lbOtherRecent->OnClick = update;
  lbOtherRecent->OnDblClick = [this] {
    if (btnAdd->Enabled()) Add();
  };
  for (TComboBox* c : {cbTemplateAdmin.get(), cbTemplateUsers.get(), cbTemplateOther.get()}) c->OnChange = update;
  lvRecent->OnSelectItem = update;
  btnUseRecent->OnClick = [this] { UseRecent(); };
  btnRemoveRecent->OnClick = [this] { RemoveRecent(); };
  lvComplaints->OnSelectItem = update;
  btnAdd->OnClick = [this] { Add(); };
  btnRemove->OnClick = [this] { Remove(); };
  // The pages are filled before the dialog appears: a spam naming hundreds
  // of domains then costs no drawing and no scroll bars shown item by item.
  OnBeforeShow = [this] { FormShow(); };
  OnShow = [this] {
    // FormShow may already have chosen the Recent page and a row; focus is set again once the
    // window is visible.
    if (pcComplain->ActivePage() == pgRecent && lvRecent->Selected() >= 0) lvRecent->SetFocus();
  };
  OnHide = [this] {
    // Releases the recent list only if FormShow loaded it. Clearing the flag keeps CloseQuery from
    // saving or releasing it a second time.
    if (recentLoaded_) recent_.Release();
    recentLoaded_ = false;
  };
  idWhois.ReadTimeout = 0;
  // The dialog, disabled under the wait window, keeps painting while the
  // server is waited for; the look-up's deadline ends a trickling answer.
  idWhois.ProcessMessagesWhileWaiting = true;
}

// Returns the selected template name, or an empty string when none is selected.
std::string TComplainDlg::TemplateOf(const TComboBox& Box) const {
  const int i = Box.ItemIndex();
  return i < 0 ? std::string() : Box.Item(i);
}

// Sorts a copy, so templates_.Names keeps its own order. The box then selects the first template
// the complaint already chose, or Default when it chose none.
void TComplainDlg::FillTemplates(TComboBox& Box, const TStringList& Chosen, const std::string& Default) {
  TStringList names = templates_.Names;
  names.Sort();
  Box.Clear();
  for (const std::string& n : names) Box.Add(n);
  Box.SetItemIndex(Box.IndexOf(Chosen.Empty() ? Default : Chosen[0]));
}

void TComplainDlg::FillPages() {
  // Filling the lists fires their change events; while filling_ is set UpdateActions ignores them.
  // FormShow and UseRecent recompute the actions once the fill is done.
  filling_ = true;
  // The model is filled first, because ShowAdmin below reads the entries from it.
  Model.FillDomains(complaint_.Domains);
  {
    TUpdateScope update(*lbDomains);
    lbDomains->Clear();
    for (const std::string& d : complaint_.Domains) lbDomains->Add(d);
  }
  // A disabled domain list is why the Domains page's focus handler falls back to lvComplaints.
  lbDomains->SetEnabled(lbDomains->Count() > 0);
  // Selecting the first domain lets ShowAdmin show that domain's administrators at once.
  if (lbDomains->Count() > 0) lbDomains->SetItemIndex(0);
  ShowAdmin();
  lvUsers->Clear();  // also the selection of an earlier fill
  // The list holds no data of its own (owner data): only the row count is set, and OnData supplies
  // the texts.
  lvUsers->SetItemCount(static_cast<int>(complaint_.UserRecipients.Count()));
  lbOtherRecent->Clear();
  for (const std::string& a : Model.RecentAddresses) lbOtherRecent->Add(a);
  lbOtherRecent->SetEnabled(lbOtherRecent->Count() > 0);
  TSettings* s = ProgramSettings();
  // The Other page takes the admin default as its own.
  const std::string admin = s ? s->AdminComplaint : std::string(), user = s ? s->UserComplaint : std::string();
  FillTemplates(*cbTemplateAdmin, complaint_.AdminTemplates, admin);
  FillTemplates(*cbTemplateUsers, complaint_.UserTemplates, user);
  FillTemplates(*cbTemplateOther, complaint_.OtherTemplates, admin);
  filling_ = false;
}

void TComplainDlg::FormShow() {
  complaint_.Analyse();
  TSettings* s = ProgramSettings();
  // Here the flag is false; CloseQuery makes the same call with true when OK is pressed.
  if (s) s->TransferHistoryList(Model.RecentAddresses, false);
  // Deletes from the end until at most MaxRecentAddresses entries remain.
  while (Model.RecentAddresses.Count() > static_cast<size_t>(MaxRecentAddresses))
    Model.RecentAddresses.Delete(Model.RecentAddresses.Count() - 1);
  FillPages();
  pcComplain->SetActivePage(pgDomains);
  // With recent complaints off, the Recent page is deleted and recentLoaded_ stays false, so
  // neither OnHide nor CloseQuery touches the recent list.
  if (s && s->RecentComplaints) {
    recent_.Load();
    recentLoaded_ = true;
    lvRecent->Clear();
    for (int i = 0; i < static_cast<int>(recent_.Count()); ++i) {
      const int row = lvRecent->AddItem(recent_.FirstUserRecipient(i));
      TComplaint* c = recent_.GetComplaint(i);
      lvRecent->SetSubItem(row, 1, c ? c->Subject : std::string());
    }
    int found = -1;
    // A recent complaint with the same user recipients opens the dialog on the Recent page with
    // that row selected. found is checked against the row count before it is used.
    if (recent_.FindByUsers(complaint_.UserRecipients, found) && found >= 0 && found < lvRecent->Count()) {
      pcComplain->SetActivePage(pgRecent);
      lvRecent->SetItemSelected(found, true);
      lvRecent->SetItemFocused(found);
      lvRecent->MakeVisible(found);
      lvRecent->SetFocus();
    }
  } else {
    pcComplain->DeletePage(pgRecent);
  }
  UpdateActions();
}

// Rebuilds the check list from the model for the selected domain. With no domain selected, the
// list stays empty and disabled.
void TComplainDlg::ShowAdmin() {
  const int d = lbDomains->ItemIndex();
  clbAdmin->Clear();
  clbAdmin->SetEnabled(d >= 0);
  if (d < 0) return;
  for (int i = 0; i < static_cast<int>(Model.Entries(d).Count()); ++i)
    clbAdmin->Add(Model.Entries(d)[static_cast<size_t>(i)], Model.Checked(d, i));
}

void TComplainDlg::SelectDomain() {
  ShowAdmin();
  UpdateActions();
}

void TComplainDlg::LookUpDomain() {
  const int d = lbDomains->ItemIndex();
  if (d < 0) return;
  const std::string old = Model.Domain(d);
  std::string name;
  bool cancelled = true;
  try {
    // Passes the dialog's handle so the DNS dialog opens over the complaint dialog. An exception
    // from the look-up is reported, and nothing changes.
    TDNSDlg dns(Handle());
    dns.Host = old;
    dns.ShowModal();
    name = Trim(dns.Host);
    cancelled = dns.Cancelled;
  } catch (const std::exception& e) {
    ShowErrorBox(e.what(), Handle());
    return;
  }
  // Only a dotted address that the look-up named is replaced; a cancel or
  // no name leaves the entry and its marks.
  if (!IsDottedQuad(old) || cancelled || name.empty() || IsDottedQuad(name)) return;
  // The new name is stored in lower case in the model, the complaint's domain list and the list
  // box.
  name = LowerCase(name);
  Model.RenameDomain(d, name);
  // Keeps complaint_.Domains in step with the model, but only when the index is within that list.
  if (static_cast<size_t>(d) < complaint_.Domains.Count()) complaint_.Domains[static_cast<size_t>(d)] = name;
  lbDomains->SetItem(d, name);
  // The selection is set again after the item's text is replaced.
  lbDomains->SetItemIndex(d);
}

TStringList TComplainDlg::Whois(const std::string& Domain) {
  const TAbuseContactService& svc = AbuseContactService();
  std::string reply;
  // The wait box is hidden on both the failure path and the success path.
  ShowWait(Handle());
  try {
    idWhois.Host = svc.Host;
    idWhois.Port = svc.Port;
    reply = idWhois.WhoIs(Domain);
  } catch (const std::exception&) {
    HideWait();
    // A failed request is reported with the service's name and gives an empty list, the same as a
    // reply with no addresses.
    ShowMessageBox("Unable to contact " + svc.Name + ".", Handle());
    return {};
  }
  HideWait();
  TStringList addresses = WhoisReplyAddresses(reply);
  if (addresses.Empty()) {
    ShowMessageBox("No addresses were found.", Handle());
    return addresses;
  }
  ShowMessageBox(WhoisReplyMessage(svc.Name, addresses), Handle());
  return addresses;
}

void TComplainDlg::LookUpAdmin() {
  const int d = lbDomains->ItemIndex();
  if (d < 0) return;
  TStringList addresses = Whois(Model.Domain(d));
  if (addresses.Empty()) return;
  // The model merges the found addresses into the domain's entries; the check list and the buttons
  // are then rebuilt.
  Model.ApplyWhois(d, addresses);
  ShowAdmin();
  UpdateActions();
}

// Rebuilds the list from Model.Rows and selects row Select when it is in range. A negative value
// selects nothing.
void TComplainDlg::ShowRows(int Select) {
  lvComplaints->Clear();
  for (const TChosenRow& r : Model.Rows) {
    const int row = lvComplaints->AddItem(r.Address);
    lvComplaints->SetSubItem(row, 1, r.Template);
  }
  if (Select >= 0 && Select < lvComplaints->Count()) {
    lvComplaints->SetItemSelected(Select, true);
    lvComplaints->SetItemFocused(Select);
    lvComplaints->MakeVisible(Select);
  }
  UpdateActions();
}

void TComplainDlg::Add() {
  // The enabled state is recomputed first, so Add does nothing whenever the active page's inputs
  // could not make a row, whatever path called it.
  UpdateActions();
  if (!btnAdd->Enabled()) return;
  switch (pcComplain->ActivePage()) {
    case pgDomains:
      Model.AddAdminRows(lbDomains->ItemIndex(), TemplateOf(*cbTemplateAdmin));
      break;
    case pgUsers: {
      const int row = lvUsers->Selected();
      // Selected is non-negative here because Add is enabled, and lvUsers has one row per entry of
      // UserRecipients. When the model refuses the row, the list is not redrawn.
      if (!Model.AddUserRow(row, complaint_.UserRecipients[static_cast<size_t>(row)], TemplateOf(*cbTemplateUsers)))
        return;
      break;
    }
    case pgOther: {
      std::string address = Trim(edOther->Text());
      // An empty edit falls back to the address selected in the recent list.
      if (address.empty() && lbOtherRecent->ItemIndex() >= 0) address = lbOtherRecent->Item(lbOtherRecent->ItemIndex());
      if (!IsValidEmailAddress(address)) {
        ShowWarning("This is not a valid e-mail address.", Handle());
        edOther->SetFocus();
        return;
      }
      Model.AddOtherRow(address, TemplateOf(*cbTemplateOther));
      // After a valid address is added, the edit is cleared, the address joins the recent
      // addresses, and the list is rebuilt with its first entry selected.
      edOther->SetText("");
      Model.AddRecentAddress(address);
      lbOtherRecent->Clear();
      for (const std::string& a : Model.RecentAddresses) lbOtherRecent->Add(a);
      lbOtherRecent->SetEnabled(true);
      lbOtherRecent->SetItemIndex(0);
      break;
    }
    default:
      return;
  }
  // After each add the list is rebuilt with its first row selected.
  ShowRows(0);
}

void TComplainDlg::Remove() {
  const int i = lvComplaints->Selected();
  if (i < 0) return;
  // The model returns the row to select after the removal.
  ShowRows(Model.RemoveRow(i));
}

// Rows made by the Users page's keys are added as Other rows with the Users template. Their
// address joins the recent addresses just like a typed one.
void TComplainDlg::AddUserKeyRow(const std::string& Address) {
  Model.AddOtherRow(Address, TemplateOf(*cbTemplateUsers));
  Model.AddRecentAddress(Address);
  lbOtherRecent->Clear();
  for (const std::string& a : Model.RecentAddresses) lbOtherRecent->Add(a);
  lbOtherRecent->SetEnabled(true);
  ShowRows(0);
}

void TComplainDlg::UserKey(WORD Key) {
  const int row = lvUsers->Selected();
  if (row < 0 || static_cast<size_t>(row) >= complaint_.UserRecipients.Count()) return;
  const std::string address = complaint_.UserRecipients[static_cast<size_t>(row)];
  // Ctrl+A, Ctrl+P and Ctrl+W give "abuse", "postmaster" and "webmaster" plus "@" and the
  // registrable domain of the selected address. No row is added when that domain comes back empty.
  const char* prefix = Key == 'A' ? "abuse" : Key == 'P' ? "postmaster" : Key == 'W' ? "webmaster" : nullptr;
  if (prefix) {
    const std::string domain = RegistrableDomain(address);
    if (!domain.empty()) AddUserKeyRow(std::string(prefix) + "@" + domain);
    return;
  }
  // The only key left is Ctrl+L: a whois look-up of the text after the '@'.
  if (Key != 'L') return;
  // A list of its own: an empty reply leaves every domain's list alone.
  const std::string domain = DomainOf(address);
  if (domain.empty()) return;
  TStringList addresses = Whois(domain);
  if (addresses.Empty()) return;
  // A throw-away model with just this domain reads the reply. Entry 0 of domain 0 becomes the row,
  // and the dialog's own domain lists stay as they were.
  TComplainModel temporary;
  temporary.FillDomains({domain});
  temporary.ApplyWhois(0, addresses);
  AddUserKeyRow(temporary.EntryAddress(0, 0));
}

void TComplainDlg::UseRecent() {
  const int r = lvRecent->Selected();
  if (r < 0) return;
  TComplaint* c = recent_.GetComplaint(r);
  if (!c) return;
  // Remembering the index makes CloseQuery move this complaint to the front of the recent list
  // instead of adding a new one.
  Model.RecentIndex = r;
  // The complaint takes the recent one's domains, recipients, their
  // origins and templates, and the pages show them: an administrator of a
  // domain this message does not name has its domain there to be checked
  // in. Subject and state stay this message's.
  complaint_.Domains = c->Domains;
  complaint_.AdminRecipients = c->AdminRecipients;
  complaint_.AdminTemplates = c->AdminTemplates;
  complaint_.UserRecipients = c->UserRecipients;
  complaint_.FoundIn = c->FoundIn;
  complaint_.UserTemplates = c->UserTemplates;
  complaint_.OtherRecipients = c->OtherRecipients;
  complaint_.OtherTemplates = c->OtherTemplates;
  // The pages are rebuilt from the lists just copied in.
  FillPages();
  TSettings* s = ProgramSettings();
  const std::string admin = s ? s->AdminComplaint : std::string(), user = s ? s->UserComplaint : std::string();
  // The predicate tells the model which of the recent complaint's templates still exist. replaced
  // reports that at least one had to be swapped for a default: the admin default for admin and
  // Other rows, the user default for user rows.
  const bool replaced =
      Model.ApplyRecent(*c, [this](const std::string& t) { return templates_.Find(t) != nullptr; }, admin, user, admin);
  // A user row names this message's row of that address (none: no "Found in").
  for (TChosenRow& row : Model.Rows) {
    if (DataWordKind(row.Data) != cwUser) continue;
    int found = -1;
    for (size_t i = 0; i < complaint_.UserRecipients.Count() && found < 0; ++i)
      if (SameText(complaint_.UserRecipients[i], row.Address)) found = static_cast<int>(i);
    // For example, an address found at UserRecipients[3] gets 3. An address that is not found gets
    // FoundIn's count, capped at MaxUserRows.
    row.Data = UserDataWord(found >= 0 ? found : std::min<int>(static_cast<int>(complaint_.FoundIn.Count()), MaxUserRows));
  }
  ShowAdmin();
  ShowRows(0);
  if (replaced) ShowWarning("One or more complaint messages are no longer present.", Handle());
  pcComplain->SetActivePage(pgDomains);
}

void TComplainDlg::RemoveRecent() {
  const int r = lvRecent->Selected();
  if (r < 0) return;
  // Only a result of 1 from the confirmation deletes the complaint.
  if (ShowConfirm("Are you sure that you want to delete this complaint?", Handle()) != 1) return;
  recent_.RemoveComplaint(r);
  // The model is told about the removal, so RecentIndex stays in step with the list.
  Model.RecentRemoved(r);
  lvRecent->DeleteItem(r);
  // With five rows, removing row 4 leaves rows 0 to 3, so min(4, 3) selects row 3. An emptied list
  // gives -1, and nothing is selected.
  const int next = std::min(r, lvRecent->Count() - 1);
  if (next >= 0) {
    lvRecent->SetItemSelected(next, true);
    lvRecent->SetItemFocused(next);
  }
  UpdateActions();
}

void TComplainDlg::UpdateActions() {
  // Events fired while the pages are being filled are ignored; FormShow and UseRecent recompute
  // afterwards.
  if (filling_) return;
  bool add = false;
  switch (pcComplain->ActivePage()) {
    case pgDomains: {
      const int d = lbDomains->ItemIndex();
      // Add needs a selected domain with at least one checked entry and a chosen template. The
      // Users and Other pages need their own input plus a template, and the Recent page never
      // enables Add.
      add = d >= 0 && Model.AnyChecked(d) && cbTemplateAdmin->ItemIndex() >= 0;
      break;
    }
    case pgUsers:
      add = lvUsers->Selected() >= 0 && cbTemplateUsers->ItemIndex() >= 0;
      break;
    case pgOther:
      add = (!Trim(edOther->Text()).empty() || lbOtherRecent->ItemIndex() >= 0) && cbTemplateOther->ItemIndex() >= 0;
      break;
    default:
      break;
  }
  btnAdd->SetEnabled(add);
  btnRemove->SetEnabled(lvComplaints->Selected() >= 0);
  // OK needs at least one chosen row, the same rule that CloseQuery applies.
  btnOk->SetEnabled(!Model.Rows.empty());
  btnUseRecent->SetEnabled(lvRecent->Selected() >= 0);
  btnRemoveRecent->SetEnabled(lvRecent->Selected() >= 0);
}

LRESULT TComplainDlg::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
  // The pages' labels take the page's colour, not the dialog's.
  if (msg == WM_CTLCOLORSTATIC && pcComplain)
    if (HBRUSH b = pcComplain->PageBrush(reinterpret_cast<HDC>(wp), reinterpret_cast<HWND>(lp)))
      return reinterpret_cast<LRESULT>(b);
  return TForm::WndProc(msg, wp, lp);
}

bool TComplainDlg::CloseQuery(int Result) {
  // Cancel or any other non-OK result closes at once. OK with no rows keeps the dialog open.
  if (Result != mrOk) return true;
  if (Model.Rows.empty()) return false;
  if (TSettings* s = ProgramSettings()) s->TransferHistoryList(Model.RecentAddresses, true);
  // The chosen rows and templates go into the complaint before the complaint is stored as a recent
  // one.
  Model.WriteBack(complaint_);
  // With recent complaints off the list was never loaded: the file stays.
  if (recentLoaded_) {
    if (Model.RecentIndex < 0)
      recent_.AddComplaint(complaint_);
    else
      recent_.SwapWithFirst(Model.RecentIndex);
    recent_.Release();
    recentLoaded_ = false;
  }
  return true;
}

}  // namespace sievra
