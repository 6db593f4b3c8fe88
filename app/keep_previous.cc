#include "app/keep_previous.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <memory>

#include "env/env.h"
#include "env/os_error.h"
#include "env/snapshot.h"
#include "env/temporary.h"
#include "platform/error.h"
#include "platform/file_error.h"
#include "routes/sql_restore/sql_text.h"

namespace vesk::app {

namespace {

// Room left over beyond the kept files: the manifest, and the backup's header and checksum.
constexpr std::uint64_t kSlack = 1 << 20;

std::string UtcNow(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char text[32];
  std::strftime(text, sizeof text, format, &tm);
  return text;
}

std::uint64_t SizeOf(const std::string& path) {
  const std::optional<env::FileInfo> info = env::CurrentEnv().Stat(path);
  return info && info->kind == env::FileKind::kRegular ? info->size : 0;
}

Error FileFailure(const env::OsError& e, const std::string& path) {
  return platform::FileError(platform::FileErrorNumber(e.errno_value(), errnum::kFileNotFound),
                             path);
}

// The keep folder, made owner-only when missing. Anything else of that name (a file, a
// link elsewhere) is not written through.
// A keep folder that is there but no folder (a file, a link) is never written through.
void CheckKeepFolder(const std::string& folder) {
  const std::optional<env::FileInfo> info = env::CurrentEnv().StatLink(folder);
  if (!info || info->kind != env::FileKind::kFolder) {
    throw platform::FileError(errnum::kPathFileAccess, folder);
  }
}

std::string MakeKeepFolder(const std::string& data_path) {
  env::Env& env = env::CurrentEnv();
  const std::string folder = KeepFolderOf(data_path);
  try {
    if (!env.CreateFolder(folder, 0700)) CheckKeepFolder(folder);
  } catch (const env::OsError& e) {
    throw FileFailure(e, folder);
  }
  return folder;
}

std::optional<Manifest> ReadManifest(const std::string& folder) {
  const std::string path = folder + "/" + kManifestName;
  // Most runs find none (a first run, or the last run wrote nothing): asked first, that
  // costs no failed open and no exception.
  if (!env::CurrentEnv().StatLink(path)) return std::nullopt;
  try {
    return ParseManifest(env::ReadWholeFile(path));
  } catch (const env::OsError&) {
    return std::nullopt;
  } catch (const Error&) {
    // A damaged manifest keeps nothing that could be put back: the new keep replaces it.
    return std::nullopt;
  }
}

// The kept files of the manifest in place; none without one.
std::vector<std::string> InForceNames(const std::string& folder) {
  const std::optional<Manifest> manifest = ReadManifest(folder);
  return manifest ? manifest->KeptNames() : std::vector<std::string>{};
}

// Removes the kept files no manifest names: those of a keep killed after it renamed them
// into place but before its manifest did. Temporaries (hidden) are the clean-up's.
void RemoveUnnamed(const std::string& folder, const std::vector<std::string>& named) {
  env::Env& env = env::CurrentEnv();
  std::vector<std::string> names;
  try {
    names = env.List(folder);
  } catch (const env::OsError&) {
    return;
  }
  for (const std::string& name : names) {
    if (name.starts_with('.') || name == kManifestName) continue;
    if (std::find(named.begin(), named.end(), name) != named.end()) continue;
    try {
      const std::optional<env::FileInfo> info = env.StatLink(folder + "/" + name);
      if (info && info->kind != env::FileKind::kFolder) env.Remove(folder + "/" + name);
    } catch (const env::OsError&) {
    }
  }
}

// `durability`: how the manifest replaces the one before (env::Temporary::Durability).
void WriteManifest(const std::string& folder, const Manifest& manifest,
                   env::Temporary::Durability durability) {
  const std::string path = folder + "/" + kManifestName;
  try {
    env::Temporary made(path, "vesk", 0600);
    const std::string text = ManifestText(manifest);
    made.file().WriteAt(0, text.data(), text.size());
    made.ReplaceTarget(durability);
  } catch (const env::OsError& e) {
    throw FileFailure(e, path);
  }
}

}  // namespace

void CheckKeepRoom(const std::string& data_path, const KeepPlan& plan) {
  std::uint64_t free = 0;
  try {
    free = env::CurrentEnv().FreeSpace(data_path);
  } catch (const env::OsError& e) {
    throw FileFailure(e, data_path);
  }
  if (free >= plan.bytes + kSlack) return;
  throw Error(errnum::kDiskFull,
              fmt::format("Not enough free space in {} to keep the previous state of the data "
                          "({} bytes needed, {} free): nothing was changed. Free some space, or "
                          "set {}=0 to run without keeping it.",
                          data_path, plan.bytes + kSlack, free, kKeepSetting));
}

std::string KeepPlan::Describe() const {
  std::vector<std::string> parts = jet_files;
  if (server) parts.emplace_back("the SQL Server database Vesk");
  if (parts.empty()) return "nothing";
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += i + 1 == parts.size() ? " and " : ", ";
    text += parts[i];
  }
  return fmt::format("{}, {} bytes", text, bytes);
}

