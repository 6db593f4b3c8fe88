// Logins the server remembers as verified: a remembered password counts only for the
// login's present stored hash, and a wrong password is never taken from the cache.

#include "dataaccess/sqlserver/server/login_cache.h"

#include <gtest/gtest.h>
#include <time.h>

#include <chrono>

#include "dataaccess/sqlserver/server/logins.h"
#include "tests/sqlserver/instance_fixture.h"

namespace vesk::sqlserver::testing {
namespace {

// Tests the login cache in two ways: alone, with made-up stored hashes that show which parts of a
// remembered entry must match, and through CheckLogin, against a login created in the instance
// folder. The second way takes one cache through a series of attempts and a password change, so
// each step depends on what the earlier ones left remembered.
class LoginCacheTest : public InstanceTest {};

// The bytes come from the seed and not from a password, so a match in Knows can rest only on what
// Remember was given. Seed 1 makes a salt of 1s and a hash of 2s; seed 7 makes 7s and 8s.
PasswordHash StoredOf(std::uint8_t seed) {
  PasswordHash h;
  h.algorithm = kPasswordAlgorithm;
  h.iterations = kPasswordIterations;
  h.salt = Bytes(16, seed);
  h.hash = Bytes(32, static_cast<std::uint8_t>(seed + 1));
  return h;
}

TEST_F(LoginCacheTest, KnowsAPasswordOnlyForTheHashItWasVerifiedAgainst) {
  LoginCache cache;
  const PasswordHash stored = StoredOf(1);
  cache.Remember("/i/A", "Clerk", "Pa55-word", stored);
  struct Case {
    const char* what;
    const char* instance;
    const char* name;
    const char* password;
    PasswordHash stored;
    bool known;
  };
  const Case cases[] = {
      {"the same login and password", "/i/A", "Clerk", "Pa55-word", stored, true},
      {"the name in another case", "/i/A", "CLERK", "Pa55-word", stored, true},
      {"another password", "/i/A", "Clerk", "Pa55-worD", stored, false},
      {"an empty password", "/i/A", "Clerk", "", stored, false},
      {"a changed stored hash", "/i/A", "Clerk", "Pa55-word", StoredOf(7), false},
      {"another instance", "/i/B", "Clerk", "Pa55-word", stored, false},
      {"another login", "/i/A", "Clerk2", "Pa55-word", stored, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cache.Knows(c.instance, c.name, c.password, c.stored), c.known) << c.what;
  }
}

TEST_F(LoginCacheTest, AChangedPasswordIsVerifiedAgainAndAWrongOneStaysRefused) {
  LoginCache cache;
  const std::string folder = instance_folder();
  struct Step {
    const char* what;
    const char* new_password;  // given to the login first, when set
    const char* tried;
    bool accepted;
  };
  const Step steps[] = {
      {"first login", "first-Pa55", "first-Pa55", true},
      {"again, from the cache", nullptr, "first-Pa55", true},
      {"a wrong password", nullptr, "first-Pa5", false},
      {"the old password after a change", "second-Pa55", "first-Pa55", false},
      {"the new password", nullptr, "second-Pa55", true},
      {"the new password again", nullptr, "second-Pa55", true},
      {"the old password once more", nullptr, "first-Pa55", false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    // CreateLogin is not handed the cache, so the entry for first-Pa55 must stop counting because
    // the stored hash is now another.
    if (s.new_password != nullptr) CreateLogin(folder, "clerk", s.new_password);
    std::string why;
    EXPECT_EQ(CheckLogin(folder, "clerk", s.tried, why, cache), s.accepted);
    if (!s.accepted) {
      EXPECT_EQ(why, "wrong password for login 'clerk'");
    }
  }
  std::string why;
  // The password is one the cache has just accepted for clerk; it must not help another name.
  EXPECT_FALSE(CheckLogin(folder, "nobody", "second-Pa55", why, cache));
  EXPECT_EQ(why, "no login named 'nobody'");
}

// The processor time this thread has used.
std::chrono::nanoseconds ThreadCpuTime() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// A name that does not exist must cost what a wrong password costs, or the time of the
// refusal tells which names exist. Measured as the work done (processor time of this
// thread), compared between the two refusals, not against any clock budget: the slow
// hash is hundreds of times the rest, so half of it is a wide margin.
TEST_F(LoginCacheTest, AMissingNameCostsWhatAWrongPasswordCosts) {
  LoginCache cache;
  const std::string folder = instance_folder();
  CreateLogin(folder, "clerk", "first-Pa55");
  const auto cost = [&](const char* name) {
    std::string why;
    const auto start = ThreadCpuTime();
    EXPECT_FALSE(CheckLogin(folder, name, "guess", why, cache));
    return ThreadCpuTime() - start;
  };
  const auto wrong_password = cost("clerk");
  const auto missing_name = cost("nobody");
  EXPECT_GT(missing_name, wrong_password / 2)
      << "missing name " << missing_name.count() << " ns, wrong password " << wrong_password.count()
      << " ns";
}

}  // namespace
}  // namespace vesk::sqlserver::testing
