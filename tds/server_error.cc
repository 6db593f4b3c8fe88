#include "tds/server_error.h"

#include <string_view>
#include <utility>

#include "dataaccess/sqlserver/errors.h"

namespace vesk::tds {

namespace {

struct Known {
  std::string_view fragment;  // found anywhere in the text
  std::int32_t number;
  std::uint8_t severity;
};

// The first entry whose fragment the text holds gives the number.
constexpr Known kKnown[] = {
    {"Invalid object name", 208, 16},
    {"Invalid column name", 207, 16},
    {"Incorrect syntax near", 102, 15},
    {"Missing end comment", 113, 15},
    {"Violation of PRIMARY KEY constraint", 2627, 14},
    {"Violation of UNIQUE KEY constraint", 2627, 14},
    {"Cannot insert the value NULL", 515, 16},
    {"String or binary data would be truncated", 8152, 16},
    {"Cannot insert an explicit value into a timestamp column", 273, 16},
    {"Conversion failed when converting date and/or time", 241, 16},
    {"Implicit conversion from data type", 257, 16},
    {"Operand type clash", 206, 16},
    {"Error converting data type", 8114, 16},
    {"to uniqueidentifier", 8169, 16},
    {"Conversion failed when converting", 245, 16},
    {"Arithmetic overflow", 8115, 16},
    {"Cannot convert a char value to money", 235, 16},
    {"There is already an object named", 2714, 16},
    {"already exists. Choose a different database name", 1801, 16},
    {"There are fewer columns in the INSERT statement", 110, 15},
    {"There are more columns in the INSERT statement", 109, 15},
    {"has no corresponding BEGIN TRANSACTION", 3902, 16},
    {"Exclusive access could not be obtained", 3101, 16},
    {"Logical file", 3234, 16},
    {"backup of a database other than", 3154, 16},
    {"cannot be restored over the existing file", 3142, 16},
    {"It is being used by database", 1834, 16},
    {"The operating system returned the error", 3634, 16},
    {"Cannot open backup device", 3201, 16},
    {"does not exist", 911, 16},
};

// Severities of the numbers an engine error may carry itself; any other is 16.
constexpr std::pair<std::int32_t, std::uint8_t> kSeverityByNumber[] = {
    {102, 15}, {105, 15}, {113, 15},  {137, 15},   {174, 15},
    {191, 15}, {195, 15}, {2627, 14}, {10738, 15},
};

std::uint8_t SeverityOf(std::int32_t number) {
  for (const auto& [n, severity] : kSeverityByNumber) {
    if (n == number) return severity;
  }
  return 16;
}

constexpr std::string_view kTerminating[] = {"RESTORE DATABASE is terminating abnormally.",
                                             "BACKUP DATABASE is terminating abnormally."};
constexpr std::int32_t kGenericNumber = 50000;

ServerMessage Classify(std::string text, bool in_backup_or_restore) {
  ServerMessage m;
  m.text = std::move(text);
  m.severity = 16;
  m.number = in_backup_or_restore ? 3241 : kGenericNumber;
  for (const Known& k : kKnown) {
    if (m.text.find(k.fragment) != std::string::npos) {
      m.number = k.number;
      m.severity = k.severity;
      break;
    }
  }
  return m;
}

}  // namespace

std::vector<ServerMessage> MessagesFor(const Error& error) {
  const std::string text = error.Description();
  if (error.Number() == sqlserver::hresult::kTimeout) {
    return {{1222, 56, 16, "Lock request time out period exceeded."}};
  }
  for (std::string_view ending : kTerminating) {
    const std::size_t at = text.rfind(ending);
    if (at == std::string::npos || at + ending.size() != text.size()) continue;
    std::string cause = text.substr(0, at);
    while (!cause.empty() && (cause.back() == '\n' || cause.back() == ' ')) cause.pop_back();
    std::vector<ServerMessage> out;
    if (!cause.empty()) out.push_back(Classify(cause, true));
    out.push_back({kTerminatingAbnormally, 1, 16, std::string(ending)});
    return out;
  }
  // The engine names the server's number where it knows it; the texts are the fallback.
  if (error.NativeNumber() != 0) {
    const auto number = static_cast<std::int32_t>(error.NativeNumber());
    return {{number, 1, SeverityOf(number), text}};
  }
  return {Classify(text, false)};
}

}  // namespace vesk::tds
