/*
 * Wraps one IPv4 datagram socket for blocking sends and receives with a receive time-out, plus
 * helpers that turn text into network-order addresses. A UdpSocket owns its descriptor from
 * construction to destruction. A caller sets the time-out and binds before transferring data.
 * receive sorts failures into time-out, reset and other errors, so a silent peer can be told from
 * a refusing one.
 */
#include "platform/udp_socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace murivel::platform {

UdpSocket::UdpSocket() {
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd_ >= 0) {
    // Report port-unreachable answers on this unconnected socket, so a peer
    // that is not listening ends the transfer at once instead of timing out.
    int on = 1;
    ::setsockopt(fd_, IPPROTO_IP, IP_RECVERR, &on, sizeof on);
  }
}

UdpSocket::~UdpSocket() {
  if (fd_ >= 0) ::close(fd_);
}

bool UdpSocket::set_timeout(int milliseconds) {
  if (fd_ < 0) return false;
  timeval tv{};
  // 1500 ms becomes 1 s and 500000 µs; a zero time-out makes receives wait without limit.
  tv.tv_sec = milliseconds / 1000;
  tv.tv_usec = (milliseconds % 1000) * 1000;
  return ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0;
}

bool UdpSocket::bind(Endpoint local) {
  if (fd_ < 0) return false;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  // The address is already in network order and only the port is converted.
  sa.sin_addr.s_addr = local.address;
  sa.sin_port = htons(local.port);
  return ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
}

std::uint16_t UdpSocket::local_port() const {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return 0;
  return ntohs(sa.sin_port);
}

int UdpSocket::send_to(Endpoint to, std::span<const std::uint8_t> data) {
  if (fd_ < 0) return EBADF;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = to.address;
  sa.sin_port = htons(to.port);
  for (;;) {
    ssize_t n =
        ::sendto(fd_, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    // A datagram is sent whole or not at all, so any non-negative count means success.
    if (n >= 0) return 0;
    if (errno != EINTR) return errno;
  }
}

Received UdpSocket::receive(std::span<std::uint8_t> buffer) {
  Received r;
  if (fd_ < 0) return r;
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  for (;;) {
    ssize_t n =
        ::recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&sa), &len);
    if (n >= 0) {
      r.status = RecvStatus::kOk;
      r.size = static_cast<std::size_t>(n);
      r.from = {sa.sin_addr.s_addr, ntohs(sa.sin_port)};
      return r;
    }
    if (errno == EINTR) continue;
    // An expired SO_RCVTIMEO wait shows up as EAGAIN or EWOULDBLOCK.
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      r.status = RecvStatus::kTimeout;
    } else if (errno == ECONNREFUSED || errno == ECONNRESET) {
      r.status = RecvStatus::kReset;
    } else {
      r.status = RecvStatus::kError;
    }
    return r;
  }
}

std::uint32_t loopback_ipv4() {
  return htonl(INADDR_LOOPBACK);
}

bool parse_ipv4(const char* text, std::uint32_t& address) {
  in_addr a{};
  if (::inet_pton(AF_INET, text, &a) != 1) return false;
  address = a.s_addr;
  return true;
}

bool resolve_ipv4(const char* host, std::uint32_t& address) {
  // A dotted quad is taken directly, with no resolver lookup.
  if (parse_ipv4(host, address)) return true;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* res = nullptr;
  if (::getaddrinfo(host, nullptr, &hints, &res) != 0 || res == nullptr) return false;
  // Only the first resolved address is used, and the result list is freed before returning.
  address = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr.s_addr;
  ::freeaddrinfo(res);
  return true;
}

}  // namespace murivel::platform
