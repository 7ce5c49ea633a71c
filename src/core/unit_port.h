#pragma once
// What a dialog model asks of the wall: frames to one unit or to all, and
// requests answered by one unit. The program's adapter sits over the link; tests
// use a recording fake, so a model's frames are its test oracle.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace murivel {

inline constexpr int kEveryUnit = -1;  // a send to all units

class UnitPort {
 public:
  virtual ~UnitPort() = default;
  // One command frame to unit 0..3, or kEveryUnit. False when it went nowhere.
  virtual bool send(int unit, std::uint8_t fn, std::span<const std::uint8_t> data = {}) = 0;
  // One request; the reply's data bytes, none when the unit did not answer.
  // A read for kEveryUnit goes to the primary unit.
  virtual std::optional<std::vector<std::uint8_t>> get(int unit, std::uint8_t fn,
                                                       std::span<const std::uint8_t> data = {}) = 0;
};

}  // namespace murivel
