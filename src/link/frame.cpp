/*
 * Turns frames into serial and TCP bytes and back. Serial frames sit between start and end bytes,
 * with marker bytes escaped and a checksum that makes the byte sum zero; SerialDecoder undoes this
 * one byte at a time and hands out length-prefixed records. TCP messages carry their own length
 * byte, and TcpSplitter cuts a stream of them apart.
 */
#include "link/frame.h"

#include <algorithm>
#include <cstdio>

#include "link/traffic_log.h"

namespace murivel::link {
namespace {

void put_escaped(std::vector<std::uint8_t>& out, std::uint8_t byte) {
  // The three marker bytes go out as 7C, then the byte XOR 0x20, e.g. 7E becomes 7C 5E; the
  // decoder's escape state XORs it back.
  if (byte == kFrameEscape || byte == kFrameEnd || byte == kFrameStart) {
    out.push_back(kFrameEscape);
    out.push_back(byte ^ 0x20);
  } else {
    out.push_back(byte);
  }
}

std::string hex2(std::uint8_t b) {
  char buf[3];
  std::snprintf(buf, sizeof buf, "%02X", b);
  return buf;
}

}  // namespace

std::vector<std::uint8_t> encode_serial_frame(std::span<const std::uint8_t> frame,
                                              std::uint8_t checksum_xor) {
  std::vector<std::uint8_t> out;
  // Worst case: every frame byte escaped, plus start, an escaped checksum and end.
  out.reserve(frame.size() * 2 + 4);
  out.push_back(kFrameStart);
  std::uint8_t sum = 0;
  for (std::uint8_t b : frame) {
    put_escaped(out, b);
    sum = static_cast<std::uint8_t>(sum + b);
  }
  // The checksum is the negated byte sum, so frame plus checksum sums to zero mod 256: for 07 01
  // 05 the sum 0D gives F3. It is escaped like data because it may equal a marker.
  put_escaped(out, static_cast<std::uint8_t>(-sum) ^ checksum_xor);
  out.push_back(kFrameEnd);
  return out;
}

std::optional<std::vector<std::uint8_t>> encode_tcp_message(std::uint8_t type,
                                                            std::span<const std::uint8_t> body) {
  if (body.size() + 2 > kMaxTcpMessage) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(body.size() + 2);
  // The length counts itself and the type byte: a 3-byte body gives length 05, and bodies over 122
  // bytes are refused above.
  out.push_back(static_cast<std::uint8_t>(body.size() + 2));
  out.push_back(type);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

void TcpSplitter::append(std::span<const std::uint8_t> bytes) {
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

namespace {
bool valid_length(std::size_t length) {
  return length >= kMinTcpMessage && length <= kMaxTcpMessage;
}
}  // namespace

bool TcpSplitter::ready() const {
  // Also true for a bad first length byte, so that next() gets to drop the out-of-step bytes.
  return !buffer_.empty() && (!valid_length(buffer_[0]) || buffer_.size() >= buffer_[0]);
}

std::optional<TcpMessage> TcpSplitter::next() {
  if (!ready()) return std::nullopt;
  const std::size_t length = buffer_[0];
  if (!valid_length(length)) {
    // Every held byte goes, not just the bad one, since no later boundary in them can be found.
    buffer_.clear();
    return std::nullopt;
  }
  TcpMessage m;
  m.type = buffer_[1];
  // For 05 01 AA BB CC, the type is 01 and the body AA BB CC; any bytes beyond stay for the next
  // call.
  m.body.assign(buffer_.begin() + 2, buffer_.begin() + static_cast<long>(length));
  drop_front(length);
  return m;
}

bool TcpSplitter::whole_messages_from(std::size_t at) const {
  while (at < buffer_.size()) {
    const std::size_t length = buffer_[at];
    if (!valid_length(length) || at + length > buffer_.size()) return false;
    at += length;
  }
  return true;
}

void TcpSplitter::drop_front(std::size_t count) {
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<long>(std::min(count, buffer_.size())));
}

FrameRecord make_record(std::span<const std::uint8_t> frame) {
  FrameRecord r;
  r.reserve(frame.size() + 1);
  r.push_back(static_cast<std::uint8_t>(frame.size()));
  r.insert(r.end(), frame.begin(), frame.end());
  return r;
}

void strip_extension(FrameRecord& record) {
  // Needs the length byte, address, unit and both extension bytes. For 06 27 01 AA BB 05 10, bit
  // 0x20 is cleared and AA BB are removed, leaving 04 07 01 05 10.
  if (record.size() < 5 || record[0] < 4 || (record[1] & kExtensionBit) == 0) return;
  record[1] &= static_cast<std::uint8_t>(~kExtensionBit);
  record.erase(record.begin() + 3, record.begin() + 5);
  record[0] = static_cast<std::uint8_t>(record[0] - 2);
}

std::string hex_bytes(std::span<const std::uint8_t> bytes) {
  std::string s;
  s.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) s += hex2(b);
  return s;
}

std::string serial_command_log_body(std::span<const std::uint8_t> frame) {
  std::string s = "{";
  // Address and unit run together, then a blank, then function code and data: 07 01 05 AA logs as
  // {0701 05AA}.
  if (frame.size() >= 2) s += hex2(frame[0]) + hex2(frame[1]);
  if (frame.size() >= 3) s += " " + hex2(frame[2]);
  if (frame.size() > 3) s += hex_bytes(frame.subspan(3));
  return s + "}\n";
}

std::string serial_poll_log_body(std::span<const std::uint8_t> frame) {
  return "{" + hex_bytes(frame) + "}\n";
}

std::string tcp_sent_log_body(std::span<const std::uint8_t> body) {
  return hex_bytes(body) + "\n";
}

std::string tcp_received_log_body(std::span<const std::uint8_t> frame) {
  // A hostile unit may send fewer than three frame bytes: print what is there.
  std::string s = "{" + hex_bytes(frame.first(frame.size() < 2 ? frame.size() : 2));
  // Here the data is set off by a blank too: 07 01 05 AA logs as {0701 05 AA}, and a lone byte 07
  // as {07}.
  if (frame.size() == 3) s += " " + hex2(frame[2]);
  if (frame.size() > 3) s += " " + hex2(frame[2]) + " " + hex_bytes(frame.subspan(3));
  return s + "}\n";
}

void SerialDecoder::store(std::uint8_t byte, TrafficLog* log) {
  // Called for escaped bytes, so the log shows the decoded value.
  if (log) log->append(hex2(byte));
  bytes_.push_back(byte);
  sum_ = static_cast<std::uint8_t>(sum_ + byte);
}

std::optional<FrameRecord> SerialDecoder::feed(std::uint8_t byte, TrafficLog* log) {
  switch (state_) {
    case State::kHunting:
      if (byte == kFrameStart) {
        bytes_.clear();
        sum_ = 0;
        state_ = State::kInFrame;
        if (log) log->log_entry(LogKind::kSerialRx, "{");
      } else if (const char c = static_cast<char>(byte & 0x7F); log && (c == '\n' || c >= 32)) {
        // The unit's own console text shows in the log, as 7-bit text without
        // control characters.
        log->append(std::string(1, c));
      }
      return std::nullopt;
    case State::kEscape:
      // A full record cannot take more: the frame is abandoned and the decoder waits for the next
      // start byte.
      if (bytes_.size() >= kMaxSerialRecord) {
        state_ = State::kHunting;
        return std::nullopt;
      }
      store(byte ^ 0x20, log);
      state_ = State::kInFrame;
      return std::nullopt;
    case State::kInFrame:
      break;
  }
  if (byte == kFrameEscape) {
    state_ = State::kEscape;
  } else if (byte == kFrameStart) {
    bytes_.clear();
    sum_ = 0;
    if (log) {
      log->append("\n");
      log->log_entry(LogKind::kSerialRx, "{");
    }
  } else if (byte == kFrameEnd) {
    state_ = State::kHunting;
    // The checksum byte is still in bytes_, so a good frame sums to zero; three bytes is the least
    // accepted: two frame bytes and the checksum.
    if (sum_ != 0 || bytes_.size() < 3) {
      if (log) log->append("} Error\n");
      return std::nullopt;
    }
    bytes_.pop_back();  // the checksum
    FrameRecord record = make_record(bytes_);
    strip_extension(record);
    if (log) log->append("} OK\n");
    return record;
  } else {
    if (log) log->append(hex2(byte));
    // The limit counts the checksum, so a frame may hold 119 bytes.
    if (bytes_.size() >= kMaxSerialRecord) {
      state_ = State::kHunting;
      return std::nullopt;
    }
    bytes_.push_back(byte);
    sum_ = static_cast<std::uint8_t>(sum_ + byte);
  }
  return std::nullopt;
}

}  // namespace murivel::link
