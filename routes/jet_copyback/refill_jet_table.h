#pragma once

#include <cstdint>
#include <string>

#include "dataaccess/dao.h"
#include "routes/run_record.h"

namespace vesk::routes {

// Refills the live table that has the exact name of the backup table at `index` from
// that backup table, over the fields both share. A backup table without a live
// namesake is passed over. `record` hears which of the two happened.
void RefillJetTable(dao::Database& live, dao::Database& backup, std::int16_t index,
                    const std::string& live_path, RunRecord* record = nullptr);

}  // namespace vesk::routes
