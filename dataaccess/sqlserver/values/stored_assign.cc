/*
 * Moves values read from SQLite into column slots without building a Variant. PlanStored looks at
 * the stored form and column type alone, so its plan can serve many values; AssignStored then
 * checks each value against that plan and stores it. A false from AssignStored leaves the slot
 * untouched, and the value has to take the Variant path.
 */
#include "dataaccess/sqlserver/values/stored_assign.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "dataaccess/date_text.h"
#include "dataaccess/sqlserver/values/date_range.h"
#include "dataaccess/sqlserver/values/text_util.h"

namespace vesk::sqlserver {

namespace {

using Way = StoredPlan::Way;
constexpr std::int64_t kLowest = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kHighest = std::numeric_limits<std::int64_t>::max();
constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

// The range of the stored integers that read as the form's Variant; false for a form
// that is no integer.
bool IntegerRange(StoredForm form, std::int64_t& low, std::int64_t& high) {
  switch (form) {
    case StoredForm::kByte:
      low = 0, high = 255;
      return true;
    case StoredForm::kInteger:
      low = std::numeric_limits<std::int16_t>::min(),
      high = std::numeric_limits<std::int16_t>::max();
      return true;
    case StoredForm::kLong:
      low = std::numeric_limits<std::int32_t>::min(),
      high = std::numeric_limits<std::int32_t>::max();
      return true;
    default:
      return false;
  }
}

// AssignStored reads low and high for kInteger and kBit alone, which is why the other ways pass 0
// and 0. The limit set by Limited counts for kText and kBinary.
StoredPlan Ranged(Way way, std::int64_t low, std::int64_t high) {
  StoredPlan plan;
  plan.way = way;
  plan.low = low;
  plan.high = high;
  return plan;
}

StoredPlan Limited(Way way, std::size_t limit) {
  StoredPlan plan;
  plan.way = way;
  plan.limit = limit;
  return plan;
}

std::string_view TextOf(sqlite3_value* value) {
  // The text must be fetched before the byte count, since fetching it may convert the encoding and
  // change the size. The view borrows SQLite's memory and lasts no longer than that value stays
  // unconverted and alive.
  const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(value));
  return p == nullptr ? std::string_view()
                      : std::string_view(p, static_cast<std::size_t>(sqlite3_value_bytes(value)));
}

}  // namespace

// Each pair below is one that the Variant path converts without a choice: the same number,
// text or bytes, checked against the column's range or size. What the server would round,
// pad, reformat or reject (decimals, char(n), binary(n), smalldatetime, text into numbers,
// GUIDs) stays with it.
StoredPlan PlanStored(StoredForm form, const SqlType& type) {
  std::int64_t low = 0, high = 0;
  switch (type.id) {
    case TypeId::kBigInt:
    case TypeId::kInt:
    case TypeId::kSmallInt:
    case TypeId::kTinyInt:
      if (!IntegerRange(form, low, high)) break;
      // Takes the overlap of both ranges: a kLong form into a tinyint column allows 0 to 255, and
      // so does a kByte form into an int column. A stored 300 under kByte is refused even though
      // int could hold it.
      return Ranged(Way::kInteger, std::max(low, type.Facts().low),
                    std::min(high, type.Facts().high));
    case TypeId::kBit:
      // Under kBoolean each stored integer is accepted, as AssignStored reduces it to 0 or 1. The
      // integer forms keep their own range, so a number that does not fit the form is still
      // refused.
      if (form == StoredForm::kBoolean) return Ranged(Way::kBit, kLowest, kHighest);
      if (IntegerRange(form, low, high)) return Ranged(Way::kBit, low, high);
      break;
    case TypeId::kMoney:
    case TypeId::kSmallMoney:
      // The stored integer is compared with the column's limits and kept as it is, without
      // scaling.
      if (form == StoredForm::kCurrency) {
        return Ranged(Way::kInteger, type.Facts().low, type.Facts().high);
      }
      break;
    case TypeId::kFloat:
      // The ways are not named after the column types: Way::kReal keeps the double as it is, while
      // Way::kFloat rounds it to single precision.
      if (form == StoredForm::kDouble) return Ranged(Way::kReal, 0, 0);
      if (form == StoredForm::kSingle) return Ranged(Way::kFloat, 0, 0);
      break;
    case TypeId::kReal:
      if (form == StoredForm::kDouble || form == StoredForm::kSingle) {
        return Ranged(Way::kFloat, 0, 0);
      }
      break;
    case TypeId::kDateTime:
      if (form == StoredForm::kDateTime) return Ranged(Way::kDateTime, 0, 0);
      break;
    case TypeId::kVarChar:
    case TypeId::kNVarChar:
      if (form != StoredForm::kText) break;
      // The unlimited length is a marker, so it is tested before the length is taken as a count.
      return Limited(Way::kText, type.length == SqlType::kMaxLength
                                     ? kNoLimit
                                     : static_cast<std::size_t>(type.length));
    case TypeId::kText:
    case TypeId::kNText:
      if (form == StoredForm::kText) return Limited(Way::kText, kNoLimit);
      break;
    case TypeId::kVarBinary:
      if (form != StoredForm::kBinary) break;
      return Limited(Way::kBinary, type.length == SqlType::kMaxLength
                                       ? kNoLimit
                                       : static_cast<std::size_t>(type.length));
    case TypeId::kImage:
      if (form == StoredForm::kBinary) return Limited(Way::kBinary, kNoLimit);
      break;
    default:
      break;
  }
  // Pairs that no case accepts end here with a plan that has nothing set.
  return {};
}

