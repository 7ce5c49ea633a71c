/*
 * Tests the TFTP client: building and parsing packets, the status texts, and whole transfers
 * against the fixture's server, whose faults are set per test (ignored options, forced OACK block
 * size, drops, duplicates, delays, error packets, silence). Here download sends a local buffer to
 * the unit, where stored() then finds it, and upload fetches a remote file into the context's
 * buffer. Two small servers on their own threads, RuntServer and HostileServer, send datagrams the
 * fixture does not. Through them the tests reach runt replies, oversized data and peers that never
 * finish.
 */
#include "transfer/tftp.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "fixture.h"
#include "platform/udp_socket.h"

namespace murivel::transfer::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;
using platform::Endpoint;
using platform::Received;
using platform::RecvStatus;
using platform::UdpSocket;

TEST(TftpPackets, BuildsTheRequestsAsTheServerExpects) {
  Bytes rrq = make_request(kOpRrq, "a.sfb", {{"blksize", "1024"}, {"tsize", "0"}});
  const char expected[] =
      "\0\1a.sfb\0octet\0blksize\0"
      "1024\0tsize\0"
      "0";
  // sizeof counts the literal's own trailing NUL, so the last value "0" ends with a NUL like every
  // other string in the request.
  EXPECT_EQ(rrq, Bytes(expected, expected + sizeof expected));
  auto parsed = parse_packet(rrq);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->file_name, "a.sfb");
  EXPECT_EQ(parsed->mode, "octet");
  ASSERT_EQ(parsed->options.size(), 2u);
  EXPECT_EQ(parsed->options[1].first, "tsize");
}

TEST(TftpPackets, MalformedDatagramsAreRejectedWithoutReadingPastThem) {
  const std::vector<Bytes> bad = {
      {},
      {0, 3, 0},                      // shorter than a header
      {0, 9, 0, 1},                   // unknown opcode
      {0, 1, 'a', 'b'},               // unterminated file name
      {0, 6, 'b', 'l', 'k', 0, '5'},  // unterminated option value
  };
  // Each of these is too short, has an unknown opcode, or has a string that runs off the end.
  for (const auto& d : bad) EXPECT_FALSE(parse_packet(d)) << d.size();
  // Random garbage never crashes the parser.
  for (unsigned seed = 0; seed < 2000; ++seed) {
    // Lengths run from 0 to 39 with varying contents; only that parsing returns is checked.
    Bytes d = random_bytes(seed % 40, seed);
    (void)parse_packet(d);
  }
  // An error packet's text is taken up to the datagram's end even without a NUL.
  auto err = parse_packet(Bytes{0, 5, 0, 3, 'f', 'u', 'l', 'l'});  // text without terminator
  ASSERT_TRUE(err);
  EXPECT_EQ(err->error_text, "full");
}

TEST(TftpResultText, CoversSuccessServerTextsAndUnknownCodes) {
  TransferContext ctx;
  ctx.direction = TransferContext::kUpload;
  EXPECT_EQ(tftp_result_text(TftpResult::kOk, ctx), " Upload sucessful");
  ctx.direction = TransferContext::kDownload;
  EXPECT_EQ(tftp_result_text(TftpResult::kOk, ctx), " Download sucessful");
  EXPECT_EQ(tftp_result_text(TftpResult::kTimeout, ctx), " Error: Timeout");
  EXPECT_EQ(tftp_result_text(TftpResult::kUserCancelled, ctx), " Error: User cancelled");
  // With no text from the server, kServerText falls back to "Undefined".
  EXPECT_EQ(tftp_result_text(TftpResult::kServerText, ctx), " Error: Undefined");
  EXPECT_EQ(tftp_result_text(TftpResult{42}, ctx), " Error: Unknown TFTP failure");
  ctx.error_text = "Flash locked";
  EXPECT_EQ(tftp_result_text(TftpResult::kServerText, ctx), " Error: Flash locked");
}

class Tftp : public UnitFixture {};

TEST_F(Tftp, FilesRoundTripAtEverySizeAroundTheBlockEdges) {
  // Sizes sit at and around the 1024-byte block edge. The range is ceil(size / 1024), e.g. 1025
  // gives 2 and 0 gives 0.
  for (std::size_t size : {0u, 1u, 1023u, 1024u, 1025u, 2048u, 100000u}) {
    SCOPED_TRACE(size);
    Bytes data = random_bytes(size, static_cast<unsigned>(size));
    TransferContext down;
    ASSERT_EQ(download("/sequence/f.bin", data, down), TftpResult::kOk);
    EXPECT_EQ(stored("flash/sequence/f.bin"), data);
    EXPECT_EQ(progress_.range(), static_cast<int>((size + 1023) / 1024));

    TransferContext up;
    ASSERT_EQ(upload("/sequence/f.bin", up), TftpResult::kOk);
    EXPECT_EQ(up.buffer, data);
    EXPECT_EQ(up.byte_count, static_cast<std::int32_t>(size));
    EXPECT_EQ(progress_.position(), progress_.range());
  }
}

