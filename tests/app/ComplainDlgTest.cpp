// The complaint dialog under Wine on a spam message: its pages filled from
// the message, rows added from each page and by the Ctrl keys, a typed
// address checked, whois against the scripted server (an answer, none, no
// server), recent complaints used and removed, and OK rebuilding the
// complaint and the recent list (left alone while recent complaints are off).
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "app/DlgComplain.h"
#include "core/SvcString.h"
#include "netlib/IdStackWindows.h"
#include "rtl/SysUtils.h"
#include "tests/access/AccountScenarios.h"
#include "tests/app/DialogProbe.h"
#include "tests/servers/TestServer.h"
#include "tests/support/FilterSets.h"
#include "tests/support/TestSupport.h"

namespace sievra::test {
namespace {

// Each test sets drive. The dialog's modal loop is replaced by a call to drive, which acts on the
// live dialog and returns its modal result, while every other box is recorded in boxes.
class ComplainDlgTest : public ::testing::Test {
protected:
  TScenarioWorld world;
  TEmail spam;
  TRecentComplaints recent;
  std::vector<std::string> boxes;
  // What the test does with the dialog once it is up.
  std::function<int(TComplainDlg&)> drive;

  // The domain lists are loaded from the source's data folder before the message is built.
  void SetUp() override {
    InstallWinsockStack();
    LoadDomainLists(JoinPath(SourceFolder(), "data"));
    // The Received relay, the From and Reply-To addresses and the link in the body give the four
    // domains the dialog lists.
    spam.Headers.Add("Received: from relay.mail.bad-isp.net ([192.0.2.7]) by mx.home.example.com");
    spam.Headers.Add("From: Sales <sales@example.com>");
    spam.Headers.Add("Reply-To: <orders@shop-site.org>");
    spam.Headers.Add("Subject: Cheap offer");
    // The header fields are parsed only after all the raw header lines have been added.
    spam.ParseHeaderFields();
    spam.Text = {"Visit http://www.shop-site.org/ now."};
    // The body is marked as loaded and fetched, so the dialog treats the text as present.
    spam.TextLoaded = true;
    spam.TextState = tsFetched;
  }
  // When the question is the complaint dialog itself, drive runs and its return value becomes
  // ShowModal's result. Any other box is logged as "Name: Text" and answered with 1.
  TModalAnswerer Answerer() {
    return [this](const TModalQuestion& q) -> std::optional<int> {
      if (q.Name == "TComplainDlg") return drive(*static_cast<TComplainDlg*>(q.Form));
      boxes.push_back(q.Name + ": " + q.Text);
      return 1;
    };
  }
  // The answerer scope lasts for the dialog's whole lifetime, so ShowModal runs drive inside this
  // call.
  int Run(TComplaint& c) {
    TAnswererScope answer(Answerer());
    TComplainDlg dlg(c, *ProgramTemplates(), recent);
    return dlg.ShowModal();
  }
  // Each complaint row is rendered as "address / template" from cells 0 and 1.
  static std::vector<std::string> Rows(TComplainDlg& d) {
    std::vector<std::string> r;
    for (int i = 0; i < d.lvComplaints->Count(); ++i)
      r.push_back(Cell(*d.lvComplaints, i, 0) + " / " + Cell(*d.lvComplaints, i, 1));
    return r;
  }
  static std::vector<std::string> Items(const TListBox& L) {
    std::vector<std::string> r;
    for (int i = 0; i < L.Count(); ++i) r.push_back(L.Item(i));
    return r;
  }
  // Checks entry number Entry for the selected domain in both the check list and the model, then
  // recomputes which buttons are enabled.
  static void Check(TComplainDlg& d, int Entry) {
    d.clbAdmin->SetChecked(Entry, true);
    d.Model.SetChecked(d.lbDomains->ItemIndex(), Entry, true);
    d.UpdateActions();
  }
};

TEST_F(ComplainDlgTest, RowsFromEveryPageAndOkRebuildsTheComplaint) {
  TComplaint c;
  c.SetMessage(&spam);
  std::vector<std::string> domains, users, rows;
  bool addBefore = true, okBefore = true;
  drive = [&](TComplainDlg& d) {
    domains = Items(*d.lbDomains);
    for (int i = 0; i < d.lvUsers->Count(); ++i) users.push_back(Cell(*d.lvUsers, i, 0) + " " + Cell(*d.lvUsers, i, 1));
    // Nothing is checked yet, so both Add and OK start disabled.
    addBefore = d.btnAdd->Enabled();
    okBefore = d.btnOk->Enabled();
    EXPECT_EQ(d.pcComplain->ActivePage(), TComplainDlg::pgDomains);
    // Domains: the first domain's abuse and postmaster.
    Check(d, 0);
    Check(d, 1);
    EXPECT_TRUE(d.btnAdd->Enabled());
    d.Add();
    // Users: the second address, and Ctrl+W on it.
    d.pcComplain->SetActivePage(TComplainDlg::pgUsers);
    // On the users page, Add stays disabled until a user row is selected.
    EXPECT_FALSE(d.btnAdd->Enabled());
    d.lvUsers->SetItemSelected(1, true);
    d.UpdateActions();
    d.Add();
    // After Add puts orders@shop-site.org in, Ctrl+W on that row adds webmaster@shop-site.org as
    // an other recipient, and that address also goes to the history.
    d.UserKey('W');
    // Other: an invalid address is refused, a valid one taken.
    d.pcComplain->SetActivePage(TComplainDlg::pgOther);
    d.edOther->SetText("not an address");
    // The invalid text brings one warning box and adds no row.
    d.Add();
    // Surrounding blanks are dropped, the case is kept, and the edit is emptied once the address
    // is taken.
    d.edOther->SetText(" Me@Else-Site.com ");
    d.Add();
    EXPECT_EQ(d.edOther->Text(), "");
    // The newest address is listed first in the recent list.
    EXPECT_EQ(Items(*d.lbOtherRecent), (std::vector<std::string>{"Me@Else-Site.com", "webmaster@shop-site.org"}));
    // Remove the second row; the one after it is selected.
    d.lvComplaints->SetItemSelected(0, false);
    d.lvComplaints->SetItemSelected(1, true);
    d.Remove();
    EXPECT_EQ(d.lvComplaints->Selected(), 1);
    rows = Rows(d);
    return mrOk;
  };
  EXPECT_EQ(Run(c), mrOk);
  EXPECT_EQ(domains, (std::vector<std::string>{"example.com", "shop-site.org", "bad-isp.net", "192.0.2.7"}));
  EXPECT_EQ(users, (std::vector<std::string>{"From sales@example.com", "Reply-To orders@shop-site.org"}));
  EXPECT_FALSE(addBefore);
  EXPECT_FALSE(okBefore);
  EXPECT_EQ(boxes, std::vector<std::string>{"TWarningDlg: This is not a valid e-mail address."});
  EXPECT_EQ(rows, (std::vector<std::string>{"Me@Else-Site.com / Standard administrator complaint",
                                            "orders@shop-site.org / Standard user complaint",
                                            "abuse@example.com / Standard administrator complaint",
                                            "postmaster@example.com / Standard administrator complaint"}));
  // WriteBack keeps only the domains that have administrator rows. It gives the user recipient
  // where it was found, Reply-To, and leaves only Me@ as an other recipient, because the webmaster
  // row was removed.
  EXPECT_EQ(c.AdminRecipients.Items(), (std::vector<std::string>{"abuse@example.com", "postmaster@example.com"}));
  EXPECT_EQ(c.Domains.Items(), std::vector<std::string>{"example.com"});
  EXPECT_EQ(c.UserRecipients.Items(), std::vector<std::string>{"orders@shop-site.org"});
  EXPECT_EQ(c.FoundIn.Items(), std::vector<std::string>{"Reply-To"});
  EXPECT_EQ(c.OtherRecipients.Items(), std::vector<std::string>{"Me@Else-Site.com"});
  // The complaint went to the top of the recent list, the address to the history.
  TRecentComplaints again;
  again.Load();
  ASSERT_EQ(again.Count(), 1u);
  EXPECT_EQ(again.FirstUserRecipient(0), "orders@shop-site.org");
  TStringList history;
  world.Settings().TransferHistoryList(history, false);
  EXPECT_EQ(history.Items(), (std::vector<std::string>{"Me@Else-Site.com", "webmaster@shop-site.org"}));
}

TEST_F(ComplainDlgTest, WhoisAnswersNoneAndNoServer) {
  // One scripted whois server answers with text and the other answers with nothing. The second is
  // stopped later to give the no-server case.
  TServerProcess answers("whois_scripted.py"), silent("whois_scripted.py");
  answers.Start({"--scenario", "text"});
  silent.Start({"--scenario", "empty"});
  // The abuse-contact service is a shared setting. It is pointed at the test servers here and
  // reset at the end of the test.
  AbuseContactService().Host = "127.0.0.1";
  AbuseContactService().Name = "Abuse Test";
  TComplaint c;
  c.SetMessage(&spam);
  std::vector<std::string> entries, afterEmpty, afterRefused;
  std::vector<int> checked;
  std::vector<std::string> rows;
  drive = [&](TComplainDlg& d) {
    AbuseContactService().Port = answers.Port();
    d.LookUpAdmin();  // example.com: abuse@example.com designates "abuse"
    for (int i = 0; i < d.clbAdmin->Count(); ++i) {
      entries.push_back(d.clbAdmin->Item(i));
      if (d.clbAdmin->Checked(i)) checked.push_back(i);
    }
    // Ctrl+L on a user address: the first entry of the answer goes in.
    d.pcComplain->SetActivePage(TComplainDlg::pgUsers);
    d.lvUsers->SetItemSelected(0, true);
    // Ctrl+L runs the same query for the selected user's address and adds the first address from
    // the answer as a row with the user template.
    d.UserKey('L');
    rows = Rows(d);
    // No address, then no server: the lists stay as they are.
    AbuseContactService().Port = silent.Port();
    d.pcComplain->SetActivePage(TComplainDlg::pgDomains);
    // An empty answer brings "No addresses were found." and leaves the entries as they were.
    d.LookUpAdmin();
    for (int i = 0; i < d.clbAdmin->Count(); ++i) afterEmpty.push_back(d.clbAdmin->Item(i));
    // With the server stopped, the lookup cannot connect, a box says so, and the entries again
    // stay as they were.
    silent.Stop();
    d.LookUpAdmin();
    for (int i = 0; i < d.clbAdmin->Count(); ++i) afterRefused.push_back(d.clbAdmin->Item(i));
    return mrCancel;
  };
  EXPECT_EQ(Run(c), mrCancel);
  EXPECT_EQ(entries, (std::vector<std::string>{"abuse", "postmaster", "webmaster"}));
  EXPECT_EQ(checked, std::vector<int>{0});
  EXPECT_EQ(rows, std::vector<std::string>{"abuse@example.com / Standard user complaint"});
  EXPECT_EQ(afterEmpty, entries);
  EXPECT_EQ(afterRefused, entries);
  EXPECT_EQ(boxes, (std::vector<std::string>{
                       "TMessageDlg: Abuse Test reports this complaint address:\r\n\r\nabuse@example.com\r\n",
                       "TMessageDlg: Abuse Test reports this complaint address:\r\n\r\nabuse@example.com\r\n",
                       "TMessageDlg: No addresses were found.",
                       "TMessageDlg: Unable to contact Abuse Test."}));
  // The server's log shows that the query was made for the domain of the sender's address.
  EXPECT_TRUE(answers.WaitForLog("QUERY example.com"));
  // The shared service is reset so later tests do not see the test host, port or name.
  AbuseContactService() = TAbuseContactService();
}

TEST_F(ComplainDlgTest, ARecentComplaintIsFoundUsedAndTheOneRemovedBeforeItKeepsItsPlace) {
  // Two recent complaints: the older one shares this message's sender.
  TComplaint old;
  old.Subject = "Earlier offer";
  old.UserRecipients = {"sales@example.com"};
  old.FoundIn = {"From"};
  old.UserTemplates = {"Standard user complaint"};
  old.AdminRecipients = {"noc@example.com"};
  // The template named here is not among the program's templates. Using this complaint therefore
  // brings the "no longer present" warning, and its row gets the standard administrator template.
  old.AdminTemplates = {"Deleted template"};
  old.Domains = {"example.com"};
  recent.Load();
  // Each complaint added goes on top, so the order becomes other at 0 and old at 1.
  recent.AddComplaint(old);
  TComplaint other;
  other.Subject = "Something else";
  other.UserRecipients = {"x@far-away.com"};
  other.UserTemplates = {"Standard user complaint"};
  recent.AddComplaint(other);  // now: other (0), old (1)
  recent.Release();
  TComplaint c;
  c.SetMessage(&spam);
  int page = -1, selected = -1;
  std::vector<int> checked;
  std::vector<std::string> rows;
  drive = [&](TComplainDlg& d) {
    // The dialog opens on the recent page with index 1 preselected, the complaint whose user
    // recipient is this message's sender.
    page = d.pcComplain->ActivePage();
    selected = d.lvRecent->Selected();
    d.UseRecent();
    EXPECT_EQ(d.Model.RecentIndex, 1);
    EXPECT_EQ(d.pcComplain->ActivePage(), TComplainDlg::pgDomains);
    for (int i = 0; i < d.clbAdmin->Count(); ++i)
      if (d.clbAdmin->Checked(i)) checked.push_back(i);
    rows = Rows(d);
    d.lvRecent->SetItemSelected(1, false);
    d.lvRecent->SetItemSelected(0, true);
    // Removing row 0 first asks for confirmation. The complaint in use then moves from index 1 to
    // 0.
    d.RemoveRecent();  // the other one goes; the one in use moves up
    EXPECT_EQ(d.Model.RecentIndex, 0);
    return mrOk;
  };
  EXPECT_EQ(Run(c), mrOk);
  EXPECT_EQ(page, TComplainDlg::pgRecent);
  EXPECT_EQ(selected, 1);
  EXPECT_EQ(checked, std::vector<int>{0});  // noc@example.com, inserted on top
  EXPECT_EQ(rows, (std::vector<std::string>{"noc@example.com / Standard administrator complaint",
                                            "sales@example.com / Standard user complaint"}));
  EXPECT_EQ(boxes, (std::vector<std::string>{"TWarningDlg: One or more complaint messages are no longer present.",
                                             "TConfirmDlg: Are you sure that you want to delete this complaint?"}));
  EXPECT_EQ(c.FoundIn.Items(), std::vector<std::string>{"From"});
  TRecentComplaints again;
  again.Load();
  // Only the complaint that was used is left on disk, with its sender as the first user recipient.
  ASSERT_EQ(again.Count(), 1u);
  EXPECT_EQ(again.FirstUserRecipient(0), "sales@example.com");
}

// "Use" takes over the recent complaint's contents: its domains (one this
// message does not name among them, its administrators inserted and
// checked there), its user recipients with where they were found, its
// other recipients, each with its template.
TEST_F(ComplainDlgTest, UsingARecentComplaintTakesOverItsContents) {
  TComplaint old;
  old.Subject = "Old offer";
  old.UserRecipients = {"buyer@elsewhere.org"};
  old.FoundIn = {"Reply-To"};
  old.UserTemplates = {"Standard user complaint"};
  old.AdminRecipients = {"abuse@far-isp.net", "noc@far-isp.net"};
  old.AdminTemplates = {"Standard administrator complaint", "Standard administrator complaint"};
  old.Domains = {"far-isp.net"};
  old.OtherRecipients = {"watch@list.example.com"};
  old.OtherTemplates = {"Standard administrator complaint"};
  recent.Load();
  recent.AddComplaint(old);
  recent.Release();
  TComplaint c;
  c.SetMessage(&spam);
  std::vector<std::string> domains, entries, rows;
  std::vector<int> checked;
  int users = -1;
  drive = [&](TComplainDlg& d) {
    // The recent page is opened and the complaint selected by hand before Use is pressed.
    d.pcComplain->SetActivePage(TComplainDlg::pgRecent);
    d.lvRecent->SetItemSelected(0, true);
    d.UseRecent();
    domains = Items(*d.lbDomains);
    for (int i = 0; i < d.clbAdmin->Count(); ++i) {
      entries.push_back(d.clbAdmin->Item(i));
      if (d.clbAdmin->Checked(i)) checked.push_back(i);
    }
    users = d.lvUsers->Count();
    rows = Rows(d);
    return mrOk;
  };
  EXPECT_EQ(Run(c), mrOk);
  // The recent complaint's domain replaces the message's four domains, although this message does
  // not name it.
  EXPECT_EQ(domains, std::vector<std::string>{"far-isp.net"});
  // Both administrators of the recent complaint end up checked. noc@far-isp.net, which is not a
  // standard entry, is inserted on top, and abuse at index 1 is checked.
  EXPECT_EQ(entries, (std::vector<std::string>{"noc@far-isp.net", "abuse", "postmaster", "webmaster"}));
  EXPECT_EQ(checked, (std::vector<int>{0, 1}));
  // The recent complaint's single user replaces the message's two users.
  EXPECT_EQ(users, 1);
  EXPECT_EQ(rows, (std::vector<std::string>{"abuse@far-isp.net / Standard administrator complaint",
                                            "noc@far-isp.net / Standard administrator complaint",
                                            "buyer@elsewhere.org / Standard user complaint",
                                            "watch@list.example.com / Standard administrator complaint"}));
  // The message after << is only evaluated when the check fails, which is when boxes is not empty,
  // so front() is safe there.
  EXPECT_TRUE(boxes.empty()) << boxes.front();
  EXPECT_EQ(c.Domains.Items(), std::vector<std::string>{"far-isp.net"});
  EXPECT_EQ(c.UserRecipients.Items(), std::vector<std::string>{"buyer@elsewhere.org"});
  EXPECT_EQ(c.FoundIn.Items(), std::vector<std::string>{"Reply-To"});
  // The subject still comes from the message, not from the recent complaint.
  EXPECT_EQ(c.Subject, "Cheap offer");
}

TEST_F(ComplainDlgTest, WithRecentComplaintsOffThePageIsHiddenAndTheFileLeftAlone) {
  // With recent complaints off, OK must neither read nor rewrite Recent.lst, so its bytes are
  // compared after the run.
  world.Settings().RecentComplaints = false;
  const std::string file = JoinPath(ComplaintsFolder(), "Recent.lst");
  ASSERT_TRUE(WriteFileBytes(file, "kept as it is\r\n"));
  TComplaint c;
  c.SetMessage(&spam);
  int pages = -1;
  drive = [&](TComplainDlg& d) {
    pages = d.pcComplain->PageCount();
    Check(d, 0);
    d.Add();
    return mrOk;
  };
  EXPECT_EQ(Run(c), mrOk);
  // The recent page is hidden, which leaves three pages.
  EXPECT_EQ(pages, 3);
  std::string text;
  ASSERT_TRUE(ReadFileBytes(file, text));
  EXPECT_EQ(text, "kept as it is\r\n");
  EXPECT_EQ(c.AdminRecipients.Items(), std::vector<std::string>{"abuse@example.com"});
}

// Every spam of the corpus on the pages (the dialog not shown): one row per
// address found, one line per domain, every domain's entries shown, and an
// administrator row for each domain kept in the complaint.
TEST_F(ComplainDlgTest, EverySpamOfTheCorpusFillsThePages) {
  auto corpus = LoadCorpus({CorpusFolder("spam")});
  // The test is skipped, not failed, when fewer than 100 corpus messages are found.
  if (corpus.size() < 100) GTEST_SKIP() << "corpus not found at " << CorpusFolder("spam");
  world.Settings().RecentComplaints = false;
  size_t users = 0, domains = 0;
  // One dialog over one complaint, emptied for each message.
  TComplaint c;
  // A single dialog is reused for every message. All eight lists and the model's rows are cleared
  // before each message so nothing carries over.
  TComplainDlg d(c, *ProgramTemplates(), recent);
  for (auto& e : corpus) {
    for (TStringList* l : {&c.Domains, &c.AdminRecipients, &c.UserRecipients, &c.FoundIn, &c.OtherRecipients,
                           &c.AdminTemplates, &c.UserTemplates, &c.OtherTemplates})
      l->Clear();
    d.Model.Rows.clear();
    c.SetMessage(e.get());
    // FormShow fills the pages from the message without the dialog being shown.
    d.FormShow();
    ASSERT_EQ(static_cast<size_t>(d.lvUsers->Count()), c.UserRecipients.Count());
    for (int i = 0; i < d.lvUsers->Count(); ++i) ASSERT_EQ(Cell(*d.lvUsers, i, 1), c.UserRecipients[static_cast<size_t>(i)]);
    ASSERT_EQ(Items(*d.lbDomains), c.Domains.Items());
    for (int i = 0; i < d.lbDomains->Count(); ++i) {
      d.lbDomains->SetItemIndex(i);
      d.SelectDomain();
      // Every domain shows exactly three entries. Checking the first and adding gives one row per
      // domain.
      ASSERT_EQ(d.clbAdmin->Count(), 3);
      Check(d, 0);
      d.Add();
    }
    ASSERT_EQ(d.Model.Rows.size(), c.Domains.Count());
    users += c.UserRecipients.Count();
    domains += c.Domains.Count();
    // WriteBack produces one administrator recipient per row.
    d.Model.WriteBack(c);
    ASSERT_EQ(c.AdminRecipients.Count(), d.Model.Rows.size());
  }
  // The totals show that the corpus really exercised the pages: more than 100 users and more than
  // 500 domains.
  EXPECT_GT(users, 100u);
  EXPECT_GT(domains, 500u);
}

}  // namespace
}  // namespace sievra::test
