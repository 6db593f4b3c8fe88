// The procedures clients call by RPC for parameterized and prepared statements:
// sp_executesql, sp_prepare, sp_execute, sp_prepexec and sp_unprepare.

#include <fmt/format.h>

#include "dataaccess/sqlserver/errors.h"
#include "dataaccess/sqlserver/parse/parser.h"
#include "dataaccess/sqlserver/values/text_util.h"
#include "platform/error.h"
#include "tds/column_codec.h"
#include "tds/connection.h"

namespace vesk::tds {

namespace {

// A real server's limit on the parameters of one call.
constexpr std::size_t kMaxParameters = 2100;

// A client that prepares without ever unpreparing cannot make the server grow without end.
constexpr std::size_t kMaxPrepared = 4096;

template <const sqlserver::msg::Message& M, typename... Args>
Error CallError(Args&&... args) {
  return sqlserver::CommandError<M>(std::forward<Args>(args)...);
}

std::string TextOf(const RpcCall& call, std::size_t index, const char* what) {
  if (index >= call.parameters.size() ||
      call.parameters[index].value.kind != sqlserver::Literal::Kind::kString) {
    throw CallError<sqlserver::msg::kProcedureExpectsParameterTypeNtextNchar>(what);
  }
  return call.parameters[index].value.text;
}

std::int32_t HandleOf(const RpcCall& call, std::size_t index) {
  if (index >= call.parameters.size() ||
      call.parameters[index].value.kind != sqlserver::Literal::Kind::kInteger) {
    throw CallError<sqlserver::msg::kProcedureExpectsParameterHandleTypeInt>();
  }
  return static_cast<std::int32_t>(std::stol(call.parameters[index].value.text));
}

// The values from `first` on, named by the client or else by the declaration's order.
std::vector<sqlserver::Parameter> Bind(const RpcCall& call, std::size_t first,
                                       const std::vector<std::string>& declared) {
  std::vector<sqlserver::Parameter> out;
  for (std::size_t i = first; i < call.parameters.size(); ++i) {
    const RpcParameter& p = call.parameters[i];
    std::string name = p.name;
    if (name.empty()) {
      const std::size_t position = i - first;
      if (position >= declared.size()) {
        throw CallError<sqlserver::msg::kTooManyArgumentsWereSuppliedParameterized>();
      }
      name = declared[position];
    }
    out.push_back({std::move(name), p.value});
  }
  return out;
}

void WriteHandle(ByteWriter& w, const RpcParameter& parameter, std::int32_t handle) {
  w.U8(token::kReturnValue);
  w.U16(0);  // ordinal
  WriteBVarchar(w, parameter.name);
  w.U8(0x01);  // an output parameter
  w.U32(0);    // user type
  w.U16(0x0001);
  sqlserver::SqlType type;
  type.id = sqlserver::TypeId::kInt;
  WriteTypeInfo(w, type);
  WriteValue(w, type, std::int64_t{handle});
}

}  // namespace

void ClientConnection::RunRpc(const Bytes& payload) {
  const std::vector<RpcCall> calls = ParseRpc(payload);
  for (std::size_t i = 0; i < calls.size(); ++i) {
    // A failed call ends the request, as a failed statement ends a batch.
    if (!RunCall(calls[i], i + 1 == calls.size())) break;
    if (attention_answered_) break;
  }
}

bool ClientConnection::RunCall(const RpcCall& call, bool last) {
  ByteWriter& w = writer_.out();
  const std::uint16_t more = last ? 0 : done::kMore;
  std::optional<std::int32_t> new_handle;
  // A one-off statement's parse, or a prepared one's statements with this call's values.
  std::vector<sqlserver::Statement> parsed;
  const std::vector<sqlserver::Statement>* statements = &parsed;
  std::vector<int> lines;  // of a one-off statement's text; a prepared one's say line 1
  PreparedStatement* running = nullptr;
  bool ok = true;
  try {
    if (call.parameters.size() > kMaxParameters) {
      throw sqlserver::CommandError<sqlserver::msg::kIncomingRequestHasTooManyParameters>(
          kMaxParameters);
    }
    switch (call.id) {
      case ProcId::kExecuteSql: {
        const std::string text = TextOf(call, 0, "@statement");
        std::vector<std::string> declared;
        std::size_t first = 1;
        // The declaration comes second, named @params or by position.
        if (call.parameters.size() > 1 &&
            (call.parameters[1].name.empty() ||
             sqlserver::SameName(call.parameters[1].name, "@params"))) {
          declared = DeclaredNames(TextOf(call, 1, "@params"));
          first = 2;
        }
        std::vector<std::size_t> starts;
        parsed = sqlserver::ParseBatch(text, Bind(call, first, declared), &starts);
        for (const std::size_t start : starts) lines.push_back(TextPosition::At(text, start).line);
        break;
      }
      case ProcId::kPrepare:
      case ProcId::kPrepExec: {
        if (call.parameters.empty() || !call.parameters[0].output) {
          throw CallError<sqlserver::msg::kProcedureExpectsParameterHandleOutputParameter>();
        }
        std::vector<std::string> declared;
        if (call.parameters.size() > 1 &&
            call.parameters[1].value.kind != sqlserver::Literal::Kind::kNull) {
          declared = DeclaredNames(TextOf(call, 1, "@params"));
        }
        if (prepared_.size() >= kMaxPrepared) {
          throw CallError<sqlserver::msg::kTooManyPreparedStatementsConnectionUnprepare>();
        }
        // Parsed once here, as the server checks the text at prepare; executes reuse it.
        auto prepared =
            std::make_unique<PreparedStatement>(TextOf(call, 2, "@stmt"), std::move(declared));
        if (call.id == ProcId::kPrepExec) {
          running = prepared.get();
          statements = &prepared->Bind(Bind(call, 3, prepared->declared()));
        }
        new_handle = next_handle_++;
        prepared_.emplace(*new_handle, std::move(prepared));
        break;
      }
      case ProcId::kExecute: {
        const auto found = prepared_.find(HandleOf(call, 0));
        if (found == prepared_.end()) {
          throw CallError<sqlserver::msg::kNoSuchPreparedStatement>(call.parameters[0].value.text);
        }
        running = found->second.get();
        statements = &running->Bind(Bind(call, 1, running->declared()));
        break;
      }
      case ProcId::kUnprepare:
        prepared_.erase(HandleOf(call, 0));
        break;
      case ProcId::kNone:
        throw CallError<sqlserver::msg::kCouldNotFindStoredProcedure>(call.name);
    }
  } catch (const Error& e) {
    SendMessages(e, e.Position() ? e.Position()->line : 1);
    ok = false;
  }
  if (ok) ok = RunStatements(*statements, token::kDoneInProc, false, lines);
  if (running != nullptr) running->Release();
  if (attention_answered_) return false;
  WriteReturnStatus(w, ok ? 0 : 1);
  if (ok && new_handle) WriteHandle(w, call.parameters[0], *new_handle);
  // A failed call is the request's last, so its DONEPROC ends the reply: one that said
  // more was to come would leave the client waiting for calls that never run.
  WriteDone(w, token::kDoneProc, (ok ? more : done::kError) | InTransactionFlag(), 0, 0);
  writer_.Flush();
  return ok;
}

}  // namespace vesk::tds
