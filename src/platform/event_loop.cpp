/*
 * Waits on a set of descriptors with poll and copies each result back into the matching Watched
 * entry, so a one-thread loop can serve several descriptors. A non-blocking pipe lets other
 * threads interrupt the wait: wake writes a byte, the loop sees the read end readable, and
 * drain_wakes empties it before the next wait.
 */
#include "platform/event_loop.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace murivel::platform {

int wait_for_events(std::vector<Watched>& watched, int timeout_ms) {
  std::vector<pollfd> fds;
  fds.reserve(watched.size());
  for (const auto& w : watched)
    fds.push_back({w.fd, static_cast<short>(w.want_write ? POLLIN | POLLOUT : POLLIN), 0});
  const int r = ::poll(fds.data(), fds.size(), timeout_ms);
  // An interrupted wait looks like a time-out, so the caller simply loops again.
  if (r < 0) return errno == EINTR ? 0 : -1;
  // fds was built in the order of watched, so index i refers to the same descriptor in both.
  for (std::size_t i = 0; i < fds.size(); ++i) {
    const short ev = fds[i].revents;
    watched[i].readable = (ev & POLLIN) != 0;
    watched[i].writable = (ev & POLLOUT) != 0;
    // poll reports hang-up and error even though they were never requested.
    watched[i].failed = (ev & (POLLHUP | POLLERR)) != 0;
    watched[i].any = ev != 0;
  }
  return r;
}

bool open_wake_pipe(int (&ends)[2]) {
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) return true;
  ends[0] = ends[1] = -1;
  return false;
}

void wake(int write_end) {
  if (write_end < 0) return;
  const char byte = 0;
  // The result is ignored: when the pipe is full it already holds bytes, so the loop wakes anyway.
  [[maybe_unused]] auto n = ::write(write_end, &byte, 1);
}

void drain_wakes(int read_end) {
  char drain[64];
  // Stops once read returns 0 or -1; the read end is non-blocking, so an empty pipe fails with
  // EAGAIN instead of blocking.
  while (::read(read_end, drain, sizeof drain) > 0) {
  }
}

}  // namespace murivel::platform
