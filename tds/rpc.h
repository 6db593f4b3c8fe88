#pragma once

// RPC requests: one or more procedure calls, each a name or a well-known procedure id
// and its parameters, each parameter a TYPE_INFO and a value. Values arrive as literals
// of the stand-in's T-SQL, never as text to be parsed.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dataaccess/sqlserver/values/value.h"
#include "tds/bytes.h"

namespace vesk::tds {

enum class ProcId : std::uint16_t {
  kNone = 0,
  kExecuteSql = 10,
  kPrepare = 11,
  kExecute = 12,
  kPrepExec = 13,
  kUnprepare = 15,
};

struct RpcParameter {
  std::string name;  // "@P1", or empty for a positional one
  bool output = false;
  sqlserver::Literal value;
};

struct RpcCall {
  ProcId id = ProcId::kNone;
  std::string name;  // as sent; empty when sent by id
  std::vector<RpcParameter> parameters;
};

// The calls of one request. Throws ProtocolError for anything malformed or a type this
// server does not take (sql_variant, CLR types, table-valued parameters); an xml value
// arrives as national text.
std::vector<RpcCall> ParseRpc(const Bytes& payload);

// The names of a parameter declaration "@P1 int, @P2 nvarchar(10) OUTPUT", in order.
std::vector<std::string> DeclaredNames(const std::string& declaration);

}  // namespace vesk::tds
