#pragma once

// The SQL Server object model the routes are written against: connection and
// recordset, shaped after ADO. Every failing call throws vesk::Error with the
// provider's or the server's number and text.

#include <cstdint>
#include <memory>
#include <string>

#include "dataaccess/dao.h"
#include "dataaccess/variant.h"

namespace vesk::ado {

enum CursorTypeEnum { adOpenKeyset = 1, adOpenStatic = 3 };
enum LockTypeEnum { adLockReadOnly = 1, adLockPessimistic = 2 };
enum ObjectStateEnum { adStateClosed = 0, adStateOpen = 1 };
inline constexpr long adCmdUnspecified = -1;

class Field {
 public:
  virtual ~Field() = default;
  virtual std::string Name() const = 0;
  virtual Variant Value() const = 0;
  // Converted to the column's type as the server converts it; a value that does not
  // convert throws here or at Update.
  virtual void SetValue(const Variant& value) = 0;
  // Assigns a Jet field's current value: the same result and the same errors as
  // SetValue(field.Value()), which is what it does unless the provider can take the stored
  // value over directly. A decorator that changes SetValue overrides this as well.
  virtual void SetValueFrom(const dao::Field& field) { SetValue(field.Value()); }
};

class Fields {
 public:
  virtual ~Fields() = default;
  virtual std::int16_t Count() const = 0;
  virtual Field& Item(std::int16_t index) = 0;
  // Name lookup ignores letter case; an absent name throws.
  virtual Field& Item(const std::string& name) = 0;

  Field& operator[](std::int16_t index) { return Item(index); }
  Field& operator[](const std::string& name) { return Item(name); }
};

class Recordset {
 public:
  virtual ~Recordset() = default;
  // cursor_type/lock_type: adOpenKeyset + adLockPessimistic (rows can be added) or
  // adOpenStatic + adLockReadOnly.
  virtual void Open(const std::string& source, int cursor_type, int lock_type,
                    long options = adCmdUnspecified) = 0;
  virtual long RecordCount() = 0;  // exact
  virtual bool Eof() = 0;
  virtual void MoveNext() = 0;
  virtual void AddNew() = 0;
  // Inserts the row begun by AddNew at once; a rejected row leaves nothing behind.
  virtual void Update() = 0;
  virtual ado::Fields& Fields() = 0;
  virtual void Close() = 0;
  virtual int State() const = 0;
};

class Connection {
 public:
  virtual ~Connection() = default;
  virtual void SetConnectionString(const std::string& text) = 0;
  virtual std::string ConnectionString() const = 0;
  virtual void SetCommandTimeout(long seconds) = 0;
  virtual long CommandTimeout() const = 0;
  // An empty connection_string keeps the one set before. A provider that is not
  // installed fails with 3706.
  virtual void Open(const std::string& connection_string = "", const std::string& user = "",
                    const std::string& password = "", long options = adCmdUnspecified) = 0;
  // Runs a statement; any result set is released unread.
  virtual void Execute(const std::string& text, long options = adCmdUnspecified) = 0;
  virtual int State() const = 0;
  virtual void Close() = 0;

  virtual void BeginTrans() = 0;
  virtual void CommitTrans() = 0;
  virtual void RollbackTrans() = 0;

  // A new, closed recordset whose active connection is this one.
  virtual std::unique_ptr<Recordset> CreateRecordset() = 0;
};

}  // namespace vesk::ado
