// A login's default language: kept beside the login, and the language its connections
// speak unless their client asks for one the server has.

#include "dataaccess/sqlserver/server/login_language.h"

#include <gtest/gtest.h>

#include "dataaccess/sqlserver/server/logins.h"
#include "dataaccess/sqlserver/values/languages.h"
#include "platform/error.h"
#include "tests/sqlserver/instance_fixture.h"

namespace vesk::sqlserver::testing {
namespace {

class LoginLanguageTest : public InstanceTest {};

TEST_F(LoginLanguageTest, IsKeptByItsOwnNameAndOnlyForALoginThatExists) {
  const std::string folder = instance_folder();
  CreateLogin(folder, "clerk", "pw");
  EXPECT_EQ(LoginLanguage(folder, "clerk"), "");  // none given: the server's default
  SetLoginLanguage(folder, "CLERK", "german");
  EXPECT_EQ(LoginLanguage(folder, "clerk"), "Deutsch");
  EXPECT_THROW(SetLoginLanguage(folder, "clerk", "Klingon"), Error);
  EXPECT_EQ(LoginLanguage(folder, "clerk"), "Deutsch");
  EXPECT_THROW(SetLoginLanguage(folder, "nobody", "British"), Error);
  EXPECT_EQ(LoginLanguage(folder, "nobody"), "");
  // A new password keeps the language.
  CreateLogin(folder, "clerk", "pw2");
  EXPECT_EQ(LoginLanguage(folder, "clerk"), "Deutsch");
}

TEST(LanguageAtLoginTest, TheClientsChoiceThenTheLoginsThenUsEnglish) {
  const struct {
    const char* asked;
    const char* login_default;
    const char* spoken;
    DateOrder order;
    int datefirst;
  } cases[] = {
      {"", "British", "British", DateOrder::kDmy, 1},  // Microsoft's driver asks for none
      {"us_english", "British", "us_english", DateOrder::kMdy, 7},  // FreeTDS asks for its own
      {"Italiano", "", "Italiano", DateOrder::kDmy, 1},
      {"Klingon", "Español", "Español", DateOrder::kDmy, 1},
      {"", "", "us_english", DateOrder::kMdy, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.asked) + "/" + c.login_default);
    DateSettings settings;
    settings.SetLanguage(LanguageAtLogin(c.asked, c.login_default).name);
    EXPECT_EQ(settings.language().name, c.spoken);
    EXPECT_EQ(settings.order(), c.order);
    EXPECT_EQ(settings.datefirst(), c.datefirst);
  }
}

}  // namespace
}  // namespace vesk::sqlserver::testing
