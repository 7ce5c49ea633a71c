#pragma once
// The operating-system side of a small TCP server on the loopback interface:
// listening, accepting and the blocking sends and receives of one connection.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murivel::platform {

struct Listener {
  int fd = -1;
  std::uint16_t port = 0;  // the bound port (a free one when 0 was asked)
};
// A non-blocking listening socket on 127.0.0.1:`port`; none when it cannot be
// set up (the port is taken, say).
std::optional<Listener> listen_loopback(std::uint16_t port, int backlog);

enum class AcceptOutcome { kAccepted, kNothing, kOutOfResources };
struct Accepted {
  AcceptOutcome outcome = AcceptOutcome::kNothing;
  int fd = -1;  // a blocking connection when accepted
};
Accepted accept_connection(int listen_fd);

// Bytes received into `buffer`: 0 when the peer closed, -1 on error.
long receive_some(int fd, char* buffer, std::size_t size);
// Sends all of `data` (a closed peer raises no signal); false when cut short.
bool send_all(int fd, std::string_view data);
// A send that waits longer than this fails, so a stalled client frees its thread.
void set_send_timeout(int fd, int ms);
// The local address and port a connection was accepted on.
std::optional<std::pair<std::string, std::uint16_t>> local_address(int fd);
// Ends both directions at once, waking a thread blocked on the socket.
void shutdown_connection(int fd);

// Bytes waiting on a connection, without blocking: 0 when the peer closed, -1 on
// error, kNothingYet when nothing has arrived.
inline constexpr long kNothingYet = -2;
long receive_waiting(int fd, char* buffer, std::size_t size);

// The descriptors among a set that can be read (epoll): one thread watches many
// connections without a thread each.
class ReadinessSet {
 public:
  ReadinessSet();
  ~ReadinessSet();
  ReadinessSet(const ReadinessSet&) = delete;
  ReadinessSet& operator=(const ReadinessSet&) = delete;

  bool valid() const { return fd_ >= 0; }
  bool add(int fd);
  void remove(int fd);
  // Waits up to `timeout_ms` and fills `ready` with the readable (or hung-up)
  // descriptors; false on error.
  bool wait(int timeout_ms, std::vector<int>& ready);

 private:
  int fd_ = -1;
};

// The simulated unit's side: a blocking listener on `address` (dotted quad),
// close-on-exec, the address reusable at once. Its own failures, as the caller
// words them differently.
enum class ListenFailure { kBadAddress, kUnavailable };
struct ListenAttempt {
  std::optional<Listener> listener;
  ListenFailure failure = ListenFailure::kUnavailable;  // when there is none
};
ListenAttempt listen_on(const std::string& address, std::uint16_t port, int backlog);
// A non-blocking, close-on-exec connection from a listener; -1 when none is waiting.
int accept_nonblocking(int listen_fd);
// Sends leave at once (no coalescing) and the kernel holds at most about
// `send_buffer` bytes, so a client that stops reading shows soon.
void set_client_options(int fd, int send_buffer);
// Sends what the socket takes now, never waiting and raising no signal: the
// count, kNothingYet when it takes nothing now, -1 (or 0) when the connection failed.
long send_waiting(int fd, const std::uint8_t* data, std::size_t size);

}  // namespace murivel::platform
