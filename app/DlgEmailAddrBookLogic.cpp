/*
 * Keeps the address-book wizard's path as one bit per page in an eight-bit mask. The choice
 * setters switch these bits on and off, while FirstPage and LastPage bound the walk and Page marks
 * where it stands. NextPage and PriorPage scan from the shown page toward those bounds and skip
 * any page whose bit is clear. Free functions map a mail-program kind to a book kind, build the
 * page texts and pick the dialog's result.
 */
#include "app/DlgEmailAddrBookLogic.h"

#include "rtl/SysUtils.h"

namespace sievra {

namespace {
// Pages run 0 to 7, so every bit fits a uint8_t: pgContinue (7) gives 0x80.
constexpr uint8_t Bit(int Page) { return static_cast<uint8_t>(1u << Page); }
}  // namespace

// The import alone starts on the type page with only type and done on the path, so pgProfile (5)
// is skipped until SetBookCount adds it.
TAddrBookPath::TAddrBookPath()
    : PageMask(Bit(pgType) | Bit(pgDone)), FirstPage(pgType), LastPage(pgDone), Page(pgType) {}

void TAddrBookPath::SetFirstRun() {
  FirstPage = pgWelcome;
  LastPage = pgContinue;
  PageMask = Bit(pgWelcome) | Bit(pgStdProgram) | Bit(pgAskImport) | Bit(pgType) | Bit(pgDone) | Bit(pgContinue);
  Page = FirstPage;
}

// A page outside 0..7 counts as off the path, so Bit never shifts by a negative amount or by 8 or
// more.
bool TAddrBookPath::Has(int P) const { return P >= 0 && P < AddrBookPageCount && (PageMask & Bit(P)) != 0; }

void TAddrBookPath::Include(int P, bool On) {
  if (P < 0 || P >= AddrBookPageCount) return;
  if (On)
    PageMask |= Bit(P);
  else
    PageMask &= static_cast<uint8_t>(~Bit(P));
}

void TAddrBookPath::SetDefaultKnown(bool Known) {
  Include(pgStdProgram, Known);
  Include(pgChooseProgram, !Known);
}

void TAddrBookPath::ChooseOtherProgram(bool On) { Include(pgChooseProgram, On); }

void TAddrBookPath::ChooseImport(bool On) {
  Include(pgType, On);
  Include(pgDone, On);
}

// Zero or one book needs no choice of book, so the page is dropped.
void TAddrBookPath::SetBookCount(int Books) { Include(pgProfile, Books >= 2); }

int TAddrBookPath::NextPage() const {
  // Example in first-run mode on pgAskImport (3): pgType (4) is on the path and is returned; with
  // the import declined, 4 and 6 are clear and the scan lands on pgContinue (7).
  for (int p = Page + 1; p <= LastPage; ++p)
    if (Has(p)) return p;
  return -1;
}

int TAddrBookPath::PriorPage() const {
  for (int p = Page - 1; p >= FirstPage; --p)
    if (Has(p)) return p;
  return -1;
}

// Kinds 3 and 4 both suggest Outlook; any kind not listed gives -1.
int KindOfProgram(int ProgramKind) {
  switch (ProgramKind) {
    case 1: return abNetscape;
    case 2: return abEudora;
    case 3:
    case 4: return abOutlook;
    case 5: return abOutlookExpress;
    case 6: return abPegasus;
    default: return -1;
  }
}

std::string StdProgramText(const std::string& ProgramName) {
  return "It appears that your e-mail program is " + ProgramName + ". Is this correct?";
}

std::string ImportResultText(int32_t Added, int32_t TooLong) {
  std::string text = Added <= 0 ? std::string("No new e-mail addresses were found.")
                                : "Sievra has added " + IntToStr(Added) + " new e-mail addresses to your Friends list.";
  // Example: Added 0 and TooLong 1 give the "No new" sentence, a blank line, then "1 address was
  // not imported: ...".
  if (TooLong > 0)
    text += "\r\n\r\n" + IntToStr(TooLong) +
            (TooLong == 1 ? " address was" : " addresses were") +
            " not imported: the user name or domain is longer than 50 characters.";
  return text;
}

int FinishResult(bool FirstRun, bool AccountChecked) { return FirstRun && AccountChecked ? mrNewAccount : 1; }

}  // namespace sievra
