// The T-SQL tokenizer and parser on any text, and the session options on any SET it
// reads: they either give statements and options or throw the server's error, and never
// crash, hang or read out of bounds.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dataaccess/sqlserver/sql/parser.h"
#include "dataaccess/sqlserver/sql/session_options.h"
#include "dataaccess/sqlserver/sql/tokenizer.h"
#include "platform/error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    for (const vesk::sqlserver::Token& token : vesk::sqlserver::Tokenize(text)) {
      (void)token.Spelling();
    }
  } catch (const vesk::Error&) {
  }
  try {
    vesk::sqlserver::SessionOptions options;
    for (const auto& statement : vesk::sqlserver::ParseBatch(text)) {
      if (const auto* select = std::get_if<vesk::sqlserver::SelectStatement>(&statement)) {
        (void)select->from.Display();
      }
      if (const auto* set = std::get_if<vesk::sqlserver::SetStatement>(&statement)) {
        try {
          vesk::sqlserver::ApplySet(*set, options);
        } catch (const vesk::Error&) {
        }
      }
    }
  } catch (const vesk::Error&) {
  }
  return 0;
}
