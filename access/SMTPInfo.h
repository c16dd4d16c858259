// An account's outgoing-server settings, kept in the account's registry key
// after the account's own values. Portable.
#pragma once
#include <string>

namespace sievra {

class TRegistry;

class TSMTPInfo {
public:
  std::string Server;
  int Port = 25;
  bool SPA = false;
  bool Auth = false;
  std::string AuthUser;
  std::string AuthPass;  // plain in memory, scrambled in the registry

  // From the open account key of Registry; a missing or damaged value
  // keeps what the object holds.
  void Load(TRegistry& Registry);
  // To the open account key; raises when a value cannot be written.
  void Save(TRegistry& Registry) const;
};

}  // namespace sievra
