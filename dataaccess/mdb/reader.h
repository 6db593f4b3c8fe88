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
  // The rows its definition records: a ReadTable that returns gave exactly so many.
  std::size_t rows = 0;
  std::vector<GenuineColumn> columns;
  std::vector<GenuineIndex> indexes;
};

struct ReaderLimits {
  // The longest memo or OLE value that is read; a longer one fails as damaged.
  std::size_t max_value_bytes = std::size_t{256} << 20;
  // What libmdb reported since the last call (its warnings go to standard error, which
  // the caller captures); every report of libmdb is of a file it could not read right,
  // so any is a damaged file. Unset: libmdb's reports are not looked at.
  std::function<std::string()> take_warnings;
  // The code page of a Jet 3 file's text (code_page.h); empty: Windows-1252.
  std::string jet3_code_page;
};

class GenuineReader {
 public:
  // Throws 3343 for a file libmdb cannot open, a damaged catalogue (one whose rows do not
  // all read cleanly, or that lists fewer objects than it counts) and an encrypted ACCDB
  // (which opens in libmdb with an empty catalogue).
  explicit GenuineReader(const std::string& path, ReaderLimits limits = {});
  ~GenuineReader();
  GenuineReader(const GenuineReader&) = delete;
  GenuineReader& operator=(const GenuineReader&) = delete;

  // The user tables, the engine's own MSys tables left out, in catalogue order.
  const std::vector<std::string>& TableNames() const { return tables_; }

  // Whether the file is a Jet 3 file, and how many of the text values read so far did not
  // decode cleanly in the code page in force (always 0 for Jet 4 and ACCDB).
  bool jet3() const;
  std::size_t unclean_text() const { return unclean_text_; }

  // Reads one table: its definition first, then each row's values in column order. Throws
  // 3343, naming the table, when a row does not read cleanly or the rows read are not
  // as many as the definition counts: the caller throws away what it was given.
  void ReadTable(const std::string& name, const std::function<void(const GenuineTable&)>& on_table,
                 const std::function<void(const std::vector<Variant>&)>& on_row);

 private:
  struct Handle;
  void CheckQuiet(const std::string& table) const;

  std::unique_ptr<Handle> handle_;
  std::string path_;
  ReaderLimits limits_;
  std::vector<std::string> tables_;
  CodePage code_page_;
  std::size_t unclean_text_ = 0;
};

}  // namespace vesk::mdb
