/*
 * One registry per process counts the calls of each point name and holds at most one kill, one
 * fail and one change rule, read from the environment. Before raises the count and then applies
 * the rules; After only reads that count, so a point must not be nested inside another of the same
 * name. Nothing here is locked, so points must be reached by one thread at a time.
 */
#include "tests/fault_injection/points.h"

#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>

#include "platform/error.h"

namespace vesk::fault_injection {

namespace {

struct Rule {
  std::string name;
  long n = 0;
  std::string rest;  // after the count: "after", or the failure's number and text
};

// Only the first two colons split: "dao.Execute DELETE:2:5:a:b" gives the name, n = 2 and rest
// "5:a:b". A count that is not a number makes stol throw.
std::optional<Rule> ParseRule(const char* variable) {
  const char* value = std::getenv(variable);
  if (value == nullptr || *value == '\0') return std::nullopt;
  const std::string text = value;
  // The name may hold blanks but no colon; the count follows the first colon.
  const auto first = text.find(':');
  if (first == std::string::npos) throw std::invalid_argument(std::string(variable) + ": " + text);
  Rule rule;
  rule.name = text.substr(0, first);
  const auto second = text.find(':', first + 1);
  rule.n = std::stol(
      text.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1));
  if (second != std::string::npos) rule.rest = text.substr(second + 1);
  return rule;
}

class Registry {
 public:
  // Built at the first point reached, so a malformed rule throws from there, and later changes to
  // the rule variables have no effect.
  static Registry& Get() {
    static Registry registry;
    return registry;
  }

  void Before(const std::string& name) {
    const long count = ++counts_[name];
    if (trace_ != nullptr) {
      std::fprintf(trace_, "%s\n", name.c_str());
      // SIGKILL discards buffered output; flushing each line keeps the point of death as the last
      // one in the trace.
      std::fflush(trace_);
    }
    // The change comes first, so a kill or failure aimed at the same call finds the file already
    // changed.
    if (change_ && change_->name == name && change_->n == count) ChangeFile();
    if (kill_ && kill_->name == name && kill_->n == count && kill_->rest != "after") Die();
    if (fail_ && fail_->name == name && fail_->n == count) {
      // "5:disk full" throws number 5 with that text; a bare "5" gets the default text, since
      // substr up to npos takes the whole string.
      const auto colon = fail_->rest.find(':');
      const long number = std::stol(fail_->rest.substr(0, colon));
      const std::string text = colon == std::string::npos ? "Injected failure at " + name
                                                          : fail_->rest.substr(colon + 1);
      throw Error(number, text);
    }
  }

  void After(const std::string& name) {
    if (kill_ && kill_->name == name && kill_->n == counts_[name] && kill_->rest == "after") {
      Die();
    }
  }

 private:
  Registry()
      : kill_(ParseRule("VESK_KILL_AT")),
        fail_(ParseRule("VESK_FAIL_AT")),
        change_(ParseRule("VESK_CHANGE_AT")) {
    if (const char* trace = std::getenv("VESK_TRACE_POINTS"); trace != nullptr && *trace) {
      trace_ = std::fopen(trace, "a");
    }
  }

  [[noreturn]] static void Die() {
    kill(getpid(), SIGKILL);
    _exit(137);  // not reached
  }

  // Writes the bytes of VESK_CHANGE_FROM over the file VESK_CHANGE_FILE in place (the
  // same file, as another program's update changes it), and cuts it to their length.
  static void ChangeFile() {
    const char* file = std::getenv("VESK_CHANGE_FILE");
    const char* from = std::getenv("VESK_CHANGE_FROM");
    if (file == nullptr || from == nullptr) throw std::invalid_argument("VESK_CHANGE_AT");
    std::ifstream in(from, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Opening with in and out neither creates nor empties the file, so a missing target is
    // reported by the check below.
    std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // Closing first flushes the stream, so a failed write shows in out. Truncating then drops the
    // old tail: 60 bytes over a 100-byte file leave 60.
    if (!in || !out || truncate(file, static_cast<off_t>(bytes.size())) != 0) {
      throw std::runtime_error(std::string("VESK_CHANGE_AT: cannot change ") + file);
    }
  }

  std::optional<Rule> kill_;
  std::optional<Rule> fail_;
  std::optional<Rule> change_;
  std::FILE* trace_ = nullptr;
  std::map<std::string, long> counts_;
};

}  // namespace

void Before(const std::string& name) { Registry::Get().Before(name); }
void After(const std::string& name) { Registry::Get().After(name); }

std::string StatementPoint(const std::string& prefix, const std::string& sql) {
  std::size_t at = 0;
  while (at < sql.size() && std::isspace(static_cast<unsigned char>(sql[at]))) ++at;
  std::string word;
  // Stops at the first character that is not a letter: "  delete from t" gives "DELETE", while
  // text that opens with a bracket gives an empty word.
  while (at < sql.size() && std::isalpha(static_cast<unsigned char>(sql[at]))) {
    word += static_cast<char>(std::toupper(static_cast<unsigned char>(sql[at++])));
  }
  return prefix + " " + word;
}

}  // namespace vesk::fault_injection
