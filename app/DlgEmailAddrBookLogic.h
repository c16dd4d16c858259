// The rules of the address-book wizard that need no window: its path of
// pages (which pages are on it, which comes next or before), the book kind
// a mail program suggests, the result texts and the dialog's result.
#pragma once
#include <cstdint>
#include <string>

namespace sievra {

// The wizard's pages, in their order.
enum TAddrBookPage : int {
  pgWelcome = 0,
  pgStdProgram = 1,
  pgChooseProgram = 2,
  pgAskImport = 3,
  pgType = 4,
  pgProfile = 5,
  pgDone = 6,
  pgContinue = 7,
  AddrBookPageCount = 8,
};

// The kinds of address book, in the order of the type page's buttons.
enum TAddrBookKind : int {
  abNetscape = 0,
  abEudora = 1,
  abOutlook = 2,
  abOutlookExpress = 3,
  abHotmail = 4,
  abPegasus = 5,
  abFile = 6,
  abSievra = 7,
  AddrBookKindCount = 8,
};

// The result that asks the caller to open the new-account wizard.
inline constexpr int mrNewAccount = 3;

// The path through the pages: a bit per page on it, the first and last
// page and the one shown.
class TAddrBookPath {
public:
  // The import alone: the type and the result page.
  TAddrBookPath();
  // First-run mode: welcome, mail program, ask-import, type, result and
  // the account question.
  void SetFirstRun();

  uint8_t PageMask;
  int FirstPage;
  int LastPage;
  int Page;  // the page shown

  bool Has(int Page) const;
  void Include(int Page, bool On);
  // The next (or previous) page of the path after (before) the one shown;
  // -1 when there is none.
  int NextPage() const;
  int PriorPage() const;
  bool OnFirst() const { return Page == FirstPage; }
  bool OnLast() const { return Page == LastPage; }

  // The choices that change the path:
  // a known default mail client is confirmed on page 1, else chosen from
  // the list of page 2;
  void SetDefaultKnown(bool Known);
  // "No, I want to select another program." adds the list, "Yes" drops it;
  void ChooseOtherProgram(bool On);
  // importing now adds the type and result pages, not importing drops them;
  void ChooseImport(bool On);
  // a kind with two books or more shows the book list.
  void SetBookCount(int Books);
};

// The book kind a mail program of that kind (TProgramKind) suggests; -1 for
// a program that suggests none.
int KindOfProgram(int ProgramKind);

// Page 1: "It appears that your e-mail program is %s. Is this correct?".
std::string StdProgramText(const std::string& ProgramName);
// The result page after an import that added Added addresses; TooLong
// addresses passed over as too long for a filter are named after it.
std::string ImportResultText(int32_t Added, int32_t TooLong = 0);

// The dialog's result when closed on its last page: mrNewAccount in
// first-run mode with the account button checked, else OK (1).
int FinishResult(bool FirstRun, bool AccountChecked);

}  // namespace sievra
