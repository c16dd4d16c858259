// The answerer seam for modal forms and message boxes. In the product the
// user answers; a test installs an answerer that sees each modal form as it
// comes up and may close it with a result of its choosing. Portable.
#pragma once
#include <functional>
#include <optional>
#include <string>

namespace sievra {

struct TModalQuestion {
  std::string Name;     // the form's class name ("TConfirmDlg" ...)
  std::string Caption;  // its caption
  std::string Text;     // the text it shows (boxes), else empty
  void* Form = nullptr; // the form object (a TForm in the Win32 build)
};

// Returns the result that closes the form, or nullopt to leave it to the user.
using TModalAnswerer = std::function<std::optional<int>(const TModalQuestion&)>;

// Installs Answerer; an empty one restores the user.
void SetModalAnswerer(TModalAnswerer Answerer);
bool HasModalAnswerer();
// Asks the installed answerer; nullopt without one. Never throws: an
// answerer that throws goes to the exception handler and gives nullopt.
std::optional<int> AnswerModal(const TModalQuestion& Question);

}  // namespace sievra
