#pragma once

// Keeping what a run replaces, so that `veskdb undo` can put it back: before the routes,
// the live files they will refill or replace are copied into the keep folder of the data
// folder, and the SQL Server database Vesk is backed up there through the connection the
// routes use. One kept state per data folder: the new one is made beside the last and
// takes its place (the manifest is replaced atomically) only once whole and only when the
// run is about to write; a keep that fails or is killed, or whose run writes nothing,
// leaves the last one as it was.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/keep_manifest.h"
#include "env/env.h"
#include "platform/platform.h"
#include "routes/run_context.h"

namespace vesk::app {

// What a run with the files staged now would keep.
struct KeepPlan {
  std::vector<std::string> staged;     // the staged files, in route order
  std::vector<std::string> jet_files;  // live files: Vesk.mdb, Veskevents.mdb, System.mdw
  bool server = false;                 // the SQL Server database Vesk
  // The space the kept state takes, as far as it can be seen from here: the live files'
  // sizes, and the database's data file for its backup.
  std::uint64_t bytes = 0;

  bool Empty() const { return jet_files.empty() && !server; }
  // "Vesk.mdb and the SQL Server database Vesk, 123 bytes", or "nothing".
  std::string Describe() const;
};

// Only what the staged files will touch: a route that cannot write (its live file is
// missing, so it fails before any write) keeps nothing. `staging_folder` and `data_path`
// end with '/'.
KeepPlan PlanKeep(platform::Platform& platform, const std::string& staging_folder,
                  const std::string& data_path);

// Whether keeping is on: VESK_KEEP_PREVIOUS is unset or anything but "0".
bool KeepingOn(platform::Platform& platform);

// Refuses (vesk::Error, one message naming VESK_KEEP_PREVIOUS) when the file system of
// the data folder has no room for what `plan` keeps.
void CheckKeepRoom(const std::string& data_path, const KeepPlan& plan);

// Holds the keep folder of `data_path` (made when missing) for one run or one undo, for as
// long as the result lives: another run's keep would otherwise replace this run's kept state
// under it, or capture the live files half refilled. Refuses (vesk::Error, nothing changed)
// while another run or undo holds it.
std::shared_ptr<env::File> HoldKeepFolder(const std::string& data_path);

// Makes the kept copies of the Jet files `plan` names, whole on the disk under names of
// their own, and returns their manifest, which holds the keep folder until the run records its end.
// The last kept state stays in force, its manifest and files as they were, until
// PutKeepInForce. A failure (vesk::Error) leaves the live files and the last kept state as
// they were.
Manifest KeepPrevious(routes::RunContext& ctx, const KeepPlan& plan);

// Just before the run's first write: the database is backed up (when the keep holds it),
// the manifest replaces the last one, durably, the last keep's files go, and the record
// hears what is kept. A failure (vesk::Error) leaves the last kept state in force and
// changes nothing live.
void PutKeepInForce(routes::RunContext& ctx, Manifest& manifest);

// At the end of a run that wrote nothing: what KeepPrevious made goes, and the last kept
// state stays in force as it was, record of its run's end included. Never fails.
void DropKeep(routes::RunContext& ctx, Manifest manifest);

// What KeepPrevious meets on the way, without writing. The manifest returned is a
// rehearsal's: putting it in force writes nothing but the database's backup, through the
// routes' connection (which reaches the provider and the instance, and which a plan
// records instead of running), and the record hears what would be kept; dropping it and
// recording the run's end write nothing.
Manifest RehearseKeepPrevious(routes::RunContext& ctx, const KeepPlan& plan);

// At the run's end, failed or not: records in the manifest what the run left in the files
// it wrote, so that undo can tell whether anything changed them since. Never fails; the
// record hears about a failure.
void RecordAfterRun(routes::RunContext& ctx, Manifest manifest);

// The keep folder of a data folder (ending with '/'), without a trailing '/'.
inline std::string KeepFolderOf(const std::string& data_path) { return data_path + kKeepFolder; }

// The live files whose state the manifest records after the run: the kept Jet files, and
// the database's data file when the database was kept.
std::vector<std::string> WrittenNames(const Manifest& manifest);

}  // namespace vesk::app
