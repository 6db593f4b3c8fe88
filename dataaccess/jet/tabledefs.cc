/*
 * Presents a database's tables as a DAO collection whose objects outlive schema changes. Refresh
 * compares SQLite's schema version with the last one seen and, on a change, rebuilds the order and
 * marks the definitions stale; Count and Item only read that order, so Refresh must run first. A
 * stale definition reads its fields again on the next Fields call.
 */
#include "dataaccess/jet/tabledefs.h"

#include <fmt/format.h>

#include <limits>

#include "dataaccess/jet/errors.h"
#include "dataaccess/jet/sql/tokenizer.h"
#include "dataaccess/jet/system_tables.h"
#include "dataaccess/jet/table_definition.h"

namespace vesk::jet {

namespace {

// A field of a table definition: it describes, it holds no value.
class TableDefField : public JetField {
 public:
  using JetField::JetField;
  Variant Value() const override {
    throw Error(jeterr::kInvalidOperation,
                fmt::format("Invalid operation: the field {} of a table definition has no value; "
                            "open a recordset to read values.",
                            Quoted(name_)));
  }
};

}  // namespace

dao::Fields& JetTableDef::Fields() {
  // A failed lookup leaves stale_ set, so the next call tries again. A new list is added beside
  // the old ones, and references from earlier calls go on showing the fields as they were.
  if (stale_ || generations_.empty()) {
    const auto table = ws_.FindTable(schema_, name_);
    if (!table) {
      throw Error(jeterr::kTableNotFound,
                  fmt::format("The table {} no longer exists in the database.", Quoted(name_)));
    }
    auto fields = std::make_unique<FieldList>();
    for (const sql::ColumnInfo& c : table->columns) {
      fields->Add(std::make_unique<TableDefField>(c.name, c.type, c.not_null));
    }
    generations_.push_back(std::move(fields));
    stale_ = false;
  }
  return *generations_.back();
}

std::string JetTableDef::CreateSql() {
  const auto table = ws_.FindTable(schema_, name_);
  if (!table) {
    throw Error(jeterr::kTableNotFound,
                fmt::format("The table {} no longer exists in the database.", Quoted(name_)));
  }
  return DefinitionSql(ReadTableDefinition(ws_.db(), *table));
}

void JetTableDefs::Refresh() {
  Stmt version(ws_.db(), "PRAGMA " + sql::QuoteIdentifier(schema_) + ".schema_version");
  const long long current = version.Step() ? sqlite3_column_int64(version.get(), 0) : 0;
  if (current == version_) return;
  version_ = current;
  order_.clear();
  // The version covers the whole schema and does not tell which table changed, so all are marked.
  for (auto& def : all_) def->Invalidate();
  for (const std::string& name : TableOrder(ws_.db(), schema_)) {
    // A known name keeps its object, even if the table was dropped and made again. A dropped table
    // leaves order_ but stays in all_, which keeps references to it valid.
    JetTableDef* found = nullptr;
    for (auto& def : all_) {
      if (def->Name() == name) found = def.get();
    }
    if (found == nullptr) {
      all_.push_back(std::make_unique<JetTableDef>(ws_, schema_, name));
      found = all_.back().get();
    }
    order_.push_back(found);
  }
}

std::int16_t JetTableDefs::Count() const {
  // Clamped because a plain cast would turn 40000 tables into -25536.
  return static_cast<std::int16_t>(
      std::min<std::size_t>(order_.size(), std::numeric_limits<std::int16_t>::max()));
}

dao::TableDef& JetTableDefs::Item(std::int16_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= order_.size()) {
    throw ItemNotFound(fmt::format("there is no table definition at position {} (the count is {})",
                                   index, order_.size()));
  }
  return *order_[static_cast<std::size_t>(index)];
}

dao::TableDef& JetTableDefs::Item(const std::string& name) {
  for (JetTableDef* def : order_) {
    if (sql::SameName(def->Name(), name)) return *def;
  }
  throw ItemNotFound("no table definition is named " + Quoted(name));
}

}  // namespace vesk::jet
