// MDB Tools' libmdb (and GLib under it), loaded when a run first reads a genuine Jet file:
// the runs that stage none, which are most, neither load it nor need it installed. Each
// libmdb function this program calls is defined here once, by its own name, and forwards
// to the loaded library's; the declarations in mdbtools.h check that every signature is
// the real one.

#include <memory>
#include <string>
#include <vector>

// After the standard headers: mdbtools.h includes glib inside its extern "C", and glib
// brings C++ templates when it sees C++.
#include <mdbtools.h>

#include "base/library_on_demand.h"

namespace vesk::mdb {

namespace {

LibraryOnDemand& Libmdb() {
  static LibraryOnDemand library(VESK_LIBMDB_SONAME, "Reading a genuine Jet file", "mdbtools");
  return library;
}

}  // namespace

}  // namespace vesk::mdb

#define VESK_REAL(name) vesk::RealFunction<&name, &vesk::mdb::Libmdb>(#name)

extern "C" {

MdbHandle* mdb_open(const char* filename, MdbFileFlags flags) {
  return VESK_REAL(mdb_open)(filename, flags);
}

void mdb_close(MdbHandle* mdb) { VESK_REAL(mdb_close)(mdb); }

GPtrArray* mdb_read_catalog(MdbHandle* mdb, int obj_type) {
  return VESK_REAL(mdb_read_catalog)(mdb, obj_type);
}

int mdb_is_user_table(MdbCatalogEntry* entry) { return VESK_REAL(mdb_is_user_table)(entry); }

MdbTableDef* mdb_read_table(MdbCatalogEntry* entry) { return VESK_REAL(mdb_read_table)(entry); }

void mdb_free_tabledef(MdbTableDef* table) { VESK_REAL(mdb_free_tabledef)(table); }

GPtrArray* mdb_read_columns(MdbTableDef* table) { return VESK_REAL(mdb_read_columns)(table); }

GPtrArray* mdb_read_indices(MdbTableDef* table) { return VESK_REAL(mdb_read_indices)(table); }

int mdb_rewind_table(MdbTableDef* table) { return VESK_REAL(mdb_rewind_table)(table); }

int mdb_fetch_row(MdbTableDef* table) { return VESK_REAL(mdb_fetch_row)(table); }

int mdb_crack_row(MdbTableDef* table, int row_start, size_t row_size, MdbField* fields) {
  return VESK_REAL(mdb_crack_row)(table, row_start, row_size, fields);
}

ssize_t mdb_read_pg(MdbHandle* mdb, unsigned long pg) { return VESK_REAL(mdb_read_pg)(mdb, pg); }

int mdb_find_pg_row(MdbHandle* mdb, int pg_row, void** buf, int* off, size_t* len) {
  return VESK_REAL(mdb_find_pg_row)(mdb, pg_row, buf, off, len);
}

int mdb_find_row(MdbHandle* mdb, int row, int* start, size_t* len) {
  return VESK_REAL(mdb_find_row)(mdb, row, start, len);
}

}  // extern "C"
