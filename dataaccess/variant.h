#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "dataaccess/decimal.h"

namespace vesk {

// Money with four decimal places, held as a scaled integer so that no value changes
// on its way between the engines.
struct Currency {
  std::int64_t scaled = 0;  // value * 10000
  friend bool operator==(const Currency&, const Currency&) = default;
};

// A point in time to the second. Jet and the server both keep dates in the years
// 100 to 9999; outside that range a Date is not a valid date.
struct Date {
  std::chrono::sys_seconds time{};
  friend bool operator==(const Date&, const Date&) = default;

  bool IsValid() const;
  // "YYYY-MM-DD HH:MM:SS"
  std::string ToText() const;
  // "YYYY-MM-DD"
  std::string ToDateText() const;
  // Jet's serial numbers: days since 1899-12-30, the fraction the time of day (taken
  // without its sign, as Jet does for dates before the epoch), to the nearest second.
  double ToOleSerial() const;
  // nullopt for a serial that is no valid Date.
  static std::optional<Date> FromOleSerial(double serial);
  static Date FromParts(int year, unsigned month, unsigned day, unsigned hour = 0,
                        unsigned minute = 0, unsigned second = 0);
  // Accepts "YYYY-MM-DD", "YYYY-MM-DD HH:MM[:SS]" and the same with 'T'; nullopt otherwise.
  static std::optional<Date> Parse(std::string_view text);
};

// A decimal carried exactly, as Jet's decimal and the server's decimal and numeric hold
// it: unscaled / 10^scale, with the precision of the field it belongs to. The unscaled
// number is kept in two 64-bit halves so that a Variant keeps its size and alignment.
struct DecimalValue {
  std::uint64_t low = 0;
  std::int64_t high = 0;
  std::uint8_t precision = 0;  // the digits the field holds, 1..38
  std::uint8_t scale = 0;      // the digits after the point

  Int128 Unscaled() const;
  // "-12.3400": every digit, `scale` of them after the point.
  std::string ToText() const;
  static DecimalValue Of(Int128 unscaled, int precision, int scale);
  friend bool operator==(const DecimalValue&, const DecimalValue&) = default;
};

using Bytes = std::vector<std::uint8_t>;

// The one value type of both object models.
class Variant {
  using Storage =
      std::variant<std::monostate, bool, std::uint8_t, std::int16_t, std::int32_t, std::int64_t,
                   Currency, float, double, Date, std::string, Bytes, DecimalValue>;

 public:
  // One per alternative of the storage, in its order: kind() is the alternative's index.
  enum class Kind {
    kNull,
    kBoolean,
    kByte,
    kInteger,
    kLong,
    kBigInt,
    kCurrency,
    kSingle,
    kDouble,
    kDate,
    kText,
    kBinary,
    kDecimal
  };
  static constexpr std::size_t kKindCount = std::variant_size_v<Storage>;

  Variant() = default;  // Null
  static Variant Null() { return Variant(); }
  static Variant Boolean(bool v) { return Variant(v); }
  static Variant Byte(std::uint8_t v) { return Variant(v); }
  static Variant Integer(std::int16_t v) { return Variant(v); }
  static Variant Long(std::int32_t v) { return Variant(v); }
  static Variant BigInt(std::int64_t v) { return Variant(v); }
  static Variant Money(Currency v) { return Variant(v); }
  static Variant Single(float v) { return Variant(v); }
  static Variant Double(double v) { return Variant(v); }
  static Variant DateTime(Date v) { return Variant(v); }
  static Variant Text(std::string v) { return Variant(std::move(v)); }
  static Variant Binary(Bytes v) { return Variant(std::move(v)); }
  static Variant Decimal(DecimalValue v) { return Variant(v); }

  Kind kind() const { return static_cast<Kind>(value_.index()); }
  bool IsNull() const { return kind() == Kind::kNull; }

  // Typed access; each throws vesk::Error (13, type mismatch) on another kind.
  bool AsBoolean() const;
  std::uint8_t AsByte() const;
  std::int16_t AsInteger() const;
  std::int32_t AsLong() const;
  std::int64_t AsBigInt() const;
  Currency AsCurrency() const;
  float AsSingle() const;
  double AsDouble() const;
  Date AsDate() const;
  const std::string& AsText() const;
  const Bytes& AsBinary() const;
  DecimalValue AsDecimal() const;

  // A readable rendering for messages and tools: Null is empty, dates "YYYY-MM-DD HH:MM:SS",
  // money with four decimals trimmed, decimals with every digit of their scale, binary as hex.
  std::string ToDisplayText() const;

  friend bool operator==(const Variant&, const Variant&) = default;

 private:
  template <typename T>
  explicit Variant(T v) : value_(std::move(v)) {}
  template <typename T>
  const T& Get() const;

  Storage value_;
};

}  // namespace vesk
