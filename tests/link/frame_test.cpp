/*
 * Tests the serial framing and TCP message layers of the link. On the wire a frame is a start
 * byte, the escaped bytes and checksum, then an end byte; SerialDecoder takes the wire one byte at
 * a time and returns a record, a count byte followed by that many frame bytes, each time a valid
 * frame closes. The tests cover encoding, recovery from bad or noisy input, removal of extension
 * bytes, traffic log text and files, the exchange table's reply lengths, TcpSplitter and the two
 * handshake judges.
 */
#include "link/frame.h"
#include "link/link.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "link/exchanges.h"
#include "link/traffic_log.h"
#include "support/files.h"

namespace murivel::link {
namespace {

using testing::read_all;

using Bytes = std::vector<std::uint8_t>;

// Strips the 32-character heads so bodies can be compared.
std::string bodies(const std::string& log) {
  std::string out;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    // A head is recognised by the fixed-width time stamp, a dot at index 27 and a space at index
    // 31; such a line is kept as its 8-character kind prefix, a bar and the text after the head,
    // while console text lines pass unchanged.
    bool head = line.size() >= 32 && line[31] == ' ' && line[27] == '.';
    out += (head ? line.substr(0, 8) + "|" + line.substr(32) : line) + "\n";
  }
  return out;
}

// Feeds the bytes one at a time and returns the last record completed, or an empty vector if none
// was; when records is given, every completed record is collected in order, so callers can count
// how many frames were accepted.
Bytes feed_all(SerialDecoder& d, const Bytes& wire, TrafficLog* log = nullptr,
               std::vector<Bytes>* records = nullptr) {
  Bytes last;
  for (auto b : wire) {
    if (auto r = d.feed(b, log)) {
      last = *r;
      if (records) records->push_back(*r);
    }
  }
  return last;
}

// Any 0x7C, 0x7D or 0x7E inside a frame, the checksum included, goes out as 0x7C followed by that
// byte minus 0x20. The checksum makes the byte sum zero, e.g. 07+01+06+02 = 0x10, so it is 0xF0.
TEST(SerialFrame, EncodesWithEscapesAndChecksum) {
  struct Case {
    Bytes frame, wire;
  } cases[] = {
      {{0x07, 0x01, 0x06, 0x02}, {0x7E, 0x07, 0x01, 0x06, 0x02, 0xF0, 0x7D}},
      // a data byte 0x7E is escaped; 0x5E is not
      {{0x07, 0x00, 0x04, 0x7E, 0x5E}, {0x7E, 0x07, 0x00, 0x04, 0x7C, 0x5E, 0x5E, 0x19, 0x7D}},
      // the checksum 0x7D is escaped too
      {{0x07, 0x01, 0x7B}, {0x7E, 0x07, 0x01, 0x7B, 0x7C, 0x5D, 0x7D}},
      {{0x7C, 0x00, 0x00}, {0x7E, 0x7C, 0x5C, 0x00, 0x00, 0x84, 0x7D}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.frame));
    EXPECT_EQ(encode_serial_frame(c.frame), c.wire);
    SerialDecoder d;
    Bytes expected = make_record(c.frame);
    EXPECT_EQ(feed_all(d, c.wire), expected);
  }
}

TEST(SerialFrame, EveryByteValueSurvivesTheRoundTrip) {
  Bytes frame = {0x17, 0x00, 0x04};
  for (int v = 0; v < 256; ++v) frame.push_back(static_cast<std::uint8_t>(v));
  frame.resize(119);  // the longest frame a record holds
  SerialDecoder d;
  EXPECT_EQ(feed_all(d, encode_serial_frame(frame)), make_record(frame));
  // One byte over the limit yields no record; the same decoder then accepts the proper frame, so
  // an over-long frame leaves no state behind.
  frame.push_back(0);  // one byte more is dropped
  EXPECT_TRUE(feed_all(d, encode_serial_frame(frame)).empty());
  frame.pop_back();
  EXPECT_EQ(feed_all(d, encode_serial_frame(frame)), make_record(frame)) << "decoder recovers";
}

