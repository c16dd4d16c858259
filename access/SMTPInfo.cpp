#include "access/SMTPInfo.h"

#include "core/SvcString.h"
#include "rtl/Registry.h"

namespace sievra {

namespace {

// Each value on its own: one damaged value must not cost the others.
template <typename T, typename Read>
void ReadValue(TRegistry& R, const char* Name, T& Field, Read read) {
  if (!R.ValueExists(Name)) return;
  try {
    Field = read(Name);
  } catch (const ERegistryException&) {
  }
}

}  // namespace

void TSMTPInfo::Load(TRegistry& R) {
  ReadValue(R, "SMTPServer", Server, [&](const char* n) { return R.ReadString(n); });
  ReadValue(R, "SMTPPort", Port, [&](const char* n) { return R.ReadInteger(n); });
  ReadValue(R, "SMTPAuth", Auth, [&](const char* n) { return R.ReadBool(n); });
  ReadValue(R, "SMTPAuthUser", AuthUser, [&](const char* n) { return R.ReadString(n); });
  ReadValue(R, "SMTPAuthPass", AuthPass, [&](const char* n) { return UnscramblePassword(R.ReadString(n)); });
  ReadValue(R, "SMTPSPA", SPA, [&](const char* n) { return R.ReadBool(n); });
}

void TSMTPInfo::Save(TRegistry& R) const {
  R.WriteString("SMTPServer", Server);
  R.WriteInteger("SMTPPort", Port);
  R.WriteBool("SMTPAuth", Auth);
  R.WriteString("SMTPAuthUser", AuthUser);
  R.WriteString("SMTPAuthPass", ScramblePassword(AuthPass));
  R.WriteBool("SMTPSPA", SPA);
}

}  // namespace sievra
