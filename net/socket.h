#pragma once

// The socket calls of the TDS server and of veskdb's browser lookup. Sockets are not
// files, so they stay out of the file layer (env/), but like files they are reached from
// one place: this is the only code outside env/posix_* that makes descriptor calls, and
// scripts/check-file-calls names it. Each call is the system's, with its result and errno
// unchanged, so the callers keep their own loops and errors.

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <chrono>

namespace vesk::net {

// A new socket that closes on exec; -1 with errno on failure.
int OpenSocket(int family, int type, int protocol);
void Close(int fd);
// Ends both directions: a thread blocked on the socket wakes up.
void ShutDown(int fd);

int Bind(int fd, const sockaddr* address, socklen_t length);
int Listen(int fd);
int Connect(int fd, const sockaddr* address, socklen_t length);
// A new connection that closes on exec; its peer's address in `peer`.
int Accept(int listen_fd, sockaddr_storage& peer, socklen_t& length);
// Whether `count` more descriptors could be opened now: each is tried (as a copy of `fd`)
// and closed at once.
bool DescriptorsLeft(int fd, int count);
// The port the socket is bound to (the one chosen when it was bound to 0).
int LocalPort(int fd);

void SetReuseAddress(int fd);
void SetNoDelay(int fd);
void SetSendTimeout(int fd, std::chrono::seconds timeout);
// How long a blocking receive waits before it fails with EAGAIN; 0 with errno on failure.
int SetReceiveTimeout(int fd, std::chrono::milliseconds timeout);

int Poll(pollfd* fds, nfds_t count, int timeout_ms);
ssize_t Receive(int fd, void* data, std::size_t size, int flags);
// Never raises SIGPIPE.
ssize_t Send(int fd, const void* data, std::size_t size);
ssize_t ReceiveFrom(int fd, void* data, std::size_t size, sockaddr_storage& from,
                    socklen_t& length);
ssize_t SendTo(int fd, const void* data, std::size_t size, const sockaddr_storage& to,
               socklen_t length);

}  // namespace vesk::net