TEST(SerialDecoder, RejectsBadFramesAndKeepsGoing) {
  SerialDecoder d;
  std::vector<Bytes> records;
  // Only the last frame is valid; its data byte 0x7E arrives escaped as 0x7C 0x5E, and the decoder
  // stores it as a plain 0x7E.
  Bytes wire = {0x7E, 0x17, 0x01, 0x03, 0x00, 0x7D,  // wrong checksum
                0x7E, 0x17, 0xE9, 0x7D,              // too short: one byte and its checksum
                0x7E, 0x17, 0x01,                    // abandoned by the next start byte
                0x7E, 0x17, 0x01, 0x03, 0x7C, 0x5E};
  Bytes good = {0x17, 0x01, 0x03, 0x7E};
  // The checksum is the negated byte sum: 0x17+0x01+0x03+0x7E = 0x99, so 0x67 is sent.
  std::uint8_t sum = 0;
  for (auto b : good) sum = static_cast<std::uint8_t>(sum + b);
  wire.push_back(static_cast<std::uint8_t>(-sum));
  wire.push_back(0x7D);
  feed_all(d, wire, nullptr, &records);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0], (Bytes{4, 0x17, 0x01, 0x03, 0x7E}));
}

TEST(SerialDecoder, RandomLineNoiseGivesOnlyWellFormedRecords) {
  // A fixed seed keeps the noise the same on every run.
  std::mt19937 random(11);
  SerialDecoder d;
  std::vector<Bytes> records;
  Bytes noise(200000);
  // Many start, end and escape bytes, so frames of every kind occur.
  for (auto& b : noise) b = random() % 4 == 0 ? 0x7C + random() % 3 : random() % 256;
  feed_all(d, noise, nullptr, &records);
  EXPECT_FALSE(records.empty());
  // Whatever the noise holds, every record must have a first byte equal to the count of bytes
  // after it, at least 2 and below kMaxSerialRecord.
  for (const auto& r : records) {
    ASSERT_EQ(r.size(), r[0] + 1u);
    EXPECT_GE(r[0], 2);
    EXPECT_LE(r[0], kMaxSerialRecord - 1);
  }
}

TEST(SerialDecoder, RemovesTheExtension) {
  SerialDecoder d;
  // The record turns 0x37 into 0x17 and drops the two bytes after the second byte, so 37 01 AA BB
  // 04 09 becomes a count of 4 and then 17 01 04 09.
  Bytes rec = feed_all(d, encode_serial_frame(Bytes{0x37, 0x01, 0xAA, 0xBB, 0x04, 0x09}));
  EXPECT_EQ(rec, (Bytes{4, 0x17, 0x01, 0x04, 0x09}));
  // Too short to carry extension bytes: left as it is.
  rec = feed_all(d, encode_serial_frame(Bytes{0x37, 0x01, 0x04}));
  EXPECT_EQ(rec, (Bytes{3, 0x37, 0x01, 0x04}));
}

// Commands show their first two bytes, a space and then the rest, in braces; polls show all their
// bytes together in braces; sent TCP bytes carry no braces; received TCP bytes are grouped as two,
// one and the rest.
TEST(TrafficLogText, BodiesOfEachKind) {
  EXPECT_EQ(serial_command_log_body(Bytes{0x07, 0x01, 0x06, 0x02}), "{0701 0602}\n");
  EXPECT_EQ(serial_command_log_body(Bytes{0x87, 0x00, 0x06}), "{8700 06}\n");
  EXPECT_EQ(serial_poll_log_body(Bytes{0x47, 0x01}), "{4701}\n");
  EXPECT_EQ(serial_poll_log_body(Bytes{0x67, 0x01, 0x00, 0x00}), "{67010000}\n");
  EXPECT_EQ(tcp_sent_log_body(Bytes{0x07, 0x00, 0x04}), "070004\n");
  EXPECT_EQ(tcp_received_log_body(Bytes{0x17, 0x00, 0x04}), "{1700 04}\n");
  EXPECT_EQ(tcp_received_log_body(Bytes{0x17, 0x00, 0x04, 0x01, 0xAB}), "{1700 04 01AB}\n");
  EXPECT_EQ(tcp_received_log_body(Bytes{0x17}), "{17}\n");
}

