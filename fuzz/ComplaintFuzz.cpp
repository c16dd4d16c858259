// A hostile message complained about: the analysis, both preparations and
// the mails built from templates that include the subject, the headers and
// the text. Every mail must be fit to hand to SMTP: no control character in
// a header, the subject or the sender, no line break inside a text line, and
// only valid recipients; the recent-complaints line stays one line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string_view>
#include <unistd.h>

#include "core/MIME.h"
#include "core/SvcString.h"
#include "rtl/SysUtils.h"
#include "services/Templates.h"

namespace {

bool Clean(const std::string& s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) < 32) return false;
  return true;
}

sievra::TTemplates& Templates() {
  using namespace sievra;
  static TTemplates* list = [] {
    LoadDomainLists(SIEVRA_DATA_DIR);
    auto dir = std::filesystem::temp_directory_path() / ("sievra-complaint-fuzz-" + std::to_string(::getpid()));
    static const std::filesystem::path folder = dir;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(folder, ec);
    });
    SetProgramFolder(dir.string());
    SetOwnAddressTest([](std::string_view a) { return SameText(a, "me@home.example.com"); });
    auto* t = new TTemplates;
    for (const char* name : {"Standard user complaint", "Standard administrator complaint", "Standard error message"}) {
      auto tmpl = std::make_unique<TTemplate>();
      tmpl->Name = name;
      tmpl->Subject = "Unsolicited mail";
      tmpl->Cc = "copy@home.example.com";
      tmpl->InclSubject = tmpl->InclHeaders = tmpl->InclText = true;
      tmpl->Text.SetText("Please look into this.\r\n");
      t->Add(std::move(tmpl));
    }
    return t;
  }();
  return *list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sievra;
  TTemplates& templates = Templates();
  TEmail spam;
  SplitMessageText(std::string_view(reinterpret_cast<const char*>(data), size), spam.Headers, spam.Text);
  spam.ParseHeaderFields();
  spam.TextLoaded = true;
  spam.TextState = tsFetched;
  spam.Id = 5;
  TEmailList queue(false);
  {
    TComplaint c;
    c.SetMessage(&spam);
    c.Analyse();
    if (c.FoundIn.Count() != c.UserRecipients.Count() || c.UserTemplates.Count() != c.UserRecipients.Count())
      std::abort();
    for (const auto& u : c.UserRecipients)
      if (!IsValidEmailAddress(u) || IsOwnAddress(u)) std::abort();
    for (const auto& d : c.Domains)
      if (d.empty()) std::abort();
    c.BuildMessages(queue, templates);
    std::string line = c.SaveToString();
    if (!Clean(line)) std::abort();
  }
  for (int kind = 0; kind < 2; ++kind) {
    TComplaint c;
    c.SetMessage(&spam);
    TFilter f;
    f.ComplainTo = 31;
    if (kind == 0)
      c.PrepareComplaint(&f);
    else
      c.PrepareErrorMessage(nullptr);
    c.BuildMessages(queue, templates);
  }
  for (size_t i = 0; i < queue.Count(); ++i) {
    const TEmail& m = *queue[i];
    if (m.Id != spam.Id || !Clean(m.Subject) || !Clean(m.From) || m.ToList.Count() != 1) std::abort();
    if (!IsValidEmailAddress(m.ToList[0])) std::abort();
    for (const auto& h : m.Headers)
      if (!Clean(h)) std::abort();
    for (const auto& t : m.Text)
      if (t.find_first_of("\r\n") != std::string::npos) std::abort();
  }
  return 0;
}
