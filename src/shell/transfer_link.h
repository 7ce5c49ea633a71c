#pragma once
// The transfer flows' view of the unit link: requests and commands to the current
// unit at the device address, each under the link's lock, so the transfer worker
// and the window thread can share one link.
#include <cstdint>

#include "link/link.h"
#include "transfer/bootflash.h"

namespace murivel::shell {

class TransferLink : public transfer::UnitLink {
 public:
  // `tftp_port` 0: the usual port (MURIVEL_TFTP_PORT, else 69).
  explicit TransferLink(link::Link& link, std::uint16_t tftp_port = 0)
      : link_(link), tftp_port_(tftp_port) {}

  std::optional<std::vector<std::uint8_t>> get_data(std::uint8_t function_code,
                                                    std::span<const std::uint8_t> data) override;
  void send_command(std::uint8_t function_code, std::span<const std::uint8_t> data) override;
  std::uint16_t tftp_port() override { return tftp_port_; }

 private:
  link::Link& link_;
  std::uint16_t tftp_port_;
};

}  // namespace murivel::shell
