#pragma once

// A staged file must be a file of its own. One that is a live file under another name (a
// hard or a symbolic link) would be read while the run writes it: the run would change
// its own backup, and restore what no backup ever held. The engines refuse a staged file
// that is its live namesake when they open both; this holds every other pair, such as a
// staged System.mdw that is the live Vesk.mdb, which no engine sees together.

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/platform.h"

namespace vesk::routes {

inline constexpr const char* kStagedNames[] = {"Vesk.mdb", "Veskevents.mdb", "System.mdw",
                                               "Vesk.bak"};
inline constexpr const char* kWrittenNames[] = {"Vesk.mdb", "Veskevents.mdb", "System.mdw",
                                                "Vesk.mdf", "Veskback.mdf",   "Veskback_log.ldf"};

// The pairs that the engine or the copy refuses by itself, with its own message: a staged
// file and its live namesake, and the backup, which the restore refuses when it is a file
// the restore would overwrite or, as any live database file, no backup.
inline bool CheckedByTheEngine(std::string_view staged, std::string_view live) {
  return staged == live || staged == "Vesk.bak";
}

// The live files the route of a staged file writes.
inline std::vector<std::string_view> RouteWrites(std::string_view staged) {
  if (staged == "Vesk.mdb") return {"Vesk.mdb", "Vesk.mdf"};
  if (staged == "Vesk.bak") return {"Vesk.mdf", "Veskback.mdf", "Veskback_log.ldf"};
  return {staged};
}

// Before the route of `route_staged` changes anything: that staged file against every
// live file the run writes, and every staged file against the live files the route
// writes. `staging_folder` and `data_folder` end with '/'.
inline void RefuseStagedFilesThatAreLive(platform::Platform& platform,
                                         const std::string& staging_folder,
                                         const std::string& data_folder,
                                         std::string_view route_staged) {
  const std::vector<std::string_view> route_writes = RouteWrites(route_staged);
  for (const char* staged : kStagedNames) {
    for (const char* live : kWrittenNames) {
      const bool of_route =
          staged == route_staged ||
          std::find(route_writes.begin(), route_writes.end(), live) != route_writes.end();
      if (!of_route || CheckedByTheEngine(staged, live)) continue;
      if (platform.SameFile(staging_folder + staged, data_folder + live)) {
        throw Error(errnum::kPermissionDenied,
                    fmt::format("The staged file {}{} is the live file {}{} under another "
                                "name: a backup must be a file of its own.",
                                staging_folder, staged, data_folder, live));
      }
    }
  }
}

}  // namespace vesk::routes
