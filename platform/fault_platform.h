#pragma once

// A platform for tests: wraps any platform (usually the POSIX one on a temporary folder),
// records what is asked of it, keeps message boxes to itself, and makes chosen calls
// fail with chosen errors.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/platform_wrapper.h"

namespace vesk::platform {

class FaultPlatform : public PlatformWrapper {
 public:
  enum class Call { kPlainFileExists, kFileOrFolderExists, kCopyFile, kDeleteFile, kStagingRoot };

  explicit FaultPlatform(Platform& inner) : PlatformWrapper(inner) {}

  // Makes a call fail with `error` instead of reaching the wrapped platform. `path` is the
  // call's path (the destination of a copy); empty matches every path. The first `skip`
  // matching calls go through; after that the fault fires once, or on every matching call
  // when `sticky`.
  void Fail(Call call, std::string path, Error error, int skip = 0, bool sticky = false) {
    faults_.push_back({call, std::move(path), std::move(error), skip, sticky, false});
  }
  void SetStagingRoot(std::string root) { staging_root_ = std::move(root); }
  void SetProgramFolder(std::string folder) { program_folder_ = std::move(folder); }
  // Overrides a setting; an empty value reads as unset.
  void SetSetting(const std::string& name, std::string value) {
    settings_[name] = std::move(value);
  }

  // Every call in order, as "CopyFile <source> <destination>", "DeleteFile <path>", ...
  const std::vector<std::string>& calls() const { return calls_; }
  const std::vector<std::string>& message_boxes() const { return message_boxes_; }

  std::string ProgramFolder() override {
    return program_folder_ ? *program_folder_ : target().ProgramFolder();
  }
  std::string StagingRoot() override {
    MaybeFail(Call::kStagingRoot, "");
    return staging_root_ ? *staging_root_ : target().StagingRoot();
  }
  bool PlainFileExists(const std::string& path) override {
    Record("PlainFileExists " + path);
    MaybeFail(Call::kPlainFileExists, path);
    return target().PlainFileExists(path);
  }
  bool FileOrFolderExists(const std::string& path) override {
    Record("FileOrFolderExists " + path);
    MaybeFail(Call::kFileOrFolderExists, path);
    return target().FileOrFolderExists(path);
  }
  void CopyFile(const std::string& source, const std::string& destination) override {
    Record("CopyFile " + source + " " + destination);
    MaybeFail(Call::kCopyFile, destination);
    target().CopyFile(source, destination);
  }
  void DeleteFile(const std::string& path) override {
    Record("DeleteFile " + path);
    MaybeFail(Call::kDeleteFile, path);
    target().DeleteFile(path);
  }
  void MessageBox(const std::string& text) override {
    Record("MessageBox " + text);
    message_boxes_.push_back(text);
  }
  std::string Setting(const std::string& name) override {
    const auto it = settings_.find(name);
    return it != settings_.end() ? it->second : target().Setting(name);
  }

 private:
  struct Fault {
    Call call;
    std::string path;
    Error error;
    int skip;
    bool sticky;
    bool fired;
  };

  void Record(std::string entry) { calls_.push_back(std::move(entry)); }

  void MaybeFail(Call call, const std::string& path) {
    for (Fault& fault : faults_) {
      if (fault.call != call || (!fault.path.empty() && fault.path != path)) continue;
      if (fault.fired && !fault.sticky) continue;
      if (fault.skip > 0) {
        --fault.skip;
        continue;
      }
      fault.fired = true;
      throw fault.error;
    }
  }

  std::vector<Fault> faults_;
  std::optional<std::string> staging_root_;
  std::optional<std::string> program_folder_;
  std::map<std::string, std::string> settings_;
  std::vector<std::string> calls_;
  std::vector<std::string> message_boxes_;
};

}  // namespace vesk::platform
