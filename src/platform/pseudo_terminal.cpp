/*
 * Makes a pseudo-terminal whose slave end another program can open as if it were a serial port.
 * The master end stays with the caller, non-blocking; the slave is opened only briefly to put its
 * line into raw mode.
 */
#include "platform/pseudo_terminal.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace murivel::platform {

std::optional<PseudoTerminal> open_pseudo_terminal() {
  const int fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  char name[128] = {};
  if (fd < 0) return std::nullopt;
  // The slave cannot be opened before grantpt and unlockpt, and ptsname_r supplies its path.
  if (::grantpt(fd) != 0 || ::unlockpt(fd) != 0 || ::ptsname_r(fd, name, sizeof name) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  // Raw from the start, so nothing is echoed before a program opens the line.
  const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  // A slave that cannot be opened is skipped, and the pseudo-terminal is still returned, just
  // without raw settings.
  if (slave >= 0) {
    termios tio{};
    if (::tcgetattr(slave, &tio) == 0) {
      ::cfmakeraw(&tio);
      ::tcsetattr(slave, TCSANOW, &tio);
    }
    ::close(slave);
  }
  return PseudoTerminal{fd, name};
}

}  // namespace murivel::platform
