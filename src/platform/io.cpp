/*
 * The POSIX calls behind the link: mapping COM numbers to device paths, setting up and releasing a
 * serial line, byte-level reads and writes with bounded waits, and an IPv4 TCP socket with its
 * options and time-limited connect. Everything works on plain descriptors owned by the caller, who
 * closes them with close_fd. The order expected on a serial line is open_serial_device, then reads
 * and writes, then release_serial_device before the close.
 */
#include "platform/io.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace murivel::platform {

std::string com_device(int index) {
  // The variable name is 1-based, e.g. index 0 reads MURIVEL_COM1; a set, non-empty value wins
  // over the fixed families.
  std::string var = "MURIVEL_COM" + std::to_string(index + 1);
  if (const char* v = std::getenv(var.c_str()); v && *v) return v;
  // 32 numbers per family, so USB adapters keep a COM number in the settings.
  if (index >= 64 && index < 96) return "/dev/ttyACM" + std::to_string(index - 64);
  if (index >= 32 && index < 64) return "/dev/ttyUSB" + std::to_string(index - 32);
  // Every index outside 32..95 falls through to the ttyS family.
  return "/dev/ttyS" + std::to_string(index);
}

namespace {

bool is_pseudo_terminal(int fd) {
  struct stat st {};
  // The slave ends of pseudo-terminals have majors 136..143.
  return ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) >= 136 &&
         major(st.st_rdev) <= 143;
}

// errno stays the failure's, for the caller's message.
void close_keeping_errno(int fd) {
  // close may change errno, so the value from the failing call is restored afterwards.
  const int error = errno;
  ::close(fd);
  errno = error;
}
}  // namespace

int open_serial_device(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  // Exclusive use; a second open of the device by anyone but root fails.
  ::ioctl(fd, TIOCEXCL);
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) {
    close_keeping_errno(fd);
    return -1;
  }
  ::cfmakeraw(&tio);
  // Clears the character-size, parity, two-stop-bit and hardware flow-control bits before setting
  // 8 data bits; CLOCAL ignores the modem status lines.
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  tio.c_cflag |= CS8 | CLOCAL | CREAD;
  tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  // VMIN and VTIME of 0 make read return at once with whatever is there, matching the non-blocking
  // open.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  ::cfsetispeed(&tio, B19200);
  ::cfsetospeed(&tio, B19200);
  if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
    close_keeping_errno(fd);
    return -1;
  }
  // DTR and RTS held off; a pseudo-terminal has no modem lines, so no check.
  int lines = TIOCM_DTR | TIOCM_RTS;
  ::ioctl(fd, TIOCMBIC, &lines);
  // On a pseudo-terminal the output purge empties the far end's input: a frame
  // the last program wrote, and the unit has not read yet, would be lost.
  ::tcflush(fd, is_pseudo_terminal(fd) ? TCIFLUSH : TCIOFLUSH);
  return fd;
}

void release_serial_device(int fd) {
  if (fd < 0) return;
  ::tcflush(fd, TCIFLUSH);
  ::ioctl(fd, TIOCNXCL);
}

long read_some(int fd, std::uint8_t* data, std::size_t size) {
  return static_cast<long>(::read(fd, data, size));
}

// The loop repeats only on EINTR; a full output buffer (EAGAIN) goes to write_all, and its result
// is ignored, so true comes back whether or not the byte was taken in time.
bool write_byte(int fd, std::uint8_t byte, int wait_ms) {
  ssize_t n;
  do {
    n = ::write(fd, &byte, 1);
  } while (n < 0 && errno == EINTR);
  if (n == 1) return true;
  if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
  write_all(fd, &byte, 1, wait_ms);
  return true;
}

int open_tcp_socket() {
  return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

// The options are set in a fixed order and the first failure stops the sequence, so later options
// stay unset.
SocketOption set_link_options(int fd, int receive_timeout_ms) {
  int one = 1;
  if (::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one) != 0)
    return SocketOption::kKeepalive;
  if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0)
    return SocketOption::kNoDelay;
  // Milliseconds are split into seconds and microseconds, e.g. 1500 gives {1, 500000}.
  timeval tv{receive_timeout_ms / 1000, (receive_timeout_ms % 1000) * 1000};
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0)
    return SocketOption::kReceiveTimeout;
  return SocketOption::kNone;
}

bool send_bytes(int fd, const std::uint8_t* data, std::size_t size) {
  // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE; a partial send also
  // answers false.
  return ::send(fd, data, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
}

long receive_bytes(int fd, std::uint8_t* data, std::size_t size) {
  return static_cast<long>(::recv(fd, data, size, 0));
}

std::string ipv4_text(std::uint32_t address) {
  in_addr a{};
  a.s_addr = address;
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

bool connect_within(int fd, std::uint32_t address, std::uint16_t port, int timeout_ms) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = address;
  // The socket is switched to non-blocking only for the connect, so the wait can be bounded by
  // timeout_ms.
  const int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  int r = ::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
  // A connect that neither succeeds nor is in progress, or that stays unwritable past the
  // time-out, leaves r non-zero and so answers false.
  if (r != 0 && errno == EINPROGRESS && wait_writable(fd, timeout_ms)) {
    int error = 0;
    socklen_t size = sizeof error;
    // Writability only means the attempt ended; SO_ERROR tells whether it ended in success.
    r = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0 ? 0 : -1;
  }
  ::fcntl(fd, F_SETFL, flags);
  return r == 0;
}

int wait_readable(int fd, int timeout_ms) {
  if (fd < 0) return -1;
  pollfd p{fd, POLLIN, 0};
  int r;
  do {
    r = ::poll(&p, 1, timeout_ms);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return -1;
  if (r == 0) return 0;
  // POLLIN wins even when hang-up is also reported, so buffered data is still read before the
  // close is seen.
  if (p.revents & POLLIN) return 1;
  return -1;
}

bool wait_writable(int fd, int timeout_ms) {
  pollfd p{fd, POLLOUT, 0};
  int r;
  do {
    r = ::poll(&p, 1, timeout_ms);
  } while (r < 0 && errno == EINTR);
  return r > 0 && (p.revents & POLLOUT);
}

int queued_bytes(int fd) {
  int n = 0;
  if (fd < 0 || ::ioctl(fd, FIONREAD, &n) != 0) return 0;
  return n;
}

// Partial writes advance through the data; each EAGAIN waits up to ms_per_byte, so the wait
// applies per stall and not to the whole buffer.
bool write_all(int fd, const unsigned char* data, std::size_t size, int ms_per_byte) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait_writable(fd, ms_per_byte)) return false;
    } else {
      return false;
    }
  }
  return true;
}

void wait_output_sent(int fd, int timeout_ms) {
  // Polls the driver's output count every millisecond; a failing ioctl ends the wait at once, as
  // does the deadline.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  int queued = 0;
  while (::ioctl(fd, TIOCOUTQ, &queued) == 0 && queued > 0 &&
         std::chrono::steady_clock::now() < deadline)
    pause_ms(1);
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  // Setting fd to -1 makes a second call do nothing.
  fd = -1;
}

void pause_ms(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace murivel::platform
