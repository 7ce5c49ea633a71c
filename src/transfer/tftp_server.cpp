/*
 * Runs a TFTP server on one listening socket: a listener thread turns each new RRQ or WRQ into a
 * worker thread, and each worker runs a Session on its own socket bound to the server's address. A
 * Session either sends a stored file block by block, waiting for each ACK and resending, or
 * collects DATA blocks, writes the whole file through the UnitStore at the end and then dallies.
 * Every wait runs in 200 ms slices and checks the shared `stopping_` flag, so `stop()` can end all
 * sessions. `mutex_` guards the faults, the statistics and the worker list. Each session keeps the
 * faults copied when its request arrived.
 */
#include "transfer/tftp_server.h"

#include <algorithm>
#include <array>
#include <chrono>

#include "core/text.h"
#include "transfer/tftp.h"

namespace murivel::transfer {

using platform::Endpoint;
using platform::Received;
using platform::RecvStatus;
using platform::UdpSocket;
namespace {

using Clock = std::chrono::steady_clock;
// Waits never block longer than this, so a set `stopping_` is seen within about one slice.
constexpr int kSliceMs = 200;    // how often waits look at the stop flag
constexpr int kResendMs = 2500;  // longer than the client's 2 s, whose resend comes first
// Each packet is sent at most this often, so an unanswered block is given up after about 5 × 2.5 s
// = 12.5 s.
constexpr int kMaxTries = 5;
constexpr int kWriteIdleMs = 10000;  // a writer silent this long has gone
constexpr int kDallyMs = 3000;       // after the last ACK, for a client that missed it
// Caps a negotiated blksize; receive buffers are sized for this block plus the 4-byte header.
constexpr std::size_t kMaxBlock = 8192;
// An upload is held in memory until its last block; past 64 MiB the writer answers "Disk full".
constexpr std::size_t kMaxWrite = 64 * 1024 * 1024;

// Gives 0 for an empty string, a string with any non-digit (even "+5") or more than 9 digits; the
// 9-digit limit keeps `stoul` below 10^9, so it cannot overflow. Example: "1468" gives 1468 and
// "1234567890" gives 0. Callers treat 0 as "no usable value".
std::size_t parse_size(const std::string& text) {
  if (text.empty() || text.size() > 9 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return 0;
  return static_cast<std::size_t>(std::stoul(text));
}

}  // namespace

// One transfer with one client endpoint. `negotiate` sets `block_size_` and `tsize_` before the
// data is served.
class TftpServer::Session {
 public:
  Session(TftpServer& server, Endpoint client, TftpFaults faults)
      : server_(server), client_(client), faults_(std::move(faults)) {
    // Port 0 gives the session a port of its own, so the client's replies come here and not to the
    // listener.
    socket_.bind({server.address_, 0});
  }

  // `silent` wins over `error`. Any opcode other than RRQ is served as a write, since `handle`
  // only passes RRQ and WRQ.
  void run(const Packet& request) {
    if (faults_.silent) return;
    if (faults_.error) {
      send(make_error(faults_.error->code, faults_.error->text));
      return;
    }
    if (request.opcode == kOpRrq) {
      serve_read(request);
    } else {
      serve_write(request);
    }
  }

 private:
  // `sent_` counts every attempt, dropped ones included, so the fault sets index the n-th send of
  // this session (1-based). A duplicate follows at once, after the one delay.
  void send(const std::vector<std::uint8_t>& packet) {
    ++sent_;
    if (faults_.drop_sent.count(sent_)) return;
    if (faults_.delay_ms > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(faults_.delay_ms));
    socket_.send_to(client_, packet);
    if (faults_.duplicate_sent.count(sent_)) socket_.send_to(client_, packet);
  }

  // The next packet from the client within `ms`; none on time-out or stop.
  std::optional<Packet> receive(int ms) {
    auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (!server_.stopping_) {
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return std::nullopt;
      socket_.set_timeout(static_cast<int>(std::min<long long>(left, kSliceMs)));
      Received got = socket_.receive(buffer_);
      if (got.status != RecvStatus::kOk || !(got.from == client_)) continue;
      ++received_;
      if (faults_.drop_received.count(received_)) continue;
      auto packet = parse_packet(std::span(buffer_.data(), got.size));
      if (!packet) continue;
      if (packet->opcode == kOpError) {
        std::lock_guard lock(server_.mutex_);
        ++server_.stats_.client_errors;
        server_.stats_.last_client_error = packet->error_code;
      }
      return packet;
    }
    return std::nullopt;
  }

