#pragma once

#include <stdexcept>
#include <string>

namespace vesk {

// The one failure type of every layer: a number (the engines' own, or the run-time
// numbers such as 5 and 53) and the description text that the failure handlers show.
class Error : public std::runtime_error {
 public:
  Error(long number, const std::string& description)
      : std::runtime_error(description), number_(number) {}

  long Number() const { return number_; }
  std::string Description() const { return what(); }

 private:
  long number_;
};

// Run-time error numbers that more than one layer raises.
namespace errnum {
inline constexpr long kInvalidArgument = 5;
inline constexpr long kFileNotFound = 53;
inline constexpr long kFileAlreadyOpen = 55;
inline constexpr long kDiskFull = 61;
inline constexpr long kPermissionDenied = 70;
inline constexpr long kPathFileAccess = 75;
inline constexpr long kPathNotFound = 76;
inline constexpr long kProviderNotFound = 3706;
}  // namespace errnum

}  // namespace vesk
