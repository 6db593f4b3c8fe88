#pragma once

// A SELECT's result on its way to the client: COLMETADATA once the columns are known,
// then each row as the statement produces it, sent whenever the reply's buffer is full.
// What the server holds of a result is then one row and that buffer, however large the
// result and however slowly the client reads.

#include <cstdint>
#include <functional>
#include <vector>

#include "dataaccess/sqlserver/execute/result_sink.h"
#include "tds/packet.h"

namespace vesk::tds {

class ResultStream : public sqlserver::ResultSink {
 public:
  // `before_columns` runs before COLMETADATA is written, for what must precede it.
  ResultStream(MessageWriter& writer, std::function<void()> before_columns)
      : writer_(writer), before_columns_(std::move(before_columns)) {}

  // Takes the rows one at a time unless a column's type depends on every value.
  bool Begin(const std::vector<sqlserver::ResultColumn>& columns) override;
  void Row(const std::vector<sqlserver::SqlValue>& row) override;

  // A result was begun (its DONE is the caller's), and how many rows it sent.
  bool begun() const { return begun_; }
  std::uint64_t rows() const { return rows_; }

 private:
  MessageWriter& writer_;
  std::function<void()> before_columns_;
  std::vector<sqlserver::SqlType> types_;
  bool begun_ = false;
  std::uint64_t rows_ = 0;
};

}  // namespace vesk::tds
