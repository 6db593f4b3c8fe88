#pragma once

// What a plan's decorators were asked to write, in the order the run would write it: each
// write is told in a few words, as it is recorded, to whoever shows it. The decorators tell
// it here instead of writing.

#include <functional>
#include <string>
#include <utility>

#include "platform/error.h"

namespace vesk::veskdb {

class PlanWrites {
 public:
  explicit PlanWrites(std::function<void(const std::string&)> show) : show_(std::move(show)) {}

  void Add(const std::string& what) {
    Flush();
    show_(what);
  }
  // Rows added one by one through a recordset are told once for a run of them, with their
  // count, when the next write or line comes.
  void AddRow(const std::string& into) {
    if (rows_ > 0 && into == rows_into_) {
      ++rows_;
      return;
    }
    Flush();
    rows_into_ = into;
    rows_ = 1;
  }
  // A write whose result the run reads back, and which a plan cannot make aside: the plan
  // cannot follow the run past it. Throws, ending the run there.
  [[noreturn]] void Stop(const std::string& why);
  // The same, for a refusal thrown by its own layer; the first reason stays.
  void MarkStopped(const std::string& why) {
    Flush();
    if (stopped_.empty()) stopped_ = why;
  }
  // Why the plan stopped; empty when it did not.
  const std::string& Stopped() const { return stopped_; }

  void Flush() {
    if (rows_ == 0) return;
    show_(std::to_string(rows_) + (rows_ == 1 ? " row added by " : " rows added by ") + rows_into_);
    rows_ = 0;
  }

 private:
  std::function<void(const std::string&)> show_;
  std::string stopped_;
  std::string rows_into_;
  long rows_ = 0;
};

inline void PlanWrites::Stop(const std::string& why) {
  MarkStopped(why);
  throw Error(errnum::kPathFileAccess, why);
}

}  // namespace vesk::veskdb
