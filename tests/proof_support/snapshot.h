#pragma once

// What a world holds, table by table, read with SQLite itself: the state a crash or a
// fault test compares before and after a run.
//
// Every SQLite file below the given folders is read from a copy taken together with its
// rollback journal, so that reading never repairs the original: the run that comes next
// meets the files exactly as the killed run left them. Other files count by their bytes.

#include <map>
#include <string>
#include <vector>

namespace vesk::proof {

struct Snapshot {
  // "Vesk.mdb/orders" -> a digest of the table's rows, in any order. Columns that the
  // server fills by itself (timestamp) are left out. "System.mdw" -> a digest of the bytes.
  std::map<std::string, std::string> items;
  // "Vesk.mdb/orders" -> its row count.
  std::map<std::string, long> rows;
  // Files whose integrity check did not answer "ok", with the answer.
  std::map<std::string, std::string> damaged;
};

// `folders` are read flat (not recursively); each item is named by the file's name, so
// the folders must not share file names. Files whose name starts with '.' are skipped.
Snapshot TakeSnapshot(const std::vector<std::string>& folders);

// The rows of one SQLite table, or of a query, as sorted lines of quoted values.
std::vector<std::string> TableRows(const std::string& file, const std::string& table);

// A digest of the file's bytes.
std::string FileDigest(const std::string& path);

// Names of the items where `now` differs from both `a` and `b`.
std::vector<std::string> NeitherOf(const Snapshot& now, const Snapshot& a, const Snapshot& b);

}  // namespace vesk::proof

namespace vesk::proof {

class World;

// The staged files in the order of their routes.
extern const std::vector<std::string> kStagedFiles;

// The data folder's tables and files as the tests compare them. Left out: stale log
// files (every run deletes them, and the server writes them again as it pleases) and the
// server's own bookkeeping in each database (its timestamp counter moves with every row
// written).
Snapshot LiveSnapshot(const World& world);

// The states an undisturbed run passes through: the world as built, then after each
// route, each found by a run with only the first routes' files staged. Leaves the world
// reset.
std::vector<Snapshot> RouteStates(const World& world);

// A run that stopped part-way must leave the world between two neighbouring states:
// each item as in states[k] or as in states[k + 1], for one k. The items that fit no
// such k best; empty when the world is consistent.
std::vector<std::string> Inconsistent(const Snapshot& now, const std::vector<Snapshot>& states);

}  // namespace vesk::proof
