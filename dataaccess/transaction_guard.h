#pragma once

// A transaction of either object model that rolls back unless it was committed, so that
// every way out of a block (a failed statement, a refused row, an early return) leaves
// the data as it was before the block began.

#include "dataaccess/ado.h"
#include "dataaccess/dao.h"

namespace vesk {

inline void RollBack(dao::Database& db) { db.Rollback(); }
inline void RollBack(ado::Connection& connection) { connection.RollbackTrans(); }

template <typename Target>
class TransactionGuard {
 public:
  explicit TransactionGuard(Target& target) : target_(target) { target_.BeginTrans(); }
  TransactionGuard(const TransactionGuard&) = delete;
  TransactionGuard& operator=(const TransactionGuard&) = delete;

  // A commit that fails still rolls back at the end of the scope.
  void Commit() {
    target_.CommitTrans();
    open_ = false;
  }

  ~TransactionGuard() {
    if (!open_) return;
    try {
      RollBack(target_);
    } catch (...) {
      // The failure that ended the block is the one worth showing, not the rollback's.
    }
  }

 private:
  Target& target_;
  bool open_ = true;
};

}  // namespace vesk
