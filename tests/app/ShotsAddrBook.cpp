// The screenshot program's pictures of every page of the address-book
// wizard, in first-run mode and as the Friends list's import, each taken as
// the wizard shows it through the answerer seam. The books it shows are a
// saved Friends list and a Pegasus mailbox of two folders in a temporary
// folder; the default mail program is a registry key written for the
// pictures and removed after them.
#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "access/EmailApps.h"
#include "app/DlgEmailAddrBook.h"
#include "core/Filters.h"
#include "core/Settings.h"
#include "rtl/Registry.h"
#include "rtl/SysUtils.h"
#include "winlib/Answerer.h"

namespace sievra {

using TShoot = std::function<bool(const std::string& File, HWND Window)>;
using TCheck = std::function<void(bool, const char*)>;

namespace {

// The key under HKEY_LOCAL_MACHINE whose unnamed value names the default mail client. The pictures
// write fake clients beneath it and remove them afterwards.
const char kClients[] = "Software\\Clients\\Mail";

// Creates the key if it is missing and sets its unnamed value as REG_SZ. The size counts the
// terminating NUL. If the key cannot be created, the function does nothing at all.
void SetDefault(const std::string& Path, const std::string& Text) {
  HKEY key;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, Path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return;
  RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(Text.c_str()),
                 static_cast<DWORD>(Text.size() + 1));
  RegCloseKey(key);
}

using TStep = std::pair<std::string, std::function<void(TEmailAddrBookDlg&)>>;

// Shows Dlg and takes a picture after each step's action; then cancels.
void Walk(TEmailAddrBookDlg& Dlg, const std::vector<TStep>& Steps, const std::string& Dir, const TShoot& Shoot,
          const TCheck& Check) {
  // Counts the steps already taken. It is captured by reference, so it survives from one call of
  // the answerer to the next.
  size_t next = 0;
  SetModalAnswerer([&](const TModalQuestion& q) -> std::optional<int> {
    // Any other modal form, such as a message box, is answered with 1.
    if (q.Form != &Dlg) return 1;  // a box: OK
    // After the last step, Cancel closes the wizard so that Execute returns.
    if (next >= Steps.size()) return mrCancel;
    const TStep& s = Steps[next++];
    if (s.second) s.second(Dlg);
    Check(Shoot(Dir + s.first, Dlg.Handle()), s.first.c_str());
    // mrNone answers without closing the dialog, so the walk goes on with the next step at the
    // next question.
    return mrNone;
  });
  Dlg.Execute();
  // Cleared because the answerer refers to Steps and next, which go away when Walk returns.
  SetModalAnswerer(nullptr);
}

}  // namespace

