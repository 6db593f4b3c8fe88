#pragma once

// The implementations of the ADO-like model that one suite runs against: the in-process
// stand-in, and ODBC through the real FreeTDS driver to a vesk-sqlserver that the suite
// starts on 127.0.0.1 and stops.

#include <map>
#include <memory>
#include <string>

#include "dataaccess/ado.h"
#include "tests/support/test_support.h"

namespace vesk::ado_model {

class Backend {
 public:
  virtual ~Backend() = default;
  virtual std::string Name() const = 0;
  // A new, closed connection.
  virtual std::unique_ptr<ado::Connection> NewConnection() = 0;
  // A folder for database files that the server may write.
  virtual std::string Folder() const = 0;
};

std::unique_ptr<Backend> MakeInProcessBackend();
std::unique_ptr<Backend> MakeOdbcBackend();

// A private unixODBC driver list in `folder`: FreeTDS, and Microsoft's driver registered
// with a library that is not there. Points ODBCSYSINI and ODBCINSTINI at it.
void RegisterTestDrivers(const std::string& folder);

}  // namespace vesk::ado_model
