/*
 * Reduces folders of SQLite databases and other files to maps of digests, and uses these to judge
 * whether an interrupted run stopped in an acceptable state. TakeSnapshot copies each database
 * with its journals, opens the copy, checks its integrity and digests each table's sorted rows;
 * other files are digested whole. RouteStates builds the reference snapshots by running the
 * restore with a growing number of staged files, and Inconsistent compares a later snapshot with
 * each neighbouring pair of them through NeitherOf.
 */
#include "tests/proof_support/snapshot.h"

#include <openssl/evp.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "tests/support/test_support.h"

namespace vesk::proof {

namespace fs = std::filesystem;

namespace {

// SHA-256 as lowercase hex, two digits a byte with the high half first: 0xAF gives "af", and a
// full digest is 64 characters.
std::string Digest(const std::string& bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    out += kHex[md[i] >> 4];
    out += kHex[md[i] & 15];
  }
  return out;
}

// Goes by the 16-byte header, whose last byte is a NUL, and not by the file name. A file shorter
// than 16 bytes, an empty one included, therefore counts as an ordinary file.
bool IsSqliteFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char head[16] = {};
  in.read(head, sizeof head);
  return in.gcount() == 16 && std::string(head, 16) == std::string("SQLite format 3\0", 16);
}

class Db {
 public:
  explicit Db(const std::string& path) {
    // Write access lets SQLite roll back a leftover journal in the copy. Without the create flag,
    // a missing file is an error and not a new empty database.
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      const std::string message = sqlite3_errmsg(db_);
      // SQLite normally hands out a handle even when opening fails, and the destructor does not
      // run after a throwing constructor, so the handle is closed here, once its message has been
      // copied.
      sqlite3_close(db_);
      throw std::runtime_error("cannot open " + path + ": " + message);
    }
  }
  ~Db() { sqlite3_close(db_); }
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  // Every row of the query, each column rendered by SQLite's quote().
  // `param`, when given, is bound to ?1.
  std::vector<std::vector<std::string>> Rows(const std::string& sql,
                                             const std::string* param = nullptr) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      throw std::runtime_error(sql + ": " + sqlite3_errmsg(db_));
    }
    if (param != nullptr) sqlite3_bind_text(stmt, 1, param->c_str(), -1, SQLITE_TRANSIENT);
    std::vector<std::vector<std::string>> rows;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
        const unsigned char* text = sqlite3_column_text(stmt, c);
        row.emplace_back(text ? reinterpret_cast<const char*>(text) : "NULL");
      }
      rows.push_back(std::move(row));
    }
    // The message is copied before finalize, since later calls on the connection may replace it.
    const std::string message = sqlite3_errmsg(db_);
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) throw std::runtime_error(sql + ": " + message);
    return rows;
  }

 private:
  sqlite3* db_ = nullptr;
};

// Makes a name usable as an SQL identifier by doubling the quotes inside it: a"b becomes "a""b".
std::string Quote(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Sorted lines of quoted values of the table's columns, server-filled ones left out.
std::vector<std::string> SortedRows(Db& db, const std::string& table) {
  std::string list;
  for (const auto& column : db.Rows("SELECT name, type FROM pragma_table_info(?1)", &table)) {
    const std::string type = Lower(column[1]);
    if (type.find("timestamp") != std::string::npos ||
        type.find("rowversion") != std::string::npos) {
      continue;
    }
    // Columns id and name give quote("id") || ',' || quote("name"), so each row comes back as one
    // text. quote() turns a null into the word NULL; a bare null would make the whole
    // concatenation null.
    list += (list.empty() ? "quote(" : " || ',' || quote(") + Quote(column[0]) + ")";
  }
  std::vector<std::string> lines;
  if (list.empty()) return lines;
  for (auto& row : db.Rows("SELECT " + list + " FROM " + Quote(table))) {
    lines.push_back(std::move(row[0]));
  }
  // SQL promises no row order without ORDER BY, so sorting makes equal contents give equal
  // digests. Duplicate rows stay as separate lines.
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const auto& line : lines) all += line + "\n";
  return all;
}

// Copies `path` and its rollback journal into `scratch`; returns the copy's path.
std::string CopyWithJournal(const std::string& path, const fs::path& scratch) {
  const fs::path copy = scratch / fs::path(path).filename();
  fs::copy_file(path, copy, fs::copy_options::overwrite_existing);
  for (const char* suffix : {"-journal", "-wal"}) {
    // The scratch folder is shared by all files of a snapshot, so a journal left beside an earlier
    // copy of the same name must go, or SQLite could apply it to the wrong database.
    fs::remove(copy.string() + suffix);
    if (fs::exists(path + suffix)) {
      fs::copy_file(path + suffix, copy.string() + suffix, fs::copy_options::overwrite_existing);
    }
  }
  return copy.string();
}

}  // namespace

