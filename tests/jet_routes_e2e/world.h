#pragma once

// The world of the end-to-end tests under the name these tests have always used.

#include "tests/proof_support/world.h"

namespace vesk::test_support {

using proof::World;

}  // namespace vesk::test_support
