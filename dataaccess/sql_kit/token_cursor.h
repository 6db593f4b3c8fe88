#pragma once

// Walks a tokenizer's output for a recursive-descent parser: look ahead, take a token
// when it is the one expected, or fail with the parser's own error. The token list
// always ends with an end token, and the cursor never moves past it.

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk::sqlkit {

template <class T>
concept SqlToken = requires(const T& t, std::string_view s) {
  { t.IsEnd() } -> std::same_as<bool>;
  { t.IsSymbol(s) } -> std::same_as<bool>;
  { t.IsWord(s) } -> std::same_as<bool>;  // a bare keyword, without regard to case
};

template <SqlToken Token>
class TokenCursor {
 public:
  explicit TokenCursor(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

  const Token& Peek(std::size_t ahead = 0) const {
    return tokens_[std::min(at_ + ahead, tokens_.size() - 1)];
  }
  // The token taken last, or the first one before any was taken.
  const Token& Previous() const { return tokens_[at_ > 0 ? at_ - 1 : 0]; }
  bool AtEnd() const { return Peek().IsEnd(); }
  std::size_t index() const { return at_; }

  const Token& Next() {
    const Token& t = Peek();
    if (!AtEnd()) ++at_;
    return t;
  }
  bool AcceptSymbol(std::string_view symbol) {
    if (!Peek().IsSymbol(symbol)) return false;
    Next();
    return true;
  }
  bool AcceptWord(std::string_view word) {
    if (!Peek().IsWord(word)) return false;
    Next();
    return true;
  }
  // `fail` makes the parser's error for the token found instead.
  template <class Fail>
  void ExpectSymbol(std::string_view symbol, Fail&& fail) {
    if (!AcceptSymbol(symbol)) throw std::forward<Fail>(fail)();
  }
  template <class Fail>
  void ExpectWord(std::string_view word, Fail&& fail) {
    if (!AcceptWord(word)) throw std::forward<Fail>(fail)();
  }

 private:
  std::vector<Token> tokens_;
  std::size_t at_ = 0;
};

}  // namespace vesk::sqlkit
