#pragma once
// A UnitPort that records every frame and answers from a table: the oracle for
// what a model sends.
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "core/unit_port.h"

namespace murivel::testing {

struct SentFrame {
  int unit;
  std::uint8_t fn;
  std::vector<std::uint8_t> data;
  bool read;  // a request, not a command
  bool operator==(const SentFrame&) const = default;
};

class RecordingPort final : public UnitPort {
 public:
  bool send(int unit, std::uint8_t fn, std::span<const std::uint8_t> data = {}) override {
    frames.push_back({unit, fn, {data.begin(), data.end()}, false});
    return connected;
  }
  std::optional<std::vector<std::uint8_t>> get(int unit, std::uint8_t fn,
                                               std::span<const std::uint8_t> data = {}) override {
    frames.push_back({unit, fn, {data.begin(), data.end()}, true});
    auto it = replies.find({unit, fn});
    if (it == replies.end()) it = replies.find({kAnyUnit, fn});
    if (it == replies.end()) return std::nullopt;
    return it->second;
  }

  static constexpr int kAnyUnit = 99;
  // Answers by (unit, code); unit kAnyUnit answers for every unit.
  std::map<std::tuple<int, std::uint8_t>, std::vector<std::uint8_t>> replies;
  std::vector<SentFrame> frames;
  bool connected = true;
};

}  // namespace murivel::testing
