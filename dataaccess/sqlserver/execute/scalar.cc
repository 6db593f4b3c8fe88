/*
 * Turns an expression that reads no table into a value paired with its SQL type. EvaluateScalar
 * walks the tree from the leaves up: operands are evaluated first, and their typed results go to
 * Arithmetic, Negate, CastScalar or a built-in function. The type picked for a literal therefore
 * shapes the type of what is computed from it. The session supplies the current database, the
 * catalogue and the date settings, and failures leave as exceptions.
 */
#include "dataaccess/sqlserver/execute/scalar.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <limits>

#include "dataaccess/sqlserver/errors.h"
#include "dataaccess/sqlserver/execute/cast.h"
#include "dataaccess/sqlserver/execute/date_format.h"
#include "dataaccess/sqlserver/execute/date_functions.h"
#include "dataaccess/sqlserver/execute/scalar_arithmetic.h"
#include "dataaccess/sqlserver/values/text_util.h"

namespace vesk::sqlserver {

namespace {

const SqlType kSysname{TypeId::kNVarChar, 128};

// The type the server gives a literal: an integer that fits is int, a longer one and a
// number with a point are numeric with as many digits as were written.
SqlType LiteralType(const Literal& literal) {
  switch (literal.kind) {
    case Literal::Kind::kNull:
      return SqlType{TypeId::kInt};
    case Literal::Kind::kString: {
      // The length counts characters rather than bytes, and an empty string still gets length 1.
      const int length = static_cast<int>(CodePoints(literal.text));
      return SqlType{literal.national ? TypeId::kNVarChar : TypeId::kVarChar, std::max(length, 1)};
    }
    case Literal::Kind::kFloat:
      return SqlType{TypeId::kFloat};
    case Literal::Kind::kTyped:
      return literal.typed_as;
    case Literal::Kind::kBinary:
      return SqlType{TypeId::kVarBinary, std::max(static_cast<int>(literal.bytes.size()), 1)};
    case Literal::Kind::kInteger:
    case Literal::Kind::kDecimal:
      break;
  }
  const std::string& text = literal.text;
  if (literal.kind == Literal::Kind::kInteger) {
    std::int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must parse and fit 32 bits. 2147483647 is an int, while 2147483648 goes on to
    // the digit count and becomes numeric(10,0). An integer too long even for 64 bits sets ec and
    // takes the same way.
    if (ec == std::errc() && ptr == text.data() + text.size() &&
        value >= std::numeric_limits<std::int32_t>::min() &&
        value <= std::numeric_limits<std::int32_t>::max()) {
      return SqlType{TypeId::kInt};
    }
  }
  const std::size_t point = text.find('.');
  int whole = 0;
  int scale = 0;
  bool leading = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') continue;
    // Digits after the point all count towards the scale, trailing zeros too, but zeros that lead
    // the whole part count for nothing. 0012.50 gives whole 2 and scale 2, so numeric(4,2); 0.05
    // gives whole 0 and scale 2, so numeric(2,2).
    if (point != std::string::npos && i > point) {
      ++scale;
    } else if (!(leading && c == '0')) {
      leading = false;
      ++whole;
    }
  }
  // 38 digits is the largest precision a numeric can have.
  if (whole + scale > 38) {
    throw ConversionError<msg::kArithmeticOverflowConvertingExpression>("numeric");
  }
  return SqlType{TypeId::kNumeric, 0, std::max(whole + scale, 1), scale};
}

std::string VersionText() {
  return fmt::format(
      "vesk-sqlserver {}: the SQL Server stand-in of vesk-restore, a T-SQL subset over "
      "SQLite {}",
      VESK_VERSION, sqlite3_libversion());
}

void ExpectArguments(const Expression& e, std::size_t least, std::size_t most) {
  // Both bounds are inclusive, and the error quotes the bound that was broken: two arguments to
  // DB_NAME report 1.
  if (e.operands.size() < least || e.operands.size() > most) {
    throw CommandError<msg::kFunctionRequiresArgumentS>(Lower(e.name),
                                                        e.operands.size() < least ? least : most);
  }
}

Scalar DbName(Session& session, const Expression& e) {
  ExpectArguments(e, 0, 1);
  if (e.operands.empty()) return {kSysname, session.current().name};
  const Scalar id = EvaluateScalar(session, e.operands[0]);
  if (IsNull(id.value)) return {kSysname, {}};
  // The comparison below is between variants, which are equal only when they hold the same
  // alternative, so the id has to be in integer form first, even when it was written as text.
  const SqlValue wanted = ConvertStorage(id.value, id.type, SqlType{TypeId::kInt});
  for (const DatabaseFacts& f : session.catalog().ListFacts()) {
    if (SqlValue{f.database_id} == wanted) return {kSysname, f.entry.name};
  }
  // An id that no database has gives NULL, not an error.
  return {kSysname, {}};
}

Scalar DbId(Session& session, const Expression& e) {
  ExpectArguments(e, 0, 1);
  std::string name = session.current().name;
  if (!e.operands.empty()) {
    const Scalar given = EvaluateScalar(session, e.operands[0]);
    // DB_ID(NULL) is NULL, whereas DB_ID() with no argument looks up the current database.
    if (IsNull(given.value)) return {SqlType{TypeId::kInt}, {}};
    name = std::get<std::string>(ConvertStorage(given.value, given.type, kSysname));
  }
  for (const DatabaseFacts& f : session.catalog().ListFacts()) {
    if (SameName(f.entry.name, name)) return {SqlType{TypeId::kInt}, f.database_id};
  }
  return {SqlType{TypeId::kInt}, {}};
}

Scalar Function(Session& session, const Expression& e) {
  if (SameName(e.name, "DB_NAME")) return DbName(session, e);
  if (SameName(e.name, "DB_ID")) return DbId(session, e);
  // An empty optional passes the call on to the next group of functions, so the error below is
  // reached only when none of them took the name.
  if (std::optional<Scalar> date = DateFunction(session, e)) return *date;
  if (std::optional<Scalar> formatted = FormatFunction(session, e)) return *formatted;
  throw CommandError<msg::kNotRecognizedBuiltFunctionName>(e.name);
}

}  // namespace

