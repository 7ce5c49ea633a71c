#pragma once
// The operating-system side of the link: termios serial ports and sockets.
// Shared with the simulated unit.
#include <cstddef>
#include <cstdint>
#include <string>

namespace murivel::platform {

// COM n (0-based index here): the device named by MURIVEL_COM<n+1>, else
// /dev/ttyS<n> for 0..31, /dev/ttyUSB<n-32> for 32..63, /dev/ttyACM<n-64> for 64..95.
std::string com_device(int index);

// Opens a serial device exclusively, raw 19200 8N1, no flow control, DTR and RTS
// off, non-blocking, both queues purged (a pseudo-terminal's input only). -1 on
// failure, with errno saying why.
int open_serial_device(const std::string& path);

// Before a serial device is closed: drops what came in and gives up exclusive
// use, so the next program may open the line. Output is left alone.
void release_serial_device(int fd);
// What the driver holds, up to `size` bytes, without waiting: the count, or -1.
long read_some(int fd, std::uint8_t* data, std::size_t size);
// One byte onto a non-blocking line. Fails only when the line refuses it at once;
// a write that has to wait gets `wait_ms` and counts as done whatever it gives.
bool write_byte(int fd, std::uint8_t byte, int wait_ms);

// A blocking IPv4 TCP socket (close-on-exec); -1 on failure.
int open_tcp_socket();
// The link's socket options, in this order; answers the first that failed.
enum class SocketOption { kNone, kKeepalive, kNoDelay, kReceiveTimeout };
SocketOption set_link_options(int fd, int receive_timeout_ms);
// Connects a blocking socket to `address` (network order):`port`, giving up
// after `timeout_ms`.
bool connect_within(int fd, std::uint32_t address, std::uint16_t port, int timeout_ms);
// Sends all of `size` bytes at once, a closed peer raising no signal; false
// when not all of them went.
bool send_bytes(int fd, const std::uint8_t* data, std::size_t size);
// Received bytes: the count, 0 when the peer closed, -1 on error.
long receive_bytes(int fd, std::uint8_t* data, std::size_t size);
// Dotted-quad text of a network-order IPv4 address.
std::string ipv4_text(std::uint32_t address);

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