Snapshot TakeSnapshot(const std::vector<std::string>& folders) {
  Snapshot snapshot;
  test_support::TempDir scratch;
  for (const std::string& folder : folders) {
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (!entry.is_regular_file()) continue;
      const std::string name = entry.path().filename().string();
      if (name.empty() || name[0] == '.') continue;
      // Journals are read along with their database and are not items of their own; otherwise a
      // leftover journal would show up as a difference.
      if (name.ends_with("-journal") || name.ends_with("-wal") || name.ends_with("-shm")) continue;
      const std::string path = entry.path().string();
      if (!IsSqliteFile(path)) {
        snapshot.items[name] = Digest(test_support::ReadFile(path));
        continue;
      }
      const std::string copy = CopyWithJournal(path, scratch.path());
      Db db(copy);
      const auto check = db.Rows("PRAGMA integrity_check");
      if (check.size() != 1 || check[0][0] != "ok") {
        std::string text;
        for (const auto& row : check) text += row[0] + "; ";
        snapshot.damaged[name] = text;
        // A damaged database adds no table items, so a comparison sees its tables as absent.
        continue;
      }
      // The backslash escape makes the underscore literal, so only names starting with sqlite_ are
      // left out and a table called sqliteX is kept.
      for (const auto& row :
           db.Rows("SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE "
                   "'sqlite\\_%' ESCAPE '\\'")) {
        const auto lines = SortedRows(db, row[0]);
        snapshot.items[name + "/" + row[0]] = Digest(Joined(lines));
        snapshot.rows[name + "/" + row[0]] = static_cast<long>(lines.size());
      }
    }
  }
  return snapshot;
}

std::string FileDigest(const std::string& path) { return Digest(test_support::ReadFile(path)); }

std::vector<std::string> TableRows(const std::string& file, const std::string& table) {
  test_support::TempDir scratch;
  Db db(CopyWithJournal(file, scratch.path()));
  return SortedRows(db, table);
}

std::vector<std::string> NeitherOf(const Snapshot& now, const Snapshot& a, const Snapshot& b) {
  std::vector<std::string> names;
  std::map<std::string, int> all;
  // Names are gathered from all three snapshots, so an item that has vanished from `now` is still
  // compared. If `now` and `b` both lack it, it matches `b` and is not reported.
  for (const auto* s : {&now, &a, &b}) {
    for (const auto& [name, digest] : s->items) all[name] = 0;
  }
  for (const auto& [name, unused] : all) {
    const auto at = [&](const Snapshot& s) {
      const auto it = s.items.find(name);
      return it == s.items.end() ? std::string("(absent)") : it->second;
    };
    if (at(now) != at(a) && at(now) != at(b)) names.push_back(name);
  }
  return names;
}

}  // namespace vesk::proof

#include "tests/proof_support/world.h"

namespace vesk::proof {

const std::vector<std::string> kStagedFiles = {"Vesk.mdb", "Veskevents.mdb", "System.mdw",
                                               "Vesk.bak"};

Snapshot LiveSnapshot(const World& world) {
  Snapshot s = TakeSnapshot({world.Data()});
  // Only `items` is filtered; `rows` and `damaged` keep their entries for these files and tables.
  std::erase_if(s.items, [](const auto& item) {
    return item.first.ends_with(".ldf") || item.first.find("/vesk_sys_") != std::string::npos;
  });
  return s;
}

std::vector<Snapshot> RouteStates(const World& world) {
  std::vector<Snapshot> states;
  // Four staged files give five states. For k = 2 the last two files are removed and the restore
  // runs with Vesk.mdb and Veskevents.mdb alone; for k = 0 nothing runs, which records the world
  // as built.
  for (std::size_t k = 0; k <= kStagedFiles.size(); ++k) {
    // Each round starts from a reset world, because the round before has removed staged files and
    // may have changed the data.
    world.Reset();
    for (std::size_t i = k; i < kStagedFiles.size(); ++i) fs::remove(world.Staged(kStagedFiles[i]));
    if (k > 0) {
      const auto r = world.Restore();
      if (r.exit_code != 0) {
        throw std::runtime_error("an undisturbed run of routes 1.." + std::to_string(k) +
                                 " failed: " + r.err);
      }
    }
    states.push_back(LiveSnapshot(world));
  }
  world.Reset();
  return states;
}

std::vector<std::string> Inconsistent(const Snapshot& now, const std::vector<Snapshot>& states) {
  std::vector<std::string> best;
  // Every item must fit the same neighbouring pair, so one pair with nothing left over ends the
  // search at once. Otherwise the shortest list wins, the earlier pair on a tie. Fewer than two
  // states form no pair and give an empty result.
  for (std::size_t k = 0; k + 1 < states.size(); ++k) {
    auto off = NeitherOf(now, states[k], states[k + 1]);
    if (off.empty()) return off;
    if (k == 0 || off.size() < best.size()) best = std::move(off);
  }
  return best;
}

}  // namespace vesk::proof
