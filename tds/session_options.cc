#include "tds/session_options.h"

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <vector>

#include "dataaccess/sqlserver/errors.h"
#include "dataaccess/sqlserver/sql/tokenizer.h"
#include "dataaccess/sqlserver/text_util.h"

namespace vesk::tds {

namespace {

using sqlserver::SameName;
using sqlserver::Token;

// Whether the first word of the batch, past blanks, comments and semicolons, may be SET.
// Most batches are not SETs, and tokenizing each of them here as well would double the
// cost of a long one (a row copy's INSERT of a thousand rows).
bool MayStartWithSet(std::string_view text) {
  std::size_t pos = sqlserver::SkipBlanksAndComments(text, 0);
  while (pos < text.size() && text[pos] == ';') {
    pos = sqlserver::SkipBlanksAndComments(text, pos + 1);
  }
  return text.size() - pos >= 3 && SameName(text.substr(pos, 3), "SET");
}

struct Allowed {
  const char* option;
  const char* values;  // the values this server honours: "on", "off" or "on|off"
};

// What this server does without being asked: ANSI behaviour, autocommit, US dates.
constexpr Allowed kOnOff[] = {
    {"quoted_identifier", "on"},
    {"ansi_warnings", "on"},
    {"ansi_padding", "on"},
    {"ansi_nulls", "on"},
    {"concat_null_yields_null", "on"},
    {"cursor_close_on_commit", "off"},
    {"implicit_transactions", "off"},
    {"ansi_null_dflt_on", "on"},
    {"numeric_roundabort", "off"},
    {"arithabort", "on|off"},
    {"nocount", "off"},
    {"xact_abort", "off"},
};

Error Unsupported(const std::string& what) {
  return sqlserver::CommandError(fmt::format("SET {} is not supported by this server.", what));
}

bool Contains(const char* values, const std::string& value) {
  const std::string list = values;
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t bar = list.find('|', start);
    if (SameName(list.substr(start, bar - start), value)) return true;
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return false;
}

std::string Spelled(const std::vector<Token>& words) {
  std::string s;
  for (const Token& t : words) s += (s.empty() ? "" : " ") + t.text;
  return s;
}

void Check(const std::vector<Token>& words, SetOutcome& outcome, sqlserver::DateSettings& dates) {
  if (words.empty()) throw sqlserver::CommandError("Incorrect syntax near 'SET'.");
  const std::string option = words[0].text;
  if (SameName(option, "textsize") && words.size() == 2 && words[1].kind == Token::Kind::kInteger) {
    return;
  }
  // The date settings, one statement after another as the server runs them: a language
  // sets its date order and first day, which a later DATEFORMAT or DATEFIRST overrides.
  const bool one_value = words.size() == 2 && (words[1].kind == Token::Kind::kWord ||
                                               words[1].kind == Token::Kind::kQuotedName ||
                                               words[1].kind == Token::Kind::kString);
  if (SameName(option, "language") && one_value) return dates.SetLanguage(words[1].text);
  if (SameName(option, "dateformat") && one_value) return dates.SetDateFormat(words[1].text);
  if (SameName(option, "datefirst") && words.size() == 2 &&
      words[1].kind == Token::Kind::kInteger) {
    return dates.SetDateFirst(std::stol(words[1].text.substr(0, 9)));
  }
  if (SameName(option, "lock_timeout") && words.size() == 2 &&
      words[1].kind == Token::Kind::kInteger) {
    const long ms = std::stol(words[1].text.substr(0, 9));
    outcome.lock_timeout_seconds = ms == 0 ? 1 : (ms + 999) / 1000;
    return;
  }
  if (SameName(option, "lock_timeout") && words.size() == 3 && words[1].text == "-" &&
      words[2].text == "1") {
    outcome.lock_timeout_seconds = 0;
    return;
  }
  // Stand-in transactions are serializable, which every weaker level may be given.
  if (SameName(option, "transaction") && words.size() >= 4 &&
      SameName(words[1].text, "isolation") && SameName(words[2].text, "level")) {
    return;
  }
  for (const Allowed& a : kOnOff) {
    if (SameName(option, a.option) && words.size() == 2 && Contains(a.values, words[1].text)) {
      return;
    }
  }
  throw Unsupported(Spelled(words));
}

}  // namespace

std::optional<SetOutcome> RunSetBatch(std::string_view text, sqlserver::DateSettings& dates) {
  if (!MayStartWithSet(text)) return std::nullopt;
  const std::vector<Token> tokens = sqlserver::Tokenize(text);
  std::size_t i = 0;
  while (i < tokens.size() && tokens[i].IsSymbol(";")) ++i;
  if (i >= tokens.size() || !tokens[i].IsWord("SET")) return std::nullopt;
  // Every statement must be a SET; anything else leaves the batch to the stand-in.
  std::vector<std::vector<Token>> statements;
  for (; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    if (t.kind == Token::Kind::kEnd) break;
    if (t.IsSymbol(";")) continue;
    if (t.IsWord("SET")) {
      statements.emplace_back();
      continue;
    }
    if (statements.empty()) return std::nullopt;
    statements.back().push_back(t);
  }
  for (const auto& words : statements) {
    for (const Token& w : words) {
      if (w.kind != Token::Kind::kWord && w.kind != Token::Kind::kInteger && !w.IsSymbol("-") &&
          w.kind != Token::Kind::kString && w.kind != Token::Kind::kQuotedName) {
        return std::nullopt;
      }
    }
  }
  SetOutcome outcome;
  for (const auto& words : statements) Check(words, outcome, dates);
  return outcome;
}

}  // namespace vesk::tds
