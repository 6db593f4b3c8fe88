// Every date form a client may send, stored under every SET DATEFORMAT: the value each
// column keeps, or the server's number when it refuses the text.

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "platform/error.h"
#include "tests/sqlserver/instance_fixture.h"

namespace vesk::sqlserver::testing {
namespace {

constexpr std::array<const char*, 6> kOrders = {"mdy", "dmy", "ymd", "ydm", "myd", "dym"};

struct Case {
  const char* literal;
  const char* column;  // its type
  // Under mdy, dmy, ymd, ydm, myd, dym: the stored text, or the message number. A
  // single entry holds under every order.
  std::array<const char*, 6> stored;
};

constexpr const char* kJul4 = "2009-07-04 00:00:00";
constexpr const char* kApr7 = "2009-04-07 00:00:00";

const Case kCases[] = {
    // Forms no DATEFORMAT changes.
    {"'2009-07-04T16:30:05'", "datetime", {"2009-07-04 16:30:05"}},
    {"'2009-07-04T16:30:05.997'", "datetime", {"2009-07-04 16:30:05.997"}},
    {"'20090704'", "datetime", {kJul4}},
    {"'20090704 16:30:05.123'", "datetime", {"2009-07-04 16:30:05.123"}},
    {"{d '2009-07-04'}", "datetime", {kJul4}},
    {"{ts '2009-07-04 16:30:05.5'}", "datetime", {"2009-07-04 16:30:05.500"}},
    {"{d '2009-07-04'}", "date", {"2009-07-04"}},
    {"'2009-07-04'", "date", {"2009-07-04"}},
    {"'20090704'", "smalldatetime", {kJul4}},
    // A four-digit year first stays first; day and month follow the order.
    {"'2009-07-04'", "datetime", {kJul4, kApr7, kJul4, kApr7, kJul4, kApr7}},
    {"'2009-07-04'", "smalldatetime", {kJul4, kApr7, kJul4, kApr7, kJul4, kApr7}},
    {"'2009/07/04'", "datetime", {kJul4, kApr7, kJul4, kApr7, kJul4, kApr7}},
    {"'2009-07-14'",
     "datetime",
     {"2009-07-14 00:00:00", "242", "2009-07-14 00:00:00", "242", "2009-07-14 00:00:00", "242"}},
    // Three numbers otherwise read in the order itself.
    {"'04/07/2009'", "datetime", {kApr7, kJul4, "241", "241", "241", "241"}},
    {"'09/07/04'",
     "datetime",
     {"2004-09-07 00:00:00", "2004-07-09 00:00:00", kJul4, kApr7, "2007-09-04 00:00:00",
      "2007-04-09 00:00:00"}},
    {"'14.07.2009'", "datetime", {"242", "2009-07-14 00:00:00", "241", "241", "241", "241"}},
    // Refused whatever the order.
    {"'2009-02-30T00:00:00'", "datetime", {"242"}},
    {"'July'", "datetime", {"241"}},
    {"{d '2009-7-4'}", "datetime", {"241"}},
    {"{ts '2009-07-04'}", "datetime", {"241"}},
};

class DateFormsTest : public InstanceTest {};

TEST_F(DateFormsTest, EachFormStoresUnderEveryDateformat) {
  CreateDatabase("Vesk");
  const auto session = Connect("Vesk");
  int table = 0;
  for (const Case& c : kCases) {
    for (std::size_t i = 0; i < kOrders.size(); ++i) {
      const std::string expected = c.stored[i] != nullptr ? c.stored[i] : c.stored[0];
      SCOPED_TRACE(std::string(c.literal) + " into " + c.column + " under " + kOrders[i]);
      const std::string name = "t" + std::to_string(++table);
      RunOn(*session, "CREATE TABLE " + name + " (v " + c.column + ")");
      RunOn(*session, std::string("SET DATEFORMAT ") + kOrders[i]);
      std::string got;
      try {
        RunOn(*session, "INSERT INTO " + name + " VALUES (" + c.literal + ")");
        got = RunOn(*session, "SELECT v FROM " + name).at(0).at(0);
      } catch (const Error& e) {
        got = std::to_string(e.NativeNumber());
      }
      EXPECT_EQ(got, expected);
    }
  }
}

}  // namespace
}  // namespace vesk::sqlserver::testing
