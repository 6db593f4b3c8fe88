#pragma once

#include <cerrno>
#include <string>
#include <system_error>

namespace vesk::env {

// A failed system call on a file: the errno value and the path it was about. Each caller
// turns it into the failure its own layer speaks (a run-time number, a server message).
class OsError : public std::system_error {
 public:
  OsError(int errno_value, const std::string& path)
      : std::system_error(errno_value, std::generic_category(), path), path_(path) {}
  int errno_value() const { return code().value(); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace vesk::env
