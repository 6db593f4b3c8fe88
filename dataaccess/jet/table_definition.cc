#include "dataaccess/jet/table_definition.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>

#include "dataaccess/jet/errors.h"
#include "dataaccess/jet/sql/tokenizer.h"
#include "dataaccess/jet/sqlite_util.h"
#include "dataaccess/jet/value_codec.h"
#include "dataaccess/literal_forms.h"

namespace vesk::jet {

namespace {

Error DamagedDefault(const std::string& table, const std::string& column) {
  return Error(jeterr::kInvalidArgument,
               fmt::format("The default of the field {} of the table {} is not one this engine "
                           "writes.",
                           Quoted(column), Quoted(table)));
}

// The default as the engine wrote it (NULL, a number, 'text', X'hex'), bound as a value
// rather than run as SQL: a file's schema is never evaluated.
Variant DefaultValue(sqlite3* db, const std::string& table, const sql::ColumnInfo& column,
                     const std::string& text) {
  // The parsed constant makes a round trip through a bound parameter because ReadValue takes a
  // sqlite3_value. This way a default is decoded by the same rules as a stored value of the field.
  Stmt select(db, "SELECT ?1");
  sqlite3_stmt* s = select.get();
  const auto fail = [&] { return DamagedDefault(table, column.name); };
  // A default of NULL is a value here; a field with no default at all never reaches this function.
  if (text == "NULL") return Variant::Null();
  if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') {
    std::string value;
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
      value += text[i];
      if (text[i] == '\'') {
        // A quote inside the text must be doubled, and the second of the pair may not be the
        // closing one. 'it''s' gives it's, while 'a'' is refused because its last quote would have
        // to serve twice.
        if (text[i + 1] != '\'' || i + 2 >= text.size()) throw fail();
        ++i;
      }
    }
    select.BindText(1, value);
  } else if (text.size() >= 3 && (text[0] == 'X' || text[0] == 'x') && text[1] == '\'' &&
             text.back() == '\'' && text.size() % 2 == 1) {
    Bytes bytes;
    // X, two quotes and whole pairs of digits make an odd length: X'0AFF' has 7 characters, and
    // the pairs start at 2 and 4. The check on end refuses a pair such as 0G, where parsing stops
    // after one digit.
    for (std::size_t i = 2; i + 1 < text.size(); i += 2) {
      unsigned byte = 0;
      const auto [end, ec] = std::from_chars(text.data() + i, text.data() + i + 2, byte, 16);
      if (ec != std::errc() || end != text.data() + i + 2) throw fail();
      bytes.push_back(static_cast<std::uint8_t>(byte));
    }
    // SQLite has to copy the bytes, since the vector is gone before Step runs.
    sqlite3_bind_blob(s, 1, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
  } else {
    // Integers are tried first so that they bind as INTEGER and keep all 64 bits. 5 is taken here;
    // 5.0 stops at the point and becomes a REAL, as does a whole number too large for 64 bits.
    // Decode treats the two classes differently.
    std::int64_t integer = 0;
    const char* end = text.data() + text.size();
    if (auto [p, ec] = std::from_chars(text.data(), end, integer); ec == std::errc() && p == end) {
      sqlite3_bind_int64(s, 1, integer);
    } else {
      double real = 0;
      auto [q, ec2] = std::from_chars(text.data(), end, real);
      if (ec2 != std::errc() || q != end) throw fail();
      sqlite3_bind_double(s, 1, real);
    }
  }
  if (!select.Step()) throw fail();
  // The value belongs to the statement's current row, so it is decoded before select is finalized.
  return ReadValue(sqlite3_column_value(s, 0), column.type);
}

// A value as a Jet SQL constant; nullopt for a kind Jet SQL has no constant for.
std::optional<std::string> JetLiteral(const Variant& v) {
  std::string out;
  switch (v.kind()) {
    case Variant::Kind::kNull:
      return "NULL";
    case Variant::Kind::kBoolean:
      return v.AsBoolean() ? "TRUE" : "FALSE";
    case Variant::Kind::kCurrency:
      // Currency is a whole number of ten-thousandths, so 12.5 is held as 125000 and written with
      // 4 decimal places.
      AppendScaled(out, v.AsCurrency().scaled, 4);
      return out;
    case Variant::Kind::kDate:
      return fmt::format("#{}#", v.AsDate().ToText());
    case Variant::Kind::kText:
      return Enclosed(v.AsText(), '\'', '\'');
    case Variant::Kind::kBinary:
      out = "0x";
      AppendHex(out, v.AsBinary());
      return out;
    case Variant::Kind::kByte:
    case Variant::Kind::kInteger:
    case Variant::Kind::kLong:
    case Variant::Kind::kBigInt:
    case Variant::Kind::kSingle:
    case Variant::Kind::kDouble:
    case Variant::Kind::kDecimal:
      return v.ToDisplayText();
  }
  return std::nullopt;
}

std::vector<std::string> IndexColumns(sqlite3* db, const std::string& schema,
                                      const std::string& index) {
  // The order of the fields is part of an index, so they are read by their position in it.
  Stmt info(db, "SELECT name FROM pragma_index_info(?1, ?2) ORDER BY seqno");
  info.BindText(1, index);
  info.BindText(2, schema);
  std::vector<std::string> columns;
  while (info.Step()) columns.push_back(info.ColumnText(0));
  return columns;
}

// SQLite numbers the indexes of a table's constraints in the order the CREATE TABLE gave
// them: sqlite_autoindex_TABLE_1, _2, ...
long AutoindexNumber(const std::string& name) {
  // The last underscore is the one that counts, as the table name may hold others:
  // sqlite_autoindex_MY_TABLE_2 gives 2. A name without a number gives 0. Comparing numbers also
  // puts _10 after _9, which comparing names would not.
  const std::size_t underscore = name.rfind('_');
  long n = 0;
  if (underscore != std::string::npos) {
    std::from_chars(name.data() + underscore + 1, name.data() + name.size(), n);
  }
  return n;
}

// The fields declared UNIQUE in the table's stored CREATE TABLE text. SQLite keeps no index
// of its own for a UNIQUE that repeats the primary key, so only the text still says so. The
// text is the engine's own: each field begins with its "quoted" name, and constraint names
// and CHECK expressions sit in quotes and parentheses, where no word counts.
std::vector<std::string> DeclaredUnique(const std::string& create_sql) {
  std::vector<std::string> names;
  const std::size_t open = create_sql.find('(');
  if (open == std::string::npos) return names;
  // Depth 0 is the field list itself; type arguments, CHECK expressions and key lists lie deeper.
  // For ("a" TEXT UNIQUE, UNIQUE ("a", "b")) the result is a alone: the comma clears the field, so
  // the second UNIQUE belongs to none.
  int depth = 0;
  std::string field;  // the name of the field being read; empty in a table constraint
  bool at_start = true;
  for (std::size_t i = open + 1; i < create_sql.size(); ++i) {
    const char c = create_sql[i];
    if (c == '"' || c == '\'') {
      std::string quoted;
      std::size_t j = i + 1;
      for (; j < create_sql.size(); ++j) {
        if (create_sql[j] == c) {
          // A doubled quote stands for one quote character and does not end the name or string.
          if (j + 1 < create_sql.size() && create_sql[j + 1] == c) {
            quoted += c;
            ++j;
            continue;
          }
          break;
        }
        quoted += create_sql[j];
      }
      // Only a double-quoted name that opens an entry names a field. A table constraint opens with
      // a bare word, which leaves the field empty.
      if (at_start && depth == 0 && c == '"') field = quoted;
      at_start = false;
      i = j;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      // The parenthesis that closes the field list ends the scan.
      if (depth-- == 0) break;
    } else if (c == ',' && depth == 0) {
      field.clear();
      at_start = true;
    } else if (depth == 0 && !field.empty() && create_sql.compare(i, 6, "UNIQUE") == 0 &&
               (i + 6 == create_sql.size() ||
                !std::isalnum(static_cast<unsigned char>(create_sql[i + 6]))) &&
               !std::isalnum(static_cast<unsigned char>(create_sql[i - 1]))) {
      names.push_back(field);
      // With the loop's own step this passes the six letters of the word.
      i += 5;
    } else if (c != ' ') {
      at_start = false;
    }
  }
  return names;
}

std::string NameList(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + sql::JetName(n);
  return "(" + out + ")";
}

}  // namespace

