#pragma once

// The server's date and time functions: SYSDATETIME, SYSUTCDATETIME, SYSDATETIMEOFFSET,
// GETDATE, CURRENT_TIMESTAMP, GETUTCDATE, DATEADD, DATEDIFF, DATEPART, DATENAME and EOMONTH,
// computed on the 100 ns values of datetime2 whatever their arguments' type.

#include <optional>

#include "dataaccess/sqlserver/execute/scalar.h"
#include "dataaccess/sqlserver/values/datetime2.h"

namespace vesk::sqlserver {

// nullopt when `e` names none of these functions.
std::optional<Scalar> DateFunction(Session& session, const Expression& e);

// A date or time value of any of the date and time types, or a text the server reads as
// one; nullopt for a value of another type.
std::optional<DateTime2> DateTime2OfScalar(const Scalar& value);
// The value in `type`'s held form; throws 517 when it is beyond the type's range.
SqlValue DateTime2InType(const DateTime2& value, const SqlType& type);

}  // namespace vesk::sqlserver
