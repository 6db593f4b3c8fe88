#pragma once

// The statements of the batches a client sent lately, by their exact text. A client sends
// the same few texts again and again (its queries, its driver's own), and parsing a short
// query cost more than running it. What a text parses to depends on the text alone, so a
// kept parse is what parsing it again would give; schema and session state are looked at
// only when a statement runs.

#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dataaccess/sqlserver/parse/ast.h"

namespace vesk::sqlserver {

// A batch's statements and the line of its text on which each begins, counted from 1, which
// the server names in a statement's messages.
struct ParsedBatch {
  std::vector<Statement> statements;
  std::vector<int> lines;
};

class ParsedBatches {
 public:
  using Statements = std::shared_ptr<const ParsedBatch>;

  explicit ParsedBatches(std::size_t capacity) : capacity_(capacity) {}
  ParsedBatches(const ParsedBatches&) = delete;
  ParsedBatches& operator=(const ParsedBatches&) = delete;

  // The statements of `text`, kept or parsed now; throws as ParseBatch does, and a text
  // that fails to parse is not kept. What it returns stays valid when it is dropped here.
  Statements Get(std::string_view text);

  // Longer texts carry their values in them (rows of literals) and are seldom sent twice.
  static constexpr std::size_t kLongestText = 4096;

 private:
  struct Entry {
    std::string text;
    Statements statements;
  };

  std::size_t capacity_;
  std::list<Entry> entries_;  // the one used last first
  std::unordered_map<std::string_view, std::list<Entry>::iterator> by_text_;
};

}  // namespace vesk::sqlserver
