#pragma once
// A simulated unit on loopback and a link to it, for the benchmarks that time
// exchanges with a unit.
#include <arpa/inet.h>

#include <cstdint>
#include <memory>
#include <string>

#include "link/link.h"
#include "sim/simulator.h"

namespace murivel::bench {

struct SimLink {
  sim::Simulator simulator;
  std::unique_ptr<link::Link> link;

  // Starts the unit and opens the link (TCP, or its pseudo-terminal); an empty
  // answer when both are up, else what failed.
  std::string open(sim::SimOptions options, bool tcp = true) {
    options.tcp_port = 0;
    if (!simulator.start(options)) return "simulated unit did not start";
    link::LinkConfig config;
    config.tcp_mode = tcp;
    config.address = htonl(INADDR_LOOPBACK);
    config.port = static_cast<std::uint16_t>(simulator.tcp_port());
    if (!tcp) config.serial_device = simulator.pty_path();
    link = std::make_unique<link::Link>(config);
    if (!(tcp ? link->connect_tcp_link() : link->open_serial_link())) return "link did not open";
    return {};
  }
};

}  // namespace murivel::bench
