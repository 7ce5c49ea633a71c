#include "shell/transfer_link.h"

namespace murivel::shell {

std::optional<std::vector<std::uint8_t>> TransferLink::get_data(
    std::uint8_t function_code, std::span<const std::uint8_t> data) {
  // The current unit is read per request: the TCP service may change it.
  return link_.get_data(link::kDeviceAddress, link_.config().current_unit, function_code, data);
}

void TransferLink::send_command(std::uint8_t function_code, std::span<const std::uint8_t> data) {
  (void)link_.send_command(link::kDeviceAddress, link_.config().current_unit, function_code, data);
}

}  // namespace murivel::shell
