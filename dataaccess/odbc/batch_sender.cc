#include "dataaccess/odbc/batch_sender.h"

#include <utility>

namespace vesk::odbc {

BatchSender::BatchSender(Send send) : send_(std::move(send)), thread_([this] { Loop(); }) {}

BatchSender::~BatchSender() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

std::exception_ptr BatchSender::Queue(std::string text) {
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !waiting_ || failure_; });
    if (failure_) return std::exchange(failure_, nullptr);
    waiting_text_ = std::move(text);
    waiting_ = true;
  }
  changed_.notify_all();
  return nullptr;
}

std::exception_ptr BatchSender::Wait() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !busy_ && !waiting_; });
  return std::exchange(failure_, nullptr);
}

void BatchSender::Loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // A batch handed over before the stop is still sent: its caller waits for its end.
    changed_.wait(lock, [this] { return waiting_ || stop_; });
    if (!waiting_) return;
    std::string text = std::move(waiting_text_);
    waiting_ = false;
    busy_ = true;
    lock.unlock();
    // The caller may queue the next batch now.
    changed_.notify_all();
    std::exception_ptr failure;
    try {
      send_(text);
    } catch (...) {
      failure = std::current_exception();
    }
    text = std::string();
    lock.lock();
    busy_ = false;
    if (failure) {
      failure_ = failure;
      // What waited behind the failed batch is never sent.
      waiting_ = false;
      waiting_text_ = std::string();
    }
    changed_.notify_all();
  }
}

}  // namespace vesk::odbc
