#pragma once

#include "tests/support/scoped_setting.h"

namespace vesk::platform::testing_util {

// The platform tests' name for it.
using ScopedEnv = test_support::ScopedSetting;

}  // namespace vesk::platform::testing_util
