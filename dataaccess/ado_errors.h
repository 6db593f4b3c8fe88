#pragma once

// ADO's own failures for misuse of its objects, the same in every implementation of the
// ADO-like model.

#include "platform/error.h"

namespace vesk::ado {

// The numbers the ADO-like model promises its callers; the provider fallback waits for
// kProviderNotFound.
namespace adoerr {
inline constexpr long kInvalidArgument = 3001;
inline constexpr long kNoCurrentRecord = 3021;
inline constexpr long kNotAllowedInContext = 3219;
inline constexpr long kNotUpdatable = 3251;
inline constexpr long kItemNotFound = 3265;
inline constexpr long kObjectClosed = 3704;
inline constexpr long kObjectOpen = 3705;
inline constexpr long kProviderNotFound = 3706;
inline constexpr long kConnectionUnusable = 3709;
}  // namespace adoerr

inline Error ObjectClosed() {
  return Error(adoerr::kObjectClosed, "Operation is not allowed when the object is closed.");
}
inline Error ObjectOpen() {
  return Error(adoerr::kObjectOpen, "Operation is not allowed when the object is open.");
}
inline Error ProviderNotFound() {
  return Error(adoerr::kProviderNotFound,
               "Provider cannot be found. It may not be properly installed.");
}
inline Error ConnectionUnusable() {
  return Error(adoerr::kConnectionUnusable,
               "The connection cannot be used to perform this operation. It is either closed or "
               "invalid in this context.");
}
inline Error NoCurrentRecord() {
  return Error(adoerr::kNoCurrentRecord,
               "Either BOF or EOF is True, or the current record has been deleted. Requested "
               "operation requires a current record.");
}
inline Error NotUpdatable() {
  return Error(adoerr::kNotUpdatable,
               "Current Recordset does not support updating. This may be a limitation of the "
               "provider, or of the selected locktype.");
}
inline Error ItemNotFound() {
  return Error(adoerr::kItemNotFound,
               "Item cannot be found in the collection corresponding to the requested name or "
               "ordinal.");
}
// `number`: adoerr::kInvalidArgument for a property, the provider's E_FAIL for a method's
// arguments.
inline Error BadArguments(long number) {
  return Error(number,
               "Arguments are of the wrong type, are out of acceptable range, or are in "
               "conflict with one another.");
}

}  // namespace vesk::ado
