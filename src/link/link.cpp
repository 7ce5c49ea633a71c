/*
 * Carries command frames to the wall units over either a serial port or a TCP service, picking one
 * per call from config_.tcp_mode, and writes the traffic to a TrafficLog. Each public method takes
 * the recursive mutex, and the *_locked helpers expect it held, so one call such as get_data can
 * drain, send a command, poll and receive without letting another thread onto the wire in between.
 * Serial bytes pass through serial_pending_ into the SerialDecoder, while TCP bytes collect in
 * tcp_in_ and are cut into messages there. tcp_mode is set only after connect_tcp_link completes
 * its handshake; a TCP failure goes through disconnect_locked, which clears it, so later calls use
 * the serial port.
 */
#include "link/link.h"

#include <openssl/evp.h>

#include <algorithm>

#include "core/text.h"
#include "platform/clock.h"
#include "platform/io.h"

namespace murivel::link {
namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// An unreachable address must not hold the link (and the window) for minutes.
constexpr int kConnectWaitMs = 5000;
// Passed to set_link_options as the socket's receive time-out when connecting.
constexpr int kReceiveWaitMs = 50;

using platform::steady_ms;

}  // namespace

// Hashes the nonce bytes followed by the key's bytes as one buffer; the digest length OpenSSL
// reports is not checked, and out starts zeroed.
std::array<std::uint8_t, kDigestSize> challenge_digest(std::span<const std::uint8_t> nonce,
                                                       std::string_view key) {
  std::vector<std::uint8_t> input(nonce.begin(), nonce.end());
  input.insert(input.end(), key.begin(), key.end());
  std::array<std::uint8_t, kDigestSize> out{};
  unsigned int len = 0;
  EVP_Digest(input.data(), input.size(), out.data(), &len, EVP_md5(), nullptr);
  return out;
}

// Returns kIncomplete until enough bytes are held to decide, so a caller can call again after each
// receive.
HandshakeStep judge_first_answer(const TcpSplitter& received) {
  static constexpr std::uint8_t kAccept[] = {kAcceptedMessageSize, kTcpControl, kControlAccepted};
  static constexpr std::uint8_t kChallenge[] = {kChallengeMessageSize, kTcpControl,
                                                kControlChallenge};
  const auto b = received.held();
  // Compares only as many bytes as are held, so one or two bytes that match the start of an answer
  // keep the verdict open rather than failing it.
  auto starts_as = [&](std::span<const std::uint8_t> head) {
    const std::size_t n = std::min(b.size(), head.size());
    return std::equal(b.begin(), b.begin() + static_cast<long>(n), head.begin());
  };
  // An answer is judged only when all of its bytes are held, and whatever follows it must be whole
  // messages, or the result is a protocol error.
  auto complete = [&](std::size_t length, Handshake verdict) -> HandshakeStep {
    if (b.size() < length) return {};
    if (!received.whole_messages_from(length)) return {Handshake::kProtocolError, 0};
    return {verdict, length};
  };
  // An empty buffer is left as kIncomplete so the caller keeps waiting.
  if (b.empty()) return {};
  if (starts_as(kAccept)) return complete(sizeof kAccept, Handshake::kAccepted);
  if (starts_as(kChallenge)) return complete(kChallengeMessageSize, Handshake::kChallenge);
  // Bytes that begin neither known answer fail at once.
  return {Handshake::kProtocolError, 0};
}

HandshakeStep judge_second_answer(const TcpSplitter& received) {
  const auto b = received.held();
  constexpr std::size_t n = kAcceptedMessageSize;
  // Fewer than three bytes is kIncomplete, so the caller keeps waiting.
  if (b.size() < n) return {};
  // A lone three-byte answer is judged by its last two bytes only.
  const bool three = b.size() == n || (b[0] == n && received.whole_messages_from(n));
  if (!three) return {Handshake::kProtocolError, 0};
  // A well-formed answer with other content is a refusal rather than a protocol error.
  if (b[1] != kTcpControl || b[2] != kControlAccepted) return {Handshake::kRefused, 0};
  return {Handshake::kAccepted, n};
}

