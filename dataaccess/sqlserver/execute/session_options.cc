#include "dataaccess/sqlserver/execute/session_options.h"

#include <fmt/format.h>

#include <charconv>
#include <string>
#include <string_view>
#include <vector>

#include "dataaccess/sqlserver/errors.h"
#include "dataaccess/sqlserver/server/session.h"
#include "dataaccess/sqlserver/values/text_util.h"

namespace vesk::sqlserver {

namespace {

using Words = std::vector<std::string>;

constexpr std::int64_t kDefaultTextsize = 4096;  // what SET TEXTSIZE 0 restores
constexpr std::int64_t kLargestTextsize = 2147483647;

// ON/OFF options that only name what this server always does: the value it does, or
// "either" when both values behave alike here.
struct Fixed {
  const char* option;
  const char* value;  // "ON", "OFF" or "either"
};
constexpr Fixed kFixed[] = {
    {"ANSI_NULLS", "ON"},
    {"ANSI_WARNINGS", "ON"},
    {"ANSI_PADDING", "ON"},
    {"ANSI_NULL_DFLT_ON", "ON"},
    {"ANSI_NULL_DFLT_OFF", "OFF"},
    {"CONCAT_NULL_YIELDS_NULL", "ON"},
    {"QUOTED_IDENTIFIER", "ON"},
    {"NUMERIC_ROUNDABORT", "OFF"},
    {"ARITHIGNORE", "OFF"},
    {"FMTONLY", "OFF"},
    {"NOEXEC", "OFF"},
    {"PARSEONLY", "OFF"},
    {"FORCEPLAN", "OFF"},
    {"SHOWPLAN_ALL", "OFF"},
    {"SHOWPLAN_TEXT", "OFF"},
    {"SHOWPLAN_XML", "OFF"},
    {"REMOTE_PROC_TRANSACTIONS", "OFF"},
    {"NO_BROWSETABLE", "OFF"},
    // With ANSI_WARNINGS ON, which is fixed, an arithmetic error ends the statement
    // whatever ARITHABORT says.
    {"ARITHABORT", "either"},
    // This server keeps no cursor open on the server across a transaction's end.
    {"CURSOR_CLOSE_ON_COMMIT", "either"},
};

Error Unsupported(const Words& words) {
  std::string s;
  for (const std::string& w : words) s += (s.empty() || w == "," ? "" : " ") + w;
  return CommandError<msg::kSetNotSupportedServer>(s);
}

Error NotAnOption(const std::string& option) {
  return CommandError<msg::kNotRecognizedSetOption>(option);
}

std::optional<std::int64_t> Number(const Words& words, std::size_t from) {
  bool negative = false;
  if (from < words.size() && words[from] == "-") {
    negative = true;
    ++from;
  }
  if (from + 1 != words.size()) return std::nullopt;
  const std::string& w = words[from];
  std::int64_t n = 0;
  const auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), n);
  if (ec != std::errc() || end != w.data() + w.size() || n > kLargestTextsize) return std::nullopt;
  return negative ? -n : n;
}

// "opt [, opt]... ON|OFF": the options named, and the value; nullopt when not of the form.
std::optional<std::pair<Words, bool>> OnOffList(const Words& words, std::size_t from) {
  if (words.size() < from + 2) return std::nullopt;
  Words options;
  for (std::size_t i = from; i + 1 < words.size(); ++i) {
    if ((i - from) % 2 == 1) {
      if (words[i] != ",") return std::nullopt;
      continue;
    }
    options.push_back(words[i]);
  }
  if ((words.size() - 1 - from) % 2 == 0) return std::nullopt;  // ends with a comma
  const std::string& value = words.back();
  if (!SameName(value, "ON") && !SameName(value, "OFF")) return std::nullopt;
  return std::make_pair(options, SameName(value, "ON"));
}

bool IsOnOffOption(const std::string& option) {
  for (const char* honoured : {"NOCOUNT", "XACT_ABORT", "IMPLICIT_TRANSACTIONS", "ANSI_DEFAULTS"}) {
    if (SameName(option, honoured)) return true;
  }
  for (const Fixed& f : kFixed) {
    if (SameName(option, f.option)) return true;
  }
  return false;
}

