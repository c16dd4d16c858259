// The search index of the text filters' patterns: every pattern of the
// list's text filters is found in one pass over each message text, so the
// cost of the text filters grows with the text, not with text times
// filters. Portable; used by the filter list.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "core/Filters.h"

namespace sievra {

class TTextPatternIndex {
public:
  TTextPatternIndex();
  ~TTextPatternIndex();
  TTextPatternIndex(const TTextPatternIndex&) = delete;
  TTextPatternIndex& operator=(const TTextPatternIndex&) = delete;

  // Unique across all indexes; 0 before the first Build.
  uint64_t Generation() const;
  // The text filters are still those the index was built for.
  bool Fits(const std::vector<TFilter*>& Filters) const;
  // Takes the patterns of Filters and gives each filter its slot.
  void Build(const std::vector<TFilter*>& Filters);
  // Searches the texts of Work, whose pattern results it sets.
  void Scan(const TFilterWork& Work);

private:
  class TState;
  std::unique_ptr<TState> state_;
};

}  // namespace sievra
