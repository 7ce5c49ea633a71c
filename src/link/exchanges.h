#pragma once
// What the program sends to a unit and relies on in return: one table shared by
// the program's callers and by the simulated unit.
#include <cstdint>
#include <optional>
#include <span>

#include "core/function_codes.h"

namespace murivel::link {

// The function codes, also as link::FN_... and link::kFn...
using murivel::Fn;
using enum murivel::Fn;
using murivel::kFnCapturable;
using murivel::kFnDigitisers;
using murivel::kFnEdidCapture;
using murivel::kFnEdidDefault;
using murivel::kFnFileExists;
using murivel::kFnFileSystem;
using murivel::kFnKeepInput;
using murivel::kFnMakeStartup;
using murivel::kFnSqueezeStart;
using murivel::kFnSqueezeState;
using murivel::kFnSyncState;
using murivel::kFnTftpServer;
using murivel::kFnWriteConfig;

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
