#pragma once

// Watches a client's socket while its request runs. Without MARS a client sends nothing
// until it has read the whole reply, except ATTENTION; so anything arriving meanwhile (or
// the client going away) cancels the running statement, lock waits included.
//
// The session asks whenever it checks its deadline (every few SQLite steps, every turn of
// a lock wait); the socket is looked at no more often than every few milliseconds. The
// request's own thread does the looking: a watcher thread woken for every request cost
// each round trip two thread switches, far more than a short statement itself.

#include <chrono>
#include <cstdint>

#include "dataaccess/sqlserver/server/session.h"
#include "tds/packet.h"

namespace vesk::tds {

class AttentionWatch {
 public:
  // `reader` reads the same socket: what it has read ahead counts as the client speaking.
  AttentionWatch(int fd, const MessageReader& reader, sqlserver::Session& session);
  ~AttentionWatch();
  AttentionWatch(const AttentionWatch&) = delete;
  AttentionWatch& operator=(const AttentionWatch&) = delete;

  // Watches from Arm to Disarm; fired() tells whether the client spoke in between. The
  // reply's last packet must go after Disarm: the client's next request may follow it.
  void Arm();
  void Disarm() { armed_ = false; }
  bool fired() const { return fired_; }

  // How long a statement runs before the socket is first looked at, and between looks.
  static constexpr std::chrono::milliseconds kInterval{5};

 private:
  // The session's question: did the client speak? Cancels the session when it did.
  bool Check();

  int fd_;
  const MessageReader& reader_;
  sqlserver::Session& session_;
  bool armed_ = false;
  bool fired_ = false;
  std::chrono::steady_clock::time_point next_look_{};
};

}  // namespace vesk::tds
