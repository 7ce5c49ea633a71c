#pragma once
// A blocking IPv4 UDP socket with a receive time-out, for the TFTP client and the
// simulated unit's TFTP server.
#include <cstdint>
#include <span>

namespace murivel::platform {

struct Endpoint {
  std::uint32_t address = 0;  // IPv4, network order
  std::uint16_t port = 0;     // host order
  bool operator==(const Endpoint&) const = default;
};

enum class RecvStatus { kOk, kTimeout, kReset, kError };

struct Received {
  RecvStatus status = RecvStatus::kError;
  std::size_t size = 0;
  Endpoint from;
};

class UdpSocket {
 public:
  UdpSocket();  // creates the socket; valid() tells whether it worked
  ~UdpSocket();
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  bool valid() const { return fd_ >= 0; }
  bool set_timeout(int milliseconds);
  // Binds to address:port (port 0 picks a free one); answers false on failure.
  bool bind(Endpoint local);
  std::uint16_t local_port() const;
  // Answers 0 on success, else the errno of the failure.
  int send_to(Endpoint to, std::span<const std::uint8_t> data);
  Received receive(std::span<std::uint8_t> buffer);

 private:
  int fd_ = -1;
};

// 127.0.0.1 in network order.
std::uint32_t loopback_ipv4();
// "127.0.0.1" -> network-order address; none for anything else than a dotted quad.
bool parse_ipv4(const char* text, std::uint32_t& address);
// Resolves a host name or dotted quad to an IPv4 address.
bool resolve_ipv4(const char* host, std::uint32_t& address);

}  // namespace murivel::platform