bool AssignStored(const StoredPlan& plan, sqlite3_value* value, SqlValue& slot) {
  // The type is read before any accessor, because SQLite leaves it undefined once a value has been
  // converted.
  const int stored = sqlite3_value_type(value);
  if (stored == SQLITE_NULL) {
    // Without a way even a NULL is refused; with one, it is stored whatever the way.
    if (plan.way == Way::kNone) return false;
    slot.emplace<std::monostate>();
    return true;
  }
  switch (plan.way) {
    case Way::kNone:
      return false;
    case Way::kInteger:
    case Way::kBit: {
      // SQLite may hold another type than the column suggests, and sqlite3_value_int64 would
      // silently convert a text or a real, so the stored type has to match exactly.
      if (stored != SQLITE_INTEGER) return false;
      const std::int64_t v = sqlite3_value_int64(value);
      if (v < plan.low || v > plan.high) return false;
      // The range is checked on the number as stored, before a bit is reduced to 0 or 1.
      slot = plan.way == Way::kBit ? std::int64_t{v != 0} : v;
      return true;
    }
    case Way::kReal: {
      if (stored != SQLITE_FLOAT) return false;
      const double v = sqlite3_value_double(value);
      if (!std::isfinite(v)) return false;
      slot = v;
      return true;
    }
    case Way::kFloat: {
      if (stored != SQLITE_FLOAT) return false;
      const double v = sqlite3_value_double(value);
      // Also false for NaN. Within the range, the rounding to float stays finite.
      if (!(std::fabs(v) <= std::numeric_limits<float>::max())) return false;
      // Goes through float and back so that the slot holds what single precision keeps: 0.1
      // becomes about 0.10000000149.
      slot = static_cast<double>(static_cast<float>(v));
      return true;
    }
    case Way::kDateTime: {
      if (stored != SQLITE_TEXT) return false;
      const std::string_view text = TextOf(value);
      // The parts serve the range check alone; the slot is given the stored text, not one rebuilt
      // from them.
      const std::optional<DateParts> parts = ReadDateTimeText(text);
      if (!parts || !kDateTimeRange.Holds(*parts)) return false;
      AssignText(text, slot);
      return true;
    }
    case Way::kText: {
      if (stored != SQLITE_TEXT) return false;
      const std::string_view text = TextOf(value);
      // Code points are counted just when the bytes exceed the limit, as a text within it in bytes
      // is within it in code points too.
      if (text.size() > plan.limit && CodePoints(text) > plan.limit) return false;
      AssignText(text, slot);
      return true;
    }
    case Way::kBinary: {
      if (stored != SQLITE_BLOB) return false;
      const auto* p = static_cast<const std::uint8_t*>(sqlite3_value_blob(value));
      const auto size = static_cast<std::size_t>(sqlite3_value_bytes(value));
      if (size > plan.limit) return false;
      // Bytes already in the slot are overwritten in place, which can spare an allocation per row.
      Bytes* held = std::get_if<Bytes>(&slot);
      if (held == nullptr) held = &slot.emplace<Bytes>();
      // SQLite gives a null pointer for a BLOB of length zero; the slot then holds empty bytes,
      // which differ from NULL.
      if (p == nullptr) {
        held->clear();
      } else {
        held->assign(p, p + size);
      }
      return true;
    }
  }
  return false;
}

}  // namespace vesk::sqlserver
