#pragma once
// The operating-system side of a pseudo-terminal a program can open as a serial line.
#include <optional>
#include <string>

namespace murivel::platform {

struct PseudoTerminal {
  int fd = -1;       // the non-blocking master end, close-on-exec
  std::string path;  // the slave end programs open
};
// A new pseudo-terminal whose line is already raw; none when it cannot be made.
std::optional<PseudoTerminal> open_pseudo_terminal();

}  // namespace murivel::platform
