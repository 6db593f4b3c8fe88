#pragma once

// A staged file must be a file of its own. One that is a live file under another name (a
// hard or a symbolic link) would be read while the run writes it: the run would change
// its own backup, and restore what no backup ever held. Every staged file is held against
// every file the run writes, not only its namesake: a staged System.mdw that is the live
// Vesk.mdb would be copied after the Jet backup route had rewritten it.

#include <fmt/format.h>

#include <string>

#include "platform/error.h"
#include "platform/platform.h"

namespace vesk::routes {

inline constexpr const char* kStagedNames[] = {"Vesk.mdb", "Veskevents.mdb", "System.mdw",
                                               "Vesk.bak"};
inline constexpr const char* kWrittenNames[] = {"Vesk.mdb", "Veskevents.mdb", "System.mdw",
                                                "Vesk.mdf", "Veskback.mdf",   "Veskback_log.ldf"};

// `staging_folder` and `data_folder` end with '/'. Throws before anything is changed.
inline void RefuseStagedFilesThatAreLive(platform::Platform& platform,
                                         const std::string& staging_folder,
                                         const std::string& data_folder) {
  for (const char* staged : kStagedNames) {
    for (const char* live : kWrittenNames) {
      if (platform.SameFile(staging_folder + staged, data_folder + live)) {
        throw Error(errnum::kPermissionDenied,
                    fmt::format("The staged file {}{} is the live file {}{} under another "
                                "name: a backup must be a file of its own. Nothing was restored.",
                                staging_folder, staged, data_folder, live));
      }
    }
  }
}

}  // namespace vesk::routes
