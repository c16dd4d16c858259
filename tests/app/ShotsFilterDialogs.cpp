// The screenshot program's pictures of the filter dialogs and of every page
// of the new-filter wizard, each taken as the dialog comes up through the
// answerer seam.
#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/DlgFilterWizard.h"
#include "app/DlgHeaderFlt.h"
#include "app/DlgMultipleFlt.h"
#include "app/DlgSenderFlt.h"
#include "app/DlgSubjectFlt.h"
#include "app/DlgTextFlt.h"
#include "core/Countries.h"
#include "core/Emails.h"
#include "core/Settings.h"
#include "rtl/Registry.h"
#include "winlib/Answerer.h"

namespace sievra {

using TShoot = std::function<bool(const std::string& File, HWND Window)>;
using TCheck = std::function<void(bool, const char*)>;

namespace {

// A spam message with full headers, a sender, a subject and stored text, for the wizard to build
// its pages from.
std::unique_ptr<TEmail> SampleSpam() {
  auto e = std::make_unique<TEmail>();
  for (const char* l : {"Return-Path: <bounce@mailer.shop.fr>",
                        "Received: from mailer.shop.fr (mailer.shop.fr [192.0.2.7]) by mx.home.example",
                        "Received: from relay.mail.de by mailer.shop.fr", "From: Big Sale <sales@shop.fr>",
                        "To: you@home.example", "Subject: Cheap watches and pills, only today for you",
                        "Reply-To: orders@cheap-orders.example", "X-Mailer: BulkMailer 5.0"})
    e->Headers.Add(l);
  e->From = "Big Sale <sales@shop.fr>";
  e->Subject = "Cheap watches and pills, only today for you";
  e->Text.SetText("Dear friend,\r\n\r\nWe have the best prices on watches and pills.\r\nOrder now and save 80%!\r\n");
  e->TextState = tsStored;
  return e;
}

// Shoots the dialog as it comes up (after Before), then cancels it.
void Modal(const std::string& Name, const TShoot& Shoot, const TCheck& Check, const std::string& Dir,
           const std::function<void(TForm&)>& Before = nullptr) {
  // Captures by copy, because Modal returns before the dialog's ShowModal asks the question.
  // Copies of Name, Before, Shoot and Check stay valid, where references to the caller's arguments
  // might not.
  SetModalAnswerer([=, File = Dir + Name](const TModalQuestion& q) -> std::optional<int> {
    auto* form = static_cast<TForm*>(q.Form);
    // Runs before the picture, so the picture shows its effect, such as the More click.
    if (Before) Before(*form);
    Check(Shoot(File, form->Handle()), Name.c_str());
    return mrCancel;
  });
}

}  // namespace

void ShootFilterDialogs(const std::string& Dir, const TShoot& Shoot, const TCheck& Check) {
  TMemoryRegistry registry;
  TSettings settings(registry, ".\\");
  // The dialogs read the program settings; they are cleared again after the last dialog.
  SetProgramSettings(&settings);

  {
    TSenderFilter f;
    f.Condition1 = fcStartsWith;
    f.Pattern1 = "sales";
    f.Condition2 = fcEndsWith;
    f.Pattern2 = "shop.fr";
    f.Action = faKillComplain;
    TSenderFltDlg dlg(f, false);
    Modal("filter-sender.png", Shoot, Check, Dir);
    dlg.ShowModal();
    // The same sender dialog is shown a second time, with More clicked just before the picture.
    Modal("filter-sender-more.png", Shoot, Check, Dir, [&](TForm&) { dlg.btnMore->Click(); });
    dlg.ShowModal();
  }
  {
    TSubjectFilter f;
    f.Pattern1 = "viagra";
    TSubjectFltDlg dlg(f);
    Modal("filter-subject.png", Shoot, Check, Dir);
    dlg.ShowModal();
  }
  {
    TTextFilter f;
    f.Condition1 = fcUppercase;
    f.Action = faMark;
    TTextFltDlg dlg(f);
    Modal("filter-text.png", Shoot, Check, Dir);
    dlg.ShowModal();
  }
  {
    THeaderFilter f;
    f.Pattern1 = "X-Mailer";
    f.Pattern2 = "BulkMailer";
    f.Action = faKillErrorMessage;
    THeaderFltDlg dlg(f);
    Modal("filter-header.png", Shoot, Check, Dir);
    dlg.ShowModal();
  }
  {
    TSenderFilter f;
    // The multiple-filter dialog is given a clone of the sender filter's reaction to edit.
    auto t = f.CloneReaction();
    TMultipleFltDlg dlg(*t);
    Modal("filter-multiple.png", Shoot, Check, Dir);
    dlg.ShowModal();
  }
  {  // The wizard from a message: every page.
    auto email = SampleSpam();
    TLandInfo countries;
    countries.LoadFromText("de,Germany=0\r\nfr,France=0\r\nit,Italy=0\r\n");
    TFilterWizardDlg wizard(email.get(), &countries, registry);
    SetModalAnswerer([&](const TModalQuestion& q) -> std::optional<int> {
      // Any other modal form that comes up during the walk is cancelled.
      if (q.Form != &wizard) return mrCancel;
      auto shot = [&](const char* name) { Check(Shoot(Dir + name, wizard.Handle()), name); };
      shot("wizard-type.png");
      struct {
        TRadioButton* Choice;
        const char* Page;
        const char* Done;
      } kinds[] = {{wizard.rbSender.get(), "wizard-sender.png", "wizard-done.png"},
                   {wizard.rbSubject.get(), "wizard-subject.png", nullptr},
                   {wizard.rbText.get(), "wizard-text.png", nullptr},
                   {wizard.rbCountry.get(), "wizard-countries.png", nullptr},
                   {wizard.rbHeader.get(), "wizard-header.png", nullptr}};
      // For each kind: tick it, go Next to its page, take the picture, and go Back to the type
      // page. Only the sender kind also goes one page further to the done page, and so needs two
      // Back clicks.
      for (auto& k : kinds) {
        k.Choice->SetChecked(true);
        wizard.NextClick();
        if (k.Choice == wizard.rbHeader.get()) wizard.SelectHeaderRow(3);
        shot(k.Page);
        if (k.Done) {
          wizard.NextClick();
          shot(k.Done);
          wizard.BackClick();
        }
        wizard.BackClick();
      }
      return mrCancel;
    });
    wizard.Execute();
    // Without a message or a country list, the wizard is pictured only as it first comes up.
    TFilterWizardDlg bare(nullptr, nullptr, registry);
    Modal("wizard-no-message.png", Shoot, Check, Dir);
    bare.Execute();
  }
  // Cleared after the last dialog, so that no later modal form gets this answer.
  SetModalAnswerer(nullptr);
  SetProgramSettings(nullptr);
}

}  // namespace sievra
