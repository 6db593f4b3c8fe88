/*
 * Streams a query's rows from one SQLite statement and shows the current row through field
 * objects. The constructor prepares the statement, adds a field for each output column and steps
 * to the first row; MoveNext steps on. The recordset and its fields look at one RecordsetState, so
 * closing that state makes later reads throw.
 */
#include "dataaccess/jet/recordset.h"

#include <fmt/format.h>

#include "dataaccess/jet/errors.h"
#include "dataaccess/jet/value_codec.h"

namespace vesk::jet {

namespace {

Error Closed() {
  return Error(jeterr::kObjectInvalid, "Object invalid or no longer set: the recordset is closed.");
}

Error NoCurrentRecord() {
  return Error(jeterr::kNoCurrentRecord, "No current record: the recordset is at its end.");
}

class RecordsetField : public JetField {
 public:
  RecordsetField(const RecordsetState& state, int column, std::string name, JetType type)
      : JetField(std::move(name), type, false),
        state_(state),
        column_(column),
        form_(StoredFormOf(type)) {}

  Variant Value() const override {
    CheckCurrent();
    return ReadColumn(state_.stmt.get(), column_, type_, name_);
  }

  StoredValue Stored() const override {
    CheckCurrent();
    return {sqlite3_column_value(state_.stmt.get(), column_), form_};
  }

 private:
  // Closed is tested first: Close() finalizes the statement but leaves eof as it was.
  void CheckCurrent() const {
    if (state_.closed) throw Closed();
    if (state_.eof) throw NoCurrentRecord();
  }

  const RecordsetState& state_;
  int column_;
  StoredForm form_;
};

}  // namespace

JetRecordset::JetRecordset(std::shared_ptr<Workspace> ws, const sql::Translation& query,
                           std::optional<long> table_count)
    : state_(std::make_shared<RecordsetState>()) {
  state_->ws = std::move(ws);
  state_->table_count = table_count;
  state_->stmt = state_->ws->PrepareQuery(query);
  // Field i reads result column i, so the fields must keep the order of query.columns.
  for (std::size_t i = 0; i < query.columns.size(); ++i) {
    fields_.Add(std::make_unique<RecordsetField>(*state_, static_cast<int>(i),
                                                 query.columns[i].name, query.columns[i].type));
  }
  state_->eof = !state_->ws->Step(state_->stmt.get());
  state_->visited = state_->eof ? 0 : 1;
}

JetRecordset::~JetRecordset() { state_->Close(); }

void JetRecordset::CheckOpen() const {
  if (state_->closed) throw Closed();
}

long JetRecordset::RecordCount() {
  CheckOpen();
  return state_->table_count ? *state_->table_count : state_->visited;
}

bool JetRecordset::Eof() {
  CheckOpen();
  return state_->eof;
}

void JetRecordset::MoveNext() {
  CheckOpen();
  if (state_->eof) throw NoCurrentRecord();
  try {
    if (state_->ws->Step(state_->stmt.get())) {
      ++state_->visited;
    } else {
      state_->eof = true;
    }
  } catch (...) {
    // A failed step leaves no row to read, so the recordset goes to its end before the error
    // passes on; later reads and moves then report no current record.
    state_->eof = true;
    throw;
  }
}

dao::Fields& JetRecordset::Fields() {
  CheckOpen();
  return fields_;
}

void JetRecordset::Close() { state_->Close(); }

}  // namespace vesk::jet
