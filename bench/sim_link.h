#pragma once
// A simulated unit on loopback and a link to it, for the benchmarks that time
// exchanges with a unit.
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
    link = std::make_unique<link::Link>(simulator.link_config(tcp));
    if (!(tcp ? link->connect_tcp_link() : link->open_serial_link())) return "link did not open";
    return {};
  }
};

}  // namespace murivel::bench
