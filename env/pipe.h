#pragma once

// A pipe between this process and a child it starts: the only descriptors the program
// reads and writes that are not files. With them in the file layer, no other layer calls
// read, write or close.

#include <cstddef>
#include <string>
#include <string_view>

namespace vesk::env {

class Pipe {
 public:
  // Both ends close on exec. Throws OsError.
  Pipe();
  ~Pipe();
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  int read_end() const { return ends_[0]; }
  int write_end() const { return ends_[1]; }
  void CloseRead();
  void CloseWrite();

  // Writes all of `text`; false when the reader went first.
  bool WriteAll(std::string_view text);
  // Reads until every writer closed its end; keeps the first `limit` bytes.
  std::string ReadAll(std::size_t limit);

 private:
  int ends_[2] = {-1, -1};
};

// Points standard error at /dev/null (a child whose library talks there).
void SilenceStandardError();

// Standard error into a file in memory while it lives, put back as it was when it goes:
// for a child whose library reports damage only there. Throws OsError.
class StandardErrorCapture {
 public:
  StandardErrorCapture();
  ~StandardErrorCapture();
  StandardErrorCapture(const StandardErrorCapture&) = delete;
  StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;

  // What was written since the last call (its first `limit` bytes), then forgotten.
  std::string Take(std::size_t limit);

 private:
  int saved_ = -1;
  int file_ = -1;
};

}  // namespace vesk::env