  // Sends `packet` until the client acknowledges block `want`.
  bool send_until_ack(const std::vector<std::uint8_t>& packet, std::uint16_t want) {
    // Within one resend window, a reply that is neither ACK nor ERROR (stray DATA, for example) is
    // ignored. An ACK for another block ends the window early, and the next try resends at once.
    // Example: want = 3 and the client repeats ACK 2, so block 3 goes out again and uses up one
    // try. Gives false on an ERROR, on stop, or after kMaxTries.
    for (int tries = 0; tries < kMaxTries && !server_.stopping_; ++tries) {
      send(packet);
      auto deadline = Clock::now() + std::chrono::milliseconds(kResendMs);
      for (;;) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // Once the window has run out, `receive(0)` answers nothing at once, and the loop moves on
        // to the next try.
        auto reply = receive(static_cast<int>(std::max<long long>(left, 0)));
        if (!reply) break;
        if (reply->opcode == kOpError) return false;
        if (reply->opcode == kOpAck && reply->block == want) return true;
        // The client repeats its previous ACK when our packet got lost.
        if (reply->opcode == kOpAck) break;
      }
    }
    return false;
  }

  // Agreed options: the OACK pairs (empty for none) and the block size.
  std::vector<std::pair<std::string, std::string>> negotiate(const Packet& request,
                                                             std::size_t file_size) {
    std::vector<std::pair<std::string, std::string>> reply;
    if (faults_.ignore_options) return reply;
    for (const auto& [name, value] : request.options) {
      if (iequals(name, "blksize") && faults_.oack_blksize.empty()) {
        std::size_t v = parse_size(value);
        if (v < 8) continue;
        block_size_ = std::min(v, kMaxBlock);
        reply.emplace_back("blksize", std::to_string(block_size_));
      } else if (iequals(name, "tsize")) {
        tsize_ = parse_size(value);
        reply.emplace_back("tsize", std::to_string(request.opcode == kOpRrq ? file_size : tsize_));
      }
    }
    if (!faults_.oack_blksize.empty()) {
      std::size_t v = parse_size(faults_.oack_blksize);
      if (v >= 8 && v <= kMaxBlock) block_size_ = v;
      reply.insert(reply.begin(), {"blksize", faults_.oack_blksize});
    }
    return reply;
  }

  void serve_read(const Packet& request) {
    StoreError error;
    auto data = server_.store_.read_file(request.file_name, error);
    if (!data) {
      send(make_error(error.code, error.text));
      return;
    }
    auto options = negotiate(request, data->size());
    // A non-empty OACK must be acknowledged with ACK 0 before block 1; with no options, the data
    // starts at once.
    if (!options.empty() && !send_until_ack(make_oack(options), 0)) return;
    if (faults_.stray_data_first)
      send(make_data(9, std::span(data->data(), std::min<std::size_t>(data->size(), 3))));
    std::size_t offset = 0;
    // The counter is cast to 16 bits, so block 65536 goes out numbered 0. A short block ends the
    // read. Example at 512 bytes: a 1024-byte file sends blocks 1 and 2 full and then an empty
    // block 3; an empty file sends one empty block 1.
    for (std::uint32_t block = 1;; ++block) {
      // The loop stops after the first short block, so `offset` never passes the size and the
      // subtraction cannot wrap.
      std::size_t len = std::min(block_size_, data->size() - offset);
      auto packet =
          make_data(static_cast<std::uint16_t>(block), std::span(data->data() + offset, len));
      if (!send_until_ack(packet, static_cast<std::uint16_t>(block))) return;
      offset += len;
      if (len < block_size_) return;
    }
  }

  void serve_write(const Packet& request) {
    // Negotiating first gives `tsize_`, which `can_write` checks against free space; a tsize of 0
    // is passed as "size unknown".
    auto options = negotiate(request, 0);
    StoreError error;
    std::optional<std::size_t> announced;
    if (tsize_ > 0) announced = tsize_;
    if (!server_.store_.can_write(request.file_name, announced, error)) {
      send(make_error(error.code, error.text));
      return;
    }
    // `last` answers a repeat of the previous block: first the OACK or ACK 0, then the ACK of the
    // newest accepted block.
    std::vector<std::uint8_t> last = options.empty() ? make_ack(0) : make_oack(options);
    std::vector<std::uint8_t> content;
    std::uint32_t expected = 1;
    send(last);
    // The writer only answers what arrives: resending ACKs on its own timer would
    // feed the client duplicates that it counts against its retries.
    for (;;) {
      // A writer silent for 10 s abandons the transfer, and nothing is stored.
      auto packet = receive(kWriteIdleMs);
      if (!packet) return;
      if (packet->opcode == kOpError) return;
      if (packet->opcode != kOpData) continue;
      // Example: after block 4 is accepted (expected 5), a repeated block 4 gets ACK 4 again.
      // Other block numbers are ignored.
      if (packet->block == static_cast<std::uint16_t>(expected - 1)) {
        send(last);
        continue;
      }
      if (packet->block != static_cast<std::uint16_t>(expected)) continue;
      // Bytes beyond the block size are cut off, so an oversized DATA packet counts as a full
      // block.
      auto chunk = packet->data.first(std::min(packet->data.size(), block_size_));
      if (content.size() + chunk.size() > kMaxWrite) {
        send(make_error(3, "Disk full"));
        return;
      }
      content.insert(content.end(), chunk.begin(), chunk.end());
      last = make_ack(packet->block);
      // A short block, even an empty one, is the last. The store can still refuse the file at this
      // point, and the client then gets an error packet instead of the final ACK.
      if (chunk.size() < block_size_) {
        if (!server_.store_.write_file(request.file_name, content, error)) {
          send(make_error(error.code, error.text));
          return;
        }
        send(last);
        dally(packet->block);
        return;
      }
      send(last);
      ++expected;
    }
  }

