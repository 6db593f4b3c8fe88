#pragma once

// Watches a client's socket while its request runs. Without MARS a client sends nothing
// until it has read the whole reply, except ATTENTION; so anything arriving meanwhile (or
// the client going away) cancels the running statement at once, lock waits included.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "dataaccess/sqlserver/session.h"

namespace vesk::tds {

class AttentionWatch {
 public:
  AttentionWatch(int fd, sqlserver::Session& session);
  ~AttentionWatch();
  AttentionWatch(const AttentionWatch&) = delete;
  AttentionWatch& operator=(const AttentionWatch&) = delete;

  // Watches from Arm to Disarm; fired() tells whether the client spoke in between. The
  // reply's last packet must go after Disarm: the client's next request may follow it.
  void Arm();
  void Disarm();
  bool fired() const { return fired_.load(); }

 private:
  void Loop();

  int fd_;
  sqlserver::Session& session_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool armed_ = false;
  // Advances with every Arm, so that a poll begun for one request never fires for the next.
  std::uint64_t generation_ = 0;
  bool stopping_ = false;
  std::atomic<bool> fired_{false};
  std::thread thread_;
};

}  // namespace vesk::tds