TEST_F(Tftp, TransferSizeSetsTheProgressRange) {
  Bytes data = random_bytes(5000);
  TransferContext down;
  ASSERT_EQ(download("/f.bin", data, down), TftpResult::kOk);
  TransferContext up;
  ASSERT_EQ(upload("/f.bin", up), TftpResult::kOk);
  // 5 = ceil(5000 / 1024), taken from the size the server reports for the upload.
  EXPECT_EQ(progress_.range(), 5);
}

TEST_F(Tftp, ServerWithoutOptionsUses512ByteBlocksAndRange1000) {
  Bytes data = random_bytes(1500);
  TransferContext down;
  ASSERT_EQ(download("/f.bin", data, down), TftpResult::kOk);
  // The server now sends no OACK, so blocks are 512 bytes and the upload has no total; progress
  // then uses a fixed range of 1000.
  server_->set_faults({.ignore_options = true});
  TransferContext up;
  ASSERT_EQ(upload("/f.bin", up), TftpResult::kOk);
  EXPECT_EQ(up.buffer, data);
  EXPECT_EQ(progress_.range(), 1000);
  EXPECT_EQ(progress_.position(), 1000);  // filled at the last block

  TransferContext again;
  ASSERT_EQ(download("/g.bin", data, again), TftpResult::kOk);
  // 1500 bytes in 512-byte blocks: ceil(1500 / 512) = 3.
  EXPECT_EQ(progress_.range(), 3);  // 512-byte blocks
  EXPECT_EQ(stored("flash/g.bin"), data);
}

TEST_F(Tftp, BlockSizeOutsideTheRangeIsRefusedWithError8) {
  Bytes data = random_bytes(3000);
  for (const char* value : {"512", "1024"}) {
    SCOPED_TRACE(value);
    // An OACK block size of 512 or 1024 is accepted in both directions.
    server_->set_faults({.oack_blksize = value});
    TransferContext down;
    EXPECT_EQ(download("/ok.bin", data, down), TftpResult::kOk);
    TransferContext up;
    EXPECT_EQ(upload("/ok.bin", up), TftpResult::kOk);
    EXPECT_EQ(up.buffer, data);
  }
  // 2048 is refused in both directions. The client answers each refusal with TFTP error 8, the
  // option-negotiation error code, so the server counts two, and no partial no.bin is left.
  server_->set_faults({.oack_blksize = "2048"});
  TransferContext up;
  EXPECT_EQ(upload("/ok.bin", up), TftpResult::kUnsupportedOption);
  EXPECT_EQ(tftp_result_text(TftpResult::kUnsupportedOption, up), " Error: Unsupported option");
  TransferContext down;
  EXPECT_EQ(download("/no.bin", data, down), TftpResult::kUnsupportedOption);
  auto stats = server_->stats();
  EXPECT_EQ(stats.client_errors, 2);
  EXPECT_EQ(stats.last_client_error, 8);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "flash/no.bin"));
}

TEST_F(Tftp, DataWithAnUnexpectedBlockNumberIsIgnored) {
  Bytes data = random_bytes(2500);
  TransferContext down;
  ASSERT_EQ(download("/f.bin", data, down), TftpResult::kOk);
  server_->set_faults({.stray_data_first = true});
  TransferContext up;
  ASSERT_EQ(upload("/f.bin", up), TftpResult::kOk);
  EXPECT_EQ(up.buffer, data);
}

TEST_F(Tftp, LostAndDuplicatedPacketsStillGiveIdenticalFiles) {
  Bytes data = random_bytes(6000, 3);
  // Drops and duplicates in both directions must be absorbed by resending and by ignoring repeats,
  // as the identical contents show.
  server_->set_faults({.drop_sent = {2}, .duplicate_sent = {3, 4}, .drop_received = {3}});
  TransferContext down;
  ASSERT_EQ(download("/sequence/lossy.bin", data, down), TftpResult::kOk);
  EXPECT_EQ(stored("flash/sequence/lossy.bin"), data);
  TransferContext up;
  ASSERT_EQ(upload("/sequence/lossy.bin", up), TftpResult::kOk);
  EXPECT_EQ(up.buffer, data);
}

