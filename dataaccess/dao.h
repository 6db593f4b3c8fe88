#pragma once

// The Jet object model the routes are written against: engine, database, table
// definitions, fields and recordsets, shaped after DAO so that a route reads like its
// description. Every failing call throws vesk::Error with the engine's number and text.

#include <cstdint>
#include <memory>
#include <string>

#include "dataaccess/stored_value.h"
#include "dataaccess/variant.h"

namespace vesk::dao {

// DAO's DataTypeEnum codes, as Field::Type reports them.
enum DataTypeEnum : std::int16_t {
  dbBoolean = 1,
  dbByte = 2,
  dbInteger = 3,
  dbLong = 4,
  dbCurrency = 5,
  dbSingle = 6,
  dbDouble = 7,
  dbDate = 8,
  dbBinary = 9,
  dbText = 10,
  dbLongBinary = 11,
  dbMemo = 12,
  dbGUID = 15,
  dbBigInt = 16,
  dbDecimal = 20,
};

// OpenRecordset options.
inline constexpr int kDbOptionsDefault = 0;
inline constexpr int dbDenyRead = 2;

class Field {
 public:
  virtual ~Field() = default;
  virtual std::string Name() const = 0;
  virtual std::int16_t Type() const = 0;
  virtual Variant Value() const = 0;
  // The current value as the engine stores it, for a row copy that can take it over as it
  // is; none by default. It fails as Value() does (no current record, closed recordset).
  // A decorator that changes Value() overrides this as well.
  virtual StoredValue Stored() const { return {}; }
};

class Fields {
 public:
  virtual ~Fields() = default;
  virtual std::int16_t Count() const = 0;
  // Position from 0; out of range throws.
  virtual Field& Item(std::int16_t index) = 0;
  // Name lookup ignores letter case, as DAO's does; an absent name throws.
  virtual Field& Item(const std::string& name) = 0;

  Field& operator[](std::int16_t index) { return Item(index); }
  Field& operator[](const std::string& name) { return Item(name); }
};

class TableDef {
 public:
  virtual ~TableDef() = default;
  virtual std::string Name() const = 0;
  virtual dao::Fields& Fields() = 0;
};

class TableDefs {
 public:
  virtual ~TableDefs() = default;
  virtual std::int16_t Count() const = 0;
  virtual TableDef& Item(std::int16_t index) = 0;
  virtual TableDef& Item(const std::string& name) = 0;

  TableDef& operator[](std::int16_t index) { return Item(index); }
  TableDef& operator[](const std::string& name) { return Item(name); }
};

class Recordset {
 public:
  virtual ~Recordset() = default;
  // Right after opening: 0 for no rows, above 0 otherwise.
  virtual long RecordCount() = 0;
  virtual bool Eof() = 0;
  virtual void MoveNext() = 0;
  virtual dao::Fields& Fields() = 0;
  virtual void Close() = 0;
};

class Database {
 public:
  virtual ~Database() = default;
  virtual dao::TableDefs& TableDefs() = 0;
  // Runs a Jet SQL action statement to its end.
  virtual void Execute(const std::string& sql) = 0;
  // source: Jet SQL text or a table name; options: kDbOptionsDefault or dbDenyRead.
  virtual std::unique_ptr<Recordset> OpenRecordset(const std::string& source,
                                                   int options = kDbOptionsDefault) = 0;
  virtual void Close() = 0;

  // A transaction of the workspace this database belongs to, as DAO's: it spans every
  // database that the engine has open, so a statement run in one database that writes
  // into another (an INSERT ... IN) is covered too. Not nested.
  virtual void BeginTrans() = 0;
  virtual void CommitTrans() = 0;
  virtual void Rollback() = 0;
};

class DBEngine {
 public:
  virtual ~DBEngine() = default;
  // connect: Jet's open convention "uid=Admin;pwd=...". Opened shared and writable,
  // unless the engine protects the file's folder.
  virtual std::unique_ptr<Database> OpenDatabase(const std::string& path,
                                                 const std::string& connect) = 0;
};

}  // namespace vesk::dao
