// The address-book wizard on real windows (Wine): both modes and their
// paths, driven through the answerer seam as the user would, with the file
// dialogs answered through their seam, importing saved Friends lists,
// exported text files, Pegasus mailboxes and the Windows address book
// stand-in. The mail programs are real registry keys of the test prefix.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "access/EmailApps.h"
#include "app/DlgEmailAddrBook.h"
#include "app/DlgWait.h"
#include "core/Filters.h"
#include "core/Settings.h"
#include "rtl/Registry.h"
#include "rtl/SysUtils.h"
#include "services/AddressBook.h"
#include "tests/standins/Mapi32StoreFiles.h"
#include "tests/support/TestSupport.h"
#include "winlib/Answerer.h"
#include "winlib/FileDialogs.h"

namespace sievra::test {
namespace {

const char kClients[] = "Software\\Clients\\Mail";
const char kWabKey[] = "Software\\Microsoft\\WAB\\DLLPath";

// Deletes the key at Path under Root together with all its subkeys and returns quietly when the
// key cannot be opened, so clearing a key that was never written is harmless. Subkey names are
// gathered first and the handle closed before recursing, because deleting keys while enumerating
// would shift the indexes that RegEnumKeyExA walks.
void DeleteTree(HKEY Root, const std::string& Path) {
  HKEY key;
  if (RegOpenKeyExA(Root, Path.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
  std::vector<std::string> subs;
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD len = sizeof name;
    // Enumeration ends at the first failure: the end of the list, or a name too long for the
    // 256-byte buffer.
    if (RegEnumKeyExA(key, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    subs.emplace_back(name, len);
  }
  RegCloseKey(key);
  for (const std::string& s : subs) DeleteTree(Root, Path + "\\" + s);
  RegDeleteKeyA(Root, Path.c_str());
}

// Sets the default (unnamed) value of a key under HKEY_LOCAL_MACHINE, creating the key when it is
// missing. A failed create ends only this helper through ASSERT_EQ; the calling test carries on.
void WriteDefault(const std::string& Path, const std::string& Text) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, Path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The size passed counts the terminating NUL, as REG_SZ data expects.
  RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(Text.c_str()),
                 static_cast<DWORD>(Text.size() + 1));
  RegCloseKey(key);
}

// The folder of the running test executable; the result is joined directly with a folder name, as
// in ExeFolder() + "wab".
std::string ExeFolder() {
  char exe[MAX_PATH];
  GetModuleFileNameA(nullptr, exe, MAX_PATH);
  return ExtractFilePath(exe);
}

// Builds mailbox file bytes in the layout the Pegasus importer reads: a 128-byte header, then one
// 458-byte zero-filled record per address with the address written at offset 342. For example, two
// addresses give 128 + 2 * 458 = 1044 bytes.
std::string Pmr(const std::vector<std::string>& Addresses) {
  std::string data(128, 'H');
  for (const std::string& a : Addresses) {
    std::string rec(458, '\0');
    rec.replace(342, a.size(), a);
    data += rec;
  }
  return data;
}

// The friend filters of List as "Pattern1@Pattern2", sorted so that tests compare them without
// depending on the list's order.
std::vector<std::string> Friends(const TFilterList& List) {
  std::vector<std::string> out;
  for (const TFilter* f : List.TypeList(ftFriend)) out.push_back(f->Pattern1 + "@" + f->Pattern2);
  std::sort(out.begin(), out.end());
  return out;
}

// Presses a button as the user does (radio buttons untick their group and
// report the click).
void Click(TWinControl& Button) { SendMessageA(Button.Handle(), BM_CLICK, 0, 0); }

// Fixture shared by the wizard tests. It keeps settings and importer registry reads in two
// separate in-memory registries, so the real prefix registry is touched only under
// Software\Clients\Mail. It records every message box and file-dialog request, and answers file
// dialogs from a queue the test fills.
class AddrBookDlg : public ::testing::Test {
protected:
  // settings is bound to registry, which is declared before it and therefore already constructed
  // at this point.
  AddrBookDlg() : settings(registry, ".\\") {}

  void SetUp() override {
    // Clears the mail programs so that each TEmailApps sees only what the test itself writes.
    DeleteTree(HKEY_LOCAL_MACHINE, kClients);
    filters.FileName = tmp / "Filters.dat";
    auto f = std::make_unique<TFriendFilter>();
    f->SetPattern1("old");
    f->SetPattern2("friend.org");
    f->Origin = foUser;
    filters.Add(std::move(f));
    filters.Save();
    // Set in memory only and never saved, so StoredEmailClient reports it only after the wizard
    // has saved the settings.
    settings.EmailClient = "C:\\Mail\\before.exe";
    // Each file dialog is recorded and then answered from the front of answers. An empty queue or
    // an empty name returns false, so the dialog behaves as cancelled.
    OpenFileDialogHook() = [this](TOpenFileRequest& r) {
      requests.push_back(r);
      if (answers.empty()) return false;
      auto [name, index] = answers.front();
      answers.erase(answers.begin());
      if (name.empty()) return false;  // the user cancels
      r.FileName = name;
      r.FilterIndex = index;
      return true;
    };
  }
  void TearDown() override {
    OpenFileDialogHook() = nullptr;
    SetModalAnswerer(nullptr);
    DeleteTree(HKEY_LOCAL_MACHINE, kClients);
  }

  // Shows Dlg; Act runs once per round while it is up (return true to go
  // on, false to leave it to the result it set). Boxes are recorded and
  // answered with OK. Returns the wizard's result.
  int Run(TEmailAddrBookDlg& Dlg, const std::function<void(int Round)>& Act) {
    int round = 0;
    // Questions from any form other than the wizard are message boxes: their text is kept and they
    // are answered with 1. For the wizard itself, each query runs one round of Act and returns
    // mrNone, so the wizard stays up until Act closes it. After round 20 the answer is mrCancel,
    // which ends a test that never closes the wizard.
    SetModalAnswerer([&](const TModalQuestion& q) -> std::optional<int> {
      if (q.Form != &Dlg) {
        boxes.push_back(q.Text);
        return 1;
      }
      if (round > 20) return mrCancel;
      Act(round++);
      return mrNone;
    });
    const int r = Dlg.Execute();
    SetModalAnswerer(nullptr);
    return r;
  }

  TEmailAddrBookDlg& Make(TEmailApps& Apps) {
    // Assigning here destroys the wizard of any earlier Make call. The importers read the books
    // registry, and the programs come from Apps.
    dlg = std::make_unique<TEmailAddrBookDlg>(filters, nullptr, &settings);
    dlg->WorkFolder = tmp.Path() + "\\";
    dlg->Registry = &books;
    dlg->Programs = &Apps;
    return *dlg;
  }

  // The wizard is usable again: enabled, no wait box, no importer.
  void ExpectBack(const char* Where) {
    EXPECT_TRUE(IsWindowEnabled(dlg->Handle())) << Where;
    EXPECT_EQ(WaitDlg(), nullptr) << Where;
    EXPECT_EQ(dlg->Importer(), nullptr) << Where;
  }

  // The EmailClient the settings hold; "(none)" when nothing was saved.
  std::string StoredEmailClient() {
    // Reads through a fresh TSettings on the same in-memory registry, so only what was actually
    // saved shows up.
    if (!TRegistry(registry).KeyExists(SettingsKey)) return "(none)";
    TSettings again(registry, ".\\");
    again.Load();
    return again.EmailClient;
  }

  TempFolder tmp;
  TMemoryRegistry registry;  // the settings
  TMemoryRegistry books;     // what the importers read of the registry
  TSettings settings;
  TFilterList filters;
  std::unique_ptr<TEmailAddrBookDlg> dlg;
  std::vector<std::string> boxes;
  std::vector<TOpenFileRequest> requests;
  std::vector<std::pair<std::string, int>> answers;  // file dialog answers: name ("" cancels), type
};

TEST_F(AddrBookDlg, ImportsTheSavedFriendsListThenFindsNothingNew) {
  TFilterList saved;
  saved.AutoSave = false;
  for (const char* a : {"pal@mates.org", "old@friend.org", "ann@club.example"}) {
    auto f = std::make_unique<TFriendFilter>();
    const std::string s = a;
    f->SetPattern1(s.substr(0, s.find('@')));
    f->SetPattern2(s.substr(s.find('@') + 1));
    saved.Add(std::move(f));
  }
  ASSERT_TRUE(WriteFileBytes(tmp / "Friends.dat", saved.SaveToString(0xff)));
  TEmailApps apps;
  // Both passes share apps and the Friends file. Pass 0 closes with Next for mrOk; pass 1 goes
  // Back to the type page and cancels, giving mrCancel.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    TEmailAddrBookDlg& d = Make(apps);
    const int r = Run(d, [&](int round) {
      switch (round) {
        case 0:
          EXPECT_EQ(d.Caption(), "Address Book Wizard");
          EXPECT_EQ(d.ActivePage(), pgType);
          EXPECT_FALSE(d.btnBack->Enabled());
          EXPECT_TRUE(d.rbSievra->Visible());
          EXPECT_TRUE(d.rbNetscape->Checked()) << "no mail program suggests another kind";
          EXPECT_FALSE(d.rbHotmail->Enabled()) << "no HTTPMail account";
          Click(*d.rbSievra);
          d.NextClick();
          EXPECT_EQ(d.ActivePage(), pgDone);
          EXPECT_EQ(d.lblPgDone->Caption(),
                    pass == 0 ? "Sievra has added 2 new e-mail addresses to your Friends list."
                              : "No new e-mail addresses were found.");
          EXPECT_EQ(d.btnNext->Caption(), "&Close");
          EXPECT_FALSE(d.btnCancel->Enabled());
          ExpectBack("after the import");
          if (pass == 1) {
            d.BackClick();
            EXPECT_EQ(d.ActivePage(), pgType);
            EXPECT_EQ(d.btnNext->Caption(), "&Next >");
            EXPECT_TRUE(d.btnCancel->Enabled());
            d.CloseModal(mrCancel);
            break;
          }
          d.NextClick();
          break;
        default:
          ADD_FAILURE() << "still open";
          d.CloseModal(mrCancel);
      }
    });
    EXPECT_EQ(r, pass == 0 ? mrOk : mrCancel);
  }
  EXPECT_TRUE(boxes.empty());
  // Loading from the file checks that the import was saved, not only kept in memory.
  TFilterList reloaded;
  reloaded.FileName = filters.FileName;
  reloaded.LoadFromFile();
  EXPECT_EQ(Friends(reloaded), (std::vector<std::string>{"ann@club.example", "old@friend.org", "pal@mates.org"}));
  // Closed with OK the command is stored (unchanged outside the first run).
  EXPECT_EQ(StoredEmailClient(), "C:\\Mail\\before.exe");
}

TEST_F(AddrBookDlg, FileImportAsksForTheFileAndSurvivesFailures) {
  ASSERT_TRUE(WriteFileBytes(tmp / "export.csv", "Name,E-mail Address\r\nBob,bob@x.example\r\n\"Doe, Jane\",jane@y.example\r\n"));
  ASSERT_TRUE(WriteFileBytes(tmp / "book.ldif", "dn: cn=Carl\r\nMAIL: carl@z.example\r\ncn: nobody@cn.example\r\n"));
  // Cancelled, a file that vanished, then the CSV; then the LDIF.
  answers = {{"", 1}, {tmp / "gone.csv", 1}, {tmp / "export.csv", 1}, {tmp / "book.ldif", 2}};
  TEmailApps apps;
  TEmailAddrBookDlg& d = Make(apps);
  const int r = Run(d, [&](int round) {
    if (round > 0) return;
    Click(*d.rbFile);
    d.NextClick();  // cancelled
    EXPECT_EQ(d.ActivePage(), pgType);
    ExpectBack("cancelled");
    d.NextClick();  // the file is gone
    EXPECT_EQ(d.ActivePage(), pgType);
    ExpectBack("failed");
    d.NextClick();
    EXPECT_EQ(d.ActivePage(), pgDone);
    EXPECT_EQ(d.lblPgDone->Caption(), "Sievra has added 2 new e-mail addresses to your Friends list.");
    d.BackClick();
    d.NextClick();
    EXPECT_EQ(d.lblPgDone->Caption(), "Sievra has added 1 new e-mail addresses to your Friends list.");
    d.NextClick();
  });
  EXPECT_EQ(r, mrOk);
  EXPECT_EQ(boxes, (std::vector<std::string>{"Unable to open the address book."}));
  // Four requests: the two failures and both successful imports each asked for a file.
  ASSERT_EQ(requests.size(), 4u);
  for (const TOpenFileRequest& q : requests) {
    EXPECT_EQ(q.Title, "Import");
    EXPECT_EQ(q.Filter, TTextFile::DialogFilter);
    EXPECT_TRUE(q.FileMustExist);
  }
  EXPECT_EQ(Friends(filters), (std::vector<std::string>{"bob@x.example", "carl@z.example", "jane@y.example",
                                                         "old@friend.org"}));
  // The user's own files stay.
  EXPECT_TRUE(FileExists(tmp / "book.ldif"));
}

TEST_F(AddrBookDlg, SeveralPegasusBooksAreListedOneImportsAtOnce) {
  const std::string mailbox = tmp / "PMAIL";
  ASSERT_TRUE(ForceDirectories(mailbox + "\\USER1"));
  ASSERT_TRUE(ForceDirectories(mailbox + "\\USER2"));
  // USER2's book gets two extra bytes after its last whole record; the test expects the importer
  // to reject it with the "Unable to open" box.
  ASSERT_TRUE(WriteFileBytes(mailbox + "\\USER1\\ADDRBOOK.PMR", Pmr({"a@b.example", "c@d.example"})));
  ASSERT_TRUE(WriteFileBytes(mailbox + "\\USER2\\BROKEN.PMR", Pmr({"g@h.example"}) + "xy"));
  {
    // The mailbox folder is found through the books registry, under the current user's Pegasus
    // Mail key, with a trailing backslash.
    TRegistry reg(books, TRootKey::CurrentUser);
    ASSERT_TRUE(reg.OpenKey("\\Software\\Pegasus Mail\\Mailbox", true));
    reg.WriteString("", mailbox + "\\");
  }
  TEmailApps apps;
  TEmailAddrBookDlg& d = Make(apps);
  auto choose = [&](const std::string& Book) {
    for (int i = 0; i < d.lbProfiles->Count(); ++i)
      if (d.lbProfiles->Item(i) == Book) d.lbProfiles->SetItemIndex(i);
  };
  int r = Run(d, [&](int round) {
    if (round > 0) return;
    Click(*d.rbPegasus);
    d.NextClick();
    ASSERT_EQ(d.ActivePage(), pgProfile);
    ASSERT_EQ(d.lbProfiles->Count(), 2);
    EXPECT_EQ(d.lbProfiles->ItemIndex(), 0);
    ASSERT_NE(d.Importer(), nullptr);
    EXPECT_EQ(d.Importer()->Book, d.lbProfiles->Item(0));
    // Back from the book list lets go of the importer.
    d.BackClick();
    EXPECT_EQ(d.ActivePage(), pgType);
    EXPECT_EQ(d.Importer(), nullptr);
    d.NextClick();
    choose("USER2");
    // choose selects by item text, so the result does not depend on the order in which the folders
    // are listed.
    d.NextClick();  // a damaged book: the message, and the type page again
    EXPECT_EQ(d.ActivePage(), pgType);
    ExpectBack("damaged book");
    d.NextClick();
    choose("USER1");
    d.NextClick();
    EXPECT_EQ(d.ActivePage(), pgDone);
    EXPECT_EQ(d.lblPgDone->Caption(), "Sievra has added 2 new e-mail addresses to your Friends list.");
    d.NextClick();
  });
  EXPECT_EQ(r, mrOk);
  EXPECT_EQ(boxes, (std::vector<std::string>{"Unable to open the address book."}));

  // With a single book the list is never shown.
  ASSERT_TRUE(DeleteFileA((mailbox + "\\USER2\\BROKEN.PMR").c_str()));
  ASSERT_TRUE(WriteFileBytes(mailbox + "\\USER1\\MORE.PMR", Pmr({"e@f.example"})));
  TEmailAddrBookDlg& again = Make(apps);
  r = Run(again, [&](int round) {
    if (round > 0) return;
    Click(*again.rbPegasus);
    again.NextClick();
    EXPECT_EQ(again.ActivePage(), pgDone);
    EXPECT_FALSE(again.Path().Has(pgProfile));
    EXPECT_EQ(again.lblPgDone->Caption(), "Sievra has added 1 new e-mail addresses to your Friends list.");
    again.NextClick();
  });
  EXPECT_EQ(r, mrOk);
  EXPECT_EQ(Friends(filters), (std::vector<std::string>{"a@b.example", "c@d.example", "e@f.example",
                                                         "old@friend.org"}));
}

TEST_F(AddrBookDlg, FirstRunWithoutAMailProgramGoesToTheListAndSkipsTheImport) {
  const std::string program = tmp / "MyMail.exe";
  // A real file is needed because the Locate dialog requires the file to exist.
  ASSERT_TRUE(WriteFileBytes(program, "MZ"));
  // The registry persists across cases, so the cancelled case must come first, while nothing has
  // been stored. The later cases store the program: with an account, the result is mrNewAccount;
  // without one, mrOk.
  const struct {
    const char* Name;
    bool Account;
    bool Cancel;
    int Result;
  } cases[] = {
      {"cancelled", true, true, mrCancel},  // first: nothing is stored yet
      {"account now", true, false, mrNewAccount},
      {"account later", false, false, mrOk},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The second answer is the same file in upper case. Windows paths ignore case, so the list
    // must still hold a single entry.
    answers = {{program, 1}, {UpperCase(program), 1}};
    requests.clear();
    TEmailApps apps;
    TEmailAddrBookDlg& d = Make(apps);
    d.SetFirstRun(true);
    const int r = Run(d, [&](int round) {
      if (round > 0) return;
      EXPECT_EQ(d.Caption(), "Getting Started Wizard");
      EXPECT_EQ(d.ActivePage(), pgWelcome);
      EXPECT_FALSE(d.btnBack->Enabled());
      EXPECT_FALSE(d.rbSievra->Visible());
      EXPECT_FALSE(d.rbHotmail->Visible());
      d.NextClick();
      ASSERT_EQ(d.ActivePage(), pgChooseProgram);
      ASSERT_EQ(d.lbPrograms->Count(), 1);
      EXPECT_EQ(d.lbPrograms->Item(0), "(None)");
      EXPECT_FALSE(d.lbPrograms->Enabled());
      d.FindProgramClick();
      d.FindProgramClick();  // the same file again is not listed twice
      EXPECT_TRUE(d.lbPrograms->Enabled());
      ASSERT_EQ(d.lbPrograms->Count(), 1);
      EXPECT_EQ(d.lbPrograms->Item(0), program);
      EXPECT_EQ(d.lbPrograms->ItemIndex(), 0);
      d.NextClick();
      EXPECT_EQ(d.ActivePage(), pgAskImport);
      EXPECT_EQ(d.ChosenCommand(), program);
      // Choosing not to import leads straight to the continue page, so the Friends list stays at
      // the fixture's single address, as the final check confirms.
      Click(*d.rbDontImport);
      d.NextClick();
      EXPECT_EQ(d.ActivePage(), pgContinue);
      EXPECT_EQ(d.btnNext->Caption(), "&Next >");
      EXPECT_TRUE(d.btnCancel->Enabled());
      d.BackClick();
      EXPECT_EQ(d.ActivePage(), pgAskImport);
      d.NextClick();
      if (!c.Account) Click(*d.rbNoAccount);
      if (c.Cancel)
        d.CloseModal(mrCancel);
      else
        d.NextClick();
    });
    EXPECT_EQ(r, c.Result);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Title, "Locate");
    EXPECT_EQ(requests[0].Filter, "Programs (*.EXE)|*.exe");
    EXPECT_TRUE(requests[0].FileMustExist);
    EXPECT_EQ(StoredEmailClient(), c.Cancel ? "(none)" : program);
  }
  EXPECT_EQ(Friends(filters), (std::vector<std::string>{"old@friend.org"}));
}

TEST_F(AddrBookDlg, FirstRunWithAMailProgramSuggestsItsBook) {
  const std::string base = std::string(kClients) + "\\";
  // The default value under Clients\Mail names Outlook Express as the default program. Eudora is a
  // second registered program, so the list page shows two entries.
  WriteDefault(kClients, "Outlook Express");
  WriteDefault(base + "Outlook Express\\shell\\open\\command", "\"C:\\Program Files\\Outlook Express\\msimn.exe\" /mail");
  WriteDefault(base + "Eudora\\shell\\open\\command", "C:\\Eudora\\Eudora.exe /m");
  // Imported through type 4: one line is an address, the other is not, giving 1 new.
  ASSERT_TRUE(WriteFileBytes(tmp / "list.txt", "pen@pal.example\r\nnot an address\r\n"));
  answers = {{tmp / "list.txt", 4}};
  TEmailApps apps;
  ASSERT_EQ(apps.Names.Count(), 2u);
  TEmailApp* eudora = apps.FindByName("Eudora");
  ASSERT_NE(eudora, nullptr);
  TEmailAddrBookDlg& d = Make(apps);
  d.SetFirstRun(true);
  const int r = Run(d, [&](int round) {
    if (round > 0) return;
    d.NextClick();
    ASSERT_EQ(d.ActivePage(), pgStdProgram);
    EXPECT_EQ(d.lblStdProgram->Caption(), "It appears that your e-mail program is Outlook Express. Is this correct?");
    EXPECT_TRUE(d.rbStdProgram->Checked());
    d.NextClick();
    EXPECT_EQ(d.ActivePage(), pgAskImport);
    d.NextClick();
    EXPECT_EQ(d.ActivePage(), pgType);
    // Going Back twice returns to the program question. Choosing Eudora from the list there
    // changes both the stored command and the kind of book that is preselected.
    EXPECT_TRUE(d.rbOutlookExpress->Checked()) << "the default program's book";
    // Another program: the list, then its book.
    d.BackClick();
    d.BackClick();
    EXPECT_EQ(d.ActivePage(), pgStdProgram);
    Click(*d.rbChooseProgram);
    d.NextClick();
    ASSERT_EQ(d.ActivePage(), pgChooseProgram);
    ASSERT_EQ(d.lbPrograms->Count(), 2);
    EXPECT_EQ(d.lbPrograms->ItemIndex(), 0);
    for (int i = 0; i < 2; ++i)
      if (d.lbPrograms->Item(i) == "Eudora") d.lbPrograms->SetItemIndex(i);
    d.NextClick();
    EXPECT_EQ(d.ChosenCommand(), eudora->Command);
    d.NextClick();
    EXPECT_TRUE(d.rbEudora->Checked());
    EXPECT_FALSE(d.rbOutlookExpress->Checked());
    Click(*d.rbFile);
    d.NextClick();
    EXPECT_EQ(d.ActivePage(), pgDone);
    EXPECT_EQ(d.lblPgDone->Caption(), "Sievra has added 1 new e-mail addresses to your Friends list.");
    d.NextClick();
    EXPECT_EQ(d.ActivePage(), pgContinue);
    Click(*d.rbNoAccount);
    d.NextClick();
  });
  EXPECT_EQ(r, mrOk);
  EXPECT_TRUE(boxes.empty());
  // The command stored is the one chosen from the list, not the default program's.
  EXPECT_EQ(StoredEmailClient(), eudora->Command);
  EXPECT_EQ(Friends(filters), (std::vector<std::string>{"old@friend.org", "pen@pal.example"}));
}

// The installed Eudora's book is found before a stale one left in a usual
// folder.
TEST_F(AddrBookDlg, EudoraBookOfTheInstalledProgramComesFirst) {
  const std::string installed = tmp / "Mail\\Eudora";
  ASSERT_TRUE(ForceDirectories(installed));
  ASSERT_TRUE(WriteFileBytes(installed + "\\EUDORA.INI", "[Settings]\r\n"));
  ASSERT_TRUE(WriteFileBytes(installed + "\\nndbase.txt", "alias fresh fresh@new.example\r\n"));
  // The stale copy lives on the real drive of the prefix. The ASSERT_FALSE refuses to overwrite an
  // existing EUDORA.INI. Cleanup removes both files on every exit path after its construction, and
  // removes the folder only when the test created it.
  const std::string stale = "C:\\Eudora";
  const bool staleExisted = DirectoryExists(stale);
  ASSERT_FALSE(FileExists(stale + "\\EUDORA.INI"));
  ASSERT_TRUE(ForceDirectories(stale));
  ASSERT_TRUE(WriteFileBytes(stale + "\\EUDORA.INI", "[Settings]\r\n"));
  ASSERT_TRUE(WriteFileBytes(stale + "\\nndbase.txt", "alias stale stale@old.example\r\n"));
  struct Cleanup {
    std::string stale;
    bool existed;
    ~Cleanup() {
      RemoveFile(stale + "\\EUDORA.INI");
      RemoveFile(stale + "\\nndbase.txt");
      if (!existed) RemoveEmptyDirectory(stale);
    }
  } cleanup{stale, staleExisted};
  WriteDefault(std::string(kClients) + "\\Eudora\\shell\\open\\command", installed + "\\Eudora.exe /m");
  TEmailApps apps;
  ASSERT_NE(apps.FindByName("Eudora"), nullptr);
  TEmailAddrBookDlg& d = Make(apps);
  const int r = Run(d, [&](int round) {
    if (round > 0) return;
    Click(*d.rbEudora);
    d.NextClick();
    EXPECT_EQ(d.ActivePage(), pgDone);
    d.NextClick();
  });
  EXPECT_EQ(r, mrOk);
  EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes[0]);
  EXPECT_EQ(Friends(filters), (std::vector<std::string>{"fresh@new.example", "old@friend.org"}));
}