std::string_view probe_text(ProbeResult result) {
  switch (result) {
    case ProbeResult::kAnswered:
      return {};
    case ProbeResult::kLooped:
      return "Connection to remote unit is looped";
    // kNoAnswer, and any value outside the enum, falls through to the unavailable text.
    case ProbeResult::kNoAnswer:
      break;
  }
  return "Connection to remote unit unavailable";
}

// A null events pointer is replaced by the member no_events_, whose handlers do nothing, so
// events_ is never null.
Link::Link(LinkConfig config, LinkEvents* events)
    : config_(std::move(config)), events_(events ? events : &no_events_) {
  log_.set_path(config_.log_path);
  clock_base_ms_ = steady_ms();
}

// Closes the socket directly, so no link_closed or link_field event is sent during destruction.
Link::~Link() {
  Lock lock(mutex_);
  if (socket_ >= 0) platform::close_fd(socket_);
  close_serial_link();
}

void Link::set_server(std::uint32_t address, std::uint16_t port, std::string key) {
  Lock lock(mutex_);
  config_.address = address;
  config_.port = port;
  config_.key = std::move(key);
}

void Link::set_com_port(int index, std::string device) {
  Lock lock(mutex_);
  config_.com_port = index;
  config_.serial_device = std::move(device);
}

void Link::set_timeouts(int serial_ms, int tcp_ms) {
  Lock lock(mutex_);
  config_.serial_timeout_ms = serial_ms;
  config_.tcp_timeout_ms = tcp_ms;
}

void Link::set_current_unit(int unit) {
  Lock lock(mutex_);
  config_.current_unit = unit;
}

void Link::set_master(std::uint8_t unit) {
  Lock lock(mutex_);
  config_.master = unit;
}

// Returns a copy taken under the lock, so later setter calls do not change it.
LinkConfig Link::config() const {
  Lock lock(mutex_);
  return config_;
}

bool Link::tcp_mode() const {
  Lock lock(mutex_);
  return config_.tcp_mode;
}

void Link::set_tcp_mode(bool on) {
  Lock lock(mutex_);
  config_.tcp_mode = on;
}

bool Link::tcp_connected() const {
  Lock lock(mutex_);
  return socket_ >= 0;
}

bool Link::serial_open() const {
  Lock lock(mutex_);
  return serial_fd_ >= 0;
}

// Caller holds the lock. The cast to 32 bits wraps about every 49.7 days; differences such as
// clock_locked() - start stay right across one wrap because the arithmetic is unsigned.
std::uint32_t Link::clock_locked() const {
  return static_cast<std::uint32_t>(steady_ms() - clock_base_ms_);
}

std::uint32_t Link::clock_ms() const {
  Lock lock(mutex_);
  return clock_locked();
}

void Link::reset_clock() {
  Lock lock(mutex_);
  clock_base_ms_ = steady_ms();
}

void Link::message(std::string_view text) {
  events_->message_line(text);
}

// ---- serial transport ----

bool Link::open_serial_link() {
  Lock lock(mutex_);
  clock_base_ms_ = steady_ms();
  platform::close_fd(serial_fd_);
  serial_pending_.clear();
  // Needs a COM index or an explicit device name; when a device name is set it is used instead of
  // the index.
  if (config_.com_port < 0 && config_.serial_device.empty()) return false;
  std::string device =
      config_.serial_device.empty() ? platform::com_device(config_.com_port) : config_.serial_device;
  serial_fd_ = platform::open_serial_device(device);
  // On failure both port settings are forgotten, so the status field will show no COM port.
  if (serial_fd_ < 0) {
    config_.com_port = -1;
    config_.serial_device.clear();
    return false;
  }
  return true;
}

