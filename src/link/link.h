#pragma once
// The link to the first wall unit: the serial port and the authenticated TCP
// service, the command frames over either, and the traffic log. One Link per
// application; every operation takes the link's lock, so a worker thread and the
// window thread never interleave on the wire.
#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "link/frame.h"
#include "link/traffic_log.h"

namespace murivel::link {

// What the link takes from the settings.
struct LinkConfig {
  bool tcp_mode = false;      // setting IP
  int com_port = -1;          // 0-based COM index, -1 none (setting ComPort)
  std::string serial_device;  // when set, opened instead of the COM device
  std::uint32_t address = 0;  // IPv4, network byte order (setting Address)
  std::uint16_t port = 0;     // setting TCP
  std::string key;            // shared secret, at most 16 characters (setting Key)
  int current_unit = 0;       // setting ID
  std::array<std::uint8_t, 4> installed{16, 0, 0, 0};  // settings Unit0..Unit3
  std::uint8_t master = 0;                             // setting Master
  int serial_timeout_ms = 500;                         // SERIAL_TIMEOUT
  int tcp_timeout_ms = 500;                            // TCP_TIMEOUT
  std::filesystem::path log_path;                      // the traffic log in the project folder
  // The TCP service's unit report makes its unit current and primary. A command
  // that named its unit keeps it (false).
  bool follow_unit_reports = true;

  // The request time-out of the link in use, as waited: the settings file stores
  // any number, but a negative one waits nothing and none waits over a minute.
  int request_timeout_ms() const {
    return std::clamp(tcp_mode ? tcp_timeout_ms : serial_timeout_ms, 0, 60000);
  }
};

// What the link tells its host. Called on the thread that runs the operation,
// with the link's lock held: a host must not call back into the link from here.
class LinkEvents {
 public:
  virtual ~LinkEvents() = default;
  virtual void message_line(std::string_view /*text*/) {}
  virtual void transmit_activity() {}
  virtual void receive_activity() {}
  // The TCP link closed; carries whether TCP mode was set at that moment.
  virtual void link_closed(bool /*tcp_mode_was_set*/) {}
  // The link field of the status bar: " COM%u:" or "   -".
  virtual void link_field(std::string_view /*text*/) {}
  // (Re)arm the keep-alive timer, which calls send_keepalive() when it fires.
  virtual void arm_keepalive(int /*ms*/) {}
  // The TCP service reported the unit it serves: current, primary and installed.
  virtual void unit_reported(int /*unit*/) {}
};

inline constexpr int kKeepaliveMs = 5000;

// The handshake's response: MD5 of the four nonce bytes followed by the secret.
std::array<std::uint8_t, kDigestSize> challenge_digest(std::span<const std::uint8_t> nonce,
                                                       std::string_view key);

// How the service's answers during the handshake are judged, from the bytes
// received so far (bytes after an answer must be whole messages, such as a unit
// report sent along; they stay for the reader).
enum class Handshake {
  kIncomplete,
  kAccepted,
  kChallenge,
  kRefused,
  kProtocolError,
  kTimeout,  // nothing came in time (the I/O loop's verdicts)
  kClosed,
};
struct HandshakeStep {
  Handshake verdict = Handshake::kIncomplete;
  std::size_t used = 0;  // bytes of the answer
};
// The first answer: accepted at once (03 00 04) or a challenge (07 00 02 nonce).
HandshakeStep judge_first_answer(const TcpSplitter& received);
// The answer to the response: three bytes, accepted when they end in 00 04.
HandshakeStep judge_second_answer(const TcpSplitter& received);

// Answers of probe_link.
enum class ProbeResult { kAnswered, kNoAnswer, kLooped };
// The caller's text for a probe answer (empty for kAnswered).
std::string_view probe_text(ProbeResult result);

class Link {
 public:
  explicit Link(LinkConfig config = {}, LinkEvents* events = nullptr);
  ~Link();
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  // Settings changed by the setup dialogs; the open transports are left alone.
  void set_server(std::uint32_t address, std::uint16_t port, std::string key);
  void set_com_port(int index, std::string device = {});
  void set_timeouts(int serial_ms, int tcp_ms);
  void set_current_unit(int unit);
  void set_master(std::uint8_t unit);  // the primary unit, which answers reads for all units
  LinkConfig config() const;

