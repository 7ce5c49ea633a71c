/*
 * A TFTP client over UDP: packet encoders, a packet parser, and two state machines that each run
 * one transfer. ReadTransfer fetches a remote file into ctx.buffer, called an upload here.
 * WriteTransfer sends ctx.buffer or ctx.source_file to the unit, called a download. Both share
 * Transfer's socket, destination, retry count, block size and deadline, and leave their result and
 * any server error text in the TransferContext. tftp_upload and tftp_download each run one
 * transfer to its end, then pause.
 */
#include "transfer/tftp.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "core/byte_reader.h"
#include "core/text.h"
#include "platform/udp_socket.h"

namespace murivel::transfer {

using platform::Endpoint;
using platform::Received;
using platform::RecvStatus;
using platform::UdpSocket;
namespace {

// Indexed by TftpResult's value; tftp_error_name reads only entries 1..17, so result 1 shows "File
// not found".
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
  // Reads up to the first zero byte and leaves the reader just past it.
  auto rest = r.rest();
  auto end = std::find(rest.begin(), rest.end(), std::uint8_t{0});
  if (end == rest.end()) {
    // Skipping beyond the remaining bytes is how the missing terminator is flagged; callers check
    // ok() afterwards.
    r.skip(rest.size() + 1);
    return {};
  }
  std::size_t n = static_cast<std::size_t>(end - rest.begin());
  auto bytes = r.bytes(n);
  r.skip(1);
  return std::string(bytes.begin(), bytes.end());
}

// Big-endian, as TFTP fields travel: 0x0104 gives the bytes 01 04.
void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
}

void put_string(std::vector<std::uint8_t>& out, std::string_view s) {
  out.insert(out.end(), s.begin(), s.end());
  out.push_back(0);
}

// Decimal option value; malformed text gives -1.
long option_value(std::string_view text) {
  // Values above 999999999 also give -1, which every caller's range check refuses.
  return parse_number<long>(text, 0, 999999999).value_or(-1);
}

void keep_error_text(TransferContext& ctx, const std::string& text) {
  ctx.error_text = text.substr(0, kErrorTextMax);
}

TftpResult error_result(std::uint16_t code) {
  // Only the low byte counts. Code 0 means the server's own text explains the error; any other
  // code maps straight onto TftpResult, so code 1 gives result 1, and codes past 17 get
  // tftp_result_text's generic message.
  const auto r = static_cast<std::uint8_t>(code & 0xFF);
  return r == 0 ? TftpResult::kServerText : static_cast<TftpResult>(r);
}