void Link::close_serial_link() {
  Lock lock(mutex_);
  if (serial_fd_ >= 0) {
    // Writes return once the driver holds the bytes: let the last frame leave,
    // and purge only what came in (purging output would drop a frame still on
    // its way, on a pseudo-terminal even one already written).
    platform::wait_output_sent(serial_fd_, 1000);
    platform::release_serial_device(serial_fd_);
  }
  platform::close_fd(serial_fd_);
  serial_pending_.clear();
  // Clearing the port settings makes disconnect_locked show "   -" instead of a COM port.
  config_.com_port = -1;
  config_.serial_device.clear();
}

// Caller holds the lock. Bytes already in serial_pending_ are served first, and then only as many
// bytes as the driver reports queued are read, so the call returns what is available rather than
// waiting to fill the buffer.
int Link::serial_read_locked(std::span<std::uint8_t> buffer) {
  std::size_t n = std::min(buffer.size(), serial_pending_.size());
  std::copy_n(serial_pending_.begin(), n, buffer.begin());
  serial_pending_.erase(serial_pending_.begin(), serial_pending_.begin() + static_cast<long>(n));
  // The buffer was filled from pending bytes alone, or there is no port to read.
  if (n == buffer.size() || serial_fd_ < 0) return static_cast<int>(n);
  int queued = platform::queued_bytes(serial_fd_);
  std::size_t want = std::min(buffer.size() - n, static_cast<std::size_t>(queued));
  if (want == 0) return static_cast<int>(n);
  const long got = platform::read_some(serial_fd_, buffer.data() + n, want);
  // A failed read adds nothing, so the result counts only the bytes actually copied.
  return static_cast<int>(n + (got > 0 ? static_cast<std::size_t>(got) : 0));
}

int Link::serial_read(std::span<std::uint8_t> buffer) {
  Lock lock(mutex_);
  return serial_read_locked(buffer);
}

int Link::serial_read_byte() {
  Lock lock(mutex_);
  std::uint8_t b = 0;
  // Returns -1 when no byte is available.
  return serial_read_locked({&b, 1}) == 1 ? b : -1;
}

bool Link::serial_write_byte(std::uint8_t byte) {
  Lock lock(mutex_);
  if (serial_fd_ < 0) return true;
  return platform::write_byte(serial_fd_, byte, 100);
}

// Takes no lock itself; send_raw, send_command and send_poll call it with the lock held.
bool Link::serial_write(std::span<const std::uint8_t> bytes) {
  // One write for the whole frame: the same bytes on the line, one system call.
  return platform::write_all(serial_fd_, bytes.data(), bytes.size(), 100);
}

// ---- TCP transport ----

std::string Link::endpoint() const {
  // Gives the dotted IPv4 text and the port, used in connect messages.
  return format("%s:%d", platform::ipv4_text(config_.address).c_str(),
                static_cast<int>(config_.port));
}

// Caller holds the lock. Safe to call with no socket open: it still clears tcp_in_ and tcp_mode
// and refreshes the status field.
void Link::disconnect_locked() {
  if (socket_ >= 0) {
    platform::close_fd(socket_);
    // link_closed is sent only when a socket was actually open.
    events_->link_closed(config_.tcp_mode);
  }
  tcp_in_.clear();
  config_.tcp_mode = false;
  // The COM number is shown from 1, so com_port 0 appears as " COM1:".
  events_->link_field(serial_fd_ >= 0 && config_.com_port >= 0
                          ? format(" COM%u:", static_cast<unsigned>(config_.com_port + 1))
                          : std::string("   -"));
}

void Link::disconnect_tcp_link() {
  Lock lock(mutex_);
  disconnect_locked();
}

// Disconnects before posting the text, so the status field already shows the fallback.
void Link::tcp_failure(std::string_view text) {
  disconnect_locked();
  message(text);
}