TEST(TrafficLogText, HeadHasPrefixDateAndMilliseconds) {
  // TZ is forced to UTC so the head is the same on any machine; the millisecond part is printed
  // without leading zeros (5 gives .5, 123 gives .123) and then padded so the head is 32
  // characters. Unknown kinds share the note's blank prefix.
  setenv("TZ", "UTC", 1);
  tzset();
  const std::int64_t ms = 1607229080LL * 1000;
  EXPECT_EQ(log_head(LogKind::kSerialTx, ms + 5), "Ser Tx> Sun Dec 06 04:31:20.5   ");
  EXPECT_EQ(log_head(LogKind::kNote, ms + 123), "        Sun Dec 06 04:31:20.123 ");
  EXPECT_EQ(log_head(LogKind::kSerialRx, ms).substr(0, 8), "<Rx Ser ");
  EXPECT_EQ(log_head(LogKind::kTcpTx, ms).substr(0, 8), "TCP Tx> ");
  EXPECT_EQ(log_head(LogKind::kTcpRx, ms).substr(0, 8), "<Rx TCP ");
  EXPECT_EQ(log_head(static_cast<LogKind>(9), ms).substr(0, 8), "        ");
}

TEST(TrafficLogFile, ReceivedSerialTrafficAndConsoleText) {
  auto path = std::filesystem::temp_directory_path() / "link_test_log" / kTrafficLogName;
  std::filesystem::remove_all(path.parent_path());
  TrafficLog log(path);
  // Opening the log creates its missing folder; the result is checked as false here and true for
  // log_open(false) below.
  EXPECT_FALSE(log.log_open(true));  // creates the folder
  SerialDecoder d;
  // Console text is 7-bit: 0xC1 shows as A, 0x80 (a NUL once bit 7 is cleared) not at all.
  Bytes wire = {'O', 'K', 0x01, 0x80, 0xC1, '\n', 0x7E, 0x17, 0x00, 0x05, 0x7D};
  Bytes good = encode_serial_frame(Bytes{0x17, 0x00, 0x04});
  wire.insert(wire.end(), good.begin(), good.end());
  feed_all(d, wire, &log);
  log.log_entry(LogKind::kNote, "Get failed\n");
  // The control byte 0x01 is dropped as well. The frame 17 00 05 fails its check (0x17+0x05 is not
  // zero) and is logged as Error; the good frame logs its checksum E5 (the negation of 0x1B) and
  // OK.
  EXPECT_EQ(bodies(read_all(path)),
            "OKA\n"
            "<Rx Ser |{170005} Error\n"
            "<Rx Ser |{170004E5} OK\n"
            "        |Get failed\n");
  // log_clear empties the file but leaves the log open; after log_open(false) a note is no longer
  // written.
  log.log_clear();
  EXPECT_TRUE(log.is_open());
  EXPECT_EQ(read_all(path), "");
  EXPECT_TRUE(log.log_open(false));
  log.log_entry(LogKind::kNote, "not written\n");
  EXPECT_EQ(read_all(path), "");
}

// Each case gives an exchange, chosen by function code and request data, one reply length it
// accepts and one it refuses; the data can change the exchange, e.g. FN_GETCFG with no data
// accepts 98 bytes, while with data 1 it accepts 40.
TEST(Exchanges, SelectByDataAndJudgeReplyLengths) {
  const Bytes none, one{1}, all{255}, channel{3};
  struct Case {
    std::uint8_t code;
    Bytes data;
    std::size_t good, bad;
  } cases[] = {
      {FN_GETCFG, none, 98, 40}, {FN_GETCFG, one, 40, 98},     {FN_GETRLS, none, 17, 16},
      {FN_GETRLS, none, 20, 0},  {FN_GETIN, none, 9, 8},       {FN_GETIN, one, 42, 14},
      {FN_RDMONST, all, 32, 5},  {FN_RDMONST, channel, 5, 32}, {FN_READOUT, none, 17, 16},
      {FN_RDASYM, none, 66, 65}, {kFnSyncState, none, 3, 4},   {FN_VFDMSG, Bytes{2}, 41, 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.code));
    const Exchange* e = find_exchange(c.code, c.data);
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(reply_length_ok(*e, c.good));
    EXPECT_FALSE(reply_length_ok(*e, c.bad));
  }
  // An unknown code has no exchange, and a command accepts no reply length at all, not even 0.
  EXPECT_FALSE(reply_length_ok(*find_exchange(FN_SETOUT, Bytes{0}), 0)) << "a command has no reply";
  EXPECT_EQ(find_exchange(99, none), nullptr);
}

}  // namespace
}  // namespace murivel::link

