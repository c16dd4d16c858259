// Identifiers of the message table (see Messages.inc).
#pragma once
#include <string>
#include <vector>

namespace sievra {

enum TMsgId : int {
#define MSG(id, text) id,
#include "rtl/Messages.inc"
#undef MSG
  sMessageCount
};

// The text of id at the moment of use.
const std::string& LoadStr(TMsgId id);
// Replaces the whole table (a text per identifier, in identifier order);
// identifiers beyond the given list keep the built-in text, texts beyond the
// last identifier are ignored, and an empty list restores the built-in table.
// References LoadStr gave out stay valid and read the new texts.
void ReplaceMessageTable(const std::vector<std::string>& texts);

}  // namespace sievra