// Steps in order: open a socket, set its options, connect within kConnectWaitMs, await the first
// answer, answer a challenge if one came, await acceptance, then set tcp_mode and report the
// current unit. A second call while a socket is open returns false.
bool Link::connect_tcp_link() {
  Lock lock(mutex_);
  clock_base_ms_ = steady_ms();
  // tcp_mode stays false through the handshake, so receive_locked and the frame calls keep to the
  // serial port until the service accepts.
  config_.tcp_mode = false;
  if (socket_ >= 0) return false;
  const std::string where = endpoint();

  int fd = platform::open_tcp_socket();
  if (fd < 0) {
    tcp_failure("Unable to initialise " + where);
    return false;
  }
  // The new descriptor is not yet in socket_, so it is closed here as well as clearing the link
  // state.
  auto option_failed = [&](std::string_view text) {
    disconnect_locked();
    platform::close_fd(fd);
    message(std::string(text) + where);
    return false;
  };
  switch (platform::set_link_options(fd, kReceiveWaitMs)) {
    case platform::SocketOption::kNone:
      break;
    case platform::SocketOption::kKeepalive:
      return option_failed("Unable to set keep-alive TCP option ");
    case platform::SocketOption::kNoDelay:
      return option_failed("Unable to set no-delay TCP option ");
    case platform::SocketOption::kReceiveTimeout:
      return option_failed("Unable to initialise ");
  }

  message("Connecting to " + where);
  if (!platform::connect_within(fd, config_.address, config_.port, kConnectWaitMs)) {
    message("Unable to connect to server");
    platform::close_fd(fd);
    disconnect_locked();
    return false;
  }
  // Stored before the handshake because await_answer and send_tcp_locked work on socket_.
  socket_ = fd;
  tcp_in_.clear();

  std::size_t used = 0;
  Handshake verdict = await_answer(5000, judge_first_answer, used);
  if (verdict == Handshake::kChallenge) {
    std::array<std::uint8_t, kNonceSize> nonce{};
    // The nonce is the last kNonceSize bytes of the challenge message, copied before drop_front
    // discards them.
    std::copy_n(tcp_in_.held().begin() + (kChallengeMessageSize - kNonceSize), kNonceSize,
                nonce.begin());
    tcp_in_.drop_front(used);
    if (config_.key.empty()) {
      tcp_failure("A shared secret is required");
      return false;
    }
    message("Authenticating");
    // The response body is the response control code followed by the digest.
    std::array<std::uint8_t, kResponseBodySize> response{kControlResponse};
    auto digest = challenge_digest(nonce, config_.key);
    std::copy(digest.begin(), digest.end(), response.begin() + 1);
    // A failed send has usually already gone through tcp_failure; the check on socket_ avoids a
    // second disconnect and message.
    if (!send_tcp_locked(kTcpControl, response)) {
      if (socket_ >= 0) tcp_failure("Server disconnected");
      return false;
    }
    // used now refers to the second answer, which drop_front removes below.
    verdict = await_answer(2000, judge_second_answer, used);
  }
  // Any verdict other than kAccepted ends the connection, each with its own text.
  if (verdict != Handshake::kAccepted) {
    tcp_failure(verdict == Handshake::kTimeout     ? "Authentication timeout"
                : verdict == Handshake::kClosed    ? "Server disconnected"
                : verdict == Handshake::kRefused   ? "Authentication failure"
                                                   : "Authentication protocol error");
    return false;
  }
  // Only the answer is dropped; a unit report sent along with it stays in tcp_in_ for
  // read_tcp_locked.
  tcp_in_.drop_front(used);

  config_.tcp_mode = true;
  // Tells the service which unit is current; its result is not checked here, but a failed send
  // disconnects, which the return value reflects.
  const std::array<std::uint8_t, 2> report{kControlUnit,
                                           static_cast<std::uint8_t>(config_.current_unit)};
  send_tcp_locked(kTcpControl, report);
  message("");
  return socket_ >= 0;
}

