#pragma once
// The process's own set-up with the operating system.

namespace murivel::platform {

// Opens /dev/null on any of descriptors 0, 1 and 2 that the caller left closed,
// so that no file or socket opened later takes their place and receives the
// program's standard output or error. Call first thing in main.
void ensure_standard_descriptors();

}  // namespace murivel::platform
