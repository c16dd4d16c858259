/*
 * Fills a kind table by calling the POP3, XMapi and web mail registrations, in that order.
 */
#include "access/AccountKinds.h"

#include "access/AccountList.h"
#include "access/POP3Account.h"
#include "access/XMapiAccount.h"
#include "access/WebMailAccount.h"

namespace sievra {

void RegisterAccountKinds(TAccountKinds& Kinds) {
  RegisterPOP3Account(Kinds);
  RegisterXMapiAccount(Kinds);
  RegisterWebMailAccounts(Kinds);
}

}  // namespace sievra
