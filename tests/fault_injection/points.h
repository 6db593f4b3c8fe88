#pragma once

// Named points of a run where a test can stop the process or make a call fail. The
// decorators of the faulty binary pass every call of the object models and the platform
// through Before/After; what happens there is chosen by environment variables:
//
//   VESK_TRACE_POINTS=FILE              appends each point's name to FILE, one per call
//   VESK_KILL_AT=NAME:N[:after]         SIGKILL before (or after) the N-th call of NAME
//   VESK_FAIL_AT=NAME:N:NUMBER[:TEXT]   throws vesk::Error(NUMBER, TEXT) before the N-th
//                                       call of NAME
//   VESK_CHANGE_AT=NAME:N               before the N-th call of NAME, another program's
//                                       change: the bytes of the file VESK_CHANGE_FROM
//                                       are written over the file VESK_CHANGE_FILE in place
//
// A name is the call as the object model spells it, prefixed by its layer:
// "platform.CopyFile", "dao.Execute DELETE", "ado.Execute RESTORE", "ado.Update", ...

#include <string>
#include <type_traits>

namespace vesk::fault_injection {

void Before(const std::string& name);
void After(const std::string& name);

// Runs `call` between Before(name) and After(name); a call that throws skips After.
template <typename Call>
auto AtPoint(const std::string& name, Call&& call) {
  Before(name);
  if constexpr (std::is_void_v<decltype(call())>) {
    call();
    After(name);
  } else {
    auto result = call();
    After(name);
    return result;
  }
}

// "dao.Execute" + " " + the statement's first word in capitals, so that a test can aim
// at one kind of statement.
std::string StatementPoint(const std::string& prefix, const std::string& sql);

}  // namespace vesk::fault_injection
