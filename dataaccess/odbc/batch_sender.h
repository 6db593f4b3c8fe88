#pragma once

// One thread of a session that sends a full batch of added rows while the caller goes on
// reading the backup and writing the next batch: the client's text building and the
// server's parsing and execution overlap instead of taking turns. At most one batch is in
// flight, so memory stays at two batches whatever the table's size.
//
// The sender uses the connection's handles only between Start and the end of the Wait
// that follows; the session waits before every other use of them, so no two threads ever
// use one handle at the same time.

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace vesk::odbc {

class BatchSender {
 public:
  using Send = std::function<void(const std::string&)>;

  explicit BatchSender(Send send);
  // Waits for the batch in flight (its failure is dropped) and ends the thread.
  ~BatchSender();
  BatchSender(const BatchSender&) = delete;
  BatchSender& operator=(const BatchSender&) = delete;

  // Hands `text` to the thread. Only after Wait: one batch in flight at a time.
  void Start(std::string text);
  // Waits until no batch is in flight; returns the failure of the last one, or nullptr,
  // and forgets it.
  std::exception_ptr Wait();

 private:
  void Loop();

  Send send_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string text_;
  bool busy_ = false;
  bool stop_ = false;
  std::exception_ptr failure_;
  // Last, so that it starts after every member it uses exists.
  std::thread thread_;
};

}  // namespace vesk::odbc
