#pragma once

// The failures the stand-in server reports are the ADO-like model's provider failures
// (dataaccess/ado_provider_errors.h); the server's code names them as its own.

#include "dataaccess/ado_provider_errors.h"

namespace vesk::sqlserver {

namespace hresult = ado::hresult;
using ado::CommandError;
using ado::ConnectionError;
using ado::ConversionError;
using ado::IntegrityError;
using ado::SyntaxError;
using ado::TimeoutError;

}  // namespace vesk::sqlserver
