#include "routes/jet_to_sql/copy_rows.h"

#include <string>
#include <vector>

#include "routes/jet_to_sql/get_db_field_type.h"

namespace vesk::routes {

void CopyRowsBySourceFields(dao::Recordset& source, ado::Recordset& target) {
  if (source.RecordCount() <= 0) return;
  // A recordset's field names are fixed while it is open, so they are read once; each
  // row still finds its fields and columns by name.
  std::vector<std::string> names;
  {
    dao::Fields& fields = source.Fields();
    const std::int16_t count = fields.Count();
    names.reserve(static_cast<std::size_t>(count));
    for (std::int16_t k = 0; k < count; ++k) names.push_back(fields[k].Name());
  }
  while (!source.Eof()) {
    target.AddNew();
    dao::Fields& source_fields = source.Fields();
    ado::Fields& target_fields = target.Fields();
    for (const std::string& name : names) {
      target_fields[name].SetValue(source_fields[name].Value());
    }
    target.Update();
    source.MoveNext();
  }
}

void CopyRowsByTargetColumns(dao::Recordset& source, ado::Recordset& target) {
  if (source.RecordCount() == 0) return;
  while (!source.Eof()) {
    target.AddNew();
    dao::Fields& source_fields = source.Fields();
    ado::Fields& target_fields = target.Fields();
    const std::int16_t count = target_fields.Count();
    for (std::int16_t k = 0; k < count; ++k) {
      ado::Field& column = target_fields[k];
      const std::string name = column.Name();
      const std::int16_t type = GetDBFieldType(source_fields, name);
      if (type == 0) continue;  // the source has no such field
      Variant value = source_fields[name].Value();
      if (type == dao::dbDate) {
        // Only the day goes over; a Null or an out-of-range date leaves the default.
        if (value.kind() != Variant::Kind::kDate || !value.AsDate().IsValid()) continue;
        column.SetValue(Variant::Text(value.AsDate().ToDateText()));
      } else {
        column.SetValue(value);
      }
    }
    target.Update();
    source.MoveNext();
  }
}

}  // namespace vesk::routes