  // Answers a repeated last block for a while, in case the final ACK was lost.
  void dally(std::uint16_t final_block) {
    auto until = Clock::now() + std::chrono::milliseconds(kDallyMs);
    while (Clock::now() < until && !server_.stopping_) {
      auto packet = receive(kSliceMs);
      if (packet && packet->opcode == kOpData && packet->block == final_block)
        send(make_ack(final_block));
    }
  }

  TftpServer& server_;
  Endpoint client_;
  TftpFaults faults_;
  UdpSocket socket_;
  std::array<std::uint8_t, 4 + kMaxBlock> buffer_{};
  // The standard 512-byte block, used unless blksize is agreed.
  std::size_t block_size_ = 512;
  std::size_t tsize_ = 0;
  // Counters that the 1-based fault sets are matched against.
  int sent_ = 0;
  int received_ = 0;
};

TftpServer::TftpServer(UnitStore& store) : store_(store) {}

TftpServer::~TftpServer() {
  stop();
}

// The listening socket gets the slice timeout so the listener loop rechecks `stopping_`. `port_`
// is read back from the socket, so a requested port 0 shows the port that was picked.
Status TftpServer::start(Endpoint local) {
  if (!socket_.valid() || !socket_.bind(local) || !socket_.set_timeout(kSliceMs))
    return fail("Cannot listen for TFTP on port " + std::to_string(local.port));
  address_ = local.address;
  port_ = socket_.local_port();
  stopping_ = false;
  listener_ = std::thread([this] { serve(); });
  return {};
}

// The listener is joined first so no new worker can be added, then every worker is joined.
void TftpServer::stop() {
  stopping_ = true;
  if (listener_.joinable()) listener_.join();
  reap(true);
}

void TftpServer::set_faults(TftpFaults faults) {
  std::lock_guard lock(mutex_);
  faults_ = std::move(faults);
}

TftpServerStats TftpServer::stats() {
  std::lock_guard lock(mutex_);
  return stats_;
}

// The partition keeps running workers when `all` is false. The finished ones are moved out under
// the lock and joined after it is released, because a running session takes `mutex_` to update the
// stats.
void TftpServer::reap(bool all) {
  std::vector<Worker> finished;
  {
    std::lock_guard lock(mutex_);
    auto keep = std::partition(workers_.begin(), workers_.end(),
                               [all](const Worker& w) { return !all && !*w.done; });
    std::move(keep, workers_.end(), std::back_inserter(finished));
    workers_.erase(keep, workers_.end());
  }
  for (auto& w : finished) w.thread.join();
}

// Reaping after every receive, time-outs included, joins finished workers within about one slice.
void TftpServer::serve() {
  std::array<std::uint8_t, 4 + kMaxBlock> buffer{};
  while (!stopping_) {
    Received got = socket_.receive(buffer);
    reap(false);
    if (got.status != RecvStatus::kOk) continue;
    handle(std::vector<std::uint8_t>(buffer.begin(),
                                     buffer.begin() + static_cast<std::ptrdiff_t>(got.size)),
           got.from);
  }
}

// Anything but RRQ or WRQ gets error 4 from the listening socket. A request is counted even when
// it repeats one whose session is still running, and that repeat starts no second session.
// `set_faults` affects only the requests that come after it.
void TftpServer::handle(std::vector<std::uint8_t> datagram, Endpoint client) {
  auto request = parse_packet(datagram);
  if (!request || (request->opcode != kOpRrq && request->opcode != kOpWrq)) {
    socket_.send_to(client, make_error(4, "Illegal TFTP operation"));
    return;
  }
  TftpFaults faults;
  {
    std::lock_guard lock(mutex_);
    ++stats_.requests;
    // A repeated request while its transfer runs: that session resends by itself.
    for (const auto& w : workers_)
      if (w.client == client && !*w.done) return;
    faults = faults_;
  }
  // Shared by the worker and its list entry; the worker sets it after `run` returns, and `reap`
  // reads it.
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread thread([this, request = std::move(*request), client, faults, done] {
    Session session(*this, client, faults);
    session.run(request);
    *done = true;
  });
  // The thread can finish before it is listed here; the next reap then joins it.
  std::lock_guard lock(mutex_);
  workers_.push_back({std::move(thread), client, done});
}

}  // namespace murivel::transfer
