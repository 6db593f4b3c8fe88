#pragma once

#include <cstdint>
#include <string>

#include "dataaccess/dao.h"

namespace vesk::routes {

// The Jet type code of the field named `field_name`, or 0 when the lookup fails for any
// reason; never throws.
std::int16_t GetDBFieldType(dao::Fields& dbfields, std::string field_name);

}  // namespace vesk::routes