TableDefinition ReadTableDefinition(sqlite3* db, const sql::TableInfo& table) {
  TableDefinition def;
  def.name = table.name;
  Stmt info(db, "SELECT name, dflt_value, pk FROM pragma_table_info(?1, ?2) ORDER BY cid");
  info.BindText(1, table.name);
  info.BindText(2, table.schema);
  std::vector<std::pair<int, std::string>> key;
  std::size_t i = 0;
  while (info.Step()) {
    if (i >= table.columns.size()) break;
    const sql::ColumnInfo& c = table.columns[i++];
    TableDefinition::Column column{c.name, c.type, c.not_null, false, std::nullopt};
    if (sqlite3_column_type(info.get(), 1) != SQLITE_NULL) {
      column.default_value = DefaultValue(db, table.name, c, info.ColumnText(1));
    }
    // pk is the field's place in the key, counted from 1, or 0 outside it. For fields A, B and
    // PRIMARY KEY (B, A), A has 2 and B has 1, so sorting the pairs gives B, A.
    if (const int pk = sqlite3_column_int(info.get(), 2); pk > 0) key.emplace_back(pk, c.name);
    def.columns.push_back(std::move(column));
  }
  std::sort(key.begin(), key.end());
  for (auto& [position, name] : key) def.primary_key.push_back(std::move(name));

  Stmt list(db, "SELECT name, \"unique\", origin FROM pragma_index_list(?1, ?2)");
  list.BindText(1, table.name);
  list.BindText(2, table.schema);
  std::vector<std::pair<long, std::vector<std::string>>> uniques;
  while (list.Step()) {
    const std::string name = list.ColumnText(0);
    const std::string origin = list.ColumnText(2);
    std::vector<std::string> columns = IndexColumns(db, table.schema, name);
    // The key was already read from the field rows above.
    if (origin == "pk") continue;
    if (origin == "u") {
      uniques.emplace_back(AutoindexNumber(name), std::move(columns));
    } else {
      // Jet names an index within its table; the file keeps "TABLE INDEX".
      const std::string prefix = table.name + " ";
      def.indexes.push_back({name.starts_with(prefix) ? name.substr(prefix.size()) : name,
                             std::move(columns), sqlite3_column_int(list.get(), 1) != 0});
    }
  }
  // A schema name cannot be a bound parameter, so it is quoted into the SQL; the table name is
  // bound.
  Stmt text(db, "SELECT sql FROM " + sql::QuoteIdentifier(table.schema) +
                    ".sqlite_master WHERE type = 'table' AND name = ?1");
  text.BindText(1, table.name);
  if (text.Step()) {
    for (const std::string& name : DeclaredUnique(text.ColumnText(0))) {
      // No index means no number, so these sort first with 0. A field that also has an autoindex
      // appears twice, which merely sets its flag twice.
      uniques.emplace_back(0, std::vector<std::string>{name});
    }
  }
  std::sort(uniques.begin(), uniques.end());
  for (auto& [number, columns] : uniques) {
    // A constraint on one field becomes that field's flag, even if it was declared at table level;
    // longer ones keep their declared order.
    if (columns.size() == 1) {
      for (auto& c : def.columns) {
        if (sql::SameName(c.name, columns[0])) c.unique = true;
      }
    } else {
      def.uniques.push_back(std::move(columns));
    }
  }
  // Sorting by name keeps the DDL independent of the order in which SQLite lists indexes.
  std::sort(def.indexes.begin(), def.indexes.end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  return def;
}

std::string DefinitionSql(const TableDefinition& def) {
  std::string out = "CREATE TABLE " + sql::JetName(def.name) + " (";
  for (std::size_t i = 0; i < def.columns.size(); ++i) {
    const TableDefinition::Column& c = def.columns[i];
    out += (i ? ", " : "") + sql::JetName(c.name) + " " + c.type.DdlName();
    const bool in_key = std::any_of(def.primary_key.begin(), def.primary_key.end(),
                                    [&](const std::string& k) { return sql::SameName(k, c.name); });
    // The key and a counter need a value anyway; the engine adds NOT NULL itself.
    if (c.not_null && !in_key && c.type.base != BaseType::kCounter) out += " NOT NULL";
    if (c.unique) out += " UNIQUE";
    // A default of Null still writes DEFAULT NULL; only an absent default writes nothing.
    if (c.default_value) {
      if (const auto literal = JetLiteral(*c.default_value)) out += " DEFAULT " + *literal;
    }
  }
  if (!def.primary_key.empty()) out += ", PRIMARY KEY " + NameList(def.primary_key);
  for (const auto& unique : def.uniques) out += ", UNIQUE " + NameList(unique);
  out += ");";
  for (const TableDefinition::Index& index : def.indexes) {
    // The line break comes before each index, so the text ends without one. A unique index IX of T
    // on A and B adds CREATE UNIQUE INDEX IX ON T (A, B); when JetName leaves the names bare.
    out += std::string("\nCREATE ") + (index.unique ? "UNIQUE " : "") + "INDEX " +
           sql::JetName(index.name) + " ON " + sql::JetName(def.name) + " " +
           NameList(index.columns) + ";";
  }
  return out;
}

}  // namespace vesk::jet
