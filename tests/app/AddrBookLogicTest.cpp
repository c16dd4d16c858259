// The address-book wizard's path of pages, the book kind a mail program
// suggests and its result texts, without windows.
#include <gtest/gtest.h>

#include <vector>

#include "app/DlgEmailAddrBookLogic.h"

namespace sievra::test {
namespace {

// The pages Next walks through from the first page, with the choices made
// on the way: Known (a default client), Other (another program chosen on
// page 1), Import (page 3), Books (the number of books the kind has).
struct TWalk {
  bool FirstRun, Known, Other, Import;
  int Books;
  std::vector<int> Pages;
};

std::vector<int> Walk(const TWalk& w) {
  TAddrBookPath path;
  if (w.FirstRun) {
    path.SetFirstRun();
    path.SetDefaultKnown(w.Known);
  }
  std::vector<int> seen{path.Page};
  for (int guard = 0; guard < 16 && !path.OnLast(); ++guard) {
    if (path.Page == pgStdProgram) path.ChooseOtherProgram(w.Other);
    if (path.Page == pgAskImport) path.ChooseImport(w.Import);
    if (path.Page == pgType) path.SetBookCount(w.Books);
    const int next = path.NextPage();
    if (next < 0) break;
    path.Page = next;
    seen.push_back(next);
  }
  return seen;
}

TEST(AddrBookPath, NextFollowsTheChoices) {
  const TWalk walks[] = {
      // The import alone: a single book goes straight to the result.
      {false, false, false, true, 1, {pgType, pgDone}},
      {false, false, false, true, 0, {pgType, pgDone}},
      {false, false, false, true, 2, {pgType, pgProfile, pgDone}},
      // First run with a default client, confirmed or not.
      {true, true, false, true, 1, {pgWelcome, pgStdProgram, pgAskImport, pgType, pgDone, pgContinue}},
      {true, true, true, true, 3,
       {pgWelcome, pgStdProgram, pgChooseProgram, pgAskImport, pgType, pgProfile, pgDone, pgContinue}},
      // Without one the welcome page leads straight to the program list.
      {true, false, false, true, 1, {pgWelcome, pgChooseProgram, pgAskImport, pgType, pgDone, pgContinue}},
      // Not importing skips the type and result pages.
      {true, true, false, false, 5, {pgWelcome, pgStdProgram, pgAskImport, pgContinue}},
      {true, false, false, false, 1, {pgWelcome, pgChooseProgram, pgAskImport, pgContinue}},
  };
  for (const TWalk& w : walks) {
    SCOPED_TRACE(testing::Message() << "first run " << w.FirstRun << " known " << w.Known << " other " << w.Other
                                    << " import " << w.Import << " books " << w.Books);
    EXPECT_EQ(Walk(w), w.Pages);
  }
}

TEST(AddrBookPath, DefaultsAndBackAlongThePath) {
  TAddrBookPath path;
  EXPECT_EQ(path.PageMask, (1 << pgType) | (1 << pgDone));
  EXPECT_TRUE(path.OnFirst());
  EXPECT_EQ(path.PriorPage(), -1);
  path.SetFirstRun();
  EXPECT_EQ(path.PageMask, 0b11011011);
  EXPECT_EQ(path.Page, pgWelcome);
  path.SetDefaultKnown(false);
  path.Page = pgAskImport;
  EXPECT_EQ(path.PriorPage(), pgChooseProgram);
  path.Page = pgContinue;
  EXPECT_TRUE(path.OnLast());
  EXPECT_EQ(path.NextPage(), -1);
  EXPECT_EQ(path.PriorPage(), pgDone);
  path.ChooseImport(false);
  EXPECT_EQ(path.PriorPage(), pgAskImport);
  // Pages outside 0-7 are never on the path and change nothing.
  const uint8_t before = path.PageMask;
  path.Include(8, true);
  path.Include(-1, true);
  EXPECT_EQ(path.PageMask, before);
  EXPECT_FALSE(path.Has(8));
}

TEST(AddrBookPath, ProgramKindSuggestsItsBook) {
  const struct {
    int Program, Kind;
  } cases[] = {{0, -1}, {1, abNetscape}, {2, abEudora}, {3, abOutlook}, {4, abOutlook},
               {5, abOutlookExpress}, {6, abPegasus}, {7, -1}, {-3, -1}};
  for (const auto& c : cases) EXPECT_EQ(KindOfProgram(c.Program), c.Kind) << c.Program;
}

TEST(AddrBookPath, ResultTexts) {
  EXPECT_EQ(ImportResultText(0), "No new e-mail addresses were found.");
  EXPECT_EQ(ImportResultText(-1), "No new e-mail addresses were found.");
  EXPECT_EQ(ImportResultText(12), "Sievra has added 12 new e-mail addresses to your Friends list.");
  EXPECT_EQ(ImportResultText(0, 1),
            "No new e-mail addresses were found.\r\n\r\n1 address was not imported: the user name or domain is "
            "longer than 50 characters.");
  EXPECT_EQ(StdProgramText("Outlook Express"), "It appears that your e-mail program is Outlook Express. Is this correct?");
  EXPECT_EQ(FinishResult(true, true), mrNewAccount);
  EXPECT_EQ(FinishResult(true, false), 1);
  EXPECT_EQ(FinishResult(false, true), 1);
}

}  // namespace
}  // namespace sievra::test
