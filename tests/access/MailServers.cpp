/*
 * Builds the JSON text of the scripted servers' scenarios by plain string concatenation: JStr
 * escapes a value, and JArr and JObj join parts that are already encoded. TScriptedMailServer
 * exchanges files with its server process's work folder. The scenario goes in scenario.json, which
 * is written atomically. The log is read back as the transcript. Received mails are read by file
 * name.
 */
#include "tests/access/MailServers.h"

#include <cstdlib>

#include "rtl/SysUtils.h"
#include "rtl/Classes.h"

namespace sievra::test {

std::string JStr(std::string_view S) {
  std::string r = "\"";
  for (char ch : S) {
    auto c = static_cast<unsigned char>(ch);
    if (c == '"') r += "\\\"";
    else if (c == '\\') r += "\\\\";
    else if (c < 32 || c >= 127) r += Format("\\u%04x", c);
    else r += static_cast<char>(c);
  }
  return r + "\"";
}

std::string JNum(long long N) { return std::to_string(N); }

std::string JArr(const std::vector<std::string>& Items) {
  std::string r = "[";
  // No comma goes before the first item. An empty list gives [].
  for (size_t i = 0; i < Items.size(); ++i) r += (i ? "," : "") + Items[i];
  return r + "]";
}

std::string JStrArr(const std::vector<std::string>& Items) {
  std::vector<std::string> v;
  for (const auto& s : Items) v.push_back(JStr(s));
  return JArr(v);
}

std::string JObj(const std::vector<std::pair<std::string, std::string>>& Members) {
  std::string r = "{";
  for (size_t i = 0; i < Members.size(); ++i) r += (i ? "," : "") + JStr(Members[i].first) + ":" + Members[i].second;
  return r + "}";
}

std::string JMessages(const std::vector<std::pair<std::string, std::string>>& UidAndText) {
  std::vector<std::string> v;
  for (const auto& [uid, text] : UidAndText) v.push_back(JObj({{"uid", JStr(uid)}, {"text", JStr(text)}}));
  return JArr(v);
}

void TScriptedMailServer::SetScenario(const std::string& Json) {
  // The log is emptied and the earlier mail-*, post-* and remaining.txt files are removed before
  // the scenario is written. This way the numbering of mail-k.eml starts again at 1, and no stale
  // remaining.txt is read.
  WriteFileBytes(proc_.WorkPath("log"), "");
  for (const char* mask : {"mail-*", "post-*"})
    for (const auto& f : ListFiles(proc_.WorkPath(""), mask)) RemoveFile(proc_.WorkPath(f));
  RemoveFile(proc_.WorkPath("remaining.txt"));
  WriteScenario(Json);
}

void TScriptedMailServer::WriteScenario(const std::string& Json) {
  // Whole or not at all: the server may read it at any moment.
  WriteFileAtomic(proc_.WorkPath("scenario.json"), Json);
}

std::vector<std::string> TScriptedMailServer::Transcript() const {
  TStringList l;
  l.SetText(proc_.Log());
  return l.Items();
}

std::vector<std::string> TScriptedMailServer::Commands() const {
  std::vector<std::string> r;
  // Leaves out event lines: CONNECT, CLOSED and DROPPED exactly, and lines that start with COMMIT
  // or with "DATA " plus a space. A bare "DATA" command line is kept.
  for (const auto& s : Transcript())
    if (s != "CONNECT" && s != "CLOSED" && s != "DROPPED" && s.rfind("COMMIT", 0) != 0 && s.rfind("DATA ", 0) != 0)
      r.push_back(s);
  return r;
}

std::string TScriptedMailServer::File(const std::string& Name) const {
  std::string s;
  ReadFileBytes(proc_.WorkPath(Name), s);
  return s;
}

bool TScriptedMailServer::HasFile(const std::string& Name) const { return FileExists(proc_.WorkPath(Name)); }

std::string Lines(const std::vector<std::string>& L) {
  std::string r;
  for (const auto& s : L) r += s + "\r\n";
  return r;
}

size_t SteadySlowBytes() {
  const char* kb = std::getenv("SIEVRA_STEADY_SLOW_KB");
  // A missing, non-positive or unparsable value gives the default of 24. For example, "1024" gives
  // 1048576 bytes.
  const long long n = kb ? std::atoll(kb) : 0;
  return static_cast<size_t>(n > 0 ? n : 24) * 1024;
}

std::string BigMessage(size_t Size) {
  std::string r = Lines({"From: Ann <ann@example.org>", "Subject: big", ""});
  while (r.size() < Size) r += std::string(70, 'a') + "\r\n";
  return r;
}

}  // namespace sievra::test
