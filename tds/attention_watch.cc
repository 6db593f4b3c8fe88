/*
 * Ties a client socket to the session's cancel check: the constructor hooks Check in, Arm starts a
 * watch, and Check polls without waiting, so the statement's own thread is never held up.
 */
#include "tds/attention_watch.h"

#include <poll.h>

#include "net/socket.h"

namespace vesk::tds {

AttentionWatch::AttentionWatch(int fd, const MessageReader& reader, sqlserver::Session& session)
    : fd_(fd), reader_(reader), session_(session) {
  session_.SetCancelCheck([this] { return Check(); });
}

// The hook captures this object, so it goes first; the session must outlive the watch.
AttentionWatch::~AttentionWatch() { session_.SetCancelCheck({}); }

void AttentionWatch::Arm() {
  fired_ = false;
  armed_ = true;
  next_look_ = std::chrono::steady_clock::now() + kInterval;
}

bool AttentionWatch::Check() {
  // Between requests nothing runs that the client could cancel.
  if (!armed_) return false;
  if (fired_) return true;
  const auto now = std::chrono::steady_clock::now();
  if (now < next_look_) return false;
  next_look_ = now + kInterval;
  pollfd p{fd_, POLLIN | POLLRDHUP, 0};
  // Bytes the reader already holds no longer show in a poll, so they are asked about first.
  if (reader_.buffered() == 0 && net::Poll(&p, 1, 0) <= 0) return false;
  fired_ = true;
  session_.Cancel();
  return true;
}

}  // namespace vesk::tds
