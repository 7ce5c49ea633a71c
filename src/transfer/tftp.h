#pragma once
// The TFTP engine: packets, the read (upload) and write (download) transfers in
// lock-step with their retries and result codes, and the transfer context they
// share with the Bootflash flows.
#include <atomic>
#include <cstdint>
#include <istream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace murivel::transfer {

inline constexpr std::uint16_t kOpRrq = 1;
inline constexpr std::uint16_t kOpWrq = 2;
inline constexpr std::uint16_t kOpData = 3;
inline constexpr std::uint16_t kOpAck = 4;
inline constexpr std::uint16_t kOpError = 5;
inline constexpr std::uint16_t kOpOack = 6;

inline constexpr std::uint16_t kTftpPort = 69;  // a unit's server, unless its caller knows better
inline constexpr std::size_t kPacketSize = 1028;  // 4 header bytes + 1024 data bytes
inline constexpr std::size_t kUploadLimit = 8388608;
inline constexpr int kReceiveTimeoutMs = 2000;
// Receives take the largest UDP datagram, so an oversized packet is seen whole.
inline constexpr std::size_t kReceiveSize = 65536;
// Every transfer ends by this time: the floor plus two receive time-outs for
// each 512-byte block the file needs (one block per time-out being the slowest
// pace the retries allow), so a peer that keeps sending without progress
// cannot hold a transfer for ever.
inline constexpr int kDeadlineFloorMs = 6000;
inline constexpr int kUploadPauseMs = 750;
inline constexpr int kDownloadPauseMs = 100;
inline constexpr std::size_t kErrorTextMax = 80;

// What a transfer answers; the numbers are the ones shown and the ones a
// server's error packet carries (its low byte), so other values can occur.
enum class TftpResult : std::uint8_t {
  kOk = 0,
  kFileNotFound = 1,
  kAccessViolation = 2,
  kDiskFull = 3,
  kIllegalOperation = 4,
  kUnknownTid = 5,
  kFileExists = 6,
  kNoSuchUser = 7,
  kUnsupportedOption = 8,
  kMemory = 9,
  kUdpTx = 12,
  kTimeout = 13,
  kDisconnected = 14,
  kLocalRead = 15,
  kLocalWrite = 16,
  kUserCancelled = 17,
  kServerText = 255,
};
// The error code this client sends when it refuses an option.
inline constexpr std::uint16_t kErrorBadOption = 8;
// The error code this client sends for a packet that breaks the protocol.
inline constexpr std::uint16_t kErrorIllegal = 4;

// One decoded packet. Options keep their order; names and values as sent.
struct Packet {
  std::uint16_t opcode = 0;
  std::string file_name;                                     // RRQ, WRQ
  std::string mode;                                          // RRQ, WRQ
  std::vector<std::pair<std::string, std::string>> options;  // RRQ, WRQ, OACK
  std::uint16_t block = 0;                                   // DATA, ACK
  std::span<const std::uint8_t> data;                        // DATA (into the datagram)
  std::uint16_t error_code = 0;                              // ERROR
  std::string error_text;                                    // ERROR
};

// Decodes a datagram; none when it is shorter than 4 bytes, its opcode is unknown
// or a string field is not terminated.
std::optional<Packet> parse_packet(std::span<const std::uint8_t> datagram);

std::vector<std::uint8_t> make_request(
    std::uint16_t opcode, std::string_view file_name,
    const std::vector<std::pair<std::string, std::string>>& options);
std::vector<std::uint8_t> make_data(std::uint16_t block, std::span<const std::uint8_t> data);
std::vector<std::uint8_t> make_ack(std::uint16_t block);
std::vector<std::uint8_t> make_error(std::uint16_t code, std::string_view text);
std::vector<std::uint8_t> make_oack(
    const std::vector<std::pair<std::string, std::string>>& options);

// The progress bar a transfer drives: start(N) sets the range 0..N, step 1 and
// position 0; step() advances by one; fill() moves to the end. Thread-safe reads.
class Progress {
 public:
  virtual ~Progress() = default;
  virtual void start(int range) {
    range_ = range;
    position_ = 0;
    changed();
  }
  virtual void step() {
    if (position_ < range_) ++position_;
    changed();
  }
  virtual void fill() {
    position_ = range_.load();
    changed();
  }
  int range() const { return range_; }
  int position() const { return position_; }

 protected:
  virtual void changed() {}

 private:
  std::atomic<int> range_{100};
  std::atomic<int> position_{0};
};

// The one record describing the current transfer.
struct TransferContext {
  enum Direction : std::uint8_t { kDownload = 0, kUpload = 1 };
  Direction direction = kDownload;
  std::istream* source_file = nullptr;  // download: the local file, or none for the buffer
  std::vector<std::uint8_t> buffer;     // upload: what arrived; download: bytes to send
  bool have_buffer = false;             // download from the buffer
  std::int32_t byte_count = 0;
  std::string remote_name;
  std::uint32_t server_address = 0;  // network order
  std::uint16_t server_port = kTftpPort;
  bool close_when_done = false;
  Progress* progress = nullptr;
  std::atomic<bool> cancel{false};  // the Cancel button, nothing else
  std::string error_text;  // text of the last error packet received
};

TftpResult tftp_upload(TransferContext& ctx);
TftpResult tftp_download(TransferContext& ctx);
// The status line for a finished transfer (the context supplies the direction and
// the server's text).
std::string tftp_result_text(TftpResult result, const TransferContext& ctx);
// The short texts of the result codes ("Timeout" ...); empty outside 1..17.
std::string_view tftp_error_name(TftpResult result);

}  // namespace murivel::transfer
