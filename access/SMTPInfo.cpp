/*
 * Reads and writes an account's outgoing-server settings through a registry key that is already
 * open. The password is scrambled on the way out and unscrambled on the way in, so memory holds it
 * plain.
 */
#include "access/SMTPInfo.h"

#include "access/AccountValues.h"

#include "core/SvcString.h"
#include "rtl/Registry.h"

namespace sievra {

void TSMTPInfo::Load(TRegistry& R) {
  // Each value on its own: one damaged value must not cost the others.
  static const std::string kWhat = "outgoing server";
  TAccountValues v(R, kWhat, false);
  v.Str("SMTPServer", Server);
  v.Int("SMTPPort", Port);
  v.Bool("SMTPAuth", Auth);
  v.Str("SMTPAuthUser", AuthUser);
  std::string pass;
  // Only a value that was actually read is unscrambled; otherwise AuthPass keeps what it held.
  if (v.Str("SMTPAuthPass", pass)) AuthPass = UnscramblePassword(pass);
  v.Bool("SMTPSPA", SPA);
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
