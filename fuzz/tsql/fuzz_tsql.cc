// The T-SQL tokenizer and parser on any text, and the session options on any SET it
// reads: they either give statements and options or throw the server's error, and never
// crash, hang or read out of bounds. A short input is also repeated into a long chain
// (`1+` becomes 1+1+...+1), in a select list and in a WHERE, so that operator chains far
// deeper than any mutation would reach are tried every run.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dataaccess/sqlserver/execute/session_options.h"
#include "dataaccess/sqlserver/parse/parser.h"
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
  return 0;
}
