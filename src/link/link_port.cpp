/*
 * Adapts Link to UnitPort by sending each command and request to kDeviceAddress; get hands back
 * only the data bytes after the four-byte record header, or nothing when no record came or it is
 * too short.
 */
#include "link/link_port.h"

namespace murivel::link {

bool LinkPort::send(int unit, std::uint8_t fn, std::span<const std::uint8_t> data) {
  return link_.send_command(kDeviceAddress, unit, fn, data).ok();
}

std::optional<std::vector<std::uint8_t>> LinkPort::get(int unit, std::uint8_t fn,
                                                       std::span<const std::uint8_t> data) {
  // A record is: count, address, unit, function code, data.
  auto record = link_.get_data(kDeviceAddress, unit, fn, data);
  if (!record || record->size() < 4) return std::nullopt;
  return std::vector<std::uint8_t>(record->begin() + 4, record->end());
}

}  // namespace murivel::link
