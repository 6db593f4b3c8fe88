#pragma once

// Waiting for SQLite's file locks between the connections of one process. A connection
// refused a lock (SQLITE_BUSY) sleeps until another connection of the process lowers one
// of its locks, instead of retrying on a timer: the first in line is woken, and one woken
// for nothing (the lock it wants is still held) hands the wake on to the next in line,
// so that each release is offered to the waiters one at a time, in arrival order, until
// one takes it. A lock held by another process is never seen released: a waiter retries
// after kBackstop anyway.
//
// The "vesk" VFS (sqlite_vfs.h) reports every refused lock and every release; a busy
// handler calls Wait.

#include <chrono>

namespace vesk::env {

inline constexpr std::chrono::milliseconds kBackstop{50};

// Called by the VFS around its lock calls, on the thread of the connection.
void BeforeLock();
void LockRefused();
void LockReleased();

// From a busy handler: `attempt` is SQLite's count of this wait's calls (0 the first).
// Returns when the caller should try again: a lock was released since its refusal, or at
// `until` at the latest.
void Wait(int attempt, std::chrono::steady_clock::time_point until);

}  // namespace vesk::env
