#pragma once

// An output stream into a file of the file layer, for code that prints with operator<<.
// A write that fails makes the stream bad, as with any stream; the first failure is kept
// so that the caller can name it after the last flush.

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "env/env.h"
#include "env/os_error.h"

namespace vesk::env {

class FileOutputBuffer : public std::streambuf {
 public:
  explicit FileOutputBuffer(std::unique_ptr<File> file);
  ~FileOutputBuffer() override;

  const std::optional<OsError>& failure() const { return failure_; }

 protected:
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  bool WriteOut();

  std::unique_ptr<File> file_;
  std::vector<char> buffer_;
  std::uint64_t offset_ = 0;
  std::optional<OsError> failure_;
};

class FileOutput : public std::ostream {
 public:
  // Creates or empties `path`. Throws OsError when it cannot be opened for writing.
  explicit FileOutput(const std::string& path);

  // Flushes, then throws the first write failure, if any.
  void Finish();

 private:
  FileOutputBuffer buffer_;
};

}  // namespace vesk::env
