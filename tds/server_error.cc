#include "tds/server_error.h"

#include <string_view>
#include <utility>

#include "dataaccess/sqlserver/errors.h"

namespace vesk::tds {

namespace {

struct Known {
  std::string_view fragment;  // found anywhere in the text
  std::int32_t number;
};

// The first entry whose fragment the text holds gives the number.
constexpr Known kKnown[] = {
    {"Invalid object name", 208},
    {"Invalid column name", 207},
    {"Incorrect syntax near", 102},
    {"Missing end comment", 113},
    {"Violation of PRIMARY KEY constraint", 2627},
    {"Violation of UNIQUE KEY constraint", 2627},
    {"Cannot insert the value NULL", 515},
    {"String or binary data would be truncated", 8152},
    {"Cannot insert an explicit value into a timestamp column", 273},
    {"Conversion failed when converting date and/or time", 241},
    {"Implicit conversion from data type", 257},
    {"Operand type clash", 206},
    {"Error converting data type", 8114},
    {"to uniqueidentifier", 8169},
    {"Conversion failed when converting", 245},
    {"Arithmetic overflow", 8115},
    {"Cannot convert a char value to money", 235},
    {"There is already an object named", 2714},
    {"already exists. Choose a different database name", 1801},
    {"There are fewer columns in the INSERT statement", 110},
    {"There are more columns in the INSERT statement", 109},
    {"has no corresponding BEGIN TRANSACTION", 3902},
    {"Exclusive access could not be obtained", 3101},
    {"Logical file", 3234},
    {"backup of a database other than", 3154},
    {"cannot be restored over the existing file", 3142},
    {"It is being used by database", 1834},
    {"The operating system returned the error", 3634},
    {"Cannot open backup device", 3201},
    {"does not exist", 911},
};

// The severity and state the real server gives each number it reports; any other number
// is severity 16, state 1.
struct Class {
  std::int32_t number;
  std::uint8_t severity;
  std::uint8_t state;
};
constexpr Class kClassByNumber[] = {
    {102, 15, 1},   {103, 15, 4},  {105, 15, 1},   {109, 15, 1},  {110, 15, 1},   {113, 15, 1},
    {137, 15, 2},   {174, 15, 1},  {191, 15, 1},   {195, 15, 10}, {242, 16, 3},   {257, 16, 3},
    {515, 16, 2},   {1801, 16, 3}, {2627, 14, 1},  {2714, 16, 6}, {2812, 16, 62}, {8115, 16, 2},
    {8152, 16, 14}, {8169, 16, 2}, {10738, 15, 1},
};

Class ClassOf(std::int32_t number) {
  for (const Class& c : kClassByNumber) {
    if (c.number == number) return c;
  }
  return {number, 16, 1};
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
      const Class c = ClassOf(k.number);
      m.number = c.number;
      m.severity = c.severity;
      m.state = c.state;
      break;
    }
  }
  return m;
}

std::vector<ServerMessage> MessagesWithoutPlace(const Error& error) {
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
    const Class c = ClassOf(number);
    return {{number, c.state, c.severity, text}};
  }
  return {Classify(text, false)};
}

}  // namespace

std::uint8_t SeverityOf(std::int32_t number) { return ClassOf(number).severity; }

std::vector<ServerMessage> MessagesFor(const Error& error) {
  std::vector<ServerMessage> messages = MessagesWithoutPlace(error);
  // A statement that does not parse names where in the batch the parser stopped.
  if (error.Position()) {
    for (ServerMessage& m : messages) m.line = error.Position()->line;
  }
  return messages;
}

}  // namespace vesk::tds