TEST_F(AddrBookDlg, OutlookExpressBookThroughTheStandIn) {
  const std::vector<standin::TStoreAddress> rows{
      {"SVC-pab", 6, "e1", "SMTP", "wab@friends.example", "", ""},
      {"SVC-pab", 6, "e2", "SMTP", "old@friend.org", "", ""},
  };
  ASSERT_TRUE(ForceDirectories(tmp / "store"));
  ASSERT_TRUE(WriteFileBytes(tmp / "store/addressbook.txt", standin::FormatAddressBook(rows)));
  SetEnvironmentVariableA("SIEVRA_MAPI_STORE", (tmp / "store").c_str());
  SetDllDirectoryA((ExeFolder() + "wab").c_str());
  TEmailApps apps;
  TEmailAddrBookDlg& d = Make(apps);
  const int r = Run(d, [&](int round) {
    if (round > 0) return;
    Click(*d.rbOutlookExpress);
    d.NextClick();
    EXPECT_EQ(d.ActivePage(), pgDone);
    EXPECT_EQ(d.lblPgDone->Caption(), "Sievra has added 1 new e-mail addresses to your Friends list.");
    d.NextClick();
  });
  SetDllDirectoryA(nullptr);
  EXPECT_EQ(r, mrOk);
  EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes[0]);
  EXPECT_EQ(Friends(filters), (std::vector<std::string>{"old@friend.org", "wab@friends.example"}));
}

}  // namespace
}  // namespace sievra::test
