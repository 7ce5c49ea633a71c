#pragma once
// Tests may run as root, who reads and writes any file: a child that checks
// permission handling drops to an unprivileged user first.
#include <unistd.h>

namespace murivel::testing {

// Call only in a forked child. False when the switch failed.
inline bool become_nobody() {
  constexpr uid_t kNobody = 65534;
  return getuid() != 0 || (setgid(kNobody) == 0 && setuid(kNobody) == 0);
}

}  // namespace murivel::testing
