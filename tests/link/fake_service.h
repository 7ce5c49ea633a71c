#pragma once
// A scripted TCP peer on 127.0.0.1 for handshake and message tests: accepts one
// connection, runs the script, then holds the connection until destroyed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace murivel::link::testing {

using Bytes = std::vector<std::uint8_t>;

inline void send_bytes(int fd, const Bytes& b) {
  ::send(fd, b.data(), b.size(), MSG_NOSIGNAL);
}

// Up to n bytes, waiting at most timeout_ms in all.
inline Bytes recv_n(int fd, std::size_t n, int timeout_ms = 3000) {
  Bytes out;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (out.size() < n) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    std::uint8_t buf[256];
    ssize_t got = ::recv(fd, buf, std::min(sizeof buf, n - out.size()), 0);
    if (got <= 0) break;
    out.insert(out.end(), buf, buf + got);
  }
  return out;
}

inline void pause(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

class FakeService {
 public:
  // The script gets the connection; it returns false to close it at once.
  explicit FakeService(std::function<bool(int fd)> script) {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    ::listen(listen_, 1);
    socklen_t len = sizeof sa;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&sa), &len);
    port = ntohs(sa.sin_port);
    thread_ = std::thread([this, script] {
      pollfd p{listen_, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) return;
      int fd = ::accept(listen_, nullptr, nullptr);
      if (fd < 0) return;
      if (script(fd)) {
        while (!release_) {
          pollfd q{fd, POLLIN, 0};
          if (::poll(&q, 1, 20) > 0) {
            std::uint8_t sink[256];
            if (::recv(fd, sink, sizeof sink, 0) <= 0) break;
          }
        }
      }
      ::close(fd);
    });
  }
  ~FakeService() {
    release_ = true;
    thread_.join();
    ::close(listen_);
  }
  std::uint16_t port = 0;

 private:
  int listen_ = -1;
  std::atomic<bool> release_{false};
  std::thread thread_;
};

}  // namespace murivel::link::testing
