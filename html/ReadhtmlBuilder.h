// The document builder of the HTML reader, shared by the files that build
// its parts (the body in Readhtml.cpp, tables in ReadhtmlTable.cpp): it
// reads the scanner's tokens and builds the section list under the
// property stack. Private to the reader.
#pragma once
#include <bitset>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "html/HtmlLimits.h"
#include "html/HtmlForms.h"
#include "html/Htmlsbs1.h"
#include "html/Readhtml.h"

namespace sievra::htmlbuild {

using TSymbSet = std::bitset<SymbCount>;

// Runs its function when the scope ends, also by an exception.
template <class F>
class TAtExit {
public:
  explicit TAtExit(F f) : f_(std::move(f)) {}
  ~TAtExit() { f_(); }
  TAtExit(const TAtExit&) = delete;
  TAtExit& operator=(const TAtExit&) = delete;

private:
  F f_;
};

// The alignment an ALIGN attribute names ("middle" as "center"), or "" for
// none or an unknown one.
std::string AlignText(const TAttribute* a);

class TBuilder {
public:
  TBuilder(TSectionList& root, TStyleList& styles, const THtmlParseEvents& events, THtmlParseResult& result,
           THtmlScanner& sc)
      : doc_(root), styles_(styles), ev_(events), res_(result), sc_(sc) {}

  void Start(uint8_t charset, bool forceCharset);
  void ParseHtml(std::string_view charset);
  void ParseText();
  void Finish();

private:
  // ---- tokens and properties ----
  void Next() {
    // Past the document's memory budget nothing more would be kept: the
    // source ends there.
    if (doc_.OverBudget()) {
      sc_.Sy = EofSy;
      return;
    }
    sc_.Next();
  }
  Symb Sy() const { return sc_.Sy; }
  const TAttribute* Attr(Symb which) const { return sc_.Attributes.Find(which); }
  std::string AttrText(Symb which) const {
    const TAttribute* a = Attr(which);
    return a ? a->Name : std::string();
  }
  bool PushTag(const std::string& tag, const TProperties* own = nullptr, const std::string& pseudo = "",
               int charset = -1);
  void Pop(const std::string& tag);
  void FollowCodePage();
  TProperties& Top() const { return props_.Last(); }

  // ---- sections ----
  TCellBasic* cell_ = nullptr;
  std::unique_ptr<TSection> section_;
  void NewSection(bool pre = false);
  TSection& EnsureSection();
  void SectionDone();
  void ChangeFont();
  // Opens a block for the top record under the current cell; null when the
  // tree's depth cap refuses it (the content then joins the current cell).
  TBlock* OpenBlock(const std::string& tag, std::unique_ptr<TBlock> made = nullptr);
  void CloseBlock(TBlock* block, TCellBasic* outer);

  // ---- the routines ----
  void BuildBody(const TSymbSet& term);
  void BodyToken(const TSymbSet& term);
  void BuildInline(const TSymbSet& term);
  void BuildParagraph(const TSymbSet& term);
  void BuildList(const TSymbSet& term);
  void BuildListItem(const TSymbSet& term, bool inList, TListKind kind, int style, int32_t number, int level,
                     bool plain);
  void BuildDivision(const TSymbSet& term);
  void BuildPreformatted(const TSymbSet& term);
  void BuildTable(const TSymbSet& term);
  void BuildHeading(const TSymbSet& term);
  void BuildMap();
  void DoBody();
  void DoBase();
  void DoLink();
  void DoMeta();
  // Puts the named charset in force for the whole document: "utf-8" the
  // UTF-8 code page, else the charset table's; an unknown name changes
  // nothing.
  void UseCharset(std::string name);
  void DoStyle();
  void DoScript();
  void DoFont();
  void DoAnchor();
  void EndLink();
  void DoBreak();
  void DoInput();
  void DoSelect();
  void DoTextArea();
  std::string ReadRawTo(const char* endTag);

  TSectionList& doc_;
  TStyleList& styles_;
  const THtmlParseEvents& ev_;
  THtmlParseResult& res_;
  THtmlScanner& sc_;
  TPropStack props_;
  TBodyBlock* body_ = nullptr;
  TUrlTarget link_;
  bool inLink_ = false;
  bool noBreak_ = false;
  bool inPre_ = false;
  int listLevel_ = 0;
  ThtmlForm* form_ = nullptr;  // the FORM open, none outside one
  ThtmlForm* Form() { return form_ ? form_ : doc_.Forms().DefaultForm(); }
  // Recursion of the block builders; past the cap a block tag is skipped
  // and its content joins the enclosing block.
  int nest_ = 0;
  static constexpr int kMaxNest = MaxBlockDepth + 50;
  struct TNest {
    explicit TNest(int& n) : n_(n) { ++n_; }
    ~TNest() { --n_; }
    int& n_;
  };
  bool TooDeep() {
    if (nest_ < kMaxNest) return false;
    Next();
    return true;
  }
  int tableDepth_ = 0;
  int baseFontSize_ = 3;
  double fontSizes_[7] = {}, preFontSizes_[7] = {};
  std::string sheetBase_;
};

}  // namespace sievra::htmlbuild
