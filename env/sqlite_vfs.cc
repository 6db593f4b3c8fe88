#include "env/sqlite_vfs.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "env/env.h"
#include "env/os_error.h"
#include "env/sqlite_lock_waits.h"

namespace vesk::env {

namespace {

constexpr const char* kVfsName = "vesk";

sqlite3_vfs* Unix() {
  static sqlite3_vfs* unix_vfs = sqlite3_vfs_find("unix");
  return unix_vfs;
}

// The layer's descriptors of the files SQLite has open, by file: one is closed only with
// the last connection of the process to its file (see the header).
class OpenFiles {
 public:
  static OpenFiles& Get() {
    static OpenFiles* files = new OpenFiles();  // used until the process ends
    return *files;
  }
  void Opened(const FileId& id) {
    std::lock_guard lock(mutex_);
    ++entries_[id].users;
  }
  void Closed(const FileId& id, std::unique_ptr<File> file) {
    std::vector<std::unique_ptr<File>> closing;
    {
      std::lock_guard lock(mutex_);
      Entry& entry = entries_[id];
      entry.pending.push_back(std::move(file));
      if (--entry.users > 0) return;
      closing = std::move(entry.pending);
      entries_.erase(id);
    }
  }

 private:
  struct Entry {
    int users = 0;
    std::vector<std::unique_ptr<File>> pending;
  };
  std::mutex mutex_;
  std::map<FileId, Entry> entries_;
};

struct VfsFile {
  sqlite3_file base;
  sqlite3_file* real;  // the "unix" file, in the same allocation after this one
  File* data;          // null when the file is "unix"'s alone
  FileId id;
  bool sync_folder;  // a new journal: its folder entry is flushed with its first sync
};

VfsFile* Of(sqlite3_file* f) { return reinterpret_cast<VfsFile*>(f); }

int IoError(const OsError& e, int code) {
  const int error = e.errno_value();
  if (error == ENOSPC || error == EDQUOT || error == EFBIG) return SQLITE_FULL;
  return code;
}

int Close(sqlite3_file* f) {
  VfsFile* file = Of(f);
  const int rc =
      file->real->pMethods != nullptr ? file->real->pMethods->xClose(file->real) : SQLITE_OK;
  if (file->data != nullptr) OpenFiles::Get().Closed(file->id, std::unique_ptr<File>(file->data));
  file->data = nullptr;
  return rc;
}

int Read(sqlite3_file* f, void* data, int size, sqlite3_int64 offset) {
  try {
    const std::size_t got = Of(f)->data->ReadAt(static_cast<std::uint64_t>(offset), data,
                                                static_cast<std::size_t>(size));
    if (got == static_cast<std::size_t>(size)) return SQLITE_OK;
    // SQLite requires the part past the end to read as zeros.
    std::memset(static_cast<char*>(data) + got, 0, static_cast<std::size_t>(size) - got);
    return SQLITE_IOERR_SHORT_READ;
  } catch (const OsError& e) {
    return IoError(e, SQLITE_IOERR_READ);
  }
}

int Write(sqlite3_file* f, const void* data, int size, sqlite3_int64 offset) {
  try {
    Of(f)->data->WriteAt(static_cast<std::uint64_t>(offset), data, static_cast<std::size_t>(size));
    return SQLITE_OK;
  } catch (const OsError& e) {
    return IoError(e, SQLITE_IOERR_WRITE);
  }
}

int Truncate(sqlite3_file* f, sqlite3_int64 size) {
  try {
    Of(f)->data->Truncate(static_cast<std::uint64_t>(size));
    return SQLITE_OK;
  } catch (const OsError& e) {
    return IoError(e, SQLITE_IOERR_TRUNCATE);
  }
}

int Sync(sqlite3_file* f, int /*flags*/) {
  VfsFile* file = Of(f);
  try {
    // SQLite asks at the points of its commit that a crash must not cross: the journal
    // before the database is written, the database before the journal goes. As SQLite's
    // own VFS on Linux: the content and the size, not the times.
    file->data->SyncData();
  } catch (const OsError& e) {
    return IoError(e, SQLITE_IOERR_FSYNC);
  }
  // A journal just made: its name must be on the disk before the database relies on it.
  if (file->sync_folder) {
    file->sync_folder = false;
    try {
      CurrentEnv().SyncFolder(FolderOf(file->data->path()));
    } catch (const OsError&) {
      // As SQLite's own: some file systems cannot flush a folder.
    }
  }
  return SQLITE_OK;
}

int FileSize(sqlite3_file* f, sqlite3_int64* size) {
  try {
    *size = static_cast<sqlite3_int64>(Of(f)->data->Info().size);
    return SQLITE_OK;
  } catch (const OsError& e) {
    return IoError(e, SQLITE_IOERR_FSTAT);
  }
}

// Locks, shared memory, sector size and file controls: the "unix" file's.
// Lock waits (sqlite_lock_waits.h) hear of each refusal and each release.
int Lock(sqlite3_file* f, int level) {
  BeforeLock();
  const int rc = Of(f)->real->pMethods->xLock(Of(f)->real, level);
  if (rc == SQLITE_BUSY) LockRefused();
  return rc;
}
int Unlock(sqlite3_file* f, int level) {
  const int rc = Of(f)->real->pMethods->xUnlock(Of(f)->real, level);
  LockReleased();
  return rc;
}
int CheckReservedLock(sqlite3_file* f, int* out) {
  return Of(f)->real->pMethods->xCheckReservedLock(Of(f)->real, out);
}
int FileControl(sqlite3_file* f, int op, void* arg) {
  return Of(f)->real->pMethods->xFileControl(Of(f)->real, op, arg);
}
int SectorSize(sqlite3_file* f) { return Of(f)->real->pMethods->xSectorSize(Of(f)->real); }
int DeviceCharacteristics(sqlite3_file* f) {
  return Of(f)->real->pMethods->xDeviceCharacteristics(Of(f)->real);
}
int ShmMap(sqlite3_file* f, int page, int size, int extend, void volatile** out) {
  return Of(f)->real->pMethods->xShmMap(Of(f)->real, page, size, extend, out);
}
int ShmLock(sqlite3_file* f, int offset, int n, int flags) {
  return Of(f)->real->pMethods->xShmLock(Of(f)->real, offset, n, flags);
}
void ShmBarrier(sqlite3_file* f) { Of(f)->real->pMethods->xShmBarrier(Of(f)->real); }
int ShmUnmap(sqlite3_file* f, int delete_flag) {
  return Of(f)->real->pMethods->xShmUnmap(Of(f)->real, delete_flag);
}

// Version 2: without xFetch, SQLite never maps the file and reads it through xRead.
const sqlite3_io_methods kMethods = {2,
                                     Close,
                                     Read,
                                     Write,
                                     Truncate,
                                     Sync,
                                     FileSize,
                                     Lock,
                                     Unlock,
                                     CheckReservedLock,
                                     FileControl,
                                     SectorSize,
                                     DeviceCharacteristics,
                                     ShmMap,
                                     ShmLock,
                                     ShmBarrier,
                                     ShmUnmap,
                                     nullptr,
                                     nullptr};

int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
  sqlite3_vfs* unix_vfs = Unix();
  if (name == nullptr || (flags & SQLITE_OPEN_DELETEONCLOSE) != 0) {
    // "unix"'s alone: its file takes the place of ours, which is larger than it needs.
    return unix_vfs->xOpen(unix_vfs, name, f, flags, out_flags);
  }
  VfsFile* file = Of(f);
  file->base.pMethods = nullptr;
  file->real = reinterpret_cast<sqlite3_file*>(file + 1);
  file->data = nullptr;
  file->sync_folder = false;
  int opened_flags = 0;
  const int rc = unix_vfs->xOpen(unix_vfs, name, file->real, flags, &opened_flags);
  if (out_flags != nullptr) *out_flags = opened_flags;
  if (rc != SQLITE_OK) return rc;
  // "unix" made the file when asked to, and fell back to reading when it may not write.
  const bool read_only = (opened_flags & SQLITE_OPEN_READONLY) != 0;
  try {
    std::unique_ptr<File> data =
        CurrentEnv().Open(name, read_only ? OpenOptions::Read() : OpenOptions::ReadWrite());
    file->id = data->Info().id;
    file->data = data.release();
  } catch (const OsError& e) {
    file->real->pMethods->xClose(file->real);
    return e.errno_value() == ENOSPC ? SQLITE_FULL : SQLITE_CANTOPEN;
  }
  OpenFiles::Get().Opened(file->id);
  file->sync_folder =
      (flags & (SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_SUPER_JOURNAL | SQLITE_OPEN_WAL)) != 0 &&
      (flags & SQLITE_OPEN_CREATE) != 0;
  file->base.pMethods = &kMethods;
  return SQLITE_OK;
}

int Delete(sqlite3_vfs*, const char* name, int sync_folder) {
  try {
    CurrentEnv().Remove(name);
  } catch (const OsError& e) {
    if (e.errno_value() == ENOENT) return SQLITE_IOERR_DELETE_NOENT;
    return SQLITE_IOERR_DELETE;
  }
  if (sync_folder != 0) {
    try {
      CurrentEnv().SyncFolder(FolderOf(name));
    } catch (const OsError&) {
      // As SQLite's own: some file systems cannot flush a folder.
    }
  }
  return SQLITE_OK;
}

int Access(sqlite3_vfs*, const char* name, int flags, int* result) {
  if (flags != SQLITE_ACCESS_EXISTS) {
    sqlite3_vfs* unix_vfs = Unix();
    return unix_vfs->xAccess(unix_vfs, name, flags, result);
  }
  // An empty regular file counts as missing, as for "unix": a journal truncated to nothing
  // is no journal.
  const std::optional<FileInfo> info = CurrentEnv().Stat(name);
  *result = info && (info->kind != FileKind::kRegular || info->size > 0) ? 1 : 0;
  return SQLITE_OK;
}

// Everything but opening, deleting and asking about files is "unix"'s, which uses no
// state of its own VFS object but its name.
sqlite3_vfs* MakeVfs() {
  sqlite3_vfs* unix_vfs = Unix();
  static sqlite3_vfs vfs = *unix_vfs;
  vfs.szOsFile = static_cast<int>(sizeof(VfsFile)) + unix_vfs->szOsFile;
  vfs.pNext = nullptr;
  vfs.zName = kVfsName;
  vfs.xOpen = Open;
  vfs.xDelete = Delete;
  vfs.xAccess = Access;
  return &vfs;
}

}  // namespace

const char* SqliteVfsName() {
  static const bool registered = [] {
    sqlite3_initialize();
    return sqlite3_vfs_register(MakeVfs(), 0) == SQLITE_OK;
  }();
  return registered ? kVfsName : nullptr;
}

}  // namespace vesk::env
