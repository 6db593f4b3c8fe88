// veskdb jet import: a Jet stand-in file made from a genuine Jet file.

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "dataaccess/jet/errors.h"
#include "dataaccess/jet/file_check.h"
#include "dataaccess/jet/genuine_open.h"
#include "env/env.h"
#include "env/os_error.h"
#include "env/temporary.h"
#include "platform/error.h"
#include "tools/veskdb/commands.h"

namespace vesk::veskdb {

namespace {

// A temporary younger than this may belong to an import that is still running.
constexpr std::chrono::seconds kLeftoverAge{60};

struct ImportOptions {
  std::string genuine;
  std::string out;
  std::string password_env;
};

// The password comes from the environment: a command line is visible to every user.
std::string PasswordFromEnvironment(const std::string& variable) {
  // No variable named means no password. A variable that is set but empty also gives an empty
  // password, while an unset one is an error.
  if (variable.empty()) return "";
  const char* value = std::getenv(variable.c_str());
  if (value == nullptr) {
    throw Error(
        errnum::kInvalidArgument,
        fmt::format("The environment variable {} named by --password-env is not set.", variable));
  }
  return value;
}

Error Exists(const std::string& path) {
  return Error(jet::jeterr::kDatabaseExists,
               fmt::format("Database {} already exists.", jet::Quoted(path)));
}

// Claims the name at the last moment, so that an existing file is never overwritten,
// then puts the whole copy in its place. A run killed before leaves no OUT behind.
void PutInPlace(env::Temporary& made, const std::string& out) {
  env::Env& env = env::CurrentEnv();
  try {
    env.Open(out, {.access = env::OpenOptions::Access::kWrite,
                   .create = env::OpenOptions::Create::kNew});
  } catch (const env::OsError& e) {
    if (e.errno_value() == EEXIST) throw Exists(out);
    throw Error(jet::jeterr::kInvalidPath, fmt::format("Cannot create {}: {}.", jet::Quoted(out),
                                                       std::strerror(e.errno_value())));
  }
  try {
    // Flushed, file and folder: OUT is the whole import once the command has returned.
    made.ReplaceTarget();
  } catch (const env::OsError& e) {
    try {
      env.Remove(out);
    } catch (const env::OsError&) {
    }
    throw Error(jet::jeterr::kDiskIo, fmt::format("Cannot write {}: {}.", jet::Quoted(out),
                                                  std::strerror(e.errno_value())));
  }
}

void Import(const ImportOptions& o) {
  const std::string canonical = jet::CanonicalFile(o.genuine);
  if (!jet::IsGenuineJetFile(canonical)) {
    throw Error(
        jet::jeterr::kUnrecognizedFormat,
        fmt::format("{} is no genuine Jet file (Jet 3, Jet 4 or ACCDB).", jet::Quoted(o.genuine)));
  }
  const std::string password = PasswordFromEnvironment(o.password_env);
  env::Env& env = env::CurrentEnv();
  if (env.StatLink(o.out)) throw Exists(o.out);
  // One version of the genuine file, read whole.
  const auto snapshot = jet::GenuineSnapshot(canonical, o.genuine);
  jet::CheckGenuinePassword(snapshot->path(), o.genuine, password);
  // OUT is made beside itself under a temporary name (".OUT.genuine-XXXXXX") and renamed
  // into place when whole; what killed runs left of such copies goes first.
  env::RemoveAbandonedTemporaries(env::FolderOf(o.out), kLeftoverAge);
  std::unique_ptr<env::Temporary> made;
  try {
    made = std::make_unique<env::Temporary>(o.out, "genuine");
  } catch (const env::OsError& e) {
    throw Error(jet::jeterr::kInvalidPath, fmt::format("Cannot create {}: {}.", jet::Quoted(o.out),
                                                       std::strerror(e.errno_value())));
  }
  // The copy keeps the password, so that it opens as the genuine file does.
  jet::ImportGenuineIsolated(snapshot->path(), o.genuine, made->path(), password);
  PutInPlace(*made, o.out);
}

}  // namespace

void AddJetImportCommand(CLI::App& jet) {
  // The callback holds a copy of the pointer, so the options outlive this function; parsing fills
  // them before Import reads them.
  auto o = std::make_shared<ImportOptions>();
  CLI::App* cmd = jet.add_subcommand(
      "import",
      "Make a new stand-in file OUT from a genuine Jet file (read only): every table, field, "
      "value, primary key and index");
  cmd->add_option("GENUINE", o->genuine, "the genuine Jet file (.mdb or .accdb)")->required();
  cmd->add_option("OUT", o->out, "the stand-in file to make; it must not exist")->required();
  cmd->add_option("--password-env", o->password_env,
                  "the name of an environment variable that holds the genuine file's password; "
                  "OUT takes the same password");
  cmd->callback([o] { Import(*o); });
}

}  // namespace vesk::veskdb
