// OLE DB connection strings, as every provider of the ADO-like model reads them.

#include <gtest/gtest.h>

#include "dataaccess/ado_connection_string.h"
#include "platform/error.h"

namespace vesk::ado {
namespace {

TEST(ConnectionStringTest, ParsesAsOleDb) {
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

}  // namespace
}  // namespace vesk::ado
