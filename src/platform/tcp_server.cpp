/*
 * Wraps the POSIX socket calls that the server's listening, accepting, sending and receiving go
 * through. Two paths share listen_at. listen_loopback gives a non-blocking loopback listener, and
 * accept_connection hands out blocking connections from it, used with receive_some, send_all and
 * set_send_timeout. listen_on gives a blocking listener on a parsed address, and
 * accept_nonblocking hands out non-blocking connections from it, served by receive_waiting and
 * send_waiting while ReadinessSet reports which are readable. Every descriptor created here is
 * close-on-exec.
 */
#include "platform/tcp_server.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace murivel::platform {

namespace {

// A listening socket on `address` (network order), close-on-exec, the address
// reusable at once; `flags` adds SOCK_NONBLOCK. errno says why when none.
std::optional<Listener> listen_at(std::uint32_t address, std::uint16_t port, int backlog,
                                  int flags) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | flags, 0);
  if (fd < 0) return std::nullopt;
  // SO_REUSEADDR lets a restarted server bind the port again while connections from its previous
  // run linger in TIME_WAIT.
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = address;
  // getsockname reads the bound address back, so asking for port 0 returns the port the kernel
  // actually chose.
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd, backlog) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    // close may overwrite errno, so the bind, listen or getsockname error is saved and restored
    // for the caller.
    const int error = errno;  // the caller may report why
    ::close(fd);
    errno = error;
    return std::nullopt;
  }
  return Listener{fd, ntohs(addr.sin_port)};
}

}  // namespace

std::optional<Listener> listen_loopback(std::uint16_t port, int backlog) {
  return listen_at(htonl(INADDR_LOOPBACK), port, backlog, SOCK_NONBLOCK);
}

Accepted accept_connection(int listen_fd) {
  const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
  // The connection does not take SOCK_NONBLOCK, so it blocks even though the loopback listener
  // does not.
  if (fd >= 0) return {AcceptOutcome::kAccepted, fd};
  if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
    return {AcceptOutcome::kOutOfResources, -1};
  // Any other error, such as EAGAIN when no client waits on the non-blocking listener, yields
  // kNothing with fd -1.
  return {};
}

long receive_some(int fd, char* buffer, std::size_t size) {
  ssize_t n;
  do {
    n = ::recv(fd, buffer, size, 0);
  } while (n < 0 && errno == EINTR);
  return static_cast<long>(n);
}

bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a send to a closed peer into an EPIPE error instead of SIGPIPE.
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte send also counts as failure, so the loop cannot spin; a send that hits the
    // SO_SNDTIMEO limit fails here too.
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void set_send_timeout(int fd, int ms) {
  // Milliseconds split into seconds and microseconds, so 2500 gives 2 s and 500000 µs.
  timeval timeout{ms / 1000, (ms % 1000) * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

std::optional<std::pair<std::string, std::uint16_t>> local_address(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return std::nullopt;
  char text[INET_ADDRSTRLEN] = {};
  if (!::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text)) return std::nullopt;
  return std::pair<std::string, std::uint16_t>{text, ntohs(addr.sin_port)};
}

void shutdown_connection(int fd) {
  ::shutdown(fd, SHUT_RDWR);
}

long receive_waiting(int fd, char* buffer, std::size_t size) {
  ssize_t n;
  do {
    // MSG_DONTWAIT makes only this call non-blocking, whatever mode the descriptor is in.
    n = ::recv(fd, buffer, size, MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return kNothingYet;
  return static_cast<long>(n);
}

// When epoll_create1 fails, fd_ stays negative and valid() answers false.
ReadinessSet::ReadinessSet() : fd_(::epoll_create1(EPOLL_CLOEXEC)) {}

ReadinessSet::~ReadinessSet() {
  if (fd_ >= 0) ::close(fd_);
}

bool ReadinessSet::add(int fd) {
  epoll_event event{};
  // Level-triggered EPOLLIN: a descriptor with unread data is reported again on every wait until
  // it is drained; epoll adds hang-ups and errors by itself.
  event.events = EPOLLIN;
  event.data.fd = fd;
  return ::epoll_ctl(fd_, EPOLL_CTL_ADD, fd, &event) == 0;
}

void ReadinessSet::remove(int fd) {
  ::epoll_ctl(fd_, EPOLL_CTL_DEL, fd, nullptr);
}

bool ReadinessSet::wait(int timeout_ms, std::vector<int>& ready) {
  ready.clear();
  epoll_event events[256];
  // At most 256 descriptors per call; the rest stay ready and come back on the next wait.
  const int n = ::epoll_wait(fd_, events, 256, timeout_ms);
  // A signal counts as success with an empty list, so the caller simply waits again.
  if (n < 0) return errno == EINTR;
  for (int i = 0; i < n; ++i) ready.push_back(events[i].data.fd);
  return true;
}

ListenAttempt listen_on(const std::string& address, std::uint16_t port, int backlog) {
  in_addr a{};
  if (::inet_pton(AF_INET, address.c_str(), &a) != 1)
    return {std::nullopt, ListenFailure::kBadAddress};
  // Flags 0 give a blocking listener; the failure field is only meaningful when listener is empty.
  return {listen_at(a.s_addr, port, backlog, 0), ListenFailure::kUnavailable};
}

int accept_nonblocking(int listen_fd) {
  return ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
}

void set_client_options(int fd, int send_buffer) {
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &send_buffer, sizeof send_buffer);
}

long send_waiting(int fd, const std::uint8_t* data, std::size_t size) {
  ssize_t n;
  do {
    n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return kNothingYet;
  return static_cast<long>(n);
}

}  // namespace murivel::platform
