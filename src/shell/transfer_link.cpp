#include "shell/transfer_link.h"

#include <cstdlib>

#include "core/text.h"

namespace murivel::shell {

std::optional<std::vector<std::uint8_t>> TransferLink::get_data(
    std::uint8_t function_code, std::span<const std::uint8_t> data) {
  // The current unit is read per request: the TCP service may change it.
  return link_.get_data(link::kDeviceAddress, link_.config().current_unit, function_code, data);
}

void TransferLink::send_command(std::uint8_t function_code, std::span<const std::uint8_t> data) {
  (void)link_.send_command(link::kDeviceAddress, link_.config().current_unit, function_code, data);
}

std::uint16_t default_tftp_port() {
  const char* env = std::getenv("MURIVEL_TFTP_PORT");
  if (env == nullptr) return transfer::kTftpPort;
  return parse_port(env).value_or(transfer::kTftpPort);
}

}  // namespace murivel::shell
