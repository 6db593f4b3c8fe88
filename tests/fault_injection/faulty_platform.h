#pragma once

// The platform with a named point around each call that changes a file.

#include <string>

#include "platform/platform.h"
#include "tests/fault_injection/faulty_dao.h"

namespace vesk::fault_injection {

class FaultyPlatform : public platform::Platform {
 public:
  explicit FaultyPlatform(platform::Platform& inner) : inner_(inner) {}
  std::string ProgramFolder() override { return inner_.ProgramFolder(); }
  std::string StagingRoot() override { return inner_.StagingRoot(); }
  bool PlainFileExists(const std::string& path) override { return inner_.PlainFileExists(path); }
  std::string WhyNotPlainFile(const std::string& path) override {
    return inner_.WhyNotPlainFile(path);
  }
  bool FileOrFolderExists(const std::string& path) override {
    return inner_.FileOrFolderExists(path);
  }
  void CopyFile(const std::string& source, const std::string& destination) override {
    AtPoint("platform.CopyFile", [&] { inner_.CopyFile(source, destination); });
  }
  void DeleteFile(const std::string& path) override {
    AtPoint("platform.DeleteFile", [&] { inner_.DeleteFile(path); });
  }
  void ClearAbandonedTemporaries(const std::string& folder) override {
    inner_.ClearAbandonedTemporaries(folder);
  }
  void MessageBox(const std::string& text) override { inner_.MessageBox(text); }
  std::string Setting(const std::string& name) override { return inner_.Setting(name); }

 private:
  platform::Platform& inner_;
};

}  // namespace vesk::fault_injection
