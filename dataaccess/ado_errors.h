#pragma once

// ADO's own failures for misuse of its objects, the same in every implementation of the
// ADO-like model.

#include "platform/error.h"

namespace vesk::ado {

inline Error ObjectClosed() {
  return Error(3704, "Operation is not allowed when the object is closed.");
}
inline Error ObjectOpen() {
  return Error(3705, "Operation is not allowed when the object is open.");
}
inline Error ProviderNotFound() {
  return Error(errnum::kProviderNotFound,
               "Provider cannot be found. It may not be properly installed.");
}
inline Error NoCurrentRecord() {
  return Error(3021,
               "Either BOF or EOF is True, or the current record has been deleted. Requested "
               "operation requires a current record.");
}
inline Error NotUpdatable() {
  return Error(3251,
               "Current Recordset does not support updating. This may be a limitation of the "
               "provider, or of the selected locktype.");
}
inline Error ItemNotFound() {
  return Error(3265,
               "Item cannot be found in the collection corresponding to the requested name or "
               "ordinal.");
}
// `number`: 3001 for a property, the provider's E_FAIL for a method's arguments.
inline Error BadArguments(long number) {
  return Error(number,
               "Arguments are of the wrong type, are out of acceptable range, or are in "
               "conflict with one another.");
}

}  // namespace vesk::ado
