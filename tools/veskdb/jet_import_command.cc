// veskdb jet import: a Jet stand-in file made from a genuine Jet file.

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "dataaccess/jet/errors.h"
#include "dataaccess/jet/file_check.h"
#include "dataaccess/jet/genuine_open.h"
#include "env/env.h"
#include "env/os_error.h"
#include "platform/error.h"
#include "tools/veskdb/commands.h"

namespace vesk::veskdb {

namespace {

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

// Claims the name, so that an existing file is never overwritten.
void ClaimNewFile(const std::string& path) {
  // The opened file is not kept: the call is there to create an empty file under the name, and
  // creation fails if the name is taken.
  try {
    env::CurrentEnv().Open(path, {.access = env::OpenOptions::Access::kWrite,
                                  .create = env::OpenOptions::Create::kNew});
  } catch (const env::OsError& e) {
    if (e.errno_value() == EEXIST) {
      throw Error(jet::jeterr::kDatabaseExists,
                  fmt::format("Database {} already exists.", jet::Quoted(path)));
    }
    throw Error(jet::jeterr::kInvalidPath, fmt::format("Cannot create {}: {}.", jet::Quoted(path),
                                                       std::strerror(e.errno_value())));
  }
}

// Opens the finished file afresh to sync it. A failure of the open or of the sync is reported as a
// disk error, which makes Import remove the file.
void SyncFile(const std::string& path) {
  try {
    env::CurrentEnv().Open(path, env::OpenOptions::Read())->Sync();
  } catch (const env::OsError&) {
    throw Error(jet::jeterr::kDiskIo, fmt::format("Cannot write {}.", jet::Quoted(path)));
  }
}

// Checks the format and the password before it claims OUT, so a wrong file or password leaves
// nothing behind.
void Import(const ImportOptions& o) {
  const std::string canonical = jet::CanonicalFile(o.genuine);
  if (!jet::IsGenuineJetFile(canonical)) {
    throw Error(
        jet::jeterr::kUnrecognizedFormat,
        fmt::format("{} is no genuine Jet file (Jet 3, Jet 4 or ACCDB).", jet::Quoted(o.genuine)));
  }
  const std::string password = PasswordFromEnvironment(o.password_env);
  jet::CheckGenuinePassword(canonical, o.genuine, password);
  // Stays outside the try block: if OUT already exists, this throws, and the cleanup below would
  // delete the user's file.
  ClaimNewFile(o.out);
  try {
    // The copy keeps the password, so that it opens as the genuine file does.
    jet::ImportGenuineIsolated(canonical, o.genuine, o.out, password);
    SyncFile(o.out);
  } catch (...) {
    // A failed removal is ignored so that the throw below passes on the error that stopped the
    // import.
    try {
      env::CurrentEnv().Remove(o.out);
    } catch (const env::OsError&) {
    }
    throw;
  }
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
