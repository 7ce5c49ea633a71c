#include "transfer/tftp.h"

#include <strings.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "core/byte_reader.h"
#include "platform/udp_socket.h"

namespace murivel::transfer {

using platform::Endpoint;
using platform::Received;
using platform::RecvStatus;
using platform::UdpSocket;
namespace {

constexpr std::array<std::string_view, 18> kErrorNames = {"Unknown",
                                                          "File not found",
                                                          "Access violation",
                                                          "Disk full",
                                                          "Illegal TFTP operation",
                                                          "Unknown transfer ID",
                                                          "File already exists",
                                                          "No such user",
                                                          "Unsupported option",
                                                          "Memory allocation",
                                                          "Host name",
                                                          "Socket",
                                                          "UDP Tx",
                                                          "Timeout",
                                                          "Disconnected",
                                                          "Local file read",
                                                          "Local file write",
                                                          "User cancelled"};

// A NUL-terminated string field; sets the reader's error flag when unterminated.
std::string read_string(ByteReader& r) {
  auto rest = r.rest();
  auto end = std::find(rest.begin(), rest.end(), std::uint8_t{0});
  if (end == rest.end()) {
    r.skip(rest.size() + 1);
    return {};
  }
  std::size_t n = static_cast<std::size_t>(end - rest.begin());
  auto bytes = r.bytes(n);
  r.skip(1);
  return std::string(bytes.begin(), bytes.end());
}

void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
}

void put_string(std::vector<std::uint8_t>& out, std::string_view s) {
  out.insert(out.end(), s.begin(), s.end());
  out.push_back(0);
}

// Decimal option value; out-of-range or malformed text gives -1.
long option_value(const std::string& text) {
  if (text.empty() || text.size() > 9) return -1;
  long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

void keep_error_text(TransferContext& ctx, const std::string& text) {
  ctx.error_text = text.substr(0, kErrorTextMax);
}

int error_result(std::uint16_t code) {
  int r = code & 0xFF;
  return r == 0 ? kTftpServerText : r;
}

void pause_ms(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void progress_start(TransferContext& ctx, int n) {
  if (ctx.progress) ctx.progress->start(n);
}
void progress_step(TransferContext& ctx) {
  if (ctx.progress) ctx.progress->step();
}
void progress_fill(TransferContext& ctx) {
  if (ctx.progress) ctx.progress->fill();
}

// A datagram from anyone but the server (or, once the transfer ID is known, from
// another port) is not part of this transfer.
bool from_peer(const Received& got, const Endpoint& dest, bool tid_known) {
  if (got.from.address != dest.address) return false;
  return !tid_known || got.from.port == dest.port;
}

}  // namespace

std::optional<Packet> parse_packet(std::span<const std::uint8_t> datagram) {
  if (datagram.size() < 4) return std::nullopt;
  ByteReader r(datagram);
  Packet p;
  p.opcode = r.u16be();
  switch (p.opcode) {
    case kOpRrq:
    case kOpWrq:
      p.file_name = read_string(r);
      p.mode = read_string(r);
      while (r.ok() && !r.at_end()) {
        std::string name = read_string(r);
        std::string value = read_string(r);
        if (r.ok()) p.options.emplace_back(std::move(name), std::move(value));
      }
      break;
    case kOpData:
      p.block = r.u16be();
      p.data = r.rest();
      break;
    case kOpAck:
      p.block = r.u16be();
      break;
    case kOpError:
      p.error_code = r.u16be();
      // A missing terminator is tolerated: the text runs to the end.
      {
        auto rest = r.rest();
        auto end = std::find(rest.begin(), rest.end(), std::uint8_t{0});
        p.error_text.assign(rest.begin(), end);
      }
      break;
    case kOpOack:
      while (r.ok() && !r.at_end()) {
        std::string name = read_string(r);
        std::string value = read_string(r);
        if (r.ok()) p.options.emplace_back(std::move(name), std::move(value));
      }
      break;
    default:
      return std::nullopt;
  }
  if (!r.ok()) return std::nullopt;
  return p;
}

std::vector<std::uint8_t> make_request(
    std::uint16_t opcode, std::string_view file_name,
    const std::vector<std::pair<std::string, std::string>>& options) {
  std::vector<std::uint8_t> out;
  put_u16(out, opcode);
  put_string(out, file_name);
  put_string(out, "octet");
  for (const auto& [name, value] : options) {
    put_string(out, name);
    put_string(out, value);
  }
  return out;
}

std::vector<std::uint8_t> make_data(std::uint16_t block, std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> out;
  out.reserve(4 + data.size());
  put_u16(out, kOpData);
  put_u16(out, block);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

std::vector<std::uint8_t> make_ack(std::uint16_t block) {
  std::vector<std::uint8_t> out;
  put_u16(out, kOpAck);
  put_u16(out, block);
  return out;
}

std::vector<std::uint8_t> make_error(std::uint16_t code, std::string_view text) {
  std::vector<std::uint8_t> out;
  put_u16(out, kOpError);
  put_u16(out, code);
  put_string(out, text);
  return out;
}

std::vector<std::uint8_t> make_oack(
    const std::vector<std::pair<std::string, std::string>>& options) {
  std::vector<std::uint8_t> out;
  put_u16(out, kOpOack);
  for (const auto& [name, value] : options) {
    put_string(out, name);
    put_string(out, value);
  }
  return out;
}

std::uint16_t tftp_server_port() {
  const char* env = std::getenv("MURIVEL_TFTP_PORT");
  if (env != nullptr && *env != '\0') {
    char* end = nullptr;
    long v = std::strtol(env, &end, 10);
    if (*end == '\0' && v > 0 && v <= 65535) return static_cast<std::uint16_t>(v);
  }
  return 69;
}

std::string_view tftp_error_name(int result) {
  if (result < 1 || result > 17) return {};
  return kErrorNames[static_cast<std::size_t>(result)];
}

std::string tftp_result_text(int result, const TransferContext& ctx) {
  if (result == kTftpOk)
    return ctx.direction == TransferContext::kDownload ? " Download sucessful"
                                                       : " Upload sucessful";
  if (result == kTftpServerText)
    return ctx.error_text.empty() ? " Error: Undefined" : " Error: " + ctx.error_text;
  if (result >= 1 && result <= 17) return " Error: " + std::string(tftp_error_name(result));
  return " Error: Unknown TFTP failure";
}

int tftp_upload(TransferContext& ctx) {
  enum class State { kSend, kReceive, kSendLast, kDone };
  UdpSocket sock;
  sock.set_timeout(kReceiveTimeoutMs);
  Endpoint dest{ctx.server_address, ctx.server_port ? ctx.server_port : tftp_server_port()};
  std::array<std::uint8_t, kPacketSize> in{};
  std::vector<std::uint8_t> out =
      make_request(kOpRrq, ctx.remote_name, {{"blksize", "1024"}, {"tsize", "0"}});
  ctx.byte_count = 0;
  ctx.buffer.clear();
  ctx.error_text.clear();
  int retries = 3;
  std::uint32_t expected = 1;
  std::size_t block_size = 512;
  long long transfer_size = 0;
  int result = kTftpOk;
  State state = State::kSend;
  State after_send = State::kSend;  // where a time-out goes back to

  while (state != State::kDone && result == kTftpOk) {
    if (state == State::kSend || state == State::kSendLast) {
      if (sock.send_to(dest, out) != 0) {
        result = kTftpUdpTx;
        break;
      }
      state = state == State::kSendLast ? State::kDone : State::kReceive;
      continue;
    }
    Received got = sock.receive(in);
    if (got.status == RecvStatus::kOk && !from_peer(got, dest, expected > 1)) continue;
    if (got.status == RecvStatus::kTimeout || (got.status == RecvStatus::kOk && got.size < 4)) {
      if (retries == 0) {
        result = kTftpTimeout;
      } else {
        --retries;
        state = after_send;
      }
      continue;
    }
    if (got.status == RecvStatus::kReset) {
      result = kTftpDisconnected;
      continue;
    }
    if (got.status != RecvStatus::kOk) {
      result = kTftpServerText;
      continue;
    }
    if (expected == 1) dest.port = got.from.port;
    std::span<const std::uint8_t> dgram(in.data(), got.size);
    ByteReader head(dgram);
    std::uint16_t opcode = head.u16be();
    auto packet = parse_packet(dgram);
    if (opcode == kOpData && packet) {
      if (expected == 1) {
        int n = transfer_size > 0
                    ? static_cast<int>((transfer_size + static_cast<long long>(block_size) - 1) /
                                       static_cast<long long>(block_size))
                    : 1000;
        progress_start(ctx, n);
      } else {
        progress_step(ctx);
      }
      if (packet->block != static_cast<std::uint16_t>(expected)) continue;
      out = make_ack(packet->block);
      // A server may not send more than the agreed block; extra bytes are not ours.
      auto data = packet->data.first(std::min(packet->data.size(), block_size));
      if (!data.empty()) {
        std::size_t offset = static_cast<std::size_t>(expected - 1) * block_size;
        long long count =
            static_cast<long long>(ctx.byte_count) + static_cast<long long>(data.size());
        if (count > static_cast<long long>(kUploadLimit) || offset + data.size() > kUploadLimit) {
          result = kTftpLocalWrite;
          continue;
        }
        ctx.byte_count = static_cast<std::int32_t>(count);
        if (ctx.buffer.size() < offset + data.size()) ctx.buffer.resize(offset + data.size());
        std::copy(data.begin(), data.end(),
                  ctx.buffer.begin() + static_cast<std::ptrdiff_t>(offset));
      }
      ++expected;
      if (data.size() == block_size) {
        retries = 3;
        state = State::kSend;
        after_send = State::kSend;
      } else {
        state = State::kSendLast;
        after_send = State::kSendLast;
        progress_fill(ctx);
      }
    } else if (opcode == kOpError) {
      result = error_result(packet ? packet->error_code : 0);
      if (packet) keep_error_text(ctx, packet->error_text);
    } else if (opcode == kOpOack && packet) {
      for (const auto& [name, value] : packet->options) {
        if (strcasecmp(name.c_str(), "blksize") == 0) {
          long v = option_value(value);
          if (v < 512 || v > 1024) {
            sock.send_to(dest, make_error(kTftpUnsupportedOption, ""));
            result = kTftpUnsupportedOption;
            break;
          }
          block_size = static_cast<std::size_t>(v);
        } else if (strcasecmp(name.c_str(), "tsize") == 0) {
          long v = option_value(value);
          transfer_size = v < 0 ? 0 : v;
        } else {
          result = kTftpUnsupportedOption;
          break;
        }
      }
      if (result == kTftpOk) {
        out = make_ack(0);
        state = State::kSend;
        after_send = State::kSend;
      }
    } else {
      result = kTftpIllegalOperation;
    }
  }
  if (result != kTftpOk) ctx.buffer.clear();
  pause_ms(kUploadPauseMs);
  return result;
}

int tftp_download(TransferContext& ctx) {
  enum class State { kSend, kReceive, kSendLast, kReceiveLast, kSendError };
  UdpSocket sock;
  sock.set_timeout(kReceiveTimeoutMs);
  Endpoint dest{ctx.server_address, ctx.server_port ? ctx.server_port : tftp_server_port()};
  std::array<std::uint8_t, kPacketSize> in{};
  std::array<std::uint8_t, 1024> chunk{};
  std::vector<std::uint8_t> out = make_request(kOpWrq, ctx.remote_name, {{"blksize", "1024"}});
  ctx.error_text.clear();
  int retries = 3;
  std::uint32_t block = 0;
  std::size_t block_size = 512;
  int result = kTftpOk;
  bool tid_known = false;
  State state = State::kSend;

  if (ctx.source_file == nullptr && !ctx.have_buffer) result = kTftpLocalRead;

  // Moves to the next block: answers false when the transfer is complete.
  auto next_block = [&](bool was_last) {
    std::size_t count = static_cast<std::size_t>(std::max<std::int32_t>(ctx.byte_count, 0));
    int n = static_cast<int>((count + block_size - 1) / block_size);
    ++block;
    if (block == 1) {
      progress_start(ctx, n);
    } else if (ctx.progress && ctx.progress->position() < n) {
      progress_step(ctx);
    }
    if (was_last) return false;
    std::size_t len = 0;
    if (ctx.source_file != nullptr) {
      std::istream& f = *ctx.source_file;
      f.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(block_size));
      len = static_cast<std::size_t>(f.gcount());
      if (f.bad() || (len == 0 && !f.eof())) {
        result = kTftpLocalRead;
        return false;
      }
    } else {
      std::size_t offset = static_cast<std::size_t>(block - 1) * block_size;
      std::size_t limit = std::min(count, ctx.buffer.size());
      if (offset < limit) len = std::min(block_size, limit - offset);
      std::copy_n(ctx.buffer.begin() + static_cast<std::ptrdiff_t>(std::min(offset, limit)), len,
                  chunk.begin());
    }
    out = make_data(static_cast<std::uint16_t>(block), std::span(chunk.data(), len));
    retries = 3;
    state = len == block_size ? State::kSend : State::kSendLast;
    return true;
  };

  while (result == kTftpOk) {
    if (state == State::kSend || state == State::kSendLast || state == State::kSendError) {
      int err = sock.send_to(dest, out);
      if (state == State::kSendError) {
        result = kTftpUnsupportedOption;
      } else if (err != 0) {
        result = err == ECONNREFUSED || err == ECONNRESET ? kTftpDisconnected : kTftpServerText;
      } else {
        state = state == State::kSendLast ? State::kReceiveLast : State::kReceive;
      }
    } else {
      Received got = sock.receive(in);
      if (got.status == RecvStatus::kOk && !from_peer(got, dest, tid_known)) continue;
      if (got.status == RecvStatus::kReset) {
        result = kTftpDisconnected;
      } else if (got.status == RecvStatus::kTimeout) {
        if (retries == 0) {
          result = kTftpTimeout;
        } else {
          --retries;
          state = state == State::kReceiveLast ? State::kSendLast : State::kSend;
        }
      } else if (got.status != RecvStatus::kOk || got.size < 4) {
        // A runt datagram is a failed receive; only a read retries it as a time-out.
        result = kTftpServerText;
      } else {
        // The server answers from its own port (its transfer ID); data goes there.
        if (!tid_known) {
          dest.port = got.from.port;
          tid_known = true;
        }
        std::span<const std::uint8_t> dgram(in.data(), got.size);
        ByteReader head(dgram);
        head.u8();
        std::uint8_t opcode = head.u8();
        std::uint16_t number = head.u16be();
        if (opcode == kOpAck) {
          if (number == static_cast<std::uint16_t>(block)) {
            if (!next_block(state == State::kReceiveLast)) break;
          } else if (retries == 0) {
            result = kTftpTimeout;
          } else {
            --retries;
          }
        } else if (opcode == kOpError) {
          auto packet = parse_packet(dgram);
          result = error_result(number);
          if (packet) keep_error_text(ctx, packet->error_text);
        } else if (opcode == kOpOack) {
          auto packet = parse_packet(dgram);
          if (!packet || packet->options.empty() ||
              strcasecmp(packet->options.front().first.c_str(), "blksize") != 0) {
            result = kTftpUnsupportedOption;
          } else {
            long v = option_value(packet->options.front().second);
            if (v >= 512 && v <= 1024) {
              block_size = static_cast<std::size_t>(v);
              if (!next_block(false)) break;
            } else {
              out = make_error(kTftpUnsupportedOption, "");
              state = State::kSendError;
            }
          }
        } else {
          result = kTftpIllegalOperation;
        }
      }
    }
    if (result == kTftpOk && ctx.cancel) result = kTftpUserCancelled;
  }
  pause_ms(kDownloadPauseMs);
  return result;
}

}  // namespace murivel::transfer
