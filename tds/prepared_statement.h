#pragma once

// A statement a client prepared: its text is parsed once, with a marker where each
// parameter stands, and every execute puts its values in the markers' places instead of
// parsing the text again. A row copy that executes one INSERT a million times pays for
// one parse.

#include <cstddef>
#include <string>
#include <vector>

#include "dataaccess/sqlserver/parse/ast.h"
#include "dataaccess/sqlserver/parse/parser.h"

namespace vesk::tds {

class PreparedStatement {
 public:
  // Parses `text` with each of `declared` (the declaration's names, in order) standing for
  // a value. Throws the parser's errors, as the server refuses a bad text at prepare.
  PreparedStatement(std::string text, std::vector<std::string> declared);
  PreparedStatement(const PreparedStatement&) = delete;
  PreparedStatement& operator=(const PreparedStatement&) = delete;

  const std::vector<std::string>& declared() const { return declared_; }

  // The statements with `values` in place; valid until the next Bind or Release. A name
  // the text uses that `values` lacks fails as an undeclared variable does.
  const std::vector<sqlserver::Statement>& Bind(const std::vector<sqlserver::Parameter>& values);
  // Drops the values of the last Bind, so that a large one is not kept between executes.
  void Release();

  // Whether executes reuse the parse (false: a parameter stood where no marker can be
  // found again, and each Bind parses the text with its values).
  bool Reuses() const { return reuses_; }

 private:
  struct Slot {
    sqlserver::Literal* literal;
    std::size_t parameter;  // index into declared_
  };

  std::string text_;
  std::vector<std::string> declared_;
  std::vector<sqlserver::Statement> statements_;
  std::vector<Slot> slots_;
  bool reuses_ = false;
};

}  // namespace vesk::tds
