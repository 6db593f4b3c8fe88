#pragma once

// What a run kept of the live data before it changed anything, as written in the keep
// folder's manifest: read by `veskdb undo` to put it back, and to see first whether the
// live files are still as the run left them.
//
// The manifest is a text file of lines "KEY FIELD..."; file names are the program's own
// fixed names, so a blank separates fields. A manifest with a line that is not one of
// these is refused whole.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vesk::env {
class File;
}  // namespace vesk::env

namespace vesk::app {

// The hidden, owner-only folder of the data folder that holds the one kept state.
inline constexpr const char* kKeepFolder = ".vesk-previous";
inline constexpr const char* kManifestName = "manifest";
// The setting that turns keeping off ("0").
inline constexpr const char* kKeepSetting = "VESK_KEEP_PREVIOUS";

// A live file as it was, or as it is.
struct FileState {
  std::string name;  // in the data folder: "Vesk.mdb", "Vesk.mdf", ...
  bool absent = false;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  // XXH3-128 of the content, hex. It catches a change that keeps the size and the time
  // (another run or the application writing within one tick of the clock), not someone
  // forging content: a fast hash is enough for that, and needs no cryptography library.
  std::string xxh128;

  friend bool operator==(const FileState&, const FileState&) = default;
};

// A live file of the data folder the run replaced: its copy in the keep folder, or
// nothing when the run found no such file (putting it back then removes it).
struct KeptFile {
  std::string name;
  bool absent = false;
  std::string kept;  // name in the keep folder
  std::uint64_t size = 0;
};

struct Manifest {
  std::string time;                 // when the run kept it, UTC
  std::vector<std::string> staged;  // the staged files of that run
  std::vector<KeptFile> files;
  // The backup of the SQL Server database Vesk, by name in the keep folder; its size
  // when the file could be seen from here (a remote server writes it on its own machine).
  std::optional<std::string> server_backup;
  std::optional<std::uint64_t> server_backup_size;
  // What the run left in the live files it wrote, recorded at its end; empty for a run
  // that never ended (killed part-way).
  bool ended = false;
  std::vector<FileState> after;
  // The hold on the keep folder of the run that made this keep (HoldKeepFolder); not in
  // the text.
  std::shared_ptr<env::File> hold;
  // Whether the backup named server_backup is still to be made, when the keep goes in
  // force (PutKeepInForce); not in the text.
  bool backup_due = false;
  // A plan's: nothing was kept, and nothing is written; the keep goes in force, or is
  // dropped, only in what the record tells. Not in the text.
  bool rehearsal = false;
  // What is kept, for the record once the keep is in force (KeepPlan::Describe); not in
  // the text.
  std::string described;

  // Every name in the keep folder the manifest holds on to.
  std::vector<std::string> KeptNames() const;
};

std::string ManifestText(const Manifest& manifest);
// Throws vesk::Error for a text that is not a whole manifest.
Manifest ParseManifest(const std::string& text);

// The state of `path` now (`name` goes into the result), through the file layer.
FileState StateOf(const std::string& path, const std::string& name);

// Whether `path` is still as `recorded`. The content is read only when the size and the
// time say nothing changed, since either of them differing already answers.
bool StillAs(const std::string& path, const FileState& recorded);

}  // namespace vesk::app
