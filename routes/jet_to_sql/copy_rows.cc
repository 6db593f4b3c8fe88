#include "routes/jet_to_sql/copy_rows.h"

#include <string>
#include <utility>
#include <vector>

#include "routes/jet_to_sql/get_db_field_type.h"

namespace vesk::routes {

long CopyRowsBySourceFields(dao::Recordset& source, ado::Recordset& target, RunRecord* progress,
                            long total) {
  long rows = 0;
  if (source.RecordCount() <= 0) return rows;
  // A field object follows its recordset's current row, so each source field and the
  // target column of the same name are found once, on the first row, and serve every row.
  std::vector<std::pair<dao::Field*, ado::Field*>> pairs;
  bool first_row = true;
  while (!source.Eof()) {
    target.AddNew();
    if (first_row) {
      dao::Fields& fields = source.Fields();
      ado::Fields& columns = target.Fields();
      const std::int16_t count = fields.Count();
      for (std::int16_t k = 0; k < count; ++k) {
        const std::string name = fields[k].Name();
        pairs.emplace_back(&fields[name], &columns[name]);
      }
      first_row = false;
    }
    for (const auto& [field, column] : pairs) column->SetValueFrom(*field);
    target.Update();
    ++rows;
    if (progress != nullptr) progress->RowsCopied(rows, total);
    source.MoveNext();
  }
  return rows;
}

long CopyRowsByTargetColumns(dao::Recordset& source, ado::Recordset& target, RunRecord* progress,
                             long total) {
  long rows = 0;
  if (source.RecordCount() == 0) return rows;
  // Found on the first row, as above: each target column with the source field of its name
  // and that field's type. A column the source lacks is left to its default on every row.
  struct Pair {
    ado::Field* column;
    dao::Field* field;
    std::int16_t type;
  };
  std::vector<Pair> pairs;
  bool first_row = true;
  while (!source.Eof()) {
    target.AddNew();
    if (first_row) {
      dao::Fields& source_fields = source.Fields();
      ado::Fields& target_fields = target.Fields();
      const std::int16_t count = target_fields.Count();
      for (std::int16_t k = 0; k < count; ++k) {
        ado::Field& column = target_fields[k];
        const std::string name = column.Name();
        const std::int16_t type = GetDBFieldType(source_fields, name);
        if (type != 0) pairs.push_back({&column, &source_fields[name], type});
      }
      first_row = false;
    }
    for (const Pair& pair : pairs) {
      if (pair.type != dao::dbDate) {
        pair.column->SetValueFrom(*pair.field);
        continue;
      }
      const Variant value = pair.field->Value();
      // Only the day goes over; a Null or an out-of-range date leaves the default.
      if (value.kind() != Variant::Kind::kDate || !value.AsDate().IsValid()) continue;
      pair.column->SetValue(Variant::Text(value.AsDate().ToDateText()));
    }
    target.Update();
    ++rows;
    if (progress != nullptr) progress->RowsCopied(rows, total);
    source.MoveNext();
  }
  return rows;
}

}  // namespace vesk::routes
