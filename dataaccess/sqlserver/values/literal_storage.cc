/*
 * Turns a literal directly into a column's stored value where that takes no rounding or padding.
 * QuickLiteralStorage picks a path by the literal's kind, and the string and number paths then go
 * by the column type. Each path finishes its checks before it writes to the output, so after a
 * false the caller can hand the same slot to the general conversion.
 */
#include "dataaccess/sqlserver/values/literal_storage.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>

#include "dataaccess/decimal.h"
#include "dataaccess/sqlserver/values/date_range.h"
#include "dataaccess/sqlserver/values/date_text.h"
#include "dataaccess/sqlserver/values/text_util.h"

namespace vesk::sqlserver {

namespace {

std::optional<std::int64_t> WholeNumber(const std::string& text) {
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  // from_chars takes no leading blank or '+', and reports overflow in ec; comparing ptr with end
  // refuses trailing characters such as the ".0" of "12.0".
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// "[-]digits[.digits]" in ten-thousandths, the form money is held in; nullopt when the
// number needs rounding or more digits than money holds, which the general path judges.
std::optional<std::int64_t> TenThousandths(std::string_view text) {
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  std::int64_t whole = 0;
  std::size_t at = 0, digits = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++digits) {
    // 14 digits and 4 decimals stay far inside 64 bits.
    if (digits == 14) return std::nullopt;
    whole = whole * 10 + (text[at] - '0');
  }
  std::int64_t fraction = 0;
  int decimals = 0;
  if (at < text.size() && text[at] == '.') {
    for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++decimals) {
      // A fifth decimal is refused even when it is 0.
      if (decimals == 4) return std::nullopt;
      fraction = fraction * 10 + (text[at] - '0');
    }
  }
  // Refuses leftover characters and a text without digits, such as "-" or "."; "5." and ".5" both
  // pass.
  if (at != text.size() || digits + static_cast<std::size_t>(decimals) == 0) return std::nullopt;
  // "-12.5" has whole 12 and fraction 5 with one decimal; three more places make it 5000, and the
  // result is -(120000 + 5000) = -125000.
  for (int d = decimals; d < 4; ++d) fraction *= 10;
  const std::int64_t value = whole * 10000 + fraction;
  return negative ? -value : value;
}

bool TextFits(const std::string& text, const SqlType& type) {
  if (type.length == SqlType::kMaxLength || type.id == TypeId::kText || type.id == TypeId::kNText) {
    return true;
  }
  const auto limit = static_cast<std::size_t>(type.length);
  // A text never has more code points than bytes, so the size settles most short texts and the
  // count is needed just for the rest: "Crème" is 6 bytes but 5 code points and fits a length of
  // 5.
  return text.size() <= limit || CodePoints(text) <= limit;
}

bool SetText(SqlValue& out, std::string_view text) {
  // Assigning to a string already in the slot can reuse its buffer from one row to the next.
  if (auto* held = std::get_if<std::string>(&out)) {
    held->assign(text);
  } else {
    out.emplace<std::string>(text);
  }
  return true;
}

// Text columns that hold a text as it is given, without padding.
bool KeepsTextAsGiven(const SqlType& type) {
  return type.id == TypeId::kVarChar || type.id == TypeId::kNVarChar || type.id == TypeId::kText ||
         type.id == TypeId::kNText;
}

bool QuickString(const Literal& literal, const SqlType& type, SqlValue& out) {
  // TextFits comes first, so a text that is too long returns false before SetText touches the
  // output.
  if (KeepsTextAsGiven(type)) return TextFits(literal.text, type) && SetText(out, literal.text);
  if (type.id != TypeId::kDateTime) return false;
  DateParts parts;
  // Tries the fixed ISO form first, as it depends on no date order; other texts are read by the
  // order of the running statement.
  if (const std::optional<DateParts> iso = ReadIsoDateTime(literal.text)) {
    parts = *iso;
  } else {
    const DateReading r = ReadDateText(literal.text, CurrentDateOrder(), DashedYearFirst::kByOrder);
    // A fraction of a second is rounded to the type's ticks, by the full conversion.
    if (r.outcome != DateReading::Outcome::kRead || r.nanosecond != 0) return false;
    parts = r.parts;
  }
  // "YYYY-MM-DD hh:mm:ss" fills the 19 characters with no terminator, hence the explicit size
  // below.
  char text[19];
  if (!kDateTimeRange.Holds(parts) || !WriteDateTimeText(parts, text)) return false;
  return SetText(out, std::string_view(text, sizeof text));
}

bool QuickNumber(const Literal& literal, const SqlType& type, SqlValue& out) {
  switch (type.id) {
    case TypeId::kBigInt:
    case TypeId::kInt:
    case TypeId::kSmallInt:
    case TypeId::kTinyInt: {
      // A decimal or float literal may need rounding to become a whole number, so it is left to
      // the general conversion.
      if (literal.kind != Literal::Kind::kInteger) return false;
      const std::optional<std::int64_t> v = WholeNumber(literal.text);
      if (!v || *v < type.Facts().low || *v > type.Facts().high) return false;
      out = *v;
      return true;
    }
    case TypeId::kBit: {
      if (literal.kind != Literal::Kind::kInteger) return false;
      const std::optional<std::int64_t> v = WholeNumber(literal.text);
      if (!v) return false;
      // Any number other than 0 is stored as 1, so -5 becomes 1.
      out = std::int64_t{*v != 0};
      return true;
    }
    case TypeId::kMoney:
    case TypeId::kSmallMoney: {
      if (literal.kind == Literal::Kind::kFloat) return false;
      const std::optional<std::int64_t> v = TenThousandths(literal.text);
      // The limits are compared with the scaled value, so for the money types they count
      // ten-thousandths.
      if (!v || *v < type.Facts().low || *v > type.Facts().high) return false;
      out = *v;
      return true;
    }
    case TypeId::kFloat: {
      if (literal.kind != Literal::Kind::kFloat) return false;
      const std::optional<double> v = ParseFloat(literal.text);
      if (!v || !std::isfinite(*v)) return false;
      out = *v;
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

bool QuickLiteralStorage(const Literal& literal, const SqlType& type, SqlValue& out) {
  switch (literal.kind) {
    case Literal::Kind::kNull:
      // For the other types a NULL is stored at once, without asking here whether the column
      // allows it.
      if (type.id == TypeId::kTimestamp) return false;
      out = std::monostate{};
      return true;
    case Literal::Kind::kString:
      return QuickString(literal, type, out);
    case Literal::Kind::kInteger:
    case Literal::Kind::kDecimal:
    case Literal::Kind::kFloat:
      return QuickNumber(literal, type, out);
    case Literal::Kind::kBinary:
    case Literal::Kind::kTyped:
      return false;
  }
  return false;
}

bool StoresLiteralText(const Literal& literal, const SqlType& type) {
  // These are the tests of QuickString's text branch, so a literal accepted here is one that
  // QuickLiteralStorage would store with the same text.
  return literal.kind == Literal::Kind::kString && KeepsTextAsGiven(type) &&
         TextFits(literal.text, type);
}

}  // namespace vesk::sqlserver
