#pragma once
// The operating-system side of a one-thread service loop: waiting on many
// descriptors at once, and a pipe another thread writes to wake the loop.
#include <vector>

namespace murivel::platform {

struct Watched {
  int fd = -1;
  bool want_write = false;  // also report when more bytes can be sent
  // Filled by wait_for_events.
  bool readable = false;
  bool writable = false;
  bool failed = false;  // hang-up or error
  bool any = false;     // anything at all was reported
};

// Waits up to `timeout_ms` for any watched descriptor to be readable (or
// writable, where asked). The count of descriptors with news; 0 on time-out or
// an interrupted wait; -1 on error.
int wait_for_events(std::vector<Watched>& watched, int timeout_ms);

// Both ends non-blocking and close-on-exec; false when the pipe cannot be made
// (the ends stay -1).
bool open_wake_pipe(int (&ends)[2]);
// One byte into the write end; a full pipe already wakes the loop.
void wake(int write_end);
// Empties the read end.
void drain_wakes(int read_end);

}  // namespace murivel::platform
