/*
 * Holds the table of exchanges the program relies on and answers two questions from it: which row
 * a request's code and data select, and whether a reply's data length fits that row. Rows are
 * tried in table order, so the first row whose code matches and whose data rule holds wins.
 */
#include "link/exchanges.h"

namespace murivel::link {
namespace {

// Requests with a reply list their reply lengths; commands answer nothing.
// clang-format off
constexpr Exchange kExchanges[] = {
    {FN_RESET, Request::kNone, 0, -1, -1},
    {FN_SHELLCMD, Request::kAny, 0, -1, -1},
    {FN_SETDEF, Request::kAny, 0, -1, -1},
    {FN_GETCFG, Request::kNone, 0, 98, 98},
    {FN_GETCFG, Request::kFirstByte, 1, 40, 40},
    {FN_GETCFG, Request::kFirstByte, 2, 8, 8},
    {FN_GETRLS, Request::kNone, 0, 17, 255},
    {FN_CLRQ, Request::kNone, 0, -1, -1},
    {FN_SETID, Request::kAny, 0, -1, -1},
    {kFnTftpServer, Request::kAny, 0, 11, 11},
    {FN_VFDMSG, Request::kFirstByte, 2, 41, 41},
    {FN_VFDMSG, Request::kFirstByte, 1, -1, -1},
    {FN_SETIN, Request::kAny, 0, -1, -1},
    {FN_GETIN, Request::kNone, 0, 9, 14},
    {FN_GETIN, Request::kFirstByte, 1, 42, 42},
    {kFnKeepInput, Request::kNone, 0, -1, -1},
    {FN_SETOUT, Request::kAny, 0, -1, -1},
    {FN_READOUT, Request::kNone, 0, 17, 17},
    {FN_SAVEOUT, Request::kNone, 0, -1, -1},
    {FN_SETLOC, Request::kAny, 0, -1, -1},
    {FN_RDMONST, Request::kFirstByte, 255, 32, 32},
    {FN_RDMONST, Request::kOtherByte, 255, 5, 5},
    {FN_FILTER, Request::kAny, 0, -1, -1},
    {FN_SAVEMAP, Request::kNone, 0, -1, -1},
    {FN_ALGNCOL, Request::kAny, 0, -1, -1},
    {FN_ALGNROW, Request::kAny, 0, -1, -1},
    {FN_ALGNSAVE, Request::kNone, 0, -1, -1},
    {FN_RSTALGN, Request::kNone, 0, -1, -1},
    {FN_RDASYM, Request::kNone, 0, 66, 66},
    {kFnFileExists, Request::kAny, 0, 1, 1},
    {kFnSqueezeStart, Request::kNone, 0, 1, 1},
    {kFnSqueezeState, Request::kNone, 0, 1, 1},
    {kFnWriteConfig, Request::kAny, 0, -1, -1},
    {FN_SPLIT, Request::kAny, 0, -1, -1},
    {FN_SETWASH, Request::kAny, 0, -1, -1},
    {FN_DSPMODE, Request::kAny, 0, -1, -1},
    {FN_SEQIRN, Request::kAny, 0, -1, -1},
    {FN_RUNSEQ, Request::kAny, 0, -1, -1},
    {FN_READSEQ, Request::kNone, 0, 1, 255},
    {FN_STOPSEQ, Request::kNone, 0, -1, -1},
    {kFnMakeStartup, Request::kAny, 0, -1, -1},
    {kFnSyncState, Request::kNone, 0, 3, 3},
    {kFnFileSystem, Request::kNone, 0, 56, 56},
    {kFnEdidDefault, Request::kAny, 0, -1, -1},
    {kFnEdidCapture, Request::kAny, 0, -1, -1},
    {kFnCapturable, Request::kNone, 0, 6, 6},
};
// clang-format on

bool selects(const Exchange& e, std::span<const std::uint8_t> data) {
  // Each rule looks only at the request data: kFirstByte needs at least one byte, kOtherByte
  // exactly one. For FN_RDMONST, data {FF} selects the 32-byte reply, {03} the 5-byte one, and {03
  // 04} neither.
  switch (e.request) {
    case Request::kAny:
      return true;
    case Request::kNone:
      return data.empty();
    case Request::kFirstByte:
      return !data.empty() && data[0] == e.first;
    case Request::kOtherByte:
      return data.size() == 1 && data[0] != e.first;
  }
  // Reached only for a value outside the four enumerators.
  return false;
}

}  // namespace

std::span<const Exchange> exchanges() {
  return kExchanges;
}

// Returns a pointer into the static table, so it stays valid for the program's life. Null when no
// row matches, e.g. FN_GETCFG with data {03}, since its rows need no data or a first byte of 1 or
// 2.
const Exchange* find_exchange(std::uint8_t code, std::span<const std::uint8_t> data) {
  for (const Exchange& e : kExchanges) {
    if (e.code == code && selects(e, data)) return &e;
  }
  return nullptr;
}

bool reply_length_ok(const Exchange& exchange, std::size_t data_length) {
  // A reply_min of -1 marks a command with no reply, so every length fails. Otherwise the bounds
  // are inclusive: for FN_GETRLS (17..255), 20 bytes pass and 16 fail.
  if (exchange.reply_min < 0) return false;
  auto n = static_cast<std::int16_t>(data_length);
  return n >= exchange.reply_min && n <= exchange.reply_max;
}

}  // namespace murivel::link
