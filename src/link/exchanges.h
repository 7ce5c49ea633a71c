#pragma once
// What the program sends to a unit and relies on in return: one table shared by
// the program's callers and by the simulated unit.
#include <cstdint>
#include <optional>
#include <span>

namespace murivel::link {

// The function codes the exchanges use (names for the others live with the
// sequence language).
enum Fn : std::uint8_t {
  FN_RESET = 0,
  FN_SHELLCMD = 1,
  FN_SETDEF = 2,
  FN_GETCFG = 3,
  FN_GETRLS = 4,
  FN_CLRQ = 5,
  FN_SETID = 6,
  FN_VFDMSG = 17,
  FN_SETIN = 19,
  FN_GETIN = 20,
  FN_SETOUT = 22,
  FN_READOUT = 23,
  FN_SAVEOUT = 24,
  FN_SETLOC = 25,
  FN_RDMONST = 26,
  FN_FILTER = 27,
  FN_SAVEMAP = 28,
  FN_ALGNCOL = 29,
  FN_ALGNROW = 30,
  FN_ALGNSAVE = 31,
  FN_RSTALGN = 32,
  FN_RDASYM = 33,
  FN_SPLIT = 40,
  FN_SETWASH = 41,
  FN_DSPMODE = 42,
  FN_SEQIRN = 50,
  FN_RUNSEQ = 51,
  FN_READSEQ = 52,
  FN_STOPSEQ = 53,
};

// Function codes used by number only.
inline constexpr std::uint8_t kFnTftpServer = 16;
inline constexpr std::uint8_t kFnKeepInput = 21;
inline constexpr std::uint8_t kFnFileExists = 35;
inline constexpr std::uint8_t kFnSqueezeStart = 36;
inline constexpr std::uint8_t kFnSqueezeState = 37;
inline constexpr std::uint8_t kFnWriteConfig = 38;
inline constexpr std::uint8_t kFnRunSeqByName = 54;
inline constexpr std::uint8_t kFnSyncState = 55;
inline constexpr std::uint8_t kFnFileSystem = 56;
inline constexpr std::uint8_t kFnEdidFile = 70;
inline constexpr std::uint8_t kFnEdidCapture = 71;
inline constexpr std::uint8_t kFnCapturable = 72;

// How the request's data selects the exchange.
enum class Request : std::uint8_t {
  kAny,        // whatever data
  kNone,       // no data
  kFirstByte,  // the first data byte equals `first`
  kOtherByte,  // one data byte other than `first`
};

struct Exchange {
  std::uint8_t code;
  Request request;
  std::uint8_t first;      // for kFirstByte / kOtherByte
  std::int16_t reply_min;  // data bytes relied on; -1: no reply expected
  std::int16_t reply_max;  // 255: any length from reply_min up
};

std::span<const Exchange> exchanges();

// The exchange a request belongs to; none for a code the program never asks.
const Exchange* find_exchange(std::uint8_t code, std::span<const std::uint8_t> data);

// True when `data_length` data bytes are what the exchange relies on.
bool reply_length_ok(const Exchange& exchange, std::size_t data_length);

}  // namespace murivel::link