// Collects the service's answer until it can be judged. The rest of an answer
// split over segments gets a short grace; bytes that never complete it are a
// protocol error, not a time-out.
Handshake Link::await_answer(int wait_ms, HandshakeStep (*judge)(const TcpSplitter&),
                             std::size_t& used) {
  // With wait_ms 5000 and first bytes at 300 ms, the rest of the answer must come by 1300 ms.
  constexpr int kSplitGraceMs = 1000;
  const std::int64_t deadline = steady_ms() + wait_ms;
  // Starts at the full deadline and only moves earlier once bytes are held.
  std::int64_t partial_deadline = deadline;
  while (true) {
    const HandshakeStep step = judge(tcp_in_);
    if (step.verdict != Handshake::kIncomplete) {
      used = step.used;
      return step.verdict;
    }
    // min keeps the grace from being extended by each later receive.
    if (!tcp_in_.empty())
      partial_deadline = std::min(partial_deadline, steady_ms() + kSplitGraceMs);
    int left = static_cast<int>(std::max<std::int64_t>(0, partial_deadline - steady_ms()));
    int r = platform::wait_readable(socket_, left);
    if (r < 0) return Handshake::kClosed;
    // A time-out with part of an answer held is a protocol error; with nothing held it is
    // kTimeout.
    if (r == 0) return tcp_in_.empty() ? Handshake::kTimeout : Handshake::kProtocolError;
    if (tcp_receive_into_buffer() <= 0) return Handshake::kClosed;
  }
}

// Caller holds the lock. Returns false with no socket, when encoding yields nothing, or when the
// send fails, the last also disconnecting.
bool Link::send_tcp_locked(std::uint8_t type, std::span<const std::uint8_t> body) {
  if (socket_ < 0) return false;
  auto bytes = encode_tcp_message(type, body);
  if (!bytes) return false;
  // Control messages (handshake, unit report, keep-alive) are not logged and do not count as
  // transmit activity.
  if (type != kTcpControl) log_.log_entry(LogKind::kTcpTx, tcp_sent_log_body(body));
  if (!platform::send_bytes(socket_, bytes->data(), bytes->size())) {
    log_.log_entry(LogKind::kNote, "TCP send failure\n");
    tcp_failure("TCP send failure");
    return false;
  }
  if (type != kTcpControl) events_->transmit_activity();
  // Each successful send rearms the keep-alive timer, so keep-alives go out only after
  // kKeepaliveMs without any send.
  events_->arm_keepalive(kKeepaliveMs);
  platform::pause_ms(10);
  return true;
}

bool Link::send_tcp_message(std::uint8_t type, std::span<const std::uint8_t> body) {
  Lock lock(mutex_);
  return send_tcp_locked(type, body);
}

bool Link::send_keepalive() {
  Lock lock(mutex_);
  if (socket_ < 0) return false;
  // The counter goes out low byte first: 258 is sent as 02 01 00 00.
  std::uint32_t c = keepalive_counter_;
  std::uint8_t body[5] = {kControlKeepalive, static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8),
                          static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 24)};
  if (!send_tcp_locked(kTcpControl, body)) return false;
  // Incremented only after a successful send, so a failed keep-alive repeats the same value next
  // time.
  ++keepalive_counter_;
  return true;
}

std::uint32_t Link::keepalive_counter() const {
  Lock lock(mutex_);
  return keepalive_counter_;
}

// Returns the receive result unchanged; callers treat zero or less as the server gone.
int Link::tcp_receive_into_buffer() {
  std::uint8_t chunk[kTcpReceiveChunk];
  const long n = platform::receive_bytes(socket_, chunk, sizeof chunk);
  if (n > 0) tcp_in_.append(std::span(chunk, static_cast<std::size_t>(n)));
  return static_cast<int>(n);
}