void ShootAddrBook(const std::string& Dir, const TShoot& Shoot, const TCheck& Check) {
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  const std::string folder = std::string(temp) + "SievraShotsAddrBook\\";
  ForceDirectories(folder + "PMAIL\\Home");
  ForceDirectories(folder + "PMAIL\\Office");
  // Both mailbox folders get the same file: 586 zero bytes with the address written in at offset
  // 470.
  std::string pmr(128 + 458, '\0');
  const std::string address = "pal@mates.example";
  pmr.replace(128 + 342, address.size(), address);
  WriteFileBytes(folder + "PMAIL\\Home\\ADDRBOOK.PMR", pmr);
  WriteFileBytes(folder + "PMAIL\\Office\\ADDRBOOK.PMR", pmr);
  TFilterList saved;
  // AutoSave is off so that adding the three friends does not save the list anywhere. The list is
  // written out once, as Friends.dat.
  saved.AutoSave = false;
  for (const char* user : {"ann", "bob", "carol"}) {
    auto f = std::make_unique<TFriendFilter>();
    f->SetPattern1(user);
    f->SetPattern2("club.example");
    saved.Add(std::move(f));
  }
  WriteFileBytes(folder + "Friends.dat", saved.SaveToString(0xff));

  // Two separate in-memory stores: one for the settings, and one holding the Pegasus key that
  // points at the temporary mailbox folder.
  TMemoryRegistry settingsStore, books;
  {
    TRegistry r(books, TRootKey::CurrentUser);
    if (r.OpenKey("\\Software\\Pegasus Mail\\Mailbox", true)) r.WriteString("", folder + "PMAIL");
  }
  TSettings settings(settingsStore, ".\\");
  TFilterList filters;
  filters.FileName = folder + "Filters.dat";

  // The default client named before, given back after the pictures.
  char before[256] = {};
  // RegQueryValueA reads the buffer size here and writes back the length it used. The zeroed
  // buffer keeps the text terminated.
  LONG size = sizeof before;
  // Remembered so that the cleanup can either put the old default back or remove the value it
  // created.
  const bool hadDefault = RegQueryValueA(HKEY_LOCAL_MACHINE, kClients, before, &size) == ERROR_SUCCESS;
  SetDefault(kClients, "Outlook Express");
  SetDefault(std::string(kClients) + "\\Outlook Express\\shell\\open\\command",
             "\"C:\\Program Files\\Outlook Express\\msimn.exe\" /mail");
  SetDefault(std::string(kClients) + "\\Eudora\\shell\\open\\command", "C:\\Eudora\\Eudora.exe");
  {
    TEmailApps apps;
    TEmailAddrBookDlg dlg(filters, nullptr, &settings);
    dlg.Programs = &apps;
    dlg.Registry = &books;
    dlg.WorkFolder = folder;
    dlg.SetFirstRun(true);
    Walk(dlg,
         {{"addrbook-welcome.png", nullptr},
          {"addrbook-stdprogram.png", [](TEmailAddrBookDlg& d) { d.NextClick(); }},
          {"addrbook-chooseprogram.png",
           [](TEmailAddrBookDlg& d) {
             d.rbStdProgram->SetChecked(false);
             d.rbChooseProgram->SetChecked(true);
             // BM_CLICK delivers a real click, so the dialog's click handling runs as well as the
             // check state being set.
             SendMessageA(d.rbChooseProgram->Handle(), BM_CLICK, 0, 0);
             d.NextClick();
           }},
          {"addrbook-askimport.png", [](TEmailAddrBookDlg& d) { d.NextClick(); }},
          {"addrbook-type-firstrun.png", [](TEmailAddrBookDlg& d) { d.NextClick(); }},
          {"addrbook-continue.png",
           [](TEmailAddrBookDlg& d) {
             // The "continue" page is reached by going back and choosing not to import.
             d.BackClick();
             SendMessageA(d.rbDontImport->Handle(), BM_CLICK, 0, 0);
             d.NextClick();
           }}},
         Dir, Shoot, Check);
  }
  // Removes any Filters.dat the first walk left, so the second wizard starts without one.
  DeleteFileA(filters.FileName.c_str());
  {
    TEmailApps apps;
    TEmailAddrBookDlg dlg(filters, nullptr, &settings);
    dlg.Programs = &apps;
    dlg.Registry = &books;
    dlg.WorkFolder = folder;
    Walk(dlg,
         {{"addrbook-type.png", nullptr},
          {"addrbook-profile.png",
           [](TEmailAddrBookDlg& d) {
             SendMessageA(d.rbPegasus->Handle(), BM_CLICK, 0, 0);
             d.NextClick();
           }},
          {"addrbook-done.png",
           [](TEmailAddrBookDlg& d) {
             d.BackClick();
             SendMessageA(d.rbSievra->Handle(), BM_CLICK, 0, 0);
             d.NextClick();
           }}},
         Dir, Shoot, Check);
  }
  // Deepest keys first, because RegDeleteKeyA does not delete a key that still has subkeys.
  for (const char* k : {"\\Outlook Express\\shell\\open\\command", "\\Outlook Express\\shell\\open",
                        "\\Outlook Express\\shell", "\\Outlook Express", "\\Eudora\\shell\\open\\command",
                        "\\Eudora\\shell\\open", "\\Eudora\\shell", "\\Eudora"})
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, (std::string(kClients) + k).c_str());
  if (hadDefault) {
    SetDefault(kClients, before);
  } else if (HKEY key; RegOpenKeyExA(HKEY_LOCAL_MACHINE, kClients, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
    RegDeleteValueA(key, nullptr);
    RegCloseKey(key);
  }
  for (const char* f : {"PMAIL\\Home\\ADDRBOOK.PMR", "PMAIL\\Office\\ADDRBOOK.PMR", "Friends.dat", "Filters.dat"})
    DeleteFileA((folder + f).c_str());
  // Deepest folders first, because RemoveDirectoryA fails on a folder that is not empty. The empty
  // name removes the temporary folder itself last.
  for (const char* d : {"PMAIL\\Home", "PMAIL\\Office", "PMAIL", ""}) RemoveDirectoryA((folder + d).c_str());
}

}  // namespace sievra
