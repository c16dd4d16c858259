// Opening the complaint dialog on a spam of 2,500, 5,000 and 10,000 links
// to 125, 250 and 500 domains, beside TComplaint::Analyse alone on the same
// message: the dialog should stay within twice the analysis and grow
// linearly with it. The first row, a spam with no links, shows what the
// window itself costs to make, show and paint; the last two columns are
// what the dialog costs beyond that, alone and over the analysis. Run under
// Wine by tools/bench; prints one row per size (best of five each).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/wine/BenchClock.h"
#include "app/DlgComplain.h"
#include "core/Emails.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "rtl/Registry.h"
#include "rtl/SysUtils.h"
#include "services/Templates.h"
#include "winlib/Answerer.h"
#include "winlib/Application.h"

using namespace sievra;
using sievra::bench::NowMs;

namespace {

// A spam whose text holds Links links spread over Domains domains, and an
// address for every tenth link.
void FillSpam(TEmail& Spam, int Links, int Domains) {
  Spam.Headers.Add("Received: from relay7.spam-host.example ([192.0.2.7]) by mx.home.example");
  Spam.Headers.Add("From: Sales <sales@spam-host.example>");
  Spam.Headers.Add("Subject: Cheap offer");
  Spam.ParseHeaderFields();
  for (int i = 0; i < Links; ++i) {
    const std::string host = "www.brand" + std::to_string(i % Domains) + ".com";
    std::string line = "<p>Visit <a href=\"http://" + host + "/offer?id=" + std::to_string(i) + "\">here</a>";
    if (i % 10 == 0) line += " or mail sales" + std::to_string(i) + "@" + host;
    Spam.Text.Add(line);
  }
  Spam.TextLoaded = true;
  Spam.TextState = tsFetched;
}

}  // namespace

int main() {
  InstallWin32Platform();
  const char* source = std::getenv("SIEVRA_SOURCE");
  LoadDomainLists(JoinPath(source && *source ? source : ".", "data"));
  char temp[MAX_PATH] = {};
  GetTempPathA(sizeof temp, temp);
  SetProgramFolder(std::string(temp) + "sievra-bench-complain\\");
  ForceDirectories(ComplaintsFolder());
  TMemoryRegistry registry;
  TSettings settings(registry, ProgramFolder());
  SetProgramSettings(&settings);
  TTemplates templates;
  TRecentComplaints recent;
  std::printf("%8s %8s %12s %12s %8s %14s %8s\n", "links", "domains", "Analyse ms", "dialog ms", "ratio",
              "beyond window", "ratio");
  double window = 0;
  {
    // Once untimed: the first window of the process also loads the
    // controls' classes and fonts.
    TEmail spam;
    FillSpam(spam, 0, 1);
    TComplaint c;
    c.SetMessage(&spam);
    SetModalAnswerer([](const TModalQuestion&) -> std::optional<int> {
      Application().ProcessMessages();
      return mrCancel;
    });
    TComplainDlg dlg(c, templates, recent);
    dlg.ShowModal();
    SetModalAnswerer(nullptr);
  }
  for (int links : {0, 2500, 5000, 10000}) {
    const int domains = std::max(1, links / 20);
    TEmail spam;
    FillSpam(spam, links, domains);
    double analyse = 1e30, dialog = 1e30;
    for (int round = 0; round < 5; ++round) {
      {
        TComplaint c;
        c.SetMessage(&spam);
        const double t0 = NowMs();
        c.Analyse();
        analyse = std::min(analyse, NowMs() - t0);
      }
      {
        TComplaint c;
        c.SetMessage(&spam);
        double shown = 0;
        SetModalAnswerer([&](const TModalQuestion&) -> std::optional<int> {
          Application().ProcessMessages();
          shown = NowMs();
          return mrCancel;
        });
        const double t0 = NowMs();
        TComplainDlg dlg(c, templates, recent);
        dlg.ShowModal();
        SetModalAnswerer(nullptr);
        dialog = std::min(dialog, shown - t0);
      }
    }
    if (links == 0) window = dialog;
    std::printf("%8d %8d %12.1f %12.1f %8.2f %14.1f %8.2f\n", links, domains, analyse, dialog, dialog / analyse,
                dialog - window, (dialog - window) / analyse);
  }
  SetProgramSettings(nullptr);
  return 0;
}
