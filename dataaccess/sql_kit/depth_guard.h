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
  ~DepthGuard() { --depth_; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

 private:
  int& depth_;
};

}  // namespace vesk::sqlkit
