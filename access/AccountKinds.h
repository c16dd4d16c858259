// The account kinds this program has, registered in the table the account
// list creates accounts from. A new kind adds its registration here.
#pragma once

namespace sievra {

class TAccountKinds;

// Registers every kind of this build in Kinds.
void RegisterAccountKinds(TAccountKinds& Kinds);

}  // namespace sievra