TEST_F(Tftp, ASlowServerWithinTheTimeOutStillCompletes) {
  Bytes data = random_bytes(1500, 4);
  TransferContext down;
  ASSERT_EQ(download("/slow.bin", data, down), TftpResult::kOk);
  // 600 ms per reply stays inside the client's wait.
  server_->set_faults({.delay_ms = 600});
  TransferContext up;
  ASSERT_EQ(upload("/slow.bin", up), TftpResult::kOk);
  EXPECT_EQ(up.buffer, data);
}

TEST_F(Tftp, ServerErrorPacketsGiveTheirCodeAndText) {
  struct Case {
    std::uint16_t code;
    std::string text;
    TftpResult result;
    std::string status;
  };
  using enum TftpResult;
  const Case cases[] = {
      {0, "Flash locked", kServerText, " Error: Flash locked"},
      {0, "", kServerText, " Error: Undefined"},
      {3, "no room", kDiskFull, " Error: Disk full"},
      {0x0102, "odd", kAccessViolation, " Error: Access violation"},  // low 8 bits of the code
      {0, std::string(100, 'x'), kServerText, " Error: " + std::string(80, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    server_->set_faults({.error = StoreError{c.code, c.text}});
    TransferContext up;
    EXPECT_EQ(upload("/f.bin", up), c.result);
    EXPECT_EQ(tftp_result_text(c.result, up), c.status);
    // A failed upload keeps no bytes.
    EXPECT_TRUE(up.buffer.empty());
    TransferContext down;
    EXPECT_EQ(download("/f.bin", {1, 2}, down), c.result);
    EXPECT_EQ(tftp_result_text(c.result, down), c.status);
  }
  server_->set_faults({});
  TransferContext up;
  EXPECT_EQ(upload("/missing.bin", up), TftpResult::kFileNotFound);
}

TEST_F(Tftp, ThreeTimeoutsResendThenTimeout) {
  // A silent server: the client sends the request and three resends, and gives up after between
  // 7.5 and 10.5 s.
  server_->set_faults({.silent = true});
  TransferContext up;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(upload("/f.bin", up), TftpResult::kTimeout);
  auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GT(seconds, 7.5);
  EXPECT_LT(seconds, 10.5);
  EXPECT_EQ(server_->stats().requests, 4);  // the request and three resends
}

TEST_F(Tftp, CancelStopsADownloadButNotAnUpload) {
  Bytes data = random_bytes(4000);
  TransferContext down;
  // Cancel is set before starting. The download stops and stores nothing, but the upload below
  // ignores it and finishes.
  down.cancel = 1;
  EXPECT_EQ(download("/c.bin", data, down), TftpResult::kUserCancelled);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "flash/c.bin"));

  TransferContext ok;
  ASSERT_EQ(download("/c.bin", data, ok), TftpResult::kOk);
  TransferContext up;
  up.cancel = 1;
  EXPECT_EQ(upload("/c.bin", up), TftpResult::kOk);
}

TEST_F(Tftp, UploadBeyond8MiBStopsWithLocalFileWrite) {
  {
    // 8 × 1 MiB plus "x" is one byte over 8 MiB; the upload refuses it and leaves the buffer
    // empty.
    std::ofstream big(folder_ / "flash/big.bin", std::ios::binary);
    std::string block(1 << 20, 'b');
    for (int i = 0; i < 8; ++i) big << block;
    big << "x";
  }
  TransferContext up;
  EXPECT_EQ(upload("/big.bin", up), TftpResult::kLocalWrite);
  EXPECT_TRUE(up.buffer.empty());
}

TEST_F(Tftp, ADownloadWithoutFileOrBufferIsALocalReadError) {
  TransferContext ctx;
  ctx.server_address = 0x0100007F;
  ctx.server_port = server_->port();
  ctx.remote_name = "/x.bin";
  EXPECT_EQ(tftp_download(ctx), TftpResult::kLocalRead);
}

TEST_F(Tftp, BlockNumbersWrapAt65536) {
  // 512-byte blocks: more than 65536 of them make the block number wrap.
  server_->set_faults({.ignore_options = true});
  // 65536 × 512 + 700 bytes makes 65538 blocks, the last of 188 bytes, so the 16-bit block number
  // passes 65535 and wraps.
  Bytes data = random_bytes(65536 * 512 + 700, 9);
  TransferContext down;
  ASSERT_EQ(download("/wrap.bin", data, down), TftpResult::kOk);
  EXPECT_EQ(stored("flash/wrap.bin"), data);
}

