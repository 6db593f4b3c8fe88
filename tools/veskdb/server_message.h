#pragma once

// A failure the server reported, as sqlcmd prints it:
//
//   Msg 208, Level 16, State 1, Line 2
//   Invalid object name 'missing'.
//
// in process as over TDS, so that a script's failures read alike wherever it ran.

#include <string>

#include "platform/error.h"

namespace vesk::veskdb {

class ServerMessageError : public Error {
 public:
  // `line` counts from the first line of the text the server was sent (0: not known).
  ServerMessageError(long number, int level, int state, int line, const std::string& text)
      : Error(number, text), level_(level), state_(state), line_(line) {}

  int Level() const { return level_; }
  int State() const { return state_; }
  int Line() const { return line_; }

  // The same message at `line` of the batch, with `note` after its text.
  ServerMessageError At(int line, const std::string& note = "") const;

 private:
  int level_;
  int state_;
  int line_;
};

// "Msg N, Level L, State S, Line X" and the text, each line ended by "\n".
std::string FormatServerMessage(const ServerMessageError& message);

}  // namespace vesk::veskdb
