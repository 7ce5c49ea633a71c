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
  TransferLink(link::Link& link, std::uint16_t tftp_port)
      : link_(link), tftp_port_(tftp_port) {}

  std::optional<std::vector<std::uint8_t>> get_data(std::uint8_t function_code,
                                                    std::span<const std::uint8_t> data) override;
  void send_command(std::uint8_t function_code, std::span<const std::uint8_t> data) override;
  std::uint16_t tftp_port() override { return tftp_port_; }

 private:
  link::Link& link_;
  std::uint16_t tftp_port_;
};

// The port of a unit's TFTP server when nothing else names one:
// MURIVEL_TFTP_PORT when it holds a port, else 69.
std::uint16_t default_tftp_port();

}  // namespace murivel::shell
