#pragma once

// The Jet engine of a plan: the real engine, with every file of the staging and the data
// folder opened read-only, below decorators that record the writes instead. Reads are
// real. What the run's engine would refuse at a write it is asked first: a live file that
// another process holds fails at its open (the run opens it for writing), one that nobody
// may write at its first write.

#include <memory>
#include <string>

#include "dataaccess/dao.h"
#include "routes/run_record.h"
#include "tools/veskdb/plan_writes.h"

namespace vesk::veskdb {

// `data_folder` ends with '/'; `staging_root` is the folder that holds tmpdb, ending
// with '/'. The record hears a staged genuine Jet 3 file whose text the code page in
// force would not decode cleanly.
std::unique_ptr<dao::DBEngine> CreatePlanEngine(const std::string& staging_root,
                                                const std::string& data_folder,
                                                routes::RunRecord& record, PlanWrites& writes);

}  // namespace vesk::veskdb
