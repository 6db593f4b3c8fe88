#include "app/connection_strings.h"

#include <gtest/gtest.h>

namespace vesk::app {
namespace {

TEST(ConnectionStringsTest, BuildsBothStringsInTheFormTheProviderSelects) {
  const struct {
    const char* provider;
    const char* data_path;
    const char* data;
    const char* master;
  } cases[] = {
      // The default folder and provider.
      {"MSOLEDBSQL", "/opt/HOLB/",
       R"(Provider=MSOLEDBSQL;Server=.\QUIRNA;AttachDBFilename=/opt/HOLB/Vesk.mdf;Database=Vesk;Trusted_Connection=Yes;DataTypeCompatibility=80;)",
       R"(Provider=MSOLEDBSQL;Server=.\QUIRNA;Database=master;Trusted_Connection=Yes;DataTypeCompatibility=80;)"},
      // A folder is inserted as it stands, whatever its separators.
      {"MSOLEDBSQL", R"(C:\Program Files\HOLB\)",
       R"(Provider=MSOLEDBSQL;Server=.\QUIRNA;AttachDBFilename=C:\Program Files\HOLB\Vesk.mdf;Database=Vesk;Trusted_Connection=Yes;DataTypeCompatibility=80;)",
       R"(Provider=MSOLEDBSQL;Server=.\QUIRNA;Database=master;Trusted_Connection=Yes;DataTypeCompatibility=80;)"},
      // The older provider: lower case, no compatibility setting.
      {"sqloledb", "/srv/data/",
       R"(Provider=sqloledb;Server=.\QUIRNA;AttachDBFilename=/srv/data/Vesk.mdf;Database=Vesk;Trusted_Connection=Yes;)",
       R"(Provider=sqloledb;Server=.\QUIRNA;Database=master;Trusted_Connection=Yes;)"},
      // The same name in capitals is not the older provider.
      {"SQLOLEDB", "/srv/data/",
       R"(Provider=SQLOLEDB;Server=.\QUIRNA;AttachDBFilename=/srv/data/Vesk.mdf;Database=Vesk;Trusted_Connection=Yes;DataTypeCompatibility=80;)",
       R"(Provider=SQLOLEDB;Server=.\QUIRNA;Database=master;Trusted_Connection=Yes;DataTypeCompatibility=80;)"},
      // A quote in the folder stays as it is.
      {"MSOLEDBSQL", "/srv/O'Brien data/",
       R"(Provider=MSOLEDBSQL;Server=.\QUIRNA;AttachDBFilename=/srv/O'Brien data/Vesk.mdf;Database=Vesk;Trusted_Connection=Yes;DataTypeCompatibility=80;)",
       R"(Provider=MSOLEDBSQL;Server=.\QUIRNA;Database=master;Trusted_Connection=Yes;DataTypeCompatibility=80;)"},
      {"sqloledb", "/srv/O'Brien data/",
       R"(Provider=sqloledb;Server=.\QUIRNA;AttachDBFilename=/srv/O'Brien data/Vesk.mdf;Database=Vesk;Trusted_Connection=Yes;)",
       R"(Provider=sqloledb;Server=.\QUIRNA;Database=master;Trusted_Connection=Yes;)"},
      // A ';' would end the value and let the folder name another database: the value is
      // quoted, its double quotes doubled.
      {"MSOLEDBSQL", R"(/srv/x;Database=master;"y"/)",
       R"(Provider=MSOLEDBSQL;Server=.\QUIRNA;AttachDBFilename="/srv/x;Database=master;""y""/Vesk.mdf";Database=Vesk;Trusted_Connection=Yes;DataTypeCompatibility=80;)",
       R"(Provider=MSOLEDBSQL;Server=.\QUIRNA;Database=master;Trusted_Connection=Yes;DataTypeCompatibility=80;)"},
      {"sqloledb", " /srv/blank at both ends ",
       R"(Provider=sqloledb;Server=.\QUIRNA;AttachDBFilename=" /srv/blank at both ends Vesk.mdf";Database=Vesk;Trusted_Connection=Yes;)",
       R"(Provider=sqloledb;Server=.\QUIRNA;Database=master;Trusted_Connection=Yes;)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.provider) + " " + c.data_path);
    EXPECT_EQ(BuildDataConnectionString(c.provider, c.data_path), c.data);
    EXPECT_EQ(BuildMasterConnectionString(c.provider), c.master);
  }
}

}  // namespace
}  // namespace vesk::app
