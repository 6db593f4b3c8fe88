#pragma once

// A text or binary value too long for its column. Writing a table, the server reports
// 2628 with the table, the column and the value cut to what the column holds, as SQL
// Server 2019 and later do at their default compatibility level; a conversion that writes
// no table (a value converted alone) keeps the older 8152.

#include <string>
#include <string_view>

#include "dataaccess/sqlserver/values/types.h"
#include "platform/error.h"

namespace vesk::sqlserver {

// The table that the statements running on this thread write while the scope lives
// ("Vesk.dbo.display" in the message). Both names must outlive the scope: a row copy sets
// one for every value it assigns, so the scope only points at them.
class TruncationTableScope {
 public:
  TruncationTableScope(std::string_view database, std::string_view table);
  ~TruncationTableScope();
  TruncationTableScope(const TruncationTableScope&) = delete;
  TruncationTableScope& operator=(const TruncationTableScope&) = delete;

 private:
  std::string_view database_before_, table_before_;
};

// `kept`: the value cut to the column's length, as the message shows it.
Error TruncationError(std::string_view column, const SqlType& type, std::string_view kept);

}  // namespace vesk::sqlserver
