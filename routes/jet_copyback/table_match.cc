/*
 * Names are matched with plain std::string equality over collections walked by index, so "Orders"
 * and "orders" count as different names.
 */
#include "routes/jet_copyback/table_match.h"

namespace vesk::routes {

dao::TableDef* FindExactTable(dao::TableDefs& tables, const std::string& name) {
  const std::int16_t count = tables.Count();
  for (std::int16_t i = 0; i < count; ++i) {
    dao::TableDef& table = tables[i];
    // Points at the collection's own element, not a copy, so the caller must not delete it.
    if (table.Name() == name) return &table;
  }
  return nullptr;
}

std::vector<std::string> SharedFieldNames(dao::Fields& backup_fields, dao::Fields& live_fields) {
  std::vector<std::string> live_names;
  const std::int16_t live_count = live_fields.Count();
  live_names.reserve(static_cast<std::size_t>(live_count));
  for (std::int16_t i = 0; i < live_count; ++i) live_names.push_back(live_fields[i].Name());

  std::vector<std::string> shared;
  const std::int16_t backup_count = backup_fields.Count();
  for (std::int16_t i = 0; i < backup_count; ++i) {
    std::string name = backup_fields[i].Name();
    for (const std::string& live_name : live_names) {
      if (live_name == name) {
        // Moving `name` out is fine only because the break follows at once: no later comparison
        // reads it, and one backup field is added at most once.
        shared.push_back(std::move(name));
        break;
      }
    }
  }
  return shared;
}

}  // namespace vesk::routes
