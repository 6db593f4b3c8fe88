// The genuine-Jet reader on any bytes: the header and its password, the catalogue, and
// every row of every table, memo and OLE chains included. A table read without a failure
// must have given every row its definition counts: the reader reads all or nothing. The bytes
// become a file in memory, since libmdb reads files by name. The seeds are genuine files (see the
// NOTICE beside them).

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "dataaccess/mdb/genuine_header.h"
#include "dataaccess/mdb/reader.h"
#include "platform/error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int fd = memfd_create("genuine-jet", MFD_CLOEXEC);
  if (fd < 0) return 0;
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  try {
    if (vesk::mdb::GenuineKindOf(path)) {
      vesk::mdb::GenuinePasswordMatches(path, "");
      // A small bound keeps each run short; the walk is the same at any bound.
      vesk::mdb::ReaderLimits limits;
      limits.max_value_bytes = 1 << 20;
      vesk::mdb::GenuineReader reader(path, limits);
      // All or nothing: a table whose reading returns gave every row its definition
      // counts, each with a value for every column.
      for (const std::string& name : reader.TableNames()) {
        std::size_t counted = 0;
        std::size_t columns = 0;
        std::size_t rows = 0;
        reader.ReadTable(
            name,
            [&](const vesk::mdb::GenuineTable& table) {
              counted = table.rows;
              columns = table.columns.size();
            },
            [&](const std::vector<vesk::Variant>& row) {
              if (row.size() != columns) __builtin_trap();
              ++rows;
            });
        if (rows != counted) __builtin_trap();
      }
    }
  } catch (const vesk::Error&) {
  }
  close(fd);
  return 0;
}
