#pragma once

// What the routes tell about their work as they go: each route started or skipped and
// why, each table with the way it took and its row count, and the rows of a long copy.
// The routes only say what happened; where it goes (the system log, a file, standard
// error) is the concern of whoever runs them, and the default tells no one.

#include <fmt/format.h>

#include <string>
#include <string_view>

#include "platform/printable.h"

namespace vesk::routes {

// The ways a backup table can take, in the words the record uses.
namespace way {
inline constexpr std::string_view kLeftAlone = "left alone";
inline constexpr std::string_view kRowCopy = "SQL Server row copy";
inline constexpr std::string_view kCopyBack = "copy-back";
inline constexpr std::string_view kPassedOver = "passed over: the live file has no namesake";
inline constexpr std::string_view kSideCopy = "side copy";
inline constexpr std::string_view kNotInLiveDatabase =
    "passed over: the live database has no namesake";
}  // namespace way

// A row count the record does not know: the table was not refilled.
inline constexpr long kNoRows = -1;

class RunRecord {
 public:
  virtual ~RunRecord() = default;

  void RunStarted(std::string_view data_folder, std::string_view staging_folder,
                  std::string_view provider) {
    Write(fmt::format("start: data folder {}, staging folder {}, provider {}",
                      platform::Printable(data_folder), platform::Printable(staging_folder),
                      provider));
  }
  // The run's end: done, or the failure's text as it was shown.
  void RunEnded(std::string_view failure) {
    if (failure.empty()) {
      Write("end: done");
    } else {
      Write(fmt::format("end: failed: {}", platform::Printable(failure)));
    }
  }
  // Anything else worth a line: a log file deleted, the provider fallback.
  void Note(std::string_view text) { Write(platform::Printable(text)); }

  void RouteStarted(std::string_view route) {
    route_ = route;
    table_.clear();
    Write(fmt::format("route {}: started", route));
  }
  void RouteSkipped(std::string_view route, std::string_view why) {
    Write(fmt::format("route {}: skipped, {}", route, platform::Printable(why)));
  }
  // A failure from here until TableDone is about this table.
  void TableStarted(std::string_view table) { table_ = table; }
  void TableDone(std::string_view table, std::string_view way, long rows = kNoRows) {
    table_.clear();
    if (rows == kNoRows) {
      Write(fmt::format("table {}: {}", platform::Printable(table), way));
    } else {
      Write(fmt::format("table {}: {}, {} row{}", platform::Printable(table), way, rows,
                        rows == 1 ? "" : "s"));
    }
  }
  void RouteDone() {
    Write(fmt::format("route {}: done", route_));
    route_.clear();
    table_.clear();
  }
  // Whether RowsCopied is shown anywhere: counting a table's rows first costs a scan.
  virtual bool WantsProgress() const { return false; }
  // Rows copied so far of a table of `total` rows; called for every row.
  virtual void RowsCopied(long done, long total) {
    (void)done;
    (void)total;
  }

  // The columns a side table is about to be copied over. The run's record leaves them out;
  // a plan, whose reader cannot look at the tables afterwards, shows them.
  virtual void ColumnsInCommon(std::string_view table, std::string_view column_text) {
    (void)table;
    (void)column_text;
  }

  // The route and table being worked on, for a failure's message; empty between routes.
  std::string Where() const {
    if (route_.empty()) return "";
    if (table_.empty()) return fmt::format("{} route", route_);
    return fmt::format("{} route, table {}", route_, platform::Printable(table_));
  }

 protected:
  virtual void Write(const std::string& line) { (void)line; }
  const std::string& CurrentTable() const { return table_; }

 private:
  std::string route_;
  std::string table_;
};

// Names of the routes as the record calls them.
namespace route {
inline constexpr std::string_view kJetBackup = "Jet backup";
inline constexpr std::string_view kEvents = "events";
inline constexpr std::string_view kWorkgroup = "workgroup file";
inline constexpr std::string_view kSqlBackup = "SQL Server backup";
}  // namespace route

}  // namespace vesk::routes
