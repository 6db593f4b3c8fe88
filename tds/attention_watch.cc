#include "tds/attention_watch.h"

#include <poll.h>

#include "net/socket.h"

namespace vesk::tds {

namespace {
constexpr int kPollMs = 20;
}

AttentionWatch::AttentionWatch(int fd, sqlserver::Session& session)
    : fd_(fd), session_(session), thread_([this] { Loop(); }) {}

AttentionWatch::~AttentionWatch() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void AttentionWatch::Arm() {
  {
    std::lock_guard lock(mutex_);
    fired_ = false;
    armed_ = true;
    ++generation_;
  }
  changed_.notify_all();
}

void AttentionWatch::Disarm() {
  std::lock_guard lock(mutex_);
  armed_ = false;
}

void AttentionWatch::Loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || (armed_ && !fired_); });
    if (stopping_) return;
    const std::uint64_t generation = generation_;
    lock.unlock();
    pollfd p{fd_, POLLIN | POLLRDHUP, 0};
    const int ready = net::Poll(&p, 1, kPollMs);
    lock.lock();
    // Only while still armed for the same request: data seen after Disarm belongs to the
    // next one.
    if (ready > 0 && armed_ && generation == generation_ && !stopping_) {
      fired_ = true;
      session_.Cancel();
    }
  }
}

}  // namespace vesk::tds
