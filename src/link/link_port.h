#pragma once
// The UnitPort of the program: frames with device address 7 over the link.
#include "core/unit_port.h"
#include "link/link.h"

namespace murivel::link {

class LinkPort final : public UnitPort {
 public:
  explicit LinkPort(Link& link) : link_(link) {}
  bool send(int unit, std::uint8_t fn, std::span<const std::uint8_t> data = {}) override;
  std::optional<std::vector<std::uint8_t>> get(int unit, std::uint8_t fn,
                                               std::span<const std::uint8_t> data = {}) override;

 private:
  Link& link_;
};

}  // namespace murivel::link
