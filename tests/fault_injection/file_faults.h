#pragma once

// File-layer faults of the faulty binary, chosen by environment variables:
//
//   VESK_FILE_FAULT=CALL:N:ERROR[:PATH[:sticky]]
//       the N-th call of CALL (open, read, write, truncate, sync, info, rename, remove,
//       mkdir, list, syncfolder) on a path that contains PATH fails with ERROR (ENOSPC,
//       EIO, EFBIG or a number); with "sticky", every later one as well
//   VESK_FILE_CRASH=CALL:N[:PATH]
//       at the N-th such call the machine loses its power: every file goes back to what
//       it held at its last flush and the process ends with SIGKILL
//
// The faults reach everything that goes through the file layer: the platform's copies,
// the engines' own files, and SQLite's reads, writes and flushes beneath them.

#include <memory>

namespace vesk::fault_injection {

// Puts the fault layer in place for as long as the returned object lives; nothing when
// neither variable is set. Throws std::invalid_argument for a malformed value.
std::shared_ptr<void> InstallFileFaults();

}  // namespace vesk::fault_injection
