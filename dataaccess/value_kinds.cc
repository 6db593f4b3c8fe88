/*
 * Keeps the fixed facts about each Variant kind in one compile-time table and hands them out by
 * direct indexing, so a lookup needs no search.
 */
#include "dataaccess/value_kinds.h"

#include <array>

#include "dataaccess/dao.h"

namespace vesk {

namespace {

using K = Variant::Kind;

// Indexed by Variant::Kind.
constexpr std::array<KindFacts, Variant::kKindCount> kKinds{{
    // kind, name, Jet field, SQL Server type, whole number
    {K::kNull, "Null", dao::dbMemo, "", false},
    {K::kBoolean, "Boolean", dao::dbBoolean, "bit", false},
    {K::kByte, "Byte", dao::dbByte, "tinyint", true},
    {K::kInteger, "Integer", dao::dbInteger, "smallint", true},
    {K::kLong, "Long", dao::dbLong, "int", true},
    {K::kBigInt, "BigInt", dao::dbDouble, "bigint", true},
    {K::kCurrency, "Currency", dao::dbCurrency, "money", false},
    {K::kSingle, "Single", dao::dbSingle, "real", false},
    {K::kDouble, "Double", dao::dbDouble, "float", false},
    {K::kDate, "Date", dao::dbDate, "datetime", false},
    {K::kText, "Text", dao::dbText, "nvarchar", false},
    {K::kBinary, "Binary", dao::dbLongBinary, "varbinary", false},
    {K::kDecimal, "Decimal", dao::dbDecimal, "decimal", false},
}};

// A row missing from the list is still there, value-initialized with kind kNull (0). With a 14th
// kind and no new row, row 13 would hold kind 0, and 0 != 13 stops the build.
constexpr bool InOrder() {
  for (std::size_t i = 0; i < kKinds.size(); ++i) {
    if (static_cast<std::size_t>(kKinds[i].kind) != i) return false;
  }
  return true;
}
static_assert(InOrder(), "kKinds is indexed by Variant::Kind, one row per kind");

}  // namespace

// Does no range check, so `kind` must be a real enumerator. The reference points into static
// storage and may be kept.
const KindFacts& FactsOf(Variant::Kind kind) { return kKinds[static_cast<std::size_t>(kind)]; }

}  // namespace vesk
