// How the MAPI kind takes part in the scenario table of the check cycle,
// for every store it runs over: the faults it has no road for, and the
// scenarios whose expectations name what only a mail server has (the
// server's own ids, ids made from headers, the base's text for a copy that
// cannot be written, an error for a message gone before its header), each
// given this kind's equivalent or skipped with the reason.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "core/Base64.h"
#include "access/XMapiAccount.h"
#include "tests/access/AccountScenarios.h"

namespace sievra::test {

// The account of the kind's scenarios and tests: account 1, profile
// "Outlook" with the password "pw", filtering with World's filters.
inline std::unique_ptr<TXMapiAccount> ScenarioXMapiAccount(TScenarioWorld& World) {
  TScenarioWorld::MakeAccountFolders(1);
  auto a = std::make_unique<TXMapiAccount>();
  a->Description = "MAPI";
  a->Name = "Me";
  a->Email = "me@home.example";
  a->DialUp = false;
  a->SetID(1);
  a->FilterList = &World.filters;
  a->Profile = "Outlook";
  a->Password = ScramblePassword("pw");
  return a;
}

// The Message-ID of a message's transport headers.
inline std::string TransportMessageId(const std::string& TransportHeaders) {
  TStringList lines;
  lines.SetText(TXMapiAccount::HeaderPart(TransportHeaders));
  THeaders h;
  for (auto& l : lines) h.Add(l);
  return h.ValueOf("Message-ID");
}

inline std::string XMapiWhyNot(const TFault& F) {
  using Op = TAccountOp;
  switch (F.Op) {
    case Op::GetUID: return "the ids come with the listing at log-on: GetUID asks the store nothing";
    case Op::FindByUID: return "each message is found by its record key in the listing: the store is not asked";
    case Op::LogoutIncoming:
      if (F.Kind == TFault::Fail || F.Kind == TFault::NoCommit)
        return "deletions in a MAPI store are final at once: a log-off undoes nothing";
      break;
    case Op::SaveKilledCopy:
      if (F.Kind == TFault::Fail)
        return "a copy that cannot be made refuses only that message's kill and the others are judged "
               "(shown by XMapiAccount.CopyThatCannotBeMadeLeavesOnlyThatMessage)";
      break;
    default: break;
  }
  return {};
}

// The kind's own tests: kills keep copies, nothing is skipped, and each
// error the check reports is kept in Errors.
inline void WatchXMapiChecks(TScenarioWorld& World, TXMapiAccount& A, std::vector<std::string>& Errors) {
  World.Settings().SaveKills = true;
  World.Settings().Skip = false;
  A.OnIncomingError = [&Errors](TAccount&, const std::exception& e) { Errors.push_back(e.what()); };
}

// SecondRecordKey: the record key the store gives the second message of a
// mailbox.
inline std::string AdaptXMapiScenario(TScenario& S, const std::string& SecondRecordKey) {
  if (S.Name == "IdsDerivedFromTheHeader") return "a MAPI store gives every message a record key: no id is derived";
  if (S.Name == "SpamIsKilledWithACompleteCopy") {
    S.Verify = [SecondRecordKey](TScenarioRun& r) {
      TAccount& a = r.Account();
      ASSERT_EQ(1u, a.Killed.Count());
      TEmail& k = *a.Killed[0];
      // The record key of S2, the second message the store was given.
      EXPECT_EQ(TBase64().EncodeString(SecondRecordKey), k.Uid);
      EXPECT_EQ(faKill, k.Action);
      EXPECT_FALSE(k.TextLoaded);
      EXPECT_FALSE(k.Headers.Exists(hnUid)) << "own lines stay in the file only";
      EXPECT_EQ("Subject contains 'SPAM'", k.Reason);
      EXPECT_EQ(1, a.SpamTotal);
    };
  }
  if (S.Name == "KilledCopyThatCannotBeWrittenLeavesTheMessage") {
    // The ".msg" copy is the first thing written into the broken folder.
    S.Verify = [](TScenarioRun& r) { EXPECT_EQ(LoadStr(sMapiCopyNotSaved), r.IncomingErrors.at(0)); };
  }
  // A message gone before its header is left out like one never listed.
  if (S.Name == "MessageLostWhileListing") S.Errors = 0;
  return {};
}

// Why the kind cannot take part in S (empty: it can; S is then adapted).
inline std::string XMapiSkipReason(TScenario& S, const std::string& SecondRecordKey) {
  for (const TFault& f : S.Faults)
    if (std::string why = XMapiWhyNot(f); !why.empty()) return why;
  return AdaptXMapiScenario(S, SecondRecordKey);
}

}  // namespace sievra::test
