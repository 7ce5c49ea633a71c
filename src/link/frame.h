#pragma once
// Command frames: the serial coding (start/end bytes, escaping, checksum), the
// serial decoder, the TCP message layout and the bodies of the traffic log.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace murivel::link {

class TrafficLog;

// A frame record: byte 0 is the number n of frame bytes that follow, bytes 1..n
// the frame (address byte, unit byte, function code, data). Handed out as a copy
// so a caller may keep it across receives.
using FrameRecord = std::vector<std::uint8_t>;

inline constexpr std::uint8_t kDeviceAddress = 7;
inline constexpr std::uint8_t kBroadcastBit = 0x80;
inline constexpr std::uint8_t kPollBit = 0x40;
inline constexpr std::uint8_t kExtensionBit = 0x20;
inline constexpr std::uint8_t kReplyBit = 0x10;
inline constexpr std::uint8_t kAllUnits = 255;
// The address bits a sender keeps: the device address, and on the serial line
// the extension bit too (it never travels over TCP).
inline constexpr std::uint8_t kAddressBits = 0x0F;
inline constexpr std::uint8_t kSerialAddressBits = kAddressBits | kExtensionBit;

inline constexpr std::uint8_t kFrameStart = 0x7E;
inline constexpr std::uint8_t kFrameEnd = 0x7D;
inline constexpr std::uint8_t kFrameEscape = 0x7C;

// Serial records hold at most this many bytes (checksum included while collecting),
// so a serial frame carries at most 119 bytes: 116 after address, unit and code.
inline constexpr std::size_t kMaxSerialRecord = 120;
inline constexpr std::size_t kMaxSerialCommandData = kMaxSerialRecord - 1 - 3;
// The decoder looks at no more bytes than this per receive call.
inline constexpr int kMaxBytesPerReceive = 121;

// TCP messages: length (whole message), type, body.
inline constexpr std::size_t kMaxTcpMessage = 124;
inline constexpr std::size_t kTcpReceiveChunk = 120;
inline constexpr std::size_t kMaxTcpCommandData = 117;
inline constexpr std::size_t kMinTcpMessage = 3;  // length, type and at least one body byte
enum TcpType : std::uint8_t { kTcpControl = 0, kTcpFrame = 1, kTcpRaw = 2 };

// The first body byte of a control message.
enum ControlKind : std::uint8_t {
  kControlLocal = 0,      // to unit: the user switched to the serial link
  kControlKeepalive = 1,  // to unit: counter (u32, little-endian)
  kControlChallenge = 2,  // from unit: nonce (4 bytes)
  kControlResponse = 3,   // to unit: digest (16 bytes)
  kControlAccepted = 4,   // from unit
  kControlRefused = 5,    // from unit: a wrong response (any kind but 4 refuses)
  kControlUnit = 6,       // both ways: unit id
};

// The handshake's messages of fixed size, length byte included.
inline constexpr std::size_t kNonceSize = 4;
inline constexpr std::size_t kDigestSize = 16;
inline constexpr std::uint8_t kAcceptedMessageSize = 3;                // 03 00 04
inline constexpr std::uint8_t kChallengeMessageSize = 3 + kNonceSize;  // 07 00 02 nonce
inline constexpr std::size_t kResponseBodySize = 1 + kDigestSize;      // 03 digest

struct TcpMessage {
  std::uint8_t type = 0;
  std::vector<std::uint8_t> body;
};

// Splits a TCP byte stream into messages; a message may arrive over many reads.
// A length byte that cannot start a message puts the stream out of step: what is
// held is then dropped, and the stream starts afresh with the next bytes.
class TcpSplitter {
 public:
  void append(std::span<const std::uint8_t> bytes);
  // The next whole message; none while it is incomplete (or the stream was out of step).
  std::optional<TcpMessage> next();
  // Whether next() would take something: a whole message or bytes out of step.
  bool ready() const;
  // Whether the bytes from `at` on are whole messages only.
  bool whole_messages_from(std::size_t at) const;
  std::span<const std::uint8_t> held() const { return buffer_; }
  void drop_front(std::size_t count);
  void clear() { buffer_.clear(); }
  bool empty() const { return buffer_.empty(); }

 private:
  std::vector<std::uint8_t> buffer_;
};

// Frame bytes on the serial line: 7E, escaped frame bytes and checksum, 7D.
// `checksum_xor` spoils the checksum on purpose (fault injection).
std::vector<std::uint8_t> encode_serial_frame(std::span<const std::uint8_t> frame,
                                              std::uint8_t checksum_xor = 0);
// One whole TCP message; none when the body does not fit.
std::optional<std::vector<std::uint8_t>> encode_tcp_message(std::uint8_t type,
                                                            std::span<const std::uint8_t> body);

// The record of a frame (length byte in front).
FrameRecord make_record(std::span<const std::uint8_t> frame);
// Removes the two extension bytes of a record whose address byte has bit 5 set
// and which holds at least 4 frame bytes; clears the bit.
void strip_extension(FrameRecord& record);

// Traffic log bodies (without head).
std::string serial_command_log_body(std::span<const std::uint8_t> frame);
std::string serial_poll_log_body(std::span<const std::uint8_t> frame);
std::string tcp_sent_log_body(std::span<const std::uint8_t> body);
std::string tcp_received_log_body(std::span<const std::uint8_t> frame);
std::string hex_bytes(std::span<const std::uint8_t> bytes);  // "%02X" each, no blanks

// The serial receive state machine. It keeps its state between calls, so a frame
// may arrive over many reads. Writes its progress to the log when one is given.
class SerialDecoder {
 public:
  // Takes one byte; answers the record when it completes a good frame.
  std::optional<FrameRecord> feed(std::uint8_t byte, TrafficLog* log);
  void reset() { state_ = State::kHunting; }

 private:
  enum class State { kHunting, kInFrame, kEscape };
  void store(std::uint8_t byte, TrafficLog* log);

  State state_ = State::kHunting;
  std::uint8_t sum_ = 0;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace murivel::link