Scalar EvaluateScalar(Session& session, const Expression& e) {
  switch (e.kind) {
    case Expression::Kind::kLiteral: {
      // The type comes first because the storage form of the literal depends on it.
      const SqlType type = LiteralType(e.literal);
      return {type, LiteralToStorage(e.literal, type)};
    }
    case Expression::Kind::kColumn:
      throw CommandError<msg::kInvalidColumnName>(e.name);
    case Expression::Kind::kNegate:
      return Negate(EvaluateScalar(session, e.operands[0]));
    case Expression::Kind::kBinary: {
      // The left operand is evaluated in a statement of its own because C++ leaves the order of
      // call arguments open; when both sides fail, the left one's error is the one reported.
      const Scalar left = EvaluateScalar(session, e.operands[0]);
      return Arithmetic(e.op, left, EvaluateScalar(session, e.operands[1]));
    }
    case Expression::Kind::kFunction:
      return Function(session, e);
    case Expression::Kind::kCast: {
      const Scalar value = EvaluateScalar(session, e.operands[0]);
      std::optional<std::int64_t> style;
      if (e.operands.size() > 1) {
        const Scalar given = EvaluateScalar(session, e.operands[1]);
        if (!IsNull(given.value)) {
          // Converting to int first lets a style of another type be read as the 64-bit integer
          // that std::get expects.
          style = std::get<std::int64_t>(
              ConvertStorage(given.value, given.type, SqlType{TypeId::kInt}));
        }
      }
      return CastScalar(value, e.cast_type, style);
    }
    case Expression::Kind::kVariable:
      if (SameName(e.name, "@@VERSION")) {
        const std::string text = VersionText();
        return {SqlType{TypeId::kNVarChar, 300}, text};
      }
      if (SameName(e.name, "@@LANGUAGE")) {
        return {SqlType{TypeId::kNVarChar, 128},
                std::string(session.date_settings().language().name)};
      }
      if (SameName(e.name, "@@DATEFIRST")) {
        // Integers are held as 64 bits whatever their SQL type, so a tinyint is widened here as
        // well.
        return {SqlType{TypeId::kTinyInt}, std::int64_t{session.date_settings().datefirst()}};
      }
      throw CommandError<msg::kMustDeclareScalarVariable>(e.name);
  }
  // The cases above all return or throw, so this serves only a kind the switch does not list.
  return {};
}

}  // namespace vesk::sqlserver
