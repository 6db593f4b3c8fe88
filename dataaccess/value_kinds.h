#pragma once

// What is fixed for every kind of Variant, one row per kind, for every layer that asks:
// its name in messages, the Jet field a value of the kind makes, and the SQL Server type
// the server sees it as. A new kind of Variant is one more row here: the table is checked
// against the kinds (Variant::kKindCount) when compiled, and the switches that do per-kind
// work (decoding, binding, literals, arithmetic) name every kind, so that -Wswitch shows
// each place that needs it.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dataaccess/variant.h"

namespace vesk {

struct KindFacts {
  Variant::Kind kind;
  std::string_view name;  // "Long", as messages name the kind
  // DAO's DataTypeEnum code of the Jet field a value of the kind makes in Jet SQL (a
  // constant's type): BigInt, which a Jet field does not hold, makes a Double, and Null
  // the widest text.
  std::int16_t jet_type;
  // The SQL Server type a value of the kind is, as the server's messages name it ("int",
  // "nvarchar"); empty for Null.
  std::string_view server_type;
  bool whole_number;  // Byte, Integer, Long, BigInt
};

const KindFacts& FactsOf(Variant::Kind kind);

}  // namespace vesk