// Caller holds the lock. Reads from the socket at most once per call and returns the first frame
// found, or nothing.
std::optional<FrameRecord> Link::read_tcp_locked() {
  if (socket_ < 0) return std::nullopt;
  bool received = false;
  auto server_gone = [&] {
    disconnect_locked();
    log_.log_entry(LogKind::kNote, "Server disconnected\n");
    message("Server disconnected");
  };
  while (true) {
    if (!tcp_in_.ready()) {
      // A message may come split over receives: keep the part and read on.
      if (received) return std::nullopt;
      // A zero wait polls the socket without blocking.
      int r = platform::wait_readable(socket_, 0);
      if (r < 0) {
        server_gone();
        return std::nullopt;
      }
      if (r == 0) return std::nullopt;
      if (tcp_receive_into_buffer() <= 0) {
        server_gone();
        return std::nullopt;
      }
      received = true;
      continue;
    }
    auto m = tcp_in_.next();
    if (!m) return std::nullopt;  // out of step with the stream: started afresh
    if (m->type == kTcpFrame) {
      events_->receive_activity();
      log_.log_entry(LogKind::kTcpRx, tcp_received_log_body(m->body));
      return make_record(m->body);
    }
    // A message of an unknown type is consumed and ends the call.
    if (m->type != kTcpControl) return std::nullopt;
    // Only a two-byte unit report naming unit 0 to 3 is taken, which keeps the index within the
    // four installed entries.
    if (m->body.size() == 2 && m->body[0] == kControlUnit && m->body[1] < 4) {
      const int unit = m->body[1];
      if (config_.follow_unit_reports) {
        config_.current_unit = unit;
        config_.master = static_cast<std::uint8_t>(unit);
        config_.installed[static_cast<std::size_t>(unit)] = 16;
        events_->unit_reported(unit);
      }
    }
    // Other control messages are consumed; the loop goes on while held bytes remain.
    if (tcp_in_.empty()) return std::nullopt;
  }
}

std::optional<FrameRecord> Link::read_tcp_message() {
  Lock lock(mutex_);
  return read_tcp_locked();
}

void Link::send_raw(std::span<const std::uint8_t> bytes) {
  Lock lock(mutex_);
  if (config_.tcp_mode) {
    // A message body holds 122 bytes; longer raw output goes as several messages
    // rather than being dropped.
    constexpr std::size_t kBody = kMaxTcpMessage - 2;
    // The at == 0 test sends one empty message for empty input. With a 122-byte body, 300 bytes go
    // as 122, 122 and 56.
    for (std::size_t at = 0; at < bytes.size() || at == 0; at += kBody)
      if (!send_tcp_locked(kTcpRaw, bytes.subspan(at, std::min(kBody, bytes.size() - at)))) break;
  } else if (serial_fd_ >= 0) {
    serial_write(bytes);
  }
}

// ---- frames ----

Status Link::send_command(std::uint8_t address, int unit, std::uint8_t fn,
                          std::span<const std::uint8_t> data) {
  Lock lock(mutex_);
  // Read once under the lock, so the whole frame goes over one transport.
  const bool tcp = config_.tcp_mode;
  if (tcp ? socket_ < 0 : serial_fd_ < 0) return fail("Connection to remote unit unavailable");
  // The receiving side drops a longer frame without a word: refuse it here.
  const std::size_t most = tcp ? kMaxTcpCommandData : kMaxSerialCommandData;
  if (data.size() > most) {
    std::string text = format("A frame over %s carries at most %d data bytes",
                              tcp ? "TCP" : "the serial line", static_cast<int>(most));
    message(text);
    return fail(std::move(text));
  }
  // Masking with 0xFF makes unit -1 and 255 both mean all units.
  const bool all = (unit & 0xFF) == kAllUnits;
  const std::uint8_t kept = tcp ? kAddressBits : kSerialAddressBits;
  std::vector<std::uint8_t> frame;
  // Three header bytes: address with the broadcast bit, unit, function code.
  frame.reserve(data.size() + 3);
  frame.push_back(static_cast<std::uint8_t>((address & kept) | (all ? kBroadcastBit : 0)));
  // A broadcast carries unit 0.
  frame.push_back(all ? 0 : static_cast<std::uint8_t>(unit));
  frame.push_back(fn);
  frame.insert(frame.end(), data.begin(), data.end());
  if (tcp) {
    if (!send_tcp_locked(kTcpFrame, frame)) return fail("TCP send failure");
    return {};
  }
  events_->transmit_activity();
  // The serial frame is written before it is logged; TCP frames are logged inside send_tcp_locked.
  serial_write(encode_serial_frame(frame));
  log_.log_entry(LogKind::kSerialTx, serial_command_log_body(frame));
  return {};
}