TEST_F(Tftp, GarbageRequestsDoNotStopTheServer) {
  UdpSocket sock;
  sock.set_timeout(500);
  const Endpoint server{0x0100007F, server_->port()};
  std::array<std::uint8_t, 600> reply{};
  // A stray DATA, an RRQ with no NUL after the name, a one-byte datagram and a stray ACK each draw
  // error 4, the TFTP illegal-operation code. The download that follows shows the server kept
  // serving.
  for (const Bytes& junk : {Bytes{0, 3, 0, 1, 9}, Bytes{0, 1, 'x'}, Bytes{1}, Bytes{0, 4, 0, 0}}) {
    sock.send_to(server, junk);
    Received got = sock.receive(reply);
    ASSERT_EQ(got.status, RecvStatus::kOk);
    auto packet = parse_packet(std::span(reply.data(), got.size));
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->opcode, kOpError);
    EXPECT_EQ(packet->error_code, 4);
  }
  TransferContext down;
  EXPECT_EQ(download("/after.bin", {1, 2, 3}, down), TftpResult::kOk);
}

// A server that answers every request with one datagram of two bytes, then
// reports what it received after it.
struct RuntServer {
  UdpSocket sock;
  // Filled by the thread; read only after joining it.
  std::vector<Bytes> requests;
  std::thread thread;
  RuntServer() {
    sock.bind({0x0100007F, 0});
    // The 1000 ms wait lets the thread end on its own when no second datagram comes, so the
    // destructor's join returns.
    sock.set_timeout(1000);
    thread = std::thread([this] {
      std::array<std::uint8_t, 1028> in{};
      for (int i = 0; i < 2; ++i) {
        Received got = sock.receive(in);
        if (got.status != RecvStatus::kOk) return;
        requests.emplace_back(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(got.size));
        // The first answer is an ACK opcode with no block number; the second is error 1 with empty
        // text.
        sock.send_to(got.from, i == 0 ? Bytes{0, 4} : make_error(1, ""));
      }
    });
  }
  ~RuntServer() {
    if (thread.joinable()) thread.join();
  }
};

TEST(TftpRunt, AReadRetriesARuntDatagramAWriteFailsOnIt) {
  {
    RuntServer server;
    TransferContext up;
    up.server_address = 0x0100007F;
    up.server_port = server.sock.local_port();
    up.remote_name = "f.bin";
    // A read drops the runt and sends its request again; error 1, which answers the resend, gives
    // kFileNotFound.
    EXPECT_EQ(tftp_upload(up), TftpResult::kFileNotFound);
    // Joining first keeps the read of requests from racing the thread that fills it.
    server.thread.join();
    ASSERT_EQ(server.requests.size(), 2u);  // the request was sent again
    EXPECT_EQ(server.requests[1], server.requests[0]);
  }
  RuntServer server;
  TransferContext down;
  down.server_address = 0x0100007F;
  down.server_port = server.sock.local_port();
  down.remote_name = "f.bin";
  down.have_buffer = true;
  // A write fails on the runt itself, reported as kServerText with no server text.
  EXPECT_EQ(tftp_download(down), TftpResult::kServerText);
  EXPECT_EQ(tftp_result_text(TftpResult::kServerText, down), " Error: Undefined");
}

// A hostile server: answers each datagram it gets with what `answer` makes of
// it (several datagrams, possibly from a second socket), until stopped.
struct HostileServer {
  using Reply = std::vector<std::pair<bool, Bytes>>;  // (from the second port, datagram)
  UdpSocket sock, other;
  std::atomic<bool> stop{false};
  std::thread thread;
  explicit HostileServer(std::function<Reply(const Bytes&)> answer) {
    sock.bind({0x0100007F, 0});
    other.bind({0x0100007F, 0});
    // The 50 ms wait makes the loop check stop often. Once a client is known, it also re-sends the
    // answer to the last datagram on every time-out.
    sock.set_timeout(50);
    thread = std::thread([this, answer] {
      std::vector<std::uint8_t> in(65536);
      Endpoint client{};
      Bytes last;
      while (!stop) {
        Received got = sock.receive(in);
        if (got.status == RecvStatus::kOk) {
          client = got.from;
          last.assign(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(got.size));
        } else if (last.empty()) {
          continue;  // a flood answers the time-outs too, once a client is known
        }
        for (const auto& [second, datagram] : answer(last))
          (second ? other : sock).send_to(client, datagram);
      }
    });
  }
  ~HostileServer() {
    // stop is set before the join; the 50 ms receive bound lets the thread see it promptly.
    stop = true;
    thread.join();
  }
};

Bytes data_packet(std::uint16_t block, std::size_t size) {
  // A DATA packet for the given block, filled with size bytes of 0x5A.
  return make_data(block, Bytes(size, 0x5A));
}

