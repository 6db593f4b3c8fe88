#pragma once

// The requests a logged-in client sends: SQL batches and transaction manager requests.
// Both begin with ALL_HEADERS (TDS 7.2 and later), which this server reads past.

#include <cstdint>
#include <string>

#include "dataaccess/variant.h"
#include "tds/bytes.h"

namespace vesk::tds {

// Reads past ALL_HEADERS; throws ProtocolError when its length does not fit.
void SkipAllHeaders(ByteReader& r);

// The batch's text as UTF-8.
std::string ParseSqlBatch(const Bytes& payload);

struct TransactionRequest {
  enum class Kind : std::uint16_t {
    kBegin = 5,
    kCommit = 7,
    kRollback = 8,
  };
  Kind kind = Kind::kBegin;
  std::string name;  // of the transaction, unused by this server
  // A commit or rollback that begins the next transaction at once (ODBC's manual commit).
  bool begin_next = false;
};

// Throws ProtocolError for a request type this server does not serve (the DTC ones, save).
TransactionRequest ParseTransactionRequest(const Bytes& payload);

}  // namespace vesk::tds
