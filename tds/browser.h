#pragma once

// The SQL Server Browser's answer (SSRP, UDP): a client given host\NAME asks which TCP
// port instance NAME listens on, and gets "ServerName;...;InstanceName;...;tcp;PORT;;".

#include <cstdint>
#include <string>

#include "dataaccess/variant.h"
#include "tds/listener.h"

namespace vesk::tds {

struct BrowserInstance {
  std::string server_name;    // this machine's host name
  std::string instance_name;  // NAME
  int tcp_port = 0;
};

// The reply to one request datagram; empty when it asks for another instance or is no
// request this server answers.
Bytes BrowserReply(const Bytes& request, const BrowserInstance& instance);

class Browser {
 public:
  explicit Browser(BrowserInstance instance) : instance_(std::move(instance)) {}
  ~Browser();
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

  // Binds the UDP port; returns it (the one chosen when asked for 0).
  int Bind(const ListenAddress& address);
  // Answers until `stop_fd` becomes readable.
  void Serve(int stop_fd);

 private:
  BrowserInstance instance_;
  int fd_ = -1;
};

}  // namespace vesk::tds
