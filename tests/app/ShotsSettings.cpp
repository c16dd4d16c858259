// The screenshot program's pictures of the settings dialog, one per page,
// taken as the dialog comes up through the answerer seam, over settings
// that enable most controls and three templates on disk, and the
// Filtering page once more in friends-only mode. The printer has
// a few fonts of its own (CI has no printer).
#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/DlgSettings.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "rtl/Registry.h"
#include "rtl/SysUtils.h"
#include "services/Templates.h"
#include "winlib/Answerer.h"

namespace sievra {

using TShoot = std::function<bool(const std::string& File, HWND Window)>;
using TCheck = std::function<void(bool, const char*)>;

void ShootSettings(const std::string& Dir, const TShoot& Shoot, const TCheck& Check) {
  char temp[MAX_PATH] = {};
  GetTempPathA(sizeof temp, temp);
  SetProgramFolder(std::string(temp) + "sievra-settings-shots\\");
  ForceDirectories(ComplaintsFolder());
  for (const auto& f : ListFiles(ComplaintsFolder(), "*")) RemoveFile(ComplaintsFolder() + f);
  TTemplates templates;
  for (const char* n : {"Standard error message", "Standard user complaint", "Standard administrator complaint"}) {
    auto t = std::make_unique<TTemplate>();
    t->Name = n;
    t->Subject = n;
    templates.Add(std::move(t));
  }
  TMemoryRegistry registry;
  TSettings settings(registry, ProgramFolder());
  SetProgramSettings(&settings);
  settings.EmailClient = "\"C:\\Program Files\\Mail\\mail.exe\" /compose";
  settings.UsePassword = true;
  settings.SetPlainPassword("secret");
  settings.ShowPopUp = true;
  settings.FontSize = 10;
  settings.FTPProxy = true;
  settings.FTPProxyName = "proxy.home.example";
  settings.FTPProxyPort = 8021;
  settings.Logging = true;
  TSettingsDlgHost host;
  host.Templates = &templates;
  host.PrinterFonts = [] { return std::vector<std::string>{"Arial", "Courier New", "Times New Roman"}; };
  host.EmailPrograms = [] {
    return std::vector<std::pair<std::string, std::string>>{{"Mail", "C:\\Program Files\\Mail\\mail.exe"}};
  };
  const char* files[] = {"settings-general.png",  "settings-display.png",    "settings-filtering.png",
                         "settings-messages.png", "settings-complaints.png", "settings-advanced.png"};
  SetModalAnswerer([&](const TModalQuestion& q) -> std::optional<int> {
    auto* d = static_cast<TSettingsDlg*>(q.Form);
    for (int page = 0; page < SettingsPageCount; ++page) {
      d->pcSettings->SetActivePage(page);
      Check(Shoot(Dir + files[page], d->Handle()), files[page]);
    }
    // Friends only: the filter types greyed; text filters off: no bounce boxes.
    d->pcSettings->SetActivePage(spFiltering);
    SendMessageA(d->chkFriendsOnly->Handle(), BM_CLICK, 0, 0);
    Check(Shoot(Dir + "settings-friends-only.png", d->Handle()), "settings-friends-only.png");
    return mrCancel;
  });
  {
    TSettingsDlg dlg(settings, host);
    dlg.ShowModal();
  }
  SetModalAnswerer(nullptr);
  SetProgramSettings(nullptr);
}

}  // namespace sievra
