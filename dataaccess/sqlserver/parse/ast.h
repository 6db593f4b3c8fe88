#pragma once

// The statements of the T-SQL subset, as the parser gives them.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "dataaccess/sql_kit/operators.h"
#include "dataaccess/sqlserver/values/types.h"
#include "dataaccess/sqlserver/values/value.h"

namespace vesk::sqlserver {

// [database.][schema.]name; empty parts were not given.
struct ObjectName {
  std::string database;
  std::string schema;
  std::string name;

  // For messages: the name as written, without brackets.
  std::string Display() const;
};

// WHERE conditions: comparisons of a column with a literal, joined by AND, OR, NOT.
struct Condition {
  enum class Kind { kCompare, kIsNull, kIsNotNull, kAnd, kOr, kNot };
  Kind kind = Kind::kCompare;
  std::string column;
  std::string op;  // =, <>, <, <=, >, >= (!= is read as <>)
  Literal value;
  std::unique_ptr<Condition> left, right;  // kAnd, kOr; kNot uses left
};

// A value computed without reading a table: literals, arithmetic on them, and the
// built-in functions and @@ variables the server answers for itself.
struct Expression {
  enum class Kind { kLiteral, kColumn, kNegate, kBinary, kFunction, kVariable, kCast };
  Kind kind = Kind::kLiteral;
  Literal literal;                   // kLiteral
  std::string name;                  // kColumn, kFunction (as written), kVariable (with its @@)
  sqlkit::BinaryOp op{};             // kBinary
  std::vector<Expression> operands;  // kNegate: one; kBinary: two; kFunction: its arguments;
                                     // kCast: the value, and CONVERT's style when given
  SqlType cast_type;                 // kCast
  std::size_t offset = 0;            // where it starts in the statement text
};

struct SelectItem {
  enum class Kind { kColumn, kCountStar, kExpression };
  Kind kind = Kind::kColumn;
  std::string column;
  Expression expression;  // kExpression
  std::string alias;      // empty: the column's own name, or no name for an expression
};

struct OrderItem {
  std::string column;
  bool descending = false;
};

struct SelectStatement {
  std::optional<std::int64_t> top;
  bool star = false;
  std::vector<SelectItem> items;  // when !star
  bool has_from = true;           // false: SELECT 1, SELECT GETDATE()
  ObjectName from;
  std::shared_ptr<Condition> where;
  std::vector<OrderItem> order_by;
};

struct InsertStatement {
  ObjectName table;
  std::vector<std::string> columns;        // empty: every column in order
  std::vector<std::vector<Literal>> rows;  // VALUES
  std::optional<SelectStatement> select;   // INSERT ... SELECT
};

struct DeleteStatement {
  ObjectName table;
  std::shared_ptr<Condition> where;
};

struct UpdateStatement {
  ObjectName table;
  std::vector<std::pair<std::string, Literal>> assignments;
  std::shared_ptr<Condition> where;
};

struct TruncateStatement {
  ObjectName table;
};

struct ColumnDefinition {
  std::string name;
  SqlType type;
  std::optional<bool> nullable;  // NULL / NOT NULL as written
  bool primary_key = false;
  bool unique = false;
  enum class DefaultKind { kNone, kLiteral, kCurrentTime, kNewId };
  DefaultKind default_kind = DefaultKind::kNone;
  Literal default_value;
};

struct CreateTableStatement {
  ObjectName table;
  std::vector<ColumnDefinition> columns;
  std::vector<std::string> primary_key;           // PRIMARY KEY (a, b) as a table constraint
  std::string primary_key_name;                   // CONSTRAINT name, when given
  std::vector<std::vector<std::string>> uniques;  // UNIQUE (a, b)
};

struct CreateViewStatement {
  ObjectName view;
  SelectStatement select;
};

struct DropStatement {
  enum class What { kTable, kView };
  What what = What::kTable;
  bool if_exists = false;
  std::vector<ObjectName> names;
};

struct DatabaseFile {
  std::string logical_name;
  std::string file_name;
};

struct CreateDatabaseStatement {
  std::string name;
  std::optional<DatabaseFile> data;
  std::optional<DatabaseFile> log;
  bool for_attach = false;
};

struct DropDatabaseStatement {
  bool if_exists = false;
  std::vector<std::string> names;
};

struct BackupStatement {
  std::string database;
  std::string path;
};

struct RestoreStatement {
  enum class What { kDatabase, kFileListOnly, kHeaderOnly, kVerifyOnly };
  What what = What::kDatabase;
  std::string database;
  std::string path;
  bool replace = false;
  bool norecovery = false;
  std::vector<std::pair<std::string, std::string>> moves;  // logical name, target path
};

struct UseStatement {
  std::string database;
};

// EXEC[UTE] of one of the server's own procedures, without arguments.
struct ExecuteStatement {
  ObjectName procedure;
};

struct TransactionStatement {
  enum class What { kBegin, kCommit, kRollback };
  What what = What::kBegin;
};

// SET of a session option: the words after SET as written ("NOCOUNT", "ON"; "LOCK_TIMEOUT",
// "-", "1"; "STATISTICS", "IO", ",", "TIME", "OFF").
struct SetStatement {
  std::vector<std::string> words;
};

using Statement =
    std::variant<SelectStatement, InsertStatement, DeleteStatement, UpdateStatement,
                 TruncateStatement, CreateTableStatement, CreateViewStatement, DropStatement,
                 CreateDatabaseStatement, DropDatabaseStatement, BackupStatement, RestoreStatement,
                 UseStatement, TransactionStatement, ExecuteStatement, SetStatement>;

}  // namespace vesk::sqlserver