bool SetOnOff(const std::string& option, bool on, SessionOptions& options) {
  if (SameName(option, "NOCOUNT")) {
    options.nocount = on;
  } else if (SameName(option, "XACT_ABORT")) {
    options.xact_abort = on;
  } else if (SameName(option, "IMPLICIT_TRANSACTIONS")) {
    options.implicit_transactions = on;
  } else if (SameName(option, "ANSI_DEFAULTS")) {
    // ON sets the ANSI options this server keeps, and IMPLICIT_TRANSACTIONS and
    // CURSOR_CLOSE_ON_COMMIT, which drivers then turn off again; OFF would turn off
    // ANSI_NULLS and the like, which this server cannot.
    if (!on) return false;
    options.implicit_transactions = true;
  } else {
    for (const Fixed& f : kFixed) {
      if (!SameName(option, f.option)) continue;
      return std::string_view(f.value) == "either" || SameName(f.value, on ? "ON" : "OFF");
    }
    throw NotAnOption(option);
  }
  return true;
}

bool IsolationLevel(const Words& w) {
  if (w.size() < 4 || !SameName(w[1], "ISOLATION") || !SameName(w[2], "LEVEL")) return false;
  const auto is = [&](std::initializer_list<const char*> level) {
    if (w.size() != 3 + level.size()) return false;
    std::size_t i = 3;
    for (const char* word : level) {
      if (!SameName(w[i++], word)) return false;
    }
    return true;
  };
  // The stand-in's reads see what is committed, and a transaction that writes holds its
  // database to its end, which serves every level its clients ask for.
  return is({"READ", "UNCOMMITTED"}) || is({"READ", "COMMITTED"}) || is({"REPEATABLE", "READ"}) ||
         is({"SNAPSHOT"}) || is({"SERIALIZABLE"});
}

bool IsLargeType(const SqlType& type) {
  switch (type.id) {
    case TypeId::kText:
    case TypeId::kNText:
    case TypeId::kImage:
      return true;
    case TypeId::kVarChar:
    case TypeId::kNVarChar:
    case TypeId::kVarBinary:
      return type.length == SqlType::kMaxLength;
    default:
      return false;
  }
}

// The characters of UTF-8 text that fit `units` units of the wire (a byte of a code page,
// or two of UTF-16).
void TruncateText(std::string& text, std::int64_t units, bool utf16) {
  std::int64_t used = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    const std::int64_t cost = utf16 ? (length == 4 ? 4 : 2) : 1;
    if (used + cost > units) break;
    used += cost;
    i += length;
  }
  text.resize(std::min(i, text.size()));
}

}  // namespace

