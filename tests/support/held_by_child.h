#pragma once

// Another program holding something: a child process that takes it (`take` runs in the
// child and says whether it got it) and holds it until Release() or until the object
// goes. What the child holds goes with it, as when a program ends.

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace vesk::test_support {

class HeldByChild {
 public:
  explicit HeldByChild(const std::function<bool()>& take) {
    int ready[2], release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(release[1]);
      char answer = take() ? 'y' : 'n';
      if (write(ready[1], &answer, 1) != 1) _exit(1);
      while (read(release[0], &answer, 1) > 0) {
      }
      _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    release_ = release[1];
    char answer = 'n';
    held_ = read(ready[0], &answer, 1) == 1 && answer == 'y';
    close(ready[0]);
  }
  ~HeldByChild() { Release(); }
  HeldByChild(const HeldByChild&) = delete;
  HeldByChild& operator=(const HeldByChild&) = delete;

  bool held() const { return held_; }

  void Release() {
    if (release_ >= 0) close(release_);
    release_ = -1;
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool held_ = false;
};

}  // namespace vesk::test_support
