// The "MSN" security package of the tests, as the stand-in provider and the
// scripted servers (tests/servers/pop3_scripted.py) agree on it. Three
// tokens: the client names itself, the server sends a nonce, the client
// answers with a hash of the password and the nonce. Plain C++.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

namespace sievra::test::msn {

inline constexpr uint32_t MaxToken = 512;

inline uint32_t Fnv1a(const std::string& s) {
  uint32_t h = 0x811C9DC5u;
  for (unsigned char c : s) {
    h ^= c;
    h *= 0x01000193u;
  }
  return h;
}

inline std::string FirstToken(const std::string& User, const std::string& Domain) {
  return "MSN1:" + User + ":" + Domain;
}

// The answer to the server's challenge "MSN2:<nonce>"; empty when the
// challenge is not one.
inline std::string ThirdToken(const std::string& Challenge, const std::string& User, const std::string& Domain,
                              const std::string& Password) {
  if (Challenge.rfind("MSN2:", 0) != 0) return {};
  std::string nonce = Challenge.substr(5);
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", Fnv1a(Password + ":" + nonce));
  return "MSN3:" + User + ":" + Domain + ":" + hex;
}

}  // namespace sievra::test::msn
