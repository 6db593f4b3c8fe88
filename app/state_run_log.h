#pragma once

#include <memory>
#include <string>

#include "env/env.h"
#include "platform/platform.h"

namespace vesk::app {

// Whether the system log takes lines: glibc's syslog drops them without a word when
// nothing listens at /dev/log (a container, a minimal machine).
bool SystemLogReachable();

// The run record's file in the user's state folder: $XDG_STATE_HOME/vesk/run.log, or
// ~/.local/state/vesk/run.log without it; "" when neither setting names an absolute folder.
std::string StateRunLogPath(platform::Platform& platform);

// That file opened for appending, its folders made owner-only where missing; null when it
// cannot be (no home folder, a read-only one): the run goes on without a record.
std::unique_ptr<env::File> OpenStateRunLog(platform::Platform& platform);

}  // namespace vesk::app
