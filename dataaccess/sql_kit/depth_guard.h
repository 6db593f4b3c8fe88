#pragma once

// Bounds how deeply a recursive-descent parser may nest, so that a hostile statement
// ends in a syntax error and never in a stack overflow. The count comes back down on
// every way out of the guarded call, thrown errors included.

#include <utility>

namespace vesk::sqlkit {

class DepthGuard {
 public:
  // `too_deep` makes the error thrown when `depth` would pass `limit`.
  template <class TooDeep>
  DepthGuard(int& depth, int limit, TooDeep&& too_deep) : depth_(depth) {
    if (depth_ >= limit) throw std::forward<TooDeep>(too_deep)();
    ++depth_;
  }
  ~DepthGuard() { depth_ -= levels_; }

  // One level more under the same guard, given back with it. An operator chain is read
  // in a loop but makes a tree one level deeper per operator, and whatever walks that
  // tree later recurses that deep.
  template <class TooDeep>
  void Deeper(int limit, TooDeep&& too_deep) {
    if (depth_ >= limit) throw std::forward<TooDeep>(too_deep)();
    ++depth_;
    ++levels_;
  }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

 private:
  int& depth_;
  int levels_ = 1;
};

}  // namespace vesk::sqlkit
