// veskdb undo: puts back the state a run of vesk-restore kept before it changed the data
// folder (the keep folder .vesk-previous): the Jet files and the workgroup file replaced
// atomically, the SQL Server database Vesk restored from its kept backup. It refuses,
// changing nothing, when the live files are no longer as the run left them, unless
// --force. --list says what is kept.

#include <fmt/format.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/connection_strings.h"
#include "app/keep_manifest.h"
#include "app/keep_previous.h"
#include "app/open_sequence.h"
#include "app/run_connection.h"
#include "env/env.h"
#include "env/os_error.h"
#include "platform/error.h"
#include "platform/posix_platform.h"
#include "routes/sql_restore/sql_text.h"
#include "tools/veskdb/commands.h"

namespace vesk::veskdb {

namespace {

struct UndoOptions {
  std::string data_folder;
  bool force = false;
  bool list = false;
};

std::string DataPathOf(std::string folder) {
  if (folder.empty()) folder = "/opt/HOLB/";
  if (folder.back() != '/') folder += '/';
  return folder;
}

app::Manifest ReadKept(const std::string& data_path) {
  const std::string path = app::KeepFolderOf(data_path) + "/" + app::kManifestName;
  std::string text;
  try {
    text = env::ReadWholeFile(path);
  } catch (const env::OsError&) {
    throw Error(errnum::kFileNotFound,
                fmt::format("Nothing is kept in {}: no run kept a previous state there ({} "
                            "was not found).",
                            data_path, path));
  }
  return app::ParseManifest(text);
}

// The live files the run wrote that are no longer as it left them.
std::vector<std::string> ChangedSince(const std::string& data_path, const app::Manifest& m) {
  std::vector<std::string> changed;
  for (const app::FileState& after : m.after) {
    if (!app::StillAs(data_path + after.name, after)) changed.push_back(after.name);
  }
  return changed;
}

std::string JoinNames(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

void List(const std::string& data_path) {
  const app::Manifest m = ReadKept(data_path);
  std::cout << fmt::format("kept in {} by the run of {}, staged: {}\n",
                           app::KeepFolderOf(data_path), m.time,
                           m.staged.empty() ? "nothing" : JoinNames(m.staged));
  std::uint64_t total = 0;
  for (const app::KeptFile& f : m.files) {
    if (f.absent) {
      std::cout << fmt::format("{}: there was none (undo removes it)\n", f.name);
    } else {
      std::cout << fmt::format("{}: {} bytes\n", f.name, f.size);
      total += f.size;
    }
  }
  if (m.server_backup) {
    if (m.server_backup_size) {
      std::cout << fmt::format("SQL Server database Vesk: a backup of {} bytes\n",
                               *m.server_backup_size);
      total += *m.server_backup_size;
    } else {
      std::cout << "SQL Server database Vesk: a backup on the server's machine\n";
    }
  }
  std::cout << fmt::format("total: {} bytes\n", total);
  if (!m.ended) {
    std::cout << "the run did not record its end: undo needs --force\n";
  } else if (const std::vector<std::string> changed = ChangedSince(data_path, m);
             !changed.empty()) {
    std::cout << fmt::format("changed since the run: {} (undo needs --force)\n",
                             JoinNames(changed));
  } else {
    std::cout << "the live files are as the run left them\n";
  }
}

// Everything undo needs is there and whole before anything is replaced.
void CheckKeptFiles(const std::string& folder, const app::Manifest& m) {
  for (const app::KeptFile& f : m.files) {
    if (f.absent) continue;
    const std::optional<env::FileInfo> info = env::CurrentEnv().Stat(folder + "/" + f.kept);
    if (!info || info->kind != env::FileKind::kRegular || info->size != f.size) {
      throw Error(errnum::kFileNotFound,
                  fmt::format("The kept copy of {} ({}/{}) is missing or damaged: nothing was "
                              "put back.",
                              f.name, folder, f.kept));
    }
  }
  // A backup the server wrote on another machine cannot be looked at from here; the
  // restore checks it whole before it replaces anything.
  if (m.server_backup && m.server_backup_size) {
    const std::optional<env::FileInfo> info =
        env::CurrentEnv().Stat(folder + "/" + *m.server_backup);
    if (!info || info->size != *m.server_backup_size) {
      throw Error(errnum::kFileNotFound,
                  fmt::format("The kept backup of the SQL Server database Vesk ({}/{}) is "
                              "missing or damaged: nothing was put back.",
                              folder, *m.server_backup));
    }
  }
}

// RESTORE DATABASE [Vesk] from the kept backup over the live database's files, through
// the connection kind a run uses, with the run's provider fallback.
void RestoreServer(const std::string& data_path, const std::string& backup) {
  using routes::sql_text::UnicodeLiteral;
  std::string provider = app::kPreferredProvider;
  std::unique_ptr<ado::Connection> master = app::NewRunConnection();
  app::OpenSequence(*master, routes::SqlDatabase::kMaster, provider, data_path);
  // The logical names of Vesk's files, as the backups the run restores have them too.
  const std::string data_name = "Vesk";
  const std::string log_name = "Vesk_log";
  master->Execute(fmt::format(
      "RESTORE DATABASE [Vesk] FROM DISK = {} WITH REPLACE, MOVE {} TO {}, MOVE {} TO {}, "
      "RECOVERY",
      UnicodeLiteral(backup), UnicodeLiteral(data_name), UnicodeLiteral(data_path + "Vesk.mdf"),
      UnicodeLiteral(log_name), UnicodeLiteral(data_path + "Vesk_log.ldf")));
  master->Close();
}

void Undo(const UndoOptions& o) {
  const std::string data_path = DataPathOf(o.data_folder);
  if (o.list) {
    List(data_path);
    return;
  }
  const std::string folder = app::KeepFolderOf(data_path);
  // Refuses first where nothing is kept, so that no keep folder is made for the hold.
  ReadKept(data_path);
  // A run at work on the folder would refill what undo puts back, or replace the kept
  // state under it.
  const std::shared_ptr<env::File> hold = app::HoldKeepFolder(data_path);
  const app::Manifest m = ReadKept(data_path);
  if (!o.force) {
    if (!m.ended) {
      throw Error(errnum::kPermissionDenied,
                  fmt::format("The run of {} did not record what it left in the live files "
                              "(it was stopped): nothing was put back. --force puts the kept "
                              "state back anyway.",
                              m.time));
    }
    if (const std::vector<std::string> changed = ChangedSince(data_path, m); !changed.empty()) {
      throw Error(errnum::kPermissionDenied,
                  fmt::format("{} changed since the run of {}: nothing was put back. --force "
                              "puts the kept state back over those changes.",
                              JoinNames(changed), m.time));
    }
  }
  CheckKeptFiles(folder, m);

  // The server first: it is the step most likely to be refused (the server unreachable,
  // the database in use), and then no Jet file has been touched either.
  if (m.server_backup) {
    RestoreServer(data_path, folder + "/" + *m.server_backup);
    std::cout << fmt::format("put back: the SQL Server database Vesk (kept {})\n", m.time);
  }
  platform::PosixPlatform platform;
  for (const app::KeptFile& f : m.files) {
    const std::string live = data_path + f.name;
    if (f.absent) {
      if (platform.PlainFileExists(live)) platform.DeleteFile(live);
      std::cout << fmt::format("put back: {} (removed: there was none)\n", f.name);
    } else {
      platform.CopyFile(folder + "/" + f.kept, live);
      std::cout << fmt::format("put back: {} ({} bytes)\n", f.name, f.size);
    }
  }
}

}  // namespace

void AddUndoCommand(CLI::App& app) {
  auto options = std::make_shared<UndoOptions>();
  CLI::App* undo = app.add_subcommand(
      "undo",
      "Put back what the last run of vesk-restore on DATA_FOLDER replaced (kept in "
      "DATA_FOLDER/.vesk-previous); refuses when the live files changed since that run");
  undo->add_option("DATA_FOLDER", options->data_folder, "The data folder (default /opt/HOLB/)");
  undo->add_flag("--force", options->force,
                 "Put the kept state back even over changes made since the run");
  undo->add_flag("--list", options->list, "Say what is kept, from which run; change nothing");
  undo->callback([options] { Undo(*options); });
}

}  // namespace vesk::veskdb
