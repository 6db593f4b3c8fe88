#pragma once

// The platform with a named point around each call that changes a file.

#include <string>

#include "platform/platform_wrapper.h"
#include "tests/fault_injection/points.h"

namespace vesk::fault_injection {

class FaultyPlatform : public platform::PlatformWrapper {
 public:
  using PlatformWrapper::PlatformWrapper;
  void CopyFile(const std::string& source, const std::string& destination) override {
    AtPoint("platform.CopyFile", [&] { target().CopyFile(source, destination); });
  }
  void DeleteFile(const std::string& path) override {
    AtPoint("platform.DeleteFile", [&] { target().DeleteFile(path); });
  }
};

}  // namespace vesk::fault_injection