TEST(TftpHostile, OversizedDataIsAnErrorAndNothingIsKept) {
  // 1024 bytes where 512 were agreed (no OACK), and a 9000-byte datagram.
  for (std::size_t size : {1024u, 9000u}) {
    SCOPED_TRACE(size);
    HostileServer server([size](const Bytes& in) -> HostileServer::Reply {
      // in[1] is the low byte of the big-endian opcode.
      if (in[1] == kOpRrq) return {{false, data_packet(1, size)}};
      return {};
    });
    TransferContext up;
    up.server_address = 0x0100007F;
    up.server_port = server.sock.local_port();
    up.remote_name = "f.bin";
    // The oversized block fails the upload, and neither the buffer nor the count keeps any of it.
    EXPECT_EQ(tftp_upload(up), TftpResult::kIllegalOperation);
    EXPECT_TRUE(up.buffer.empty());
    EXPECT_EQ(up.byte_count, 0);
  }
}

TEST(TftpHostile, PeersThatNeverStopSendingEndWithTimeout) {
  using Reply = HostileServer::Reply;
  struct Case {
    const char* name;
    bool upload;
    std::function<Reply(const Bytes&)> answer;
  };
  // Each case must end in kTimeout instead of running forever. Block 7 is never the one expected;
  // each ACK draws two copies of block 1; ACKs arrive only from the second port, never the
  // transfer's own; and every packet is answered by another OACK. The in[2] << 8 | in[3] reads the
  // big-endian block number of the incoming DATA.
  const Case cases[] = {
      {"wrong-block DATA", true, [](const Bytes&) { return Reply{{false, data_packet(7, 512)}}; }},
      {"duplicate flood", true,
       [](const Bytes& in) {
         if (in[1] == kOpRrq) return Reply{{false, data_packet(1, 512)}};
         return Reply{{false, data_packet(1, 512)}, {false, data_packet(1, 512)}};
       }},
      {"another port", false,
       [](const Bytes& in) {
         if (in[1] == kOpWrq) return Reply{{false, make_ack(0)}};
         return Reply{{true, make_ack(static_cast<std::uint16_t>(in[2] << 8 | in[3]))}};
       }},
      {"OACK for everything", false,
       [](const Bytes&) { return Reply{{false, make_oack({{"blksize", "512"}})}}; }},
  };
  // All at once: each runs into the same deadline.
  std::vector<std::unique_ptr<HostileServer>> servers;
  // The runs go at once on std::async threads, so the test waits about one deadline instead of
  // four.
  std::vector<std::future<std::pair<TftpResult, double>>> runs;
  for (const auto& c : cases) {
    servers.push_back(std::make_unique<HostileServer>(c.answer));
    const std::uint16_t port = servers.back()->sock.local_port();
    // c refers into cases, which outlives every get below.
    runs.push_back(std::async(std::launch::async, [&c, port] {
      TransferContext ctx;
      ctx.server_address = 0x0100007F;
      ctx.server_port = port;
      ctx.remote_name = "f.bin";
      ctx.have_buffer = true;
      ctx.buffer = Bytes(100, 1);
      ctx.byte_count = 100;
      const auto start = std::chrono::steady_clock::now();
      const TftpResult r = c.upload ? tftp_upload(ctx) : tftp_download(ctx);
      return std::pair{r, std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
                              .count()};
    }));
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const auto [result, seconds] = runs[i].get();
    EXPECT_EQ(result, TftpResult::kTimeout);
    EXPECT_GT(seconds, 9.0);  // the floor: 6 s and one or two blocks of 4 s
    EXPECT_LT(seconds, 20.0);
  }
}

// The caller names the port; the environment is the caller's business.
TEST_F(Tftp, EngineUsesTheCallersPortWhateverTheEnvironmentSays) {
  // Port 9 in the environment must not matter: both transfers still reach the fixture's port, and
  // a fresh context defaults to 69, the standard TFTP port.
  setenv("MURIVEL_TFTP_PORT", "9", 1);
  TransferContext ctx;
  const std::vector<std::uint8_t> data = {1, 2, 3};
  EXPECT_EQ(download("port.bin", data, ctx), TftpResult::kOk);
  TransferContext back;
  EXPECT_EQ(upload("port.bin", back), TftpResult::kOk);
  EXPECT_EQ(back.buffer, data);
  unsetenv("MURIVEL_TFTP_PORT");
  EXPECT_EQ(TransferContext{}.server_port, 69);
}

}  // namespace
}  // namespace murivel::transfer::testing
