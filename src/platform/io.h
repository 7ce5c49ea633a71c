#pragma once
// The operating-system side of the link: termios serial ports and sockets.
// Shared with the simulated unit.
#include <sys/socket.h>

#include <string>

namespace murivel::platform {

// COM n (0-based index here): the device named by MURIVEL_COM<n+1>, else
// /dev/ttyS<n> for 0..31, /dev/ttyUSB<n-32> for 32..63, /dev/ttyACM<n-64> for 64..95.
std::string com_device(int index);

// Opens a serial device exclusively, raw 19200 8N1, no flow control, DTR and RTS
// off, non-blocking, both queues purged. -1 on failure.
int open_serial_device(const std::string& path);

// Connects a blocking socket, giving up after `timeout_ms`.
bool connect_within(int fd, const sockaddr* address, socklen_t length, int timeout_ms);

// 1 readable, 0 timed out, -1 error or hang-up.
int wait_readable(int fd, int timeout_ms);
// Waits until the descriptor can take more bytes; false on time-out or error.
bool wait_writable(int fd, int timeout_ms);
// Bytes the driver holds for reading (0 on error).
int queued_bytes(int fd);
// Writes all of `data`, waiting up to `ms_per_byte` for each byte to be taken.
bool write_all(int fd, const unsigned char* data, std::size_t size, int ms_per_byte);
// Waits up to `timeout_ms` for the driver's output queue to empty.
void wait_output_sent(int fd, int timeout_ms);
void close_fd(int& fd);

void pause_ms(int ms);

}  // namespace murivel::platform
