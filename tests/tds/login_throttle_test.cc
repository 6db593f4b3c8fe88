// The delay after failed logins: doubling per failure in a row, by address and by login,
// capped, forgotten after a success or a quiet period, and no one else's.

#include "tds/login_throttle.h"

#include <gtest/gtest.h>

namespace vesk::tds {
namespace {

using std::chrono::milliseconds;
using Clock = LoginThrottle::Clock;

LoginThrottle::Settings Settings() {
  LoginThrottle::Settings s;
  s.first = milliseconds(100);
  s.cap = milliseconds(1000);
  s.quiet = std::chrono::minutes(10);
  return s;
}

TEST(LoginThrottleTest, DelayDoublesPerFailureUpToTheCap) {
  LoginThrottle throttle(Settings());
  const Clock::time_point t0 = Clock::now();
  EXPECT_EQ(throttle.Wait("10.0.0.1", "sa", t0), milliseconds(0));
  const long expected[] = {100, 200, 400, 800, 1000, 1000};
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    // Only the failure that starts the slowing says so.
    EXPECT_EQ(throttle.Failed("10.0.0.1", "sa", t0), i == 1);
    EXPECT_EQ(throttle.Wait("10.0.0.1", "sa", t0), milliseconds(expected[i]));
  }
  EXPECT_EQ(throttle.Wait("10.0.0.1", "sa", t0 + milliseconds(400)), milliseconds(600));
  EXPECT_EQ(throttle.Wait("10.0.0.1", "sa", t0 + milliseconds(1000)), milliseconds(0));
}

TEST(LoginThrottleTest, EachAddressAndEachLoginCountsAlone) {
  LoginThrottle throttle(Settings());
  const Clock::time_point t0 = Clock::now();
  for (int i = 0; i < 5; ++i) throttle.Failed("10.0.0.1", "sa", t0);
  struct Case {
    const char* address;
    const char* login;
    long wait;
  };
  const Case cases[] = {
      {"10.0.0.1", "other", 1000},  // the guessing address, whatever name it tries
      {"10.0.0.2", "SA", 1000},     // the guessed login, names compared without case
      {"10.0.0.2", "other", 0},     // anyone else
  };
  for (const Case& c : cases) {
    EXPECT_EQ(throttle.Wait(c.address, c.login, t0), milliseconds(c.wait))
        << c.address << " " << c.login;
  }
}

TEST(LoginThrottleTest, ASuccessOrAQuietPeriodForgetsTheFailures) {
  LoginThrottle throttle(Settings());
  const Clock::time_point t0 = Clock::now();
  for (int i = 0; i < 5; ++i) throttle.Failed("10.0.0.1", "sa", t0);
  throttle.Succeeded("10.0.0.1", "sa");
  EXPECT_EQ(throttle.Wait("10.0.0.1", "sa", t0), milliseconds(0));
  throttle.Failed("10.0.0.1", "sa", t0);
  EXPECT_EQ(throttle.Wait("10.0.0.1", "sa", t0), milliseconds(100));

  for (int i = 0; i < 5; ++i) throttle.Failed("10.0.0.3", "bob", t0);
  const Clock::time_point later = t0 + std::chrono::minutes(11);
  EXPECT_TRUE(throttle.Failed("10.0.0.3", "bob", later) == false);
  EXPECT_EQ(throttle.Wait("10.0.0.3", "bob", later), milliseconds(100));
}

TEST(LoginThrottleTest, ZeroTurnsItOff) {
  LoginThrottle::Settings s = Settings();
  s.first = milliseconds(0);
  LoginThrottle throttle(s);
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(throttle.Failed("10.0.0.1", "sa"));
  EXPECT_EQ(throttle.Wait("10.0.0.1", "sa"), milliseconds(0));
}

}  // namespace
}  // namespace vesk::tds