KeepPlan PlanKeep(platform::Platform& platform, const std::string& staging_folder,
                  const std::string& data_path) {
  KeepPlan plan;
  const auto staged = [&](const char* name) {
    return platform.PlainFileExists(staging_folder + name);
  };
  const auto live = [&](const char* name) { return platform.PlainFileExists(data_path + name); };
  for (const char* name : {"Vesk.mdb", "Veskevents.mdb", "System.mdw", "Vesk.bak"}) {
    if (staged(name)) plan.staged.emplace_back(name);
  }
  // Without a data folder every route fails before it writes.
  const std::optional<env::FileInfo> folder = env::CurrentEnv().Stat(data_path);
  if (!folder || folder->kind != env::FileKind::kFolder) return plan;
  // The Jet routes open their live file first: without it they write nothing.
  if (staged("Vesk.mdb") && live("Vesk.mdb")) {
    plan.jet_files.emplace_back("Vesk.mdb");
    plan.server = true;
  }
  if (staged("Veskevents.mdb") && live("Veskevents.mdb")) {
    plan.jet_files.emplace_back("Veskevents.mdb");
  }
  // The copy makes the workgroup file when there is none: putting that back removes it.
  // One that is no file (a folder) fails the copy before it writes.
  if (staged("System.mdw")) {
    const std::optional<env::FileInfo> info = env::CurrentEnv().Stat(data_path + "System.mdw");
    if (!info || info->kind == env::FileKind::kRegular) plan.jet_files.emplace_back("System.mdw");
  }
  // The restore runs only where both data files are in place.
  if (staged("Vesk.bak") && live("Vesk.mdf") && live("Veskback.mdf")) plan.server = true;
  for (const std::string& name : plan.jet_files) plan.bytes += SizeOf(data_path + name);
  if (plan.server) plan.bytes += SizeOf(data_path + "Vesk.mdf");
  return plan;
}

bool KeepingOn(platform::Platform& platform) { return platform.Setting(kKeepSetting) != "0"; }

namespace {

// Through the connection the routes use, so that a real server writes it where it can: the
// data folder as the server sees it.
void BackUpDatabase(routes::RunContext& ctx, const std::string& backup_path) {
  std::unique_ptr<ado::Connection> connection = ctx.NewConnection();
  ctx.OpenSequence(*connection, routes::SqlDatabase::kData);
  connection->Execute("BACKUP DATABASE [Vesk] TO DISK = " +
                      routes::sql_text::UnicodeLiteral(backup_path));
  connection->Close();
}

void NoteKept(routes::RunContext& ctx, const Manifest& manifest, const std::string& folder) {
  ctx.Record().Note(fmt::format("previous state kept: {}, in {}", manifest.described, folder));
}

// The database's backup, when it is still to be made.
void MakeDueBackup(routes::RunContext& ctx, Manifest& manifest, const std::string& folder) {
  if (!manifest.backup_due) return;
  const std::string backup_path = folder + "/" + *manifest.server_backup;
  // The server flushes the backup and its name before the statement returns.
  BackUpDatabase(ctx, backup_path);
  manifest.backup_due = false;
  if (manifest.rehearsal) return;
  if (const std::optional<env::FileInfo> info = env::CurrentEnv().Stat(backup_path)) {
    manifest.server_backup_size = info->size;
  }
}

}  // namespace

std::shared_ptr<env::File> HoldKeepFolder(const std::string& data_path) {
  const std::string folder = MakeKeepFolder(data_path);
  std::shared_ptr<env::File> hold;
  try {
    hold = env::CurrentEnv().Open(folder, env::OpenOptions::Read());
  } catch (const env::OsError& e) {
    throw FileFailure(e, folder);
  }
  if (!hold->TryLock()) {
    throw Error(errnum::kFileAlreadyOpen,
                fmt::format("Another run of vesk-restore, or veskdb undo, is at work on the data "
                            "folder {} (it holds {}): nothing was changed. Run again once it "
                            "has ended.",
                            data_path, folder));
  }
  return hold;
}

