#pragma once
// The simulated unit's configuration record: the reads (the record, the
// interface state, power and temperatures), the write and the secret its TCP
// service checks. A unit may hold a DHCP lease whose addresses differ from the
// configured ones, as a real network gives.
#include <array>
#include <cstdint>
#include <string>

#include "sim/unit_model.h"

namespace murivel::sim {

inline constexpr std::uint8_t kFnConfigWrite = 38;

struct DhcpLease {
  std::array<std::uint8_t, 4> host{}, netmask{}, gateway{}, dns{}, sntp{};  // dotted order
};

// Replaces the configuration handlers of `model` with these.
void install_config_handlers(WallModel& model);

// The lease a unit reports while DHCP is on in its record; none clears it.
void set_dhcp_lease(UnitState& unit, const std::optional<DhcpLease>& lease);

// The secret the TCP service asks for: the record's, read for each new client,
// so a configuration write takes effect from the next connection.
std::string tcp_secret(const UnitState& unit);

}  // namespace murivel::sim
