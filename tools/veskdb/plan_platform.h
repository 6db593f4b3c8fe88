#pragma once

// The platform of a plan: every query is the real one; a copy or a delete is checked as
// the real one checks it (so that it fails where the run's would) and then only recorded.
// A plan clears no abandoned temporaries and shows no message box: its record ends with
// the failure.

#include <string>

#include "platform/platform_wrapper.h"
#include "tools/veskdb/plan_writes.h"

namespace vesk::veskdb {

class PlanPlatform : public platform::PlatformWrapper {
 public:
  PlanPlatform(platform::Platform& target, PlanWrites& writes)
      : PlatformWrapper(target), writes_(writes) {}

  void CopyFile(const std::string& source, const std::string& destination) override;
  void DeleteFile(const std::string& path) override;
  void ClearAbandonedTemporaries(const std::string& folder) override { (void)folder; }
  void MessageBox(const std::string& text) override { (void)text; }

 private:
  PlanWrites& writes_;
};

}  // namespace vesk::veskdb
