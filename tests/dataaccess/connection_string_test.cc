// OLE DB connection strings, as every provider of the ADO-like model reads them.

#include <gtest/gtest.h>

#include "dataaccess/ado_connection_string.h"
#include "platform/error.h"

namespace vesk::ado {
namespace {

// Checks how connection text is split into settings, and how a provider name loses its version
// suffix before it is looked up.
TEST(ConnectionStringTest, ParsesAsOleDb) {
  // Keys match in any letter case and lose the blanks around them. Inside double quotes the
  // semicolon and the apostrophe are plain text.
  const auto settings = ReadConnectionSettings(
      " provider = MSOLEDBSQL ; SERVER=.\\QUIRNA;AttachDBFilename=\"/a;b/it's.mdf\";"
      "Database='x''y';trusted_connection=yes;;DataTypeCompatibility=80;Application Name=z");
  EXPECT_EQ(settings.provider, "MSOLEDBSQL");
  EXPECT_EQ(settings.server, ".\\QUIRNA");
  EXPECT_EQ(settings.attach_db_filename, "/a;b/it's.mdf");
  EXPECT_EQ(settings.database, "x'y");
  EXPECT_TRUE(settings.Trusted());
  EXPECT_EQ(settings.data_type_compatibility, "80");
  EXPECT_FALSE(ReadConnectionSettings("Trusted_Connection=No").Trusted());
  EXPECT_THROW(ParseConnectionString("Provider"), Error);
  EXPECT_THROW(ParseConnectionString("=x"), Error);
}

TEST(ConnectionStringTest, AProviderIsFoundByItsProgIdWithoutItsVersion) {
  // Only a last dot followed by digits is cut: a.b.2 gives a.b, while a bare trailing dot or .x1
  // stays.
  const std::pair<const char*, const char*> cases[] = {
      {"SQLOLEDB.1", "SQLOLEDB"},
      {"MSOLEDBSQL.19", "MSOLEDBSQL"},
      {"sqloledb", "sqloledb"},
      {"SQLOLEDB.", "SQLOLEDB."},
      {"SQLOLEDB.x1", "SQLOLEDB.x1"},
      {"a.b.2", "a.b"},
      {"", ""},
  };
  for (const auto& [given, prog_id] : cases) EXPECT_EQ(ProviderProgId(given), prog_id) << given;
}

}  // namespace
}  // namespace vesk::ado
