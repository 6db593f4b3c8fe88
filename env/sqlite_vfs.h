#pragma once

// SQLite's files through the file layer: a VFS whose reads, writes, truncates, flushes,
// sizes, opens, deletes and existence checks are calls of the current Env, so that a
// fault injected there reaches SQLite's own I/O as it would come from the disk.
//
// Locking and shared memory stay with SQLite's "unix" VFS, on the descriptor it opens
// for each file: its POSIX advisory locks are what other processes (and other programs)
// using SQLite see, and it already shares them between connections of one process. The
// layer's own descriptor of a file is closed only when no connection of the process
// still has the file open, since closing any descriptor of a file drops the process's
// record locks on it.
//
// Temporary files without a name (statement journals, sort spills) and files deleted on
// close stay with "unix" entirely: they hold nothing that outlives the connection.

namespace vesk::env {

// The name to open SQLite files with; registers the VFS on first use (not as the default).
const char* SqliteVfsName();

}  // namespace vesk::env
