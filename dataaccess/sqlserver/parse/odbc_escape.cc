/*
 * Checks an escape's string against a fixed shape and rewrites it into a form that does not depend
 * on DATEFORMAT; digits are checked by place, not by calendar, so {d '2024-13-45'} passes as
 * 20241345.
 */
#include "dataaccess/sqlserver/parse/odbc_escape.h"

#include "dataaccess/ascii_text.h"

namespace vesk::sqlserver {

namespace {

// `text` has the shape of `pattern`: '9' a digit, any other character itself.
bool Shaped(std::string_view text, std::string_view pattern) {
  if (text.size() != pattern.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (pattern[i] == '9' ? !digit : text[i] != pattern[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> EscapedDateText(std::string_view kind, std::string_view text) {
  constexpr std::string_view kDate = "9999-99-99";
  if (EqualsIgnoreCase(kind, "d")) {
    if (!Shaped(text, kDate)) return std::nullopt;
    return std::string(text.substr(0, 4)) + std::string(text.substr(5, 2)) +
           std::string(text.substr(8, 2));
  }
  if (!EqualsIgnoreCase(kind, "ts")) return std::nullopt;
  constexpr std::string_view kTimestamp = "9999-99-99 99:99:99";
  // Must come before the substr below, which throws when its start lies past the end; a short text
  // fails here by its length.
  if (!Shaped(text.substr(0, kTimestamp.size()), kTimestamp)) return std::nullopt;
  const std::string_view fraction = text.substr(kTimestamp.size());
  if (!fraction.empty()) {
    const std::string_view digits = fraction.substr(1);
    // A point with 1 to 7 digits: .5 passes, a lone point does not.
    if (fraction.front() != '.' || digits.empty() || digits.size() > 7 ||
        !Shaped(digits, std::string(digits.size(), '9'))) {
      return std::nullopt;
    }
  }
  std::string iso(text);
  iso[10] = 'T';
  return iso;
}

}  // namespace vesk::sqlserver