void Link::send_poll(std::uint8_t address, int unit, std::uint8_t ext1, std::uint8_t ext2) {
  Lock lock(mutex_);
  // Over TCP a poll is two bytes: address with the poll bit, then the unit.
  if (config_.tcp_mode) {
    std::uint8_t body[2] = {static_cast<std::uint8_t>((address & kAddressBits) | kPollBit),
                            static_cast<std::uint8_t>(unit)};
    send_tcp_locked(kTcpFrame, body);
    return;
  }
  if (serial_fd_ < 0) return;
  events_->transmit_activity();
  // Compared without masking, unlike send_command.
  const bool all = unit == kAllUnits;
  std::vector<std::uint8_t> frame;
  frame.push_back(static_cast<std::uint8_t>((address & kSerialAddressBits) | kPollBit |
                                            (all ? kBroadcastBit : 0)));
  frame.push_back(all ? 0 : static_cast<std::uint8_t>(unit));
  // The two extension bytes follow only when the masked address keeps kExtensionBit.
  if (frame[0] & kExtensionBit) {
    frame.push_back(ext1);
    frame.push_back(ext2);
  }
  serial_write(encode_serial_frame(frame));
  log_.log_entry(LogKind::kSerialTx, serial_poll_log_body(frame));
}

// Caller holds the lock. Feeds at most kMaxBytesPerReceive bytes to the decoder per call, so a
// chattering line cannot keep it here; leftover bytes stay in serial_pending_.
std::optional<FrameRecord> Link::serial_receive_locked() {
  if (serial_fd_ < 0) return std::nullopt;
  TrafficLog* log = log_.is_open() ? &log_ : nullptr;
  // A refill happens only when serial_pending_ is empty.
  for (int i = 0; i < kMaxBytesPerReceive; ++i) {
    if (serial_pending_.empty()) {
      std::uint8_t chunk[256];
      int n = serial_read_locked(chunk);
      if (n <= 0) return std::nullopt;
      serial_pending_.assign(chunk, chunk + n);
    }
    std::uint8_t byte = serial_pending_.front();
    serial_pending_.erase(serial_pending_.begin());
    // The log is passed only when open, so the decoder writes entries only then.
    if (auto record = decoder_.feed(byte, log)) {
      events_->receive_activity();
      return record;
    }
  }
  return std::nullopt;
}

std::optional<FrameRecord> Link::receive_locked() {
  return config_.tcp_mode ? read_tcp_locked() : serial_receive_locked();
}

std::optional<FrameRecord> Link::receive_frame() {
  Lock lock(mutex_);
  return receive_locked();
}

// Returns at once for ms of zero or less, or when a whole TCP message or serial bytes are already
// held.
void Link::wait_for_input(int ms) {
  Lock lock(mutex_);
  if (ms <= 0) return;
  int fd;
  if (config_.tcp_mode) {
    if (tcp_in_.ready()) return;
    fd = socket_;
  } else {
    if (!serial_pending_.empty()) return;
    fd = serial_fd_;
  }
  // A line that reports an error would wake us at once: fall back to the pause.
  if (platform::wait_readable(fd, ms) < 0) platform::pause_ms(ms);
}

// Caller holds the lock. Discards received records until none is left; with limited set, stops and
// sets *timed_out once the clock passes deadline.
void Link::drain(std::uint32_t deadline, bool limited, bool* timed_out) {
  while (receive_locked()) {
    if (limited && clock_locked() > deadline) {
      *timed_out = true;
      return;
    }
  }
}

// All units (-1 or 255) maps to the primary unit, which answers reads for all.
int Link::read_unit(int unit) const {
  return (unit & 0xFF) == kAllUnits ? config_.master : unit;
}

