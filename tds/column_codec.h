#pragma once

// Result columns on the wire: the TYPE_INFO of each stand-in type in COLMETADATA, and
// each held value in ROW and NBCROW tokens. (max) types travel as PLP chunks; text,
// ntext and image with their text pointer, as the server sends them.

#include <vector>

#include "dataaccess/sqlserver/server/session.h"
#include "tds/bytes.h"

namespace vesk::tds {

// A result column's type as it goes to the client. Expressions without a declared type
// (COUNT(*)) take the narrowest type their values fit.
sqlserver::SqlType WireType(const sqlserver::ResultSet& result, std::size_t column);

void WriteColMetadata(ByteWriter& w, const std::vector<sqlserver::ResultColumn>& columns,
                      const std::vector<sqlserver::SqlType>& types);
// ROW, or NBCROW when the row holds a Null.
void WriteRow(ByteWriter& w, const std::vector<sqlserver::SqlType>& types,
              const std::vector<sqlserver::SqlValue>& row);

// TYPE_INFO alone and one value of that type, as RETURNVALUE tokens carry them.
void WriteTypeInfo(ByteWriter& w, const sqlserver::SqlType& type);
void WriteValue(ByteWriter& w, const sqlserver::SqlType& type, const sqlserver::SqlValue& value);

}  // namespace vesk::tds
