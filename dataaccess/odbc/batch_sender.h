#pragma once

// One thread of a session that sends full batches of added rows while the caller goes on
// reading the backup and writing the next batch: the client's text building and the
// server's parsing and execution overlap instead of taking turns. Besides the batch in
// flight one more may wait, so that the next statement goes out the moment the server
// answers the one before, without waiting for the caller's thread to wake and hand it
// over; memory stays at three batches whatever the table's size.
//
// The sender uses the connection's handles only between Queue and the end of the Wait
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
  // Sends what is queued, waits for it (its failure is dropped) and ends the thread.
  ~BatchSender();
  BatchSender(const BatchSender&) = delete;
  BatchSender& operator=(const BatchSender&) = delete;

  // Hands `text` to the thread once no other batch waits. When a batch sent before has
  // failed, `text` is dropped and that failure is returned, and forgotten; a batch that
  // waited behind the failed one was dropped too, never sent.
  std::exception_ptr Queue(std::string text);
  // Waits until no batch is in flight or waiting; returns the failure of the last one, or
  // nullptr, and forgets it.
  std::exception_ptr Wait();

 private:
  void Loop();

  Send send_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string waiting_text_;
  bool waiting_ = false;
  bool busy_ = false;
  bool stop_ = false;
  std::exception_ptr failure_;
  // Last, so that it starts after every member it uses exists.
  std::thread thread_;
};

}  // namespace vesk::odbc