void pause_ms(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void progress_start(TransferContext& ctx, int n) {
  // A progress sink is optional; without one the transfer runs unreported.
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
  // Four bytes is an opcode plus one 16-bit field, the size of an ACK and the smallest packet of
  // any kind.
  if (datagram.size() < 4) return std::nullopt;
  ByteReader r(datagram);
  Packet p;
  p.opcode = r.u16be();
  switch (p.opcode) {
    case kOpRrq:
    case kOpWrq:
      p.file_name = read_string(r);
      p.mode = read_string(r);
      // A name or value without its zero byte overruns the reader; that pair is dropped and the
      // whole packet is refused below.
      while (r.ok() && !r.at_end()) {
        std::string name = read_string(r);
        std::string value = read_string(r);
        if (r.ok()) p.options.emplace_back(std::move(name), std::move(value));
      }
      break;
    case kOpData:
      p.block = r.u16be();
      // The payload is whatever follows the block number, possibly nothing; callers check its size
      // against the block size.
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
  // A packet whose reader overran, such as an RRQ with an unterminated name, is refused as a
  // whole.
  if (!r.ok()) return std::nullopt;
  return p;
}

std::vector<std::uint8_t> make_request(
    std::uint16_t opcode, std::string_view file_name,
    const std::vector<std::pair<std::string, std::string>>& options) {
  std::vector<std::uint8_t> out;
  put_u16(out, opcode);
  put_string(out, file_name);
  // The mode is always octet, so bytes travel unchanged.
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

std::string_view tftp_error_name(TftpResult result) {
  const auto code = static_cast<std::size_t>(result);
  // kOk (0) and values above 17 have no table name and give an empty view.
  if (code < 1 || code > 17) return {};
  return kErrorNames[code];
}

std::string tftp_result_text(TftpResult result, const TransferContext& ctx) {
  if (result == TftpResult::kOk)
    return ctx.direction == TransferContext::kDownload ? " Download sucessful"
                                                       : " Upload sucessful";
  if (result == TftpResult::kServerText)
    return ctx.error_text.empty() ? " Error: Undefined" : " Error: " + ctx.error_text;
  if (auto name = tftp_error_name(result); !name.empty()) return " Error: " + std::string(name);
  return " Error: Unknown TFTP failure";
}

namespace {

// What both directions share: the socket, the packet to send, the retries and
// the block size. A state handler answers the next state; fail() records the
// result and ends the transfer.
template <class State>
class Transfer {
 protected:
  // Each transfer gets its own socket with the receive timeout set, starts its clock, and clears
  // old error text so an earlier transfer's message does not show.
  explicit Transfer(TransferContext& ctx)
      : ctx_(ctx),
        dest_{ctx.server_address, ctx.server_port},
        started_(std::chrono::steady_clock::now()) {
    sock_.set_timeout(kReceiveTimeoutMs);
    ctx_.error_text.clear();
  }
  // True once the transfer has run longer than `bytes` may take (in 512-byte
  // blocks, the last one short).
  bool past_deadline(long long bytes) const {
    // E.g. 1500 bytes gives 1500/512 + 1 = 3 blocks, allowing kDeadlineFloorMs plus six receive
    // timeouts; a negative count counts as one block.
    const long long blocks = std::max(0LL, bytes) / 512 + 1;
    const auto allowed =
        std::chrono::milliseconds(kDeadlineFloorMs + blocks * 2LL * kReceiveTimeoutMs);
    return std::chrono::steady_clock::now() - started_ > allowed;
  }
  State fail(TftpResult result) {
    // kDone stops the run loop at once; result_ is what run() returns.
    result_ = result;
    return State::kDone;
  }
  // An ERROR packet ends the transfer with its code and keeps its text.
  State server_error(std::uint16_t code, const std::optional<Packet>& packet) {
    if (packet) keep_error_text(ctx_, packet->error_text);
    return fail(error_result(code));
  }

  TransferContext& ctx_;
  UdpSocket sock_;
  Endpoint dest_;
  std::vector<std::uint8_t> in_ = std::vector<std::uint8_t>(kReceiveSize);
  std::vector<std::uint8_t> out_;
  // Retries per packet; both directions reset the count after progress.
  int retries_ = 3;
  // 512 is TFTP's default until an OACK agrees another size.
  std::size_t block_size_ = 512;
  TftpResult result_ = TftpResult::kOk;
  State state_ = State::kSend;
  std::chrono::steady_clock::time_point started_;
};

enum class ReadState { kSend, kReceive, kSendLast, kDone };

// Upload: RRQ, then DATA answered by ACK until a short block.
class ReadTransfer : Transfer<ReadState> {
 public:
  explicit ReadTransfer(TransferContext& ctx) : Transfer(ctx) {
    // Asks for 1024-byte blocks and, with tsize 0, for the server to report the file size in its
    // OACK.
    out_ = make_request(kOpRrq, ctx.remote_name, {{"blksize", "1024"}, {"tsize", "0"}});
    // Both start empty because keep() places each block at its own offset.
    ctx_.byte_count = 0;
    ctx_.buffer.clear();
  }
  TftpResult run() {
    while (state_ != ReadState::kDone)
      state_ = state_ == ReadState::kReceive ? receive() : send();
    // A failed upload leaves an empty buffer, so no partial file can pass for a whole one.
    if (result_ != TftpResult::kOk) ctx_.buffer.clear();
    return result_;
  }

 private:
  // kSend and kSendLast.
  ReadState send() {
    if (sock_.send_to(dest_, out_) != 0) return fail(TftpResult::kUdpTx);
    // After the final ACK nothing more is awaited.
    return state_ == ReadState::kSendLast ? ReadState::kDone : ReadState::kReceive;
  }

  ReadState receive() {
    // What has come so far, or the announced size when larger, sets the time.
    const long long bytes =
        std::max<long long>(transfer_size_, static_cast<long long>(expected_ - 1) *
                                                static_cast<long long>(block_size_));
    if (past_deadline(bytes)) return fail(TftpResult::kTimeout);
    const Received got = sock_.receive(in_);
    // A stray datagram is dropped without spending a retry; before the first reply, any port at
    // the server's address is accepted.
    if (got.status == RecvStatus::kOk && !from_peer(got, dest_, expected_ > 1))
      return ReadState::kReceive;
    if (got.status == RecvStatus::kTimeout || (got.status == RecvStatus::kOk && got.size < 4)) {
      // Up to three retries, each resending what resend_ names: the request, or the last ACK.
      if (retries_ == 0) return fail(TftpResult::kTimeout);
      --retries_;
      return resend_;
    }
    if (got.status == RecvStatus::kReset) return fail(TftpResult::kDisconnected);
    if (got.status != RecvStatus::kOk) return fail(TftpResult::kServerText);
    // The first reply's port is the server's transfer ID; later packets must come from it.
    if (expected_ == 1) dest_.port = got.from.port;
    const std::span<const std::uint8_t> dgram(in_.data(), got.size);
    ByteReader head(dgram);
    // The opcode is read apart from parse_packet, so an ERROR that fails to parse still ends the
    // transfer, with code 0 and so kServerText.
    const std::uint16_t opcode = head.u16be();
    const auto packet = parse_packet(dgram);
    if (opcode == kOpData && packet) return on_data(*packet);
    if (opcode == kOpError) return server_error(packet ? packet->error_code : 0, packet);
    if (opcode == kOpOack && packet) return on_oack(*packet);
    return fail(TftpResult::kIllegalOperation);
  }

  ReadState on_data(const Packet& packet) {
    if (expected_ == 1) {
      const auto size = static_cast<long long>(block_size_);
      // Progress counts blocks: tsize 2500 in 1024-byte blocks gives 3; without tsize the count is
      // 1000.
      progress_start(ctx_, transfer_size_ > 0
                               ? static_cast<int>((transfer_size_ + size - 1) / size)
                               : 1000);
    } else {
      progress_step(ctx_);
    }
    // A repeated or out-of-order block is ignored and the wait goes on, without an ACK.
    if (packet.block != static_cast<std::uint16_t>(expected_)) return ReadState::kReceive;
    // More than the agreed block is no block: cutting it would make a file
    // that looks whole but is not.
    if (packet.data.size() > block_size_) {
      (void)sock_.send_to(dest_, make_error(kErrorIllegal, "Block too large"));
      return fail(TftpResult::kIllegalOperation);
    }
    out_ = make_ack(packet.block);
    const auto data = packet.data;
    if (!data.empty() && !keep(data)) return fail(TftpResult::kLocalWrite);
    ++expected_;
    // A full block means more follow. A shorter one, even an empty one, is the last, and sending
    // its ACK ends the transfer.
    if (data.size() == block_size_) {
      retries_ = 3;
      resend_ = ReadState::kSend;
      return ReadState::kSend;
    }
    resend_ = ReadState::kSendLast;
    progress_fill(ctx_);
    return ReadState::kSendLast;
  }

  // Copies a block to its place in the buffer; false past the upload limit.
  bool keep(std::span<const std::uint8_t> data) {
    // Block 3 at 1024 bytes lands at offset 2048; both the running count and the block's end must
    // stay within kUploadLimit.
    const std::size_t offset = static_cast<std::size_t>(expected_ - 1) * block_size_;
    const long long count =
        static_cast<long long>(ctx_.byte_count) + static_cast<long long>(data.size());
    if (count > static_cast<long long>(kUploadLimit) || offset + data.size() > kUploadLimit)
      return false;
    ctx_.byte_count = static_cast<std::int32_t>(count);
    // The buffer grows only as far as the furthest block written.
    if (ctx_.buffer.size() < offset + data.size()) ctx_.buffer.resize(offset + data.size());
    std::copy(data.begin(), data.end(), ctx_.buffer.begin() + static_cast<std::ptrdiff_t>(offset));
    return true;
  }

  ReadState on_oack(const Packet& packet) {
    for (const auto& [name, value] : packet.options) {
      // Only 512..1024 is accepted, 1024 being the size asked for.
      if (iequals(name, "blksize")) {
        const long v = option_value(value);
        if (v < 512 || v > 1024) {
          (void)sock_.send_to(dest_, make_error(kErrorBadOption, ""));
          return fail(TftpResult::kUnsupportedOption);
        }
        block_size_ = static_cast<std::size_t>(v);
      } else if (iequals(name, "tsize")) {
        transfer_size_ = std::max(option_value(value), 0L);
      } else {
        // An option that was not asked for ends the transfer without an ERROR packet to the
        // server.
        return fail(TftpResult::kUnsupportedOption);
      }
    }
    // ACK 0 accepts the options and asks for block 1.
    out_ = make_ack(0);
    resend_ = ReadState::kSend;
    return ReadState::kSend;
  }

  std::uint32_t expected_ = 1;
  long long transfer_size_ = 0;
  ReadState resend_ = ReadState::kSend;  // where a time-out goes back to
};

enum class WriteState { kSend, kReceive, kSendLast, kReceiveLast, kSendError, kDone };

// Download: WRQ, then DATA blocks each answered by its ACK until a short block.
class WriteTransfer : Transfer<WriteState> {
 public:
  explicit WriteTransfer(TransferContext& ctx) : Transfer(ctx) {
    // A write negotiates only the block size; no tsize is offered.
    out_ = make_request(kOpWrq, ctx.remote_name, {{"blksize", "1024"}});
    // With neither a stream nor a buffer, state_ is kDone, so run() returns before anything is
    // sent.
    if (ctx_.source_file == nullptr && !ctx_.have_buffer) state_ = fail(TftpResult::kLocalRead);
  }
  TftpResult run() {
    while (state_ != WriteState::kDone) {
      state_ = sending() ? send() : receive();
      // Cancel is checked after each send or receive step, so it takes effect at the latest after
      // one receive timeout.
      if (state_ != WriteState::kDone && ctx_.cancel) state_ = fail(TftpResult::kUserCancelled);
    }
    return result_;
  }

 private:
  bool sending() const {
    return state_ == WriteState::kSend || state_ == WriteState::kSendLast ||
           state_ == WriteState::kSendError;
  }

  WriteState send() {
    const int err = sock_.send_to(dest_, out_);
    // This ERROR only tells the server its block size was refused; whatever the send returns, the
    // transfer ends as kUnsupportedOption.
    if (state_ == WriteState::kSendError) return fail(TftpResult::kUnsupportedOption);
    // A refused or reset connection counts as a lost link; any other send error gives the generic
    // server-text result.
    if (err != 0)
      return fail(err == ECONNREFUSED || err == ECONNRESET ? TftpResult::kDisconnected
                                                           : TftpResult::kServerText);
    return state_ == WriteState::kSendLast ? WriteState::kReceiveLast : WriteState::kReceive;
  }

  // kReceive and kReceiveLast.
  WriteState receive() {
    // The deadline follows the whole size to send, not the progress so far.
    if (past_deadline(ctx_.byte_count)) return fail(TftpResult::kTimeout);
    const Received got = sock_.receive(in_);
    // Returning the same state waits again without spending a retry.
    if (got.status == RecvStatus::kOk && !from_peer(got, dest_, tid_known_)) return state_;
    if (got.status == RecvStatus::kReset) return fail(TftpResult::kDisconnected);
    if (got.status == RecvStatus::kTimeout) {
      if (retries_ == 0) return fail(TftpResult::kTimeout);
      --retries_;
      // A time-out resends the last packet, either the request or the current DATA, and keeps the
      // last-block state so that block's ACK still ends the transfer.
      return state_ == WriteState::kReceiveLast ? WriteState::kSendLast : WriteState::kSend;
    }
    // A runt datagram is a failed receive; only a read retries it as a time-out.
    if (got.status != RecvStatus::kOk || got.size < 4) return fail(TftpResult::kServerText);
    // The server answers from its own port (its transfer ID); data goes there.
    if (!tid_known_) {
      dest_.port = got.from.port;
      tid_known_ = true;
    }
    const std::span<const std::uint8_t> dgram(in_.data(), got.size);
    ByteReader head(dgram);
    // The first byte is skipped, so only the opcode's low byte is compared; number is the block
    // for ACK and the error code for ERROR.
    head.u8();
    const std::uint8_t opcode = head.u8();
    const std::uint16_t number = head.u16be();
    if (opcode == kOpAck) return on_ack(number);
    if (opcode == kOpError) return server_error(number, parse_packet(dgram));
    if (opcode == kOpOack) return on_oack(parse_packet(dgram));
    return fail(TftpResult::kIllegalOperation);
  }

  WriteState on_ack(std::uint16_t number) {
    // block_ starts at 0, so ACK 0 answers a WRQ accepted without options and brings block 1; the
    // ACK of the last block ends the transfer.
    if (number == static_cast<std::uint16_t>(block_))
      return next_block(state_ == WriteState::kReceiveLast);
    // A stale ACK spends a retry, and the wait goes on without resending.
    if (retries_ == 0) return fail(TftpResult::kTimeout);
    --retries_;
    return state_;
  }

  WriteState on_oack(const std::optional<Packet>& packet) {
    // Only the first option is read, and it must be blksize; any later options are ignored.
    if (!packet || packet->options.empty() || !iequals(packet->options.front().first, "blksize"))
      return fail(TftpResult::kUnsupportedOption);
    const long v = option_value(packet->options.front().second);
    if (v < 512 || v > 1024) {
      // The refusal goes out as an ERROR through kSendError, after which send() ends the transfer.
      out_ = make_error(kErrorBadOption, "");
      return WriteState::kSendError;
    }
    block_size_ = static_cast<std::size_t>(v);
    return next_block(false);
  }

  // The next block's packet, or the end once the last block was acknowledged.
  WriteState next_block(bool was_last) {
    // A negative byte_count counts as 0; n is the progress block count, e.g. 2500 bytes at 1024
    // gives 3.
    const std::size_t count = static_cast<std::size_t>(std::max<std::int32_t>(ctx_.byte_count, 0));
    const int n = static_cast<int>((count + block_size_ - 1) / block_size_);
    ++block_;
    if (block_ == 1) {
      progress_start(ctx_, n);
    } else if (ctx_.progress && ctx_.progress->position() < n) {
      progress_step(ctx_);
    }
    // The last block's ACK only advances progress; no further DATA is built.
    if (was_last) return WriteState::kDone;
    std::size_t len = 0;
    if (ctx_.source_file != nullptr) {
      std::istream& f = *ctx_.source_file;
      f.read(reinterpret_cast<char*>(chunk_.data()), static_cast<std::streamsize>(block_size_));
      len = static_cast<std::size_t>(f.gcount());
      // A short read at end of file is normal; the read fails when the stream reports bad(), or
      // returns nothing without being at its end.
      if (f.bad() || (len == 0 && !f.eof())) return fail(TftpResult::kLocalRead);
    } else {
      // The block starts at (block_ - 1) * block size, limited by both byte_count and the buffer's
      // size; past that end len is 0.
      const std::size_t offset = static_cast<std::size_t>(block_ - 1) * block_size_;
      const std::size_t limit = std::min(count, ctx_.buffer.size());
      if (offset < limit) len = std::min(block_size_, limit - offset);
      std::copy_n(ctx_.buffer.begin() + static_cast<std::ptrdiff_t>(std::min(offset, limit)), len,
                  chunk_.begin());
    }
    // chunk_ holds 1024 bytes, the largest block size on_oack accepts.
    out_ = make_data(static_cast<std::uint16_t>(block_), std::span(chunk_.data(), len));
    retries_ = 3;
    // A full block keeps the transfer going. A shorter one is the last: 2048 bytes at 1024 send
    // block 3 empty to mark the end.
    return len == block_size_ ? WriteState::kSend : WriteState::kSendLast;
  }

  std::uint32_t block_ = 0;
  bool tid_known_ = false;
  std::array<std::uint8_t, 1024> chunk_{};
};

}  // namespace

TftpResult tftp_upload(TransferContext& ctx) {
  const TftpResult result = ReadTransfer(ctx).run();
  // Both directions pause after every transfer, whatever its result, before returning.
  pause_ms(kUploadPauseMs);
  return result;
}

TftpResult tftp_download(TransferContext& ctx) {
  const TftpResult result = WriteTransfer(ctx).run();
  pause_ms(kDownloadPauseMs);
  return result;
}

}  // namespace murivel::transfer
