#pragma once

// Genuine Jet files as backups. The engine opens one by importing it, once, into a
// private temporary stand-in file and opening that read-only, so that every statement,
// the IN clause and the SQL translator work on it unchanged. The genuine file is only
// read.
//
// The import runs in a child process: libmdb parses the file as it finds it, and a fault
// inside it (a crash, an endless loop, memory without end) must become one clear
// failure, never the end of the program.

#include <memory>
#include <optional>
#include <string>

#include "env/temporary.h"

namespace vesk::jet {

// Whether the file begins as a genuine Jet 3, Jet 4 or ACCDB file ("Standard Jet DB",
// "Standard ACE DB"); false for a stand-in file and anything else.
bool IsGenuineJetFile(const std::string& path);

// Throws 3031, with the stand-in's text, when `password` does not open the genuine file.
void CheckGenuinePassword(const std::string& path, const std::string& shown,
                          const std::string& password);

// ImportGenuine (genuine_import.h) in a child process with bounded processor time and
// memory; `out` exists and is empty. Every failure, the child's own end included, is one
// Error that names `shown`.
// Returns how many text values of a Jet 3 file did not decode cleanly in the code page in
// force (VESK_JET3_CODEPAGE, read by the child).
std::size_t ImportGenuineIsolated(const std::string& genuine, const std::string& shown,
                                  const std::string& out, const std::string& password = "");

// nullopt unless `canonical` is a genuine Jet 3 file some of whose text does not decode
// cleanly in the code page in force; then the warning to show (it names `shown` and the
// setting). The file is read as an open reads it; a file that cannot be read gives
// nullopt, and its open reports why.
std::optional<std::string> Jet3TextWarning(const std::string& canonical, const std::string& shown);

// The hidden folder of this user's temporary stand-in files, below the system's
// temporary folder; the engine opens what lies below it read-only.
std::string GenuineTemporaryFolder();

// A private snapshot of the genuine file `canonical` (an env::Temporary tagged
// "snapshot", in GenuineTemporaryFolder()): another program may rewrite a staged file
// while it is imported, and the import reads one version of it, whole. Made before the
// password is checked and the file imported, and read instead of it; it goes when the
// import is done. Throws 3043 (naming `shown`) when it cannot be made.
std::unique_ptr<env::Temporary> GenuineSnapshot(const std::string& canonical,
                                                const std::string& shown);

// A temporary stand-in file for one open genuine file (an env::Temporary tagged
// "genuine"): created empty, locked while it lives, removed when it goes. Making one
// first removes what runs that were killed left behind (files no process holds a lock on).
class GenuineTemporary {
 public:
  GenuineTemporary();
  const std::string& path() const { return file_->path(); }

 private:
  std::unique_ptr<env::Temporary> file_;
};

}  // namespace vesk::jet