// Returns the first record whose address is the device address with the reply bit, whose unit
// matches and whose function code equals fn.
std::optional<FrameRecord> Link::get_data(std::uint8_t address, int unit, std::uint8_t fn,
                                          std::span<const std::uint8_t> data) {
  Lock lock(mutex_);
  unit = read_unit(unit);
  const bool tcp = config_.tcp_mode;
  const int t = config_.request_timeout_ms();
  if (tcp ? socket_ < 0 : serial_fd_ < 0) return std::nullopt;
  bool timed_out = false;
  // Stale records are drained first so they cannot be taken as the answer; if draining overruns
  // the request time-out, the call gives up.
  drain(clock_locked() + static_cast<std::uint32_t>(t), true, &timed_out);
  if (timed_out) return std::nullopt;

  log_.log_entry(LogKind::kNote, format("Get data, fn = %d...\n", fn));
  if (!send_command(address, unit, fn, data)) return std::nullopt;
  // Three polls, each waiting longer: with a 500 ms time-out, 500, 1000 and 1500 ms.
  for (int attempt = 1; attempt <= 3; ++attempt) {
    const std::uint32_t wait = static_cast<std::uint32_t>(t * attempt);
    send_poll(kDeviceAddress, unit, 0, 0);
    const std::uint32_t start = clock_locked();
    while (clock_locked() - start < wait) {
      // A connection that closed meanwhile will not answer.
      if (config_.tcp_mode != tcp) break;
      if (auto record = receive_locked()) {
        strip_extension(*record);
        // Record layout: count, address, unit, function code, data.
        if (record->size() >= 4 && (*record)[1] == (kDeviceAddress | kReplyBit) &&
            (*record)[2] == static_cast<std::uint8_t>(unit) && (*record)[3] == fn)
          return record;
        continue;  // another record may be queued behind this one
      }
      const std::uint32_t spent = clock_locked() - start;
      if (spent < wait)
        wait_for_input(static_cast<int>(std::min<std::uint32_t>(100, wait - spent)));
    }
    // A disconnect clears tcp_mode, so no further polls go to a link that has changed.
    if (config_.tcp_mode != tcp) break;
    log_.log_entry(LogKind::kNote, format("Timeout (%d ms)\n", static_cast<int>(wait)));
  }
  log_.log_entry(LogKind::kNote, "Get failed\n");
  return std::nullopt;
}

// Each attempt drains, polls once and waits up to one second in slices of at most 20 ms. A
// reply-marked record counts as answered; any other record is reported as a looped line.
ProbeResult Link::probe_link(int attempts, std::optional<int> unit) {
  Lock lock(mutex_);
  if (config_.tcp_mode ? socket_ < 0 : serial_fd_ < 0) return ProbeResult::kNoAnswer;
  bool ignored = false;
  for (int i = 0; i < attempts; ++i) {
    // A chattering line must not hold the probe forever.
    drain(clock_locked() + 1000, true, &ignored);
    send_poll(kDeviceAddress, read_unit(unit.value_or(config_.current_unit)), 0, 0);
    const std::uint32_t start = clock_locked();
    while (clock_locked() - start < 1000) {
      if (auto record = receive_locked()) {
        // Records left after the answer are drained before returning.
        if (record->size() >= 2 && ((*record)[1] & kReplyBit)) {
          drain(clock_locked() + 1000, true, &ignored);
          return ProbeResult::kAnswered;
        }
        return ProbeResult::kLooped;
      }
      const std::uint32_t spent = clock_locked() - start;
      if (spent < 1000) wait_for_input(static_cast<int>(std::min<std::uint32_t>(20, 1000 - spent)));
    }
  }
  return ProbeResult::kNoAnswer;
}

// ---- traffic log ----

bool Link::log_open(bool on) {
  // Returns whether the log was open before the call.
  Lock lock(mutex_);
  return log_.log_open(on);
}

void Link::log_clear() {
  Lock lock(mutex_);
  log_.log_clear();
}

void Link::log_entry(LogKind kind, std::string_view text) {
  Lock lock(mutex_);
  log_.log_entry(kind, text);
}

}  // namespace murivel::link
