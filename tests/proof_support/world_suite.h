#pragma once

// A suite of proof tests on one complete world, made once for the suite (small tables and
// no data password keep each run short; what is checked depends on neither), with the
// live state after each route of an undisturbed run. `Suite` is the deriving suite, so
// that each suite has a world of its own.

#include <gtest/gtest.h>

#include <vector>

#include "tests/proof_support/snapshot.h"
#include "tests/proof_support/world.h"

namespace vesk::proof {

template <typename Suite, typename Base = testing::Test>
class WorldSuite : public Base {
 protected:
  static void SetUpTestSuite() {
    world_ = new World(WorldOptions{});
    states_ = RouteStates(*world_);
  }
  static void TearDownTestSuite() {
    delete world_;
    world_ = nullptr;
  }

  static inline World* world_ = nullptr;
  static inline std::vector<Snapshot> states_;
};

}  // namespace vesk::proof
