#pragma once

// The moment a run first changes what it kept: the kept state of the run before stays in
// force until then, so that a run that fails having changed nothing leaves `veskdb undo`
// able to undo the run before it. The run's platform, Jet engine and SQL Server
// connections are decorated here; each call that writes asks FirstWrite first.

#include <functional>
#include <memory>

#include "dataaccess/ado.h"
#include "dataaccess/dao.h"
#include "platform/platform_wrapper.h"

namespace vesk::app {

// What must happen before the run's first write, done once.
class FirstWrite {
 public:
  // `before` runs at the next write; a failure it throws ends the run before that write.
  void Arm(std::function<void()> before) { before_ = std::move(before); }
  bool Armed() const { return static_cast<bool>(before_); }
  void Disarm() { before_ = nullptr; }
  // Called by the decorators just before a write.
  void Before() {
    if (!before_) return;
    const std::function<void()> before = std::move(before_);
    before_ = nullptr;
    before();
  }

 private:
  std::function<void()> before_;
};

// Every statement a connection runs writes, but for the restore of the side database
// Veskback (the backup route's scratch copy of the staged backup, which nothing keeps, and
// which a refused backup leaves as it was); every added row writes.
std::unique_ptr<ado::Connection> WatchWrites(std::unique_ptr<ado::Connection> target,
                                             FirstWrite& first_write);
// Every statement run on a Jet database writes (an INSERT run on the staged file adds
// rows to the live one).
std::unique_ptr<dao::DBEngine> WatchWrites(std::unique_ptr<dao::DBEngine> target,
                                           FirstWrite& first_write);

// A copy or a delete writes.
class FirstWritePlatform : public platform::PlatformWrapper {
 public:
  FirstWritePlatform(platform::Platform& target, FirstWrite& first_write)
      : PlatformWrapper(target), first_write_(first_write) {}

  void CopyFile(const std::string& source, const std::string& destination) override {
    first_write_.Before();
    PlatformWrapper::CopyFile(source, destination);
  }
  void DeleteFile(const std::string& path) override {
    first_write_.Before();
    PlatformWrapper::DeleteFile(path);
  }

 private:
  FirstWrite& first_write_;
};

}  // namespace vesk::app