  bool tcp_mode() const;
  void set_tcp_mode(bool on);
  bool tcp_connected() const;
  bool serial_open() const;

  // Milliseconds since the clock base; opening a link resets the base.
  std::uint32_t clock_ms() const;
  void reset_clock();

  // Serial transport.
  bool open_serial_link();
  void close_serial_link();
  int serial_read(std::span<std::uint8_t> buffer);
  int serial_read_byte();
  bool serial_write_byte(std::uint8_t byte);

  // TCP transport.
  bool connect_tcp_link();
  void disconnect_tcp_link();
  bool send_tcp_message(std::uint8_t type, std::span<const std::uint8_t> body);
  bool send_keepalive();
  std::uint32_t keepalive_counter() const;
  std::optional<FrameRecord> read_tcp_message();
  void send_raw(std::span<const std::uint8_t> bytes);

  // Frames. `unit` 255 or -1 means all units. Fails when the frame went nowhere:
  // no link, or more data than one frame of the transport carries (refused, with
  // the text also on the message line, rather than sent to be dropped).
  Status send_command(std::uint8_t address, int unit, std::uint8_t fn,
                      std::span<const std::uint8_t> data = {});
  void send_poll(std::uint8_t address, int unit, std::uint8_t ext1 = 0, std::uint8_t ext2 = 0);
  std::optional<FrameRecord> receive_frame();
  // A request to unit -1 (or 255), which no unit answers, goes to the primary unit.
  std::optional<FrameRecord> get_data(std::uint8_t address, int unit, std::uint8_t fn,
                                      std::span<const std::uint8_t> data = {});
  // Polls the current unit, or `unit` when given (the TCP service's report
  // may change the current unit meanwhile); all units means the primary unit.
  ProbeResult probe_link(int attempts, std::optional<int> unit = std::nullopt);

  // Waits up to `ms` for received bytes (at once when some are already held).
  void wait_for_input(int ms);

  // Traffic log.
  bool log_open(bool on);
  void log_clear();
  void log_entry(LogKind kind, std::string_view text);

 private:
  void message(std::string_view text);
  void tcp_failure(std::string_view text);
  std::optional<FrameRecord> receive_locked();
  std::optional<FrameRecord> read_tcp_locked();
  std::optional<FrameRecord> serial_receive_locked();
  bool send_tcp_locked(std::uint8_t type, std::span<const std::uint8_t> body);
  void disconnect_locked();
  bool serial_write(std::span<const std::uint8_t> bytes);
  int serial_read_locked(std::span<std::uint8_t> buffer);
  int tcp_receive_into_buffer();
  Handshake await_answer(int wait_ms, HandshakeStep (*judge)(const TcpSplitter&), std::size_t& used);
  void drain(std::uint32_t deadline, bool limited, bool* timed_out);
  int read_unit(int unit) const;
  std::string endpoint() const;
  std::uint32_t clock_locked() const;

  mutable std::recursive_mutex mutex_;
  LinkConfig config_;
  LinkEvents* events_;
  LinkEvents no_events_;
  TrafficLog log_;
  SerialDecoder decoder_;

  int serial_fd_ = -1;
  std::vector<std::uint8_t> serial_pending_;  // bytes read from the port, not yet decoded
  int socket_ = -1;
  TcpSplitter tcp_in_;  // received bytes not yet taken as messages
  std::uint32_t keepalive_counter_ = 0;
  std::int64_t clock_base_ms_ = 0;
};

}  // namespace murivel::link
