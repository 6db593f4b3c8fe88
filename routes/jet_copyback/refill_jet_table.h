#pragma once

#include <cstdint>
#include <string>

#include "dataaccess/dao.h"

namespace vesk::routes {

// Refills the live table that has the exact name of the backup table at `index` from
// that backup table, over the fields both share. A backup table without a live
// namesake is passed over.
void RefillJetTable(dao::Database& live, dao::Database& backup, std::int16_t index,
                    const std::string& live_path);

}  // namespace vesk::routes
