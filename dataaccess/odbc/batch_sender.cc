/*
 * Runs one worker thread that sleeps until Start hands it a text or the destructor asks it to
 * stop. The text is sent with the mutex released. busy_ carries the hand-over: Start sets it, Loop
 * clears it after storing the outcome, and Wait sleeps until then.
 */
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

void BatchSender::Start(std::string text) {
  {
    const std::lock_guard lock(mutex_);
    text_ = std::move(text);
    busy_ = true;
  }
  changed_.notify_all();
}

std::exception_ptr BatchSender::Wait() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !busy_; });
  return std::exchange(failure_, nullptr);
}

void BatchSender::Loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // A batch handed over before the stop is still sent: its caller waits for its end.
    changed_.wait(lock, [this] { return busy_ || stop_; });
    if (!busy_) return;
    std::string text = std::move(text_);
    lock.unlock();
    std::exception_ptr failure;
    try {
      send_(text);
    } catch (...) {
      // An exception leaving the thread's function would end the process, so it is kept for Wait.
      failure = std::current_exception();
    }
    text = std::string();
    lock.lock();
    failure_ = failure;
    busy_ = false;
    changed_.notify_all();
  }
}

}  // namespace vesk::odbc
