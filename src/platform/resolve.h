#pragma once
// Host-name resolution that never holds its caller longer than a bound.
#include <cstdint>
#include <string>

namespace murivel::platform {

// The first IPv4 address of `host` in network order, 0 when it cannot be
// resolved within `timeout_ms` (the lookup finishes on its own thread).
std::uint32_t resolve_ipv4(const std::string& host, int timeout_ms);

}  // namespace murivel::platform
