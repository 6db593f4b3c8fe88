#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace vesk::test_support {

// Sets (or, with nullopt, removes) an environment variable for the life of the object, and
// puts back what it was.
class ScopedSetting {
 public:
  ScopedSetting(std::string name, const std::optional<std::string>& value)
      : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    if (value) {
      setenv(name_.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  ~ScopedSetting() {
    if (old_) {
      setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  ScopedSetting(const ScopedSetting&) = delete;
  ScopedSetting& operator=(const ScopedSetting&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace vesk::test_support
