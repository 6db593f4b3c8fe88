#pragma once

// Suites of tests on one world, made once for the suite. `Suite` is the deriving suite, so
// that each suite has a world of its own; it may declare a public
// `static WorldOptions Options()` to have another world than the default complete one.

#include <gtest/gtest.h>

#include <vector>

#include "tests/proof_support/snapshot.h"
#include "tests/proof_support/world.h"

namespace vesk::proof {

template <typename Suite, typename Base = testing::Test>
class SharedWorld : public Base {
 public:
  static WorldOptions Options() { return {}; }

 protected:
  static void SetUpTestSuite() { world_ = new World(Suite::Options()); }
  static void TearDownTestSuite() {
    delete world_;
    world_ = nullptr;
  }

  static inline World* world_ = nullptr;
};

// With the live state after each route of an undisturbed run, for the proof tests (small
// tables and no data password keep each run short; what is checked depends on neither).
template <typename Suite, typename Base = testing::Test>
class WorldSuite : public SharedWorld<Suite, Base> {
 protected:
  static void SetUpTestSuite() {
    SharedWorld<Suite, Base>::SetUpTestSuite();
    states_ = RouteStates(*SharedWorld<Suite, Base>::world_);
  }

  static inline std::vector<Snapshot> states_;
};

}  // namespace vesk::proof
