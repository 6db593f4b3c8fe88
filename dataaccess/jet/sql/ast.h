#pragma once

// The parsed form of the Jet SQL statements the engine runs.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "dataaccess/jet/jet_type.h"
#include "dataaccess/variant.h"

namespace vesk::jet::sql {

struct Select;

enum class ExprKind {
  kLiteral,   // value
  kColumn,    // [qualifier.]name
  kUnary,     // op ("-", "+", "NOT") args[0]
  kBinary,    // args[0] op args[1]; op is "AND", "OR", "=", "<>", "<", ">", "<=", ">=",
              // "+", "-", "*", "/", "\\", "MOD", "&"
  kIsNull,    // args[0] IS [NOT] NULL
  kInList,    // args[0] [NOT] IN (args[1..])
  kInSelect,  // args[0] [NOT] IN (select)
  kBetween,   // args[0] [NOT] BETWEEN args[1] AND args[2]
  kLike,      // args[0] [NOT] LIKE args[1]
  kExists,    // [NOT] EXISTS (select)
  kSubquery,  // (select), one value
  kFunction,  // name(args), or name(*) with star
};

struct Expr {
  ExprKind kind = ExprKind::kLiteral;
  std::size_t pos = 0;
  Variant value;          // kLiteral
  std::string text;       // kLiteral: a number as written
  std::string qualifier;  // kColumn
  std::string name;       // kColumn, kFunction
  std::string op;         // kUnary, kBinary
  bool negated = false;   // NOT IN, NOT BETWEEN, NOT LIKE, IS NOT NULL, NOT EXISTS
  bool star = false;      // COUNT(*)
  std::vector<std::unique_ptr<Expr>> args;
  std::unique_ptr<Select> select;
};
using ExprPtr = std::unique_ptr<Expr>;

struct TableRef {
  std::string name;
  std::string alias;  // "" when none
  std::size_t pos = 0;
};

struct SelectItem {
  ExprPtr expr;  // null for * and q.*
  bool star = false;
  std::string qualifier;  // q.*
  std::string alias;
};

enum class JoinKind { kComma, kInner, kLeft, kRight };

struct Join {
  JoinKind kind = JoinKind::kComma;
  TableRef table;
  ExprPtr on;
};

struct OrderItem {
  ExprPtr expr;
  bool descending = false;
};

struct Select {
  bool distinct = false;
  std::optional<long long> top;
  std::vector<SelectItem> items;
  std::optional<TableRef> from;
  std::vector<Join> joins;
  ExprPtr where;
  std::vector<ExprPtr> group_by;
  ExprPtr having;
  std::vector<OrderItem> order_by;
  std::size_t pos = 0;
};

struct ColumnDef {
  std::string name;
  JetType type;
  bool not_null = false;
  bool primary_key = false;
  bool unique = false;
  std::optional<Variant> default_value;
  std::string default_number_text;  // a number DEFAULT as written, with its sign
  std::size_t pos = 0;
};

struct CreateTable {
  std::string name;
  std::vector<ColumnDef> columns;
  std::vector<std::string> primary_key;           // a table constraint PRIMARY KEY (a, b)
  std::vector<std::vector<std::string>> uniques;  // table constraints UNIQUE (a, b)
};

struct DropTable {
  std::string name;
};

// CREATE [UNIQUE] INDEX name ON table (a, b): an index is named within its table.
struct CreateIndex {
  std::string name;
  std::string table;
  std::vector<std::string> columns;
  bool unique = false;
};

struct Insert {
  TableRef table;
  std::optional<std::string> in_path;  // INSERT INTO t IN 'path'
  std::vector<std::string> columns;    // empty when not given
  std::vector<ExprPtr> values;         // VALUES (...)
  std::unique_ptr<Select> select;      // or SELECT ...
};

struct Delete {
  TableRef table;
  ExprPtr where;
};

struct Update {
  TableRef table;
  std::vector<std::pair<std::string, ExprPtr>> assignments;
  ExprPtr where;
};

using Statement = std::variant<Select, Insert, Delete, Update, CreateTable, DropTable, CreateIndex>;

}  // namespace vesk::jet::sql
