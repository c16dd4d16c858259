// The scripted POP3 and SMTP servers of tests/servers as the access tests
// drive them: a scenario written as JSON before each connection, the
// transcript read back from the server's log.
#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/servers/TestServer.h"

namespace sievra::test {

// JSON values for scenarios.
std::string JStr(std::string_view S);  // a string; bytes outside ASCII as \u00XX (the server reads latin-1)
std::string JNum(long long N);
inline std::string JBool(bool B) { return B ? "true" : "false"; }
std::string JArr(const std::vector<std::string>& Items);  // items already JSON
std::string JObj(const std::vector<std::pair<std::string, std::string>>& Members);  // values already JSON
std::string JStrArr(const std::vector<std::string>& Items);

// {"uid": .., "text": ..} entries of a POP3 maildrop.
std::string JMessages(const std::vector<std::pair<std::string, std::string>>& UidAndText);

class TScriptedMailServer {
public:
  explicit TScriptedMailServer(const std::string& Script) : proc_(Script) {}
  void Start() { proc_.Start(); }
  uint16_t Port() const { return proc_.Port(); }
  // The scenario of the next connection; the log starts afresh (and the
  // mails an SMTP server received or a web service was posted are
  // forgotten).
  void SetScenario(const std::string& Json);
  // The same, keeping the log and the mails received.
  void WriteScenario(const std::string& Json);
  // The lines the server logged (commands received and events).
  std::vector<std::string> Transcript() const;
  // The received command lines only (events such as CONNECT left out).
  std::vector<std::string> Commands() const;
  bool WaitForLog(const std::string& Text, int Ms = 5000) const { return proc_.WaitForLog(Text, Ms); }
  std::string File(const std::string& Name) const;
  bool HasFile(const std::string& Name) const;
  TServerProcess& Process() { return proc_; }

private:
  TServerProcess proc_;
};

// A message text with CR LF line ends from lines.
std::string Lines(const std::vector<std::string>& L);

// The size of the steady slow transfers (2 KB a second): 24 KB, so that
// they take longer than five time-outs of 2 s, or the kilobytes named by
// SIEVRA_STEADY_SLOW_KB (1024 gives the whole megabyte, about nine minutes
// a transfer, for a run by hand).
size_t SteadySlowBytes();

// A message of about Size bytes: a few header lines and lines of 70 'a's.
std::string BigMessage(size_t Size);

}  // namespace sievra::test
