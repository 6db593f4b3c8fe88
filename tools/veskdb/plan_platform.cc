/*
 * Each override runs the target's check first and records the write second, so an operation whose
 * check throws leaves no line in the plan.
 */
#include "tools/veskdb/plan_platform.h"

#include "platform/printable.h"

namespace vesk::veskdb {

void PlanPlatform::CopyFile(const std::string& source, const std::string& destination) {
  target().CheckCopyFile(source, destination);
  writes_.Add("copy " + platform::Printable(source) + " over " + platform::Printable(destination));
}

void PlanPlatform::DeleteFile(const std::string& path) {
  target().CheckDeleteFile(path);
  writes_.Add("delete " + platform::Printable(path));
}

}  // namespace vesk::veskdb
