#include "routes/jet_to_sql/get_db_field_type.h"

namespace vesk::routes {

std::int16_t GetDBFieldType(dao::Fields& dbfields, std::string field_name) {
  std::int16_t result = 0;
  try {
    result = dbfields.Item(field_name).Type();
  } catch (...) {
    // An absent field, or any other failed lookup, is "no type".
  }
  return result;
}

}  // namespace vesk::routes
