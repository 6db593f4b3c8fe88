#pragma once

// What a plan's decorators were asked to write, in the order the run would write it: each
// entry says the write in a few words. The decorators add to it instead of writing.

#include <string>
#include <vector>

namespace vesk::veskdb {

class PlanWrites {
 public:
  void Add(std::string what) { writes_.push_back(std::move(what)); }
  // Rows added one by one through a recordset are told once per table, with their count.
  void AddRow(const std::string& into) {
    if (!rows_into_.empty() && rows_into_ == into && !writes_.empty()) {
      writes_.back() = RowsText(++rows_, into);
      return;
    }
    rows_into_ = into;
    rows_ = 1;
    writes_.push_back(RowsText(rows_, into));
  }
  const std::vector<std::string>& All() const { return writes_; }

 private:
  static std::string RowsText(long rows, const std::string& into) {
    return std::to_string(rows) + (rows == 1 ? " row added by " : " rows added by ") + into;
  }

  std::vector<std::string> writes_;
  std::string rows_into_;
  long rows_ = 0;
};

}  // namespace vesk::veskdb
