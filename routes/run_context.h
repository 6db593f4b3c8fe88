#pragma once

// What the routes share with the run sequence of frmB: the run-wide state, the
// platform, the Jet engine (made on first use), and the SQL Server open sequence with
// its provider fallback, which the run sequence owns.

#include <functional>
#include <memory>
#include <string>

#include "dataaccess/ado.h"
#include "dataaccess/dao.h"
#include "platform/platform.h"
#include "routes/run_record.h"

namespace vesk::routes {

enum class SqlDatabase { kData, kMaster };

struct RunContext {
  platform::Platform& platform;
  // The data folder, always ending with a separator.
  std::string g_DataPath;
  // "MSOLEDBSQL" from the start of a run, "sqloledb" after the provider fallback.
  std::string g_SQLDBProvider;
  // The DataPassword setting.
  std::string data_password;

  // The Jet engine object, made on first use and kept for the rest of the run.
  std::function<dao::DBEngine&()> Engine;
  // A new, closed connection object.
  std::function<std::unique_ptr<ado::Connection>()> NewConnection;
  // The open sequence: sets the connection string built for `target` from the provider
  // of this moment, a command timeout of 120 seconds, and opens; on 3706 it applies the
  // provider fallback at most once per run. Other failures are thrown.
  std::function<void(ado::Connection&, SqlDatabase target)> OpenSequence;
  // Shows a failure's text in the message box and remembers that the run failed.
  std::function<void(const std::string& text)> ShowFailure;
  // Where the routes tell what they do; none when left unset.
  RunRecord* record = nullptr;

  RunRecord& Record() const {
    static thread_local RunRecord none;
    return record != nullptr ? *record : none;
  }

  std::string StagingRoot() const { return platform.StagingRoot(); }
  std::string StagedFile(const std::string& name) const { return StagingRoot() + "tmpdb/" + name; }
  std::string DataFile(const std::string& name) const { return g_DataPath + name; }
};

}  // namespace vesk::routes