void ApplySet(const SetStatement& statement, SessionOptions& options, DateSettings& dates) {
  const Words& w = statement.words;
  if (w.empty()) throw CommandError<msg::kIncorrectSyntaxNear>("SET");
  const std::string& option = w[0];
  const auto value_is = [&](std::size_t index, const char* expected) {
    return w.size() == index + 1 && SameName(w[index], expected);
  };
  if (SameName(option, "TEXTSIZE")) {
    const auto n = Number(w, 1);
    if (!n) throw Unsupported(w);
    options.textsize = *n == 0 ? kDefaultTextsize : *n < 0 || *n >= kLargestTextsize ? -1 : *n;
    return;
  }
  if (SameName(option, "ROWCOUNT")) {
    const auto n = Number(w, 1);
    if (!n || *n < 0) throw Unsupported(w);
    options.rowcount = *n;
    return;
  }
  if (SameName(option, "LOCK_TIMEOUT")) {
    const auto ms = Number(w, 1);
    if (!ms || *ms < -1) throw Unsupported(w);
    options.lock_timeout_seconds = *ms < 0 ? 0 : *ms == 0 ? 1 : (*ms + 999) / 1000;
    return;
  }
  if (SameName(option, "DEADLOCK_PRIORITY")) {
    if (value_is(1, "LOW")) {
      options.deadlock_priority = -5;
    } else if (value_is(1, "NORMAL")) {
      options.deadlock_priority = 0;
    } else if (value_is(1, "HIGH")) {
      options.deadlock_priority = 5;
    } else if (const auto n = Number(w, 1); n && *n >= -10 && *n <= 10) {
      options.deadlock_priority = static_cast<int>(*n);
    } else {
      throw Unsupported(w);
    }
    return;
  }
  if (SameName(option, "TRANSACTION")) {
    if (!IsolationLevel(w)) throw Unsupported(w);
    return;
  }
  // The date settings, one statement after another as the server runs them: a language
  // sets its date order and first day, which a later DATEFORMAT or DATEFIRST overrides.
  if (SameName(option, "LANGUAGE") && w.size() == 2) return dates.SetLanguage(w[1]);
  if (SameName(option, "DATEFORMAT") && w.size() == 2) return dates.SetDateFormat(w[1]);
  if (SameName(option, "DATEFIRST")) {
    const auto day = Number(w, 1);
    if (!day) throw Unsupported(w);
    return dates.SetDateFirst(static_cast<long>(*day));
  }
  if (SameName(option, "LANGUAGE") || SameName(option, "DATEFORMAT")) throw Unsupported(w);
  if (SameName(option, "STATISTICS")) {
    // Reports this server does not make: only OFF is honoured.
    const auto list = OnOffList(w, 1);
    if (!list) throw Unsupported(w);
    for (const std::string& kind : list->first) {
      if (!SameName(kind, "IO") && !SameName(kind, "TIME") && !SameName(kind, "PROFILE") &&
          !SameName(kind, "XML")) {
        throw NotAnOption("STATISTICS " + kind);
      }
    }
    if (list->second) throw Unsupported(w);
    return;
  }
  const auto list = OnOffList(w, 0);
  if (!list) {
    if (!IsOnOffOption(option)) throw NotAnOption(option);
    throw CommandError<msg::kIncorrectSyntaxNear>(w.back());
  }
  SessionOptions changed = options;
  for (const std::string& name : list->first) {
    if (!SetOnOff(name, list->second, changed)) throw Unsupported(w);
  }
  options = changed;
}

bool BeginsImplicitTransaction(const Statement& statement) {
  if (const auto* select = std::get_if<SelectStatement>(&statement)) return select->has_from;
  return std::holds_alternative<InsertStatement>(statement) ||
         std::holds_alternative<DeleteStatement>(statement) ||
         std::holds_alternative<UpdateStatement>(statement) ||
         std::holds_alternative<TruncateStatement>(statement) ||
         std::holds_alternative<CreateTableStatement>(statement) ||
         std::holds_alternative<CreateViewStatement>(statement) ||
         std::holds_alternative<DropStatement>(statement);
}

void CheckRowcountForChange(const Statement& statement, const SessionOptions& options) {
  if (options.rowcount == 0) return;
  if (std::holds_alternative<InsertStatement>(statement) ||
      std::holds_alternative<DeleteStatement>(statement) ||
      std::holds_alternative<UpdateStatement>(statement)) {
    throw CommandError<msg::kSetRowcountWouldLimitRowsStatement>(options.rowcount);
  }
}

void LimitResult(ResultSet& result, const SessionOptions& options) {
  if (options.rowcount > 0 && result.rows.size() > static_cast<std::size_t>(options.rowcount)) {
    result.rows.resize(static_cast<std::size_t>(options.rowcount));
  }
  if (options.textsize < 0) return;
  for (std::size_t c = 0; c < result.columns.size(); ++c) {
    const SqlType& type = result.columns[c].type;
    if (!IsLargeType(type)) continue;
    const bool utf16 = type.id == TypeId::kNText || type.id == TypeId::kNVarChar;
    for (auto& row : result.rows) {
      if (c >= row.size()) continue;
      if (auto* text = std::get_if<std::string>(&row[c])) {
        TruncateText(*text, options.textsize, utf16);
      } else if (auto* bytes = std::get_if<Bytes>(&row[c])) {
        if (bytes->size() > static_cast<std::size_t>(options.textsize)) {
          bytes->resize(static_cast<std::size_t>(options.textsize));
        }
      }
    }
  }
}

}  // namespace vesk::sqlserver
