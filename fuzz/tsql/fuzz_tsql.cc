// The T-SQL tokenizer and parser on any text, and the session options on any SET it
// reads: they either give statements and options or throw the server's error, and never
// crash, hang or read out of bounds. A short input is also repeated into a long chain
// (`1+` becomes 1+1+...+1), in a select list and in a WHERE, so that operator chains far
// deeper than any mutation would reach are tried every run. Whatever the quick reader of
// a plain INSERT ... VALUES reads, the parser must read to the same statement.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dataaccess/sqlserver/execute/session_options.h"
#include "dataaccess/sqlserver/parse/parser.h"
#include "dataaccess/sqlserver/parse/quick_insert.h"
#include "dataaccess/sqlserver/parse/tokenizer.h"
#include "platform/error.h"

namespace {

void Parse(std::string_view text) {
  try {
    vesk::sqlserver::SessionOptions options;
    vesk::sqlserver::DateSettings dates;
    for (const auto& statement : vesk::sqlserver::ParseBatch(text)) {
      if (const auto* select = std::get_if<vesk::sqlserver::SelectStatement>(&statement)) {
        (void)select->from.Display();
      }
      if (const auto* set = std::get_if<vesk::sqlserver::SetStatement>(&statement)) {
        try {
          vesk::sqlserver::ApplySet(*set, options, dates);
        } catch (const vesk::Error&) {
        }
      }
    }
  } catch (const vesk::Error&) {
  }
}

bool SameLiteral(const vesk::sqlserver::Literal& a, const vesk::sqlserver::Literal& b) {
  return a.kind == b.kind && a.text == b.text && a.national == b.national && a.bytes == b.bytes;
}

void CompareQuickInsert(std::string_view text) {
  std::size_t start = 0;
  auto quick = vesk::sqlserver::ReadQuickInsert(text, start);
  // Read into the room of every statement read before, as a connection reads.
  static vesk::sqlserver::InsertStatement reused;
  std::size_t reused_start = 0;
  const bool reused_read = vesk::sqlserver::ReadQuickInsert(text, reused, reused_start);
  if (reused_read != quick.has_value()) std::abort();
  if (!quick) return;
  if (reused_start != start) std::abort();
  std::vector<std::size_t> starts;
  // Parameters keep the parser from taking the quick path itself; it must not throw.
  const auto parsed = vesk::sqlserver::ParseBatch(text, {}, &starts);
  const auto* insert =
      parsed.size() == 1 ? std::get_if<vesk::sqlserver::InsertStatement>(&parsed[0]) : nullptr;
  bool same = insert != nullptr && starts.size() == 1 && starts[0] == start &&
              insert->table.name == quick->table.name && insert->table.schema.empty() &&
              insert->table.database.empty() && insert->columns == quick->columns &&
              !insert->select && insert->rows.size() == quick->rows.size();
  for (std::size_t r = 0; same && r < insert->rows.size(); ++r) {
    same = insert->rows[r].size() == quick->rows[r].size();
    for (std::size_t v = 0; same && v < insert->rows[r].size(); ++v) {
      same = SameLiteral(insert->rows[r][v], quick->rows[r][v]);
    }
  }
  if (!same) std::abort();
  same = reused.table.name == quick->table.name && reused.columns == quick->columns &&
         reused.rows.size() == quick->rows.size() && !reused.select;
  for (std::size_t r = 0; same && r < reused.rows.size(); ++r) {
    same = reused.rows[r].size() == quick->rows[r].size();
    for (std::size_t v = 0; same && v < reused.rows[r].size(); ++v) {
      same = SameLiteral(reused.rows[r][v], quick->rows[r][v]);
    }
  }
  if (!same) std::abort();
}

void ParseChains(std::string_view unit) {
  if (unit.empty() || unit.size() > 16) return;
  std::string chain;
  while (chain.size() < 100000) chain += unit;
  Parse("SELECT " + chain + "1");
  Parse("SELECT a FROM t WHERE " + chain + "a = 1");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ParseChains(text);
  try {
    for (const vesk::sqlserver::Token& token : vesk::sqlserver::Tokenize(text)) {
      (void)token.Spelling();
    }
  } catch (const vesk::Error&) {
  }
  Parse(text);
  CompareQuickInsert(text);
  return 0;
}
