/*
 * Forwards the whole Env and File interfaces to a wrapped object, so a decorator need only
 * override the calls it wants to change. The two classes are independent: EnvWrapper returns the
 * Files of its target as they are, and a decorator that also wants to see reads and writes has to
 * put them in a FileWrapper itself. FileWrapper owns its target, whereas EnvWrapper only refers to
 * one.
 */
#pragma once

// Bases for decorators of the file layer: every call goes to the wrapped Env or File
// unless the decorator overrides it. A fault-injecting Env overrides the calls it makes
// fail and wraps the Files it opens.

#include <memory>
#include <utility>

#include "env/env.h"

namespace vesk::env {

class FileWrapper : public File {
 public:
  // `target` must not be null, as the forwarding methods dereference it without a check.
  explicit FileWrapper(std::unique_ptr<File> target) : target_(std::move(target)) {}

  // Lets a derived class or its Env reach the wrapped File directly, past the overrides. The
  // reference is valid as long as this wrapper.
  File& target() { return *target_; }

  const std::string& path() const override { return target_->path(); }
  std::size_t ReadAt(std::uint64_t offset, void* data, std::size_t size) override {
    return target_->ReadAt(offset, data, size);
  }
  void WriteAt(std::uint64_t offset, const void* data, std::size_t size) override {
    target_->WriteAt(offset, data, size);
  }
  void Append(const void* data, std::size_t size) override { target_->Append(data, size); }
  void Truncate(std::uint64_t size) override { target_->Truncate(size); }
  void Sync() override { target_->Sync(); }
  void SyncData() override { target_->SyncData(); }
  void StartWriteBack(std::uint64_t offset, std::uint64_t size) override {
    target_->StartWriteBack(offset, size);
  }
  FileInfo Info() override { return target_->Info(); }
  bool TryLock() override { return target_->TryLock(); }
  bool InUse() override { return target_->InUse(); }
  void SetMode(mode_t mode) override { target_->SetMode(mode); }
  void SetOwner(uid_t owner, gid_t group) override { target_->SetOwner(owner, group); }
  void SetModified(const timespec& modified) override { target_->SetModified(modified); }

 private:
  // Destroyed together with the wrapper, so a lock taken through TryLock lasts no longer than the
  // wrapper does.
  std::unique_ptr<File> target_;
};

// Overrides each pure virtual method of Env. One added to Env without a forward here leaves this
// class abstract, and decorators that do not implement it themselves no longer compile when
// created.
class EnvWrapper : public Env {
 public:
  // The target is not owned and must outlive this object. It may be another decorator, so layers
  // can be stacked.
  explicit EnvWrapper(Env& target) : target_(target) {}

  Env& target() { return target_; }

  std::unique_ptr<File> Open(const std::string& path, const OpenOptions& options) override {
    return target_.Open(path, options);
  }
  std::unique_ptr<File> CreateUnique(const std::string& prefix, std::string_view suffix) override {
    return target_.CreateUnique(prefix, suffix);
  }
  // The Files are passed on as they came, not unwrapped, so the target may be handed decorators
  // instead of Files it opened itself.
  void CopyContent(File& from, File& to, std::uint64_t size) override {
    target_.CopyContent(from, to, size);
  }
  std::optional<FileInfo> Stat(const std::string& path) override { return target_.Stat(path); }
  std::optional<FileInfo> StatLink(const std::string& path) override {
    return target_.StatLink(path);
  }
  bool CanExecute(const std::string& path) override { return target_.CanExecute(path); }
  std::optional<std::string> ReadAttribute(const std::string& path,
                                           const std::string& name) override {
    return target_.ReadAttribute(path, name);
  }
  std::string ReadLink(const std::string& path) override { return target_.ReadLink(path); }
  std::string Canonical(const std::string& path) override { return target_.Canonical(path); }
  void Rename(const std::string& from, const std::string& to) override { target_.Rename(from, to); }
  void Remove(const std::string& path) override { target_.Remove(path); }
  void RemoveFolder(const std::string& path) override { target_.RemoveFolder(path); }
  bool CreateFolder(const std::string& path, mode_t mode) override {
    return target_.CreateFolder(path, mode);
  }
  std::vector<std::string> List(const std::string& folder) override { return target_.List(folder); }
  void SyncFolder(const std::string& folder) override { target_.SyncFolder(folder); }
  mode_t Umask() override { return target_.Umask(); }
  std::uint64_t FreeSpace(const std::string& folder) override { return target_.FreeSpace(folder); }

 private:
  Env& target_;
};

}  // namespace vesk::env
