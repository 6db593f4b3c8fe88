#pragma once

// Reads a genuine Jet 3, Jet 4 or ACCDB file, read-only, through libmdb: its user tables
// in catalogue order, each with its columns, primary key and indexes, and its rows one at
// a time, every value decoded from its stored bytes (field_decode.h, long_value.h).
//
// libmdb is C code that parses the file as it finds it. Callers that read files from
// outside run this reader in a child process (dataaccess/jet/genuine_open.h); the reader
// itself bounds what it controls: the size of a memo or OLE value and every chain.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dataaccess/mdb/field_decode.h"
#include "dataaccess/variant.h"

namespace vesk::mdb {

struct GenuineColumn {
  std::string name;
  int type = 0;  // coltype
  int size = 0;  // characters of a text field, bytes of a binary field
  int precision = 0;
  int scale = 0;
  bool auto_number = false;
};

struct GenuineIndex {
  std::string name;
  bool primary = false;
  bool unique = false;
  std::vector<std::string> columns;
};

struct GenuineTable {
  std::string name;
  std::vector<GenuineColumn> columns;
  std::vector<GenuineIndex> indexes;
};

struct ReaderLimits {
  // The longest memo or OLE value that is read; a longer one fails as damaged.
  std::size_t max_value_bytes = std::size_t{256} << 20;
};

class GenuineReader {
 public:
  // Throws 3343 for a file libmdb cannot open, a damaged catalogue and an encrypted
  // ACCDB (which opens in libmdb with an empty catalogue).
  explicit GenuineReader(const std::string& path, ReaderLimits limits = {});
  ~GenuineReader();
  GenuineReader(const GenuineReader&) = delete;
  GenuineReader& operator=(const GenuineReader&) = delete;

  // The user tables, the engine's own MSys tables left out, in catalogue order.
  const std::vector<std::string>& TableNames() const { return tables_; }

  // Reads one table: its definition first, then each row's values in column order.
  void ReadTable(const std::string& name, const std::function<void(const GenuineTable&)>& on_table,
                 const std::function<void(const std::vector<Variant>&)>& on_row);

 private:
  struct Handle;
  std::unique_ptr<Handle> handle_;
  std::string path_;
  ReaderLimits limits_;
  std::vector<std::string> tables_;
};

}  // namespace vesk::mdb