Manifest KeepPrevious(routes::RunContext& ctx, const KeepPlan& plan) {
  env::Env& env = env::CurrentEnv();
  std::shared_ptr<env::File> hold = HoldKeepFolder(ctx.g_DataPath);
  const std::string folder = KeepFolderOf(ctx.g_DataPath);
  ctx.platform.ClearAbandonedTemporaries(folder);
  RemoveUnnamed(folder, InForceNames(folder));

  Manifest manifest;
  manifest.time = UtcNow("%Y-%m-%dT%H:%M:%SZ");
  manifest.staged = plan.staged;
  manifest.described = plan.Describe();
  // Names of this keep's files, apart from the last keep's until the manifest changes.
  const std::string generation = fmt::format("{}-{}", UtcNow("%Y%m%dT%H%M%SZ"), getpid());

  std::vector<std::unique_ptr<env::Temporary>> copies;
  try {
    for (const std::string& name : plan.jet_files) {
      const std::string live = ctx.DataFile(name);
      if (!env.Stat(live)) {
        manifest.files.push_back({name, true, "", 0});
        continue;
      }
      const std::string kept = generation + "." + name;
      try {
        copies.push_back(env::TakeSnapshot(live, folder + "/" + kept));
        manifest.files.push_back({name, false, kept, copies.back()->file().Info().size});
      } catch (const env::OsError& e) {
        throw FileFailure(e, e.path() == live ? live : folder + "/" + kept);
      }
    }
    // The database is backed up when the keep goes in force, just before the run's first
    // write: a run that never writes (the restore of a backup that shares no table with
    // the live database, say) then pays no backup of it. Nothing of the run has changed
    // the database before that moment, so the backup holds it as it was before the run.
    if (plan.server) {
      manifest.server_backup = generation + ".Vesk.bak";
      manifest.backup_due = true;
    }
    for (const std::unique_ptr<env::Temporary>& copy : copies) {
      try {
        // Whole on the disk before the manifest names it; the manifest's folder flush
        // (PutKeepInForce), in the same folder, makes its name durable before any live
        // file changes.
        copy->ReplaceTarget(env::Temporary::Durability::kWhole);
      } catch (const env::OsError& e) {
        throw FileFailure(e, copy->target());
      }
    }
  } catch (...) {
    // The last kept state stays whole; what this keep made goes.
    RemoveUnnamed(folder, InForceNames(folder));
    throw;
  }
  manifest.hold = std::move(hold);
  return manifest;
}

void PutKeepInForce(routes::RunContext& ctx, Manifest& manifest) {
  const std::string folder = KeepFolderOf(ctx.g_DataPath);
  if (manifest.rehearsal) {
    MakeDueBackup(ctx, manifest, folder);
    NoteKept(ctx, manifest, folder);
    return;
  }
  // Durable before the run changes any live file: the undo finds what this keep holds.
  // Should it fail after its rename, the folder holds whichever manifest is in place,
  // with that one's files.
  try {
    MakeDueBackup(ctx, manifest, folder);
    WriteManifest(folder, manifest, env::Temporary::Durability::kDurable);
  } catch (...) {
    RemoveUnnamed(folder, InForceNames(folder));
    throw;
  }
  RemoveUnnamed(folder, manifest.KeptNames());
  NoteKept(ctx, manifest, folder);
}

void DropKeep(routes::RunContext& ctx, Manifest manifest) {
  const std::string folder = KeepFolderOf(ctx.g_DataPath);
  const std::optional<Manifest> last = ReadManifest(folder);
  if (!manifest.rehearsal) {
    RemoveUnnamed(folder, last ? last->KeptNames() : std::vector<std::string>{});
  }
  manifest.hold.reset();
  ctx.Record().Note(
      "previous state not replaced: the run wrote nothing" +
      (last ? fmt::format(", so the state kept by the run of {} stays", last->time) : ""));
}

Manifest RehearseKeepPrevious(routes::RunContext& ctx, const KeepPlan& plan) {
  const std::string folder = KeepFolderOf(ctx.g_DataPath);
  try {
    if (env::CurrentEnv().StatLink(folder)) CheckKeepFolder(folder);
  } catch (const env::OsError& e) {
    throw FileFailure(e, folder);
  }
  Manifest rehearsed;
  rehearsed.rehearsal = true;
  rehearsed.described = plan.Describe();
  if (plan.server) {
    rehearsed.server_backup = UtcNow("%Y%m%dT%H%M%SZ") + ".Vesk.bak";
    rehearsed.backup_due = true;
  }
  return rehearsed;
}

std::vector<std::string> WrittenNames(const Manifest& manifest) {
  std::vector<std::string> names;
  for (const KeptFile& file : manifest.files) names.push_back(file.name);
  if (manifest.server_backup) names.emplace_back("Vesk.mdf");
  return names;
}

void RecordAfterRun(routes::RunContext& ctx, Manifest manifest) {
  if (manifest.rehearsal) return;
  try {
    manifest.ended = true;
    for (const std::string& name : WrittenNames(manifest)) {
      manifest.after.push_back(StateOf(ctx.DataFile(name), name));
    }
    // Whole, but its rename not flushed: a crash that loses it leaves the manifest of
    // before the run, whole, and the undo then asks for --force, as it does when this
    // record fails; the kept files are the same in both.
    WriteManifest(KeepFolderOf(ctx.g_DataPath), manifest, env::Temporary::Durability::kWhole);
  } catch (const std::exception& e) {
    ctx.Record().Note(fmt::format(
        "the kept state does not know what the run left ({}): undo needs --force", e.what()));
  }
}

}  // namespace vesk::app
