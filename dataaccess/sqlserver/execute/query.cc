/*
 * Turns a parsed SELECT or condition into SQLite text with its parameters, and runs it.
 * CompileSelect resolves the source, writes the item list, then builds the tail of FROM, WHERE,
 * ORDER BY and LIMIT, while literals go into tail_params. StepCompiled prepares the joined text,
 * binds those parameters by position and passes rows to a callback; RunCompiled collects them into
 * a ResultSet. Since binding is by position, text and parameters must be appended in the same
 * order. For a view there is no parameter list, and each literal is written into the text.
 */
#include "dataaccess/sqlserver/execute/query.h"

#include <fmt/format.h>

#include "dataaccess/literal_forms.h"
#include "dataaccess/sqlserver/errors.h"
#include "dataaccess/sqlserver/execute/scalar.h"
#include "dataaccess/sqlserver/values/text_util.h"

namespace vesk::sqlserver {

namespace {

// The value a literal is compared as: the column's own type, except that a comparison
// never truncates or refuses a timestamp.
SqlValue ComparisonValue(const Literal& literal, const ColumnInfo& column) {
  SqlType type = column.type;
  if (type.id == TypeId::kTimestamp) {
    type = SqlType{TypeId::kBinary, 8};
  } else if (type.IsCharacter() || type.id == TypeId::kVarBinary) {
    // With the column's own length, a long literal could be cut and match wrongly: 'abcd' against
    // a varchar(3) holding 'abc'. The switch to a variable-length type leaves the padding to the
    // code below.
    type.length = SqlType::kMaxLength;
    if (type.id == TypeId::kChar) type.id = TypeId::kVarChar;
    if (type.id == TypeId::kNChar) type.id = TypeId::kNVarChar;
    SqlValue value = LiteralToStorage(literal, type, column.name);
    // Fixed-length text is held padded; so is what it is compared with.
    if (auto* text = std::get_if<std::string>(&value);
        text != nullptr && (column.type.id == TypeId::kChar || column.type.id == TypeId::kNChar)) {
      std::size_t points = 0;
      // Counts characters, not bytes, by skipping UTF-8 continuation bytes (10xxxxxx). For an
      // nchar(5) column, 'né' is three bytes but two characters, so three spaces are added. Text
      // already longer than the column is left whole.
      for (char c : *text) points += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
      if (points < static_cast<std::size_t>(column.type.length)) {
        text->append(static_cast<std::size_t>(column.type.length) - points, ' ');
      }
    }
    return value;
  }
  return LiteralToStorage(literal, type, column.name);
}

// Each call with `params` adds exactly one value and one question mark, which keeps the two in
// step.
std::string Placeholder(const SqlValue& value, std::vector<SqlValue>* params) {
  if (params == nullptr) return SqlLiteral(value);
  params->push_back(value);
  return "?";
}

std::string SourceSql(const TableInfo& table, bool for_view) {
  if (for_view) return Quote(table.name);
  return Quote(table.database.alias) + "." + Quote(table.name);
}

// Finds a TABLE_NAME = 'x' test that every matching row must pass. Only AND is searched: under OR
// or NOT, rows with other names could match too. The pointer refers to text inside the condition,
// so it is valid only as long as the statement is.
const std::string* TableNameFilter(const Condition* c) {
  if (c == nullptr) return nullptr;
  if (c->kind == Condition::Kind::kCompare && c->op == "=" && SameName(c->column, "TABLE_NAME") &&
      c->value.kind == Literal::Kind::kString) {
    return &c->value.text;
  }
  if (c->kind == Condition::Kind::kAnd) {
    if (const std::string* f = TableNameFilter(c->left.get())) return f;
    return TableNameFilter(c->right.get());
  }
  return nullptr;
}

Scalar ScalarItem(Session& session, const Expression& expression, bool for_view) {
  // A view's column takes its type from the table column it reads; a computed value
  // would come back untyped.
  if (for_view) throw CommandError<msg::kViewServerSelectsColumnsTableOnly>();
  return EvaluateScalar(session, expression);
}

// Item values are written out even outside views, so no question mark comes before the tail and
// its parameters number from 1.
std::string ItemSql(const Scalar& value) { return SqlLiteral(value.value); }

// SELECT 1, SELECT GETDATE(): one row of values computed here, written into the text, so
// that INSERT ... SELECT and views take them as they take any other select.
CompiledSelect CompileWithoutTable(Session& session, const SelectStatement& select, bool for_view) {
  CompiledSelect out;
  // The current database: a view made of values alone belongs to its own database.
  out.source.database = session.current();
  out.source.is_view = true;
  for (const SelectItem& item : select.items) {
    Scalar value;
    if (item.kind == SelectItem::Kind::kCountStar) {
      // Called for its throw alone: in a view it refuses before looking at the expression, so the
      // empty one is never evaluated.
      if (for_view) ScalarItem(session, {}, for_view);
      value = {SqlType{TypeId::kInt}, std::int64_t{1}};  // the one row there is
    } else {
      value = ScalarItem(session, item.expression, for_view);
    }
    out.item_sql.push_back(ItemSql(value));
    out.columns.push_back({item.alias, value.type});
  }
  std::vector<SqlValue>* params = for_view ? nullptr : &out.tail_params;
  if (!select.order_by.empty()) {
    out.tail_sql += " ORDER BY ";
    for (std::size_t i = 0; i < select.order_by.size(); ++i) {
      const OrderItem& order = select.order_by[i];
      std::size_t k = 0;
      // Finds the first output column with that alias; columns without an alias cannot be named.
      // The position is then used in the text: SELECT 1 AS a, 2 AS b ORDER BY b gives ORDER BY 2
      // ASC. One row needs no sorting, but an unknown name must still raise the error.
      while (k < out.columns.size() &&
             (out.columns[k].name.empty() || !SameName(out.columns[k].name, order.column))) {
        ++k;
      }
      if (k == out.columns.size()) {
        throw CommandError<msg::kInvalidColumnName>(order.column);
      }
      if (i > 0) out.tail_sql += ", ";
      out.tail_sql += std::to_string(k + 1) + (order.descending ? " DESC" : " ASC");
    }
  }
  if (select.top) out.tail_sql += " LIMIT " + Placeholder(SqlValue{*select.top}, params);
  return out;
}

}  // namespace

std::string SqlLiteral(const SqlValue& value) {
  if (IsNull(value)) return "NULL";
  if (const auto* i = std::get_if<std::int64_t>(&value)) return std::to_string(*i);
  // Seventeen significant digits tell any two doubles apart; 0.1 is written as
  // 0.10000000000000001.
  if (const auto* d = std::get_if<double>(&value)) return fmt::format("{:.17g}", *d);
  if (const auto* t = std::get_if<std::string>(&value)) {
    return Enclosed(*t, '\'', '\'');
  }
  std::string out = "X'";
  // Bytes is what remains after the tests above; std::get throws if SqlValue holds anything else.
  AppendHex(out, std::get<Bytes>(value));
  return out + "'";
}

// The result is never negative, so callers can cast it to an unsigned index.
int ColumnIndex(const TableInfo& table, const std::string& name) {
  const int index = table.IndexOf(name);
  if (index < 0) throw CommandError<msg::kInvalidColumnName>(name);
  return index;
}

// Walks the condition tree, writing the text and adding the literals to `params` as it goes.
// Column names are looked up in `table`, so an unknown one throws before any SQL reaches SQLite.
std::string ConditionSql(const Condition& c, const TableInfo& table,
                         std::vector<SqlValue>* params) {
  switch (c.kind) {
    case Condition::Kind::kCompare: {
      const ColumnInfo& column =
          table.columns[static_cast<std::size_t>(ColumnIndex(table, c.column))];
      return Quote(column.name) + " " + c.op + " " +
             Placeholder(ComparisonValue(c.value, column), params);
    }
    case Condition::Kind::kIsNull:
    case Condition::Kind::kIsNotNull: {
      const ColumnInfo& column =
          table.columns[static_cast<std::size_t>(ColumnIndex(table, c.column))];
      return Quote(column.name) +
             (c.kind == Condition::Kind::kIsNull ? " IS NULL" : " IS NOT NULL");
    }
    case Condition::Kind::kAnd:
    case Condition::Kind::kOr: {
      // Left before right: the parameters are bound in the order of the text.
      const std::string left = ConditionSql(*c.left, table, params);
      const std::string right = ConditionSql(*c.right, table, params);
      // The parentheses keep the tree's grouping: without them, (a OR b) AND c would be read as a
      // OR (b AND c), because AND binds tighter.
      return "(" + left + (c.kind == Condition::Kind::kAnd ? " AND " : " OR ") + right + ")";
    }
    case Condition::Kind::kNot:
      return "NOT (" + ConditionSql(*c.left, table, params) + ")";
  }
  return "1";
}

std::string CompiledSelect::Sql() const {
  std::string sql = "SELECT ";
  for (std::size_t i = 0; i < item_sql.size(); ++i) {
    if (i > 0) sql += ", ";
    sql += item_sql[i];
  }
  return sql + tail_sql;
}

CompiledSelect CompileSelect(Session& session, const SelectStatement& select, bool for_view) {
  if (!select.has_from) return CompileWithoutTable(session, select, for_view);
  CompiledSelect out;
  // The name filter is only a hint for finding the source; the full WHERE is still written below.
  out.source = session.Source(select.from, TableNameFilter(select.where.get()));
  const TableInfo& table = out.source;
  bool has_count = false;
  bool has_column = false;
  // The star is spelled out column by column, so item_sql and columns keep matching entries and
  // StepCompiled can read as many values as there are columns.
  if (select.star) {
    for (const ColumnInfo& column : table.columns) {
      out.item_sql.push_back(Quote(column.name));
      out.columns.push_back({column.name, column.type});
    }
    has_column = true;
  } else {
    for (const SelectItem& item : select.items) {
      if (item.kind == SelectItem::Kind::kCountStar) {
        out.item_sql.push_back("COUNT(*)");
        out.columns.push_back({item.alias, SqlType{TypeId::kInt}});
        has_count = true;
        continue;
      }
      if (item.kind == SelectItem::Kind::kExpression) {
        // Only values that need no row: the same in every row, like a literal.
        const Scalar value = ScalarItem(session, item.expression, for_view);
        out.item_sql.push_back(ItemSql(value));
        out.columns.push_back({item.alias, value.type});
        continue;
      }
      const ColumnInfo& column =
          table.columns[static_cast<std::size_t>(ColumnIndex(table, item.column))];
      const std::string name = item.alias.empty() ? column.name : item.alias;
      // Outside a view the output name travels in `columns`, so the text needs no AS; a view's
      // definition must carry the name itself.
      out.item_sql.push_back(Quote(column.name) + (for_view ? " AS " + Quote(name) : ""));
      out.columns.push_back({name, column.type});
      has_column = true;
    }
  }
  // SQLite accepts a plain column beside COUNT(*) and takes its value from some row, so the mix is
  // refused here, naming the first such column. Constant expressions set neither flag and may
  // stand beside a count.
  if (has_count && has_column) {
    for (const SelectItem& item : select.items) {
      if (item.kind == SelectItem::Kind::kColumn) {
        throw CommandError<msg::kColumnInvalidSelectListBecauseNot>(table.display, item.column);
      }
    }
  }
  // WHERE values are added first and the TOP value last, as their question marks stand in the
  // tail: TOP 5 with WHERE a = 1 ends in WHERE "a" = ? LIMIT ? with the parameters 1 and 5.
  std::vector<SqlValue>* params = for_view ? nullptr : &out.tail_params;
  out.tail_sql = " FROM " + SourceSql(table, for_view);
  if (select.where) out.tail_sql += " WHERE " + ConditionSql(*select.where, table, params);
  if (!select.order_by.empty()) {
    out.tail_sql += " ORDER BY ";
    for (std::size_t i = 0; i < select.order_by.size(); ++i) {
      const OrderItem& item = select.order_by[i];
      if (i > 0) out.tail_sql += ", ";
      std::string expression;
      if (const int index = table.IndexOf(item.column); index >= 0) {
        expression = Quote(table.columns[static_cast<std::size_t>(index)].name);
      } else {
        // An alias is not in the text outside views, so the sort goes by position: SELECT a AS x
        // ORDER BY x gives ORDER BY 1. If the expression is still empty afterwards, the name
        // matched nothing.
        for (std::size_t k = 0; k < out.columns.size(); ++k) {
          if (!out.columns[k].name.empty() && SameName(out.columns[k].name, item.column)) {
            expression = std::to_string(k + 1);
          }
        }
        if (expression.empty()) {
          throw CommandError<msg::kInvalidColumnName>(item.column);
        }
      }
      out.tail_sql += expression + (item.descending ? " DESC" : " ASC");
    }
  }
  if (select.top) {
    out.tail_sql += " LIMIT " + Placeholder(SqlValue{*select.top}, params);
  }
  return out;
}

void StepCompiled(Session& session, const CompiledSelect& compiled,
                  const std::function<bool(std::vector<SqlValue>& row)>& row) {
  SqliteStatement statement = session.Prepare(compiled.Sql());
  for (std::size_t i = 0; i < compiled.tail_params.size(); ++i) {
    // SQLite numbers its parameters from 1.
    statement.Bind(static_cast<int>(i + 1), compiled.tail_params[i]);
  }
  const int count = static_cast<int>(compiled.columns.size());
  std::vector<SqlValue> values;
  while (statement.Step()) {
    // The callback may have moved the vector away, as RunCompiled's does, so it is cleared and
    // given its room again for each row.
    values.clear();
    values.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) values.push_back(statement.Column(i));
    // The row has already been handed over when the callback says stop, so a limit must count it.
    if (!row(values)) return;
  }
}

ResultSet RunCompiled(Session& session, const CompiledSelect& compiled) {
  ResultSet result;
  result.columns = compiled.columns;
  StepCompiled(session, compiled, [&](std::vector<SqlValue>& row) {
    result.rows.push_back(std::move(row));
    return true;
  });
  return result;
}

ResultSet RunSelect(Session& session, const SelectStatement& select) {
  // One read scope covers both compiling and running; code that calls CompileSelect and
  // RunCompiled itself, as the executor does, opens its own.
  Session::ReadScope read(session);
  return RunCompiled(session, CompileSelect(session, select));
}

}  // namespace vesk::sqlserver