namespace murivel::link {
namespace {

TEST(TcpSplitter, MessagesSplitOrJoinedAcrossReadsAndStepsOutOfBadLengths) {
  TcpSplitter s;
  s.append(std::vector<std::uint8_t>{4, 0, 6});
  EXPECT_FALSE(s.ready()) << "a message split over reads waits for its rest";
  // The first byte counts the whole message, itself included, and the second selects its type, so
  // 6 1 17 0 4 9 is a frame with body 17 0 4 9, while the first four bytes make up the control
  // message.
  s.append(std::vector<std::uint8_t>{2, 6, 1, 0x17, 0, 4, 9});
  auto unit = s.next();
  ASSERT_TRUE(unit);
  EXPECT_EQ(unit->type, kTcpControl);
  EXPECT_EQ(unit->body, (std::vector<std::uint8_t>{kControlUnit, 2}));
  auto frame = s.next();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->type, kTcpFrame);
  EXPECT_EQ(frame->body, (std::vector<std::uint8_t>{0x17, 0, 4, 9}));
  EXPECT_TRUE(s.empty());

  // Lengths 0, 2 and 125 are refused: next() gives nothing and every buffered byte is discarded,
  // so the splitter starts over.
  for (std::uint8_t bad : {0, 2, 125}) {
    s.append(std::vector<std::uint8_t>{bad, 1, 2, 3});
    EXPECT_TRUE(s.ready());
    EXPECT_FALSE(s.next());
    EXPECT_TRUE(s.empty()) << int(bad) << ": out of step, started afresh";
  }
}

TEST(TcpHandshakeJudges, AnswersByTheirBytes) {
  struct Case {
    const char* what;
    bool first;
    std::vector<std::uint8_t> bytes;
    Handshake verdict;
    std::size_t used;
  };
  // used is the number of bytes taken for an accepted or challenge answer and 0 for every other
  // verdict. The first answer is accepted only as exactly 3 0 4, optionally followed by a whole
  // message; the second looks only at the bytes after the first.
  const Case cases[] = {
      {"accepted at once", true, {3, 0, 4}, Handshake::kAccepted, 3},
      {"accepted, report along", true, {3, 0, 4, 4, 0, 6, 1}, Handshake::kAccepted, 3},
      {"challenge", true, {7, 0, 2, 1, 2, 3, 4}, Handshake::kChallenge, 7},
      {"challenge in part", true, {7, 0, 2, 1}, Handshake::kIncomplete, 0},
      {"nothing yet", true, {}, Handshake::kIncomplete, 0},
      {"three other bytes", true, {3, 0, 5}, Handshake::kProtocolError, 0},
      {"stray byte after", true, {3, 0, 4, 9}, Handshake::kProtocolError, 0},
      {"accepted", false, {3, 0, 4}, Handshake::kAccepted, 3},
      {"first byte not looked at", false, {9, 0, 4}, Handshake::kAccepted, 3},
      {"refused", false, {3, 0, 5}, Handshake::kRefused, 0},
      {"four bytes", false, {4, 0, 4, 0}, Handshake::kProtocolError, 0},
      {"two bytes so far", false, {3, 0}, Handshake::kIncomplete, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TcpSplitter received;
    received.append(c.bytes);
    HandshakeStep step = c.first ? judge_first_answer(received) : judge_second_answer(received);
    EXPECT_EQ(step.verdict, c.verdict);
    EXPECT_EQ(step.used, c.used);
  }
}

}  // namespace
}  // namespace murivel::link
