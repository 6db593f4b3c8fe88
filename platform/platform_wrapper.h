#pragma once

// A base for decorators of the platform: every call goes to the wrapped platform unless
// the decorator overrides it, as env::EnvWrapper does for the file layer.

#include <string>

#include "platform/platform.h"

namespace vesk::platform {

class PlatformWrapper : public Platform {
 public:
  explicit PlatformWrapper(Platform& target) : target_(target) {}

  Platform& target() const { return target_; }

  std::string ProgramFolder() override { return target_.ProgramFolder(); }
  std::string StagingRoot() override { return target_.StagingRoot(); }
  bool PlainFileExists(const std::string& path) override { return target_.PlainFileExists(path); }
  bool FileOrFolderExists(const std::string& path) override {
    return target_.FileOrFolderExists(path);
  }
  std::string WhyNotPlainFile(const std::string& path) override {
    return target_.WhyNotPlainFile(path);
  }
  bool SameFile(const std::string& a, const std::string& b) override {
    return target_.SameFile(a, b);
  }
  void CopyFile(const std::string& source, const std::string& destination) override {
    target_.CopyFile(source, destination);
  }
  void DeleteFile(const std::string& path) override { target_.DeleteFile(path); }
  void CheckCopyFile(const std::string& source, const std::string& destination) override {
    target_.CheckCopyFile(source, destination);
  }
  void CheckDeleteFile(const std::string& path) override { target_.CheckDeleteFile(path); }
  void ClearAbandonedTemporaries(const std::string& folder) override {
    target_.ClearAbandonedTemporaries(folder);
  }
  void MessageBox(const std::string& text) override { target_.MessageBox(text); }
  std::string Setting(const std::string& name) override { return target_.Setting(name); }

 private:
  Platform& target_;
};

}  // namespace vesk::platform
