// murivel sim: a simulated wall unit in the foreground.
#include <arpa/inet.h>

#include <csignal>
#include <cstring>
#include <ctime>
#include <iostream>
#include <mutex>

#include "command.h"
#include "core/text.h"
#include "sim/simulator.h"
#include "sim/unit_config.h"
#include "sim/virtual_wall.h"

namespace murivel::cli {
namespace {

// Runs a simulated wall unit in the foreground until a stop signal arrives. The options are read
// into SimOptions and range-checked. SIGINT, SIGTERM and SIGHUP are then blocked before the
// simulator's thread starts, so they can be taken here with sigwait or sigtimedwait. After start,
// the DHCP lease and the short records are set on every unit through with_model, and the endpoints
// are printed. With --wall this thread polls the wall text once a field. All console lines share
// one mutex, so frame, log and wall lines never interleave.
int run_sim(std::span<const std::string> args);

const Command kSim{
    "sim",
    "[--units N] [--port P] [--key SECRET] [--master N] [--files DIR] [--tftp-port P] "
    "[--no-serial] [--no-tcp] [--short-records] [--frames] [--wall] [--samples]",
    "Run a simulated wall unit until interrupted; print where it listens.",
    "  --units N      units 0..N-1 behind the first (1..4, default 1)\n"
    "  --port P       TCP port of the control service on 127.0.0.1 (default 5000, 0 any)\n"
    "  --key SECRET   shared secret of the service (default none: every client accepted)\n"
    "  --master N     the unit the service reports (default 0)\n"
    "  --files DIR    keep the unit's Bootflash and flash files in DIR (created when\n"
    "                 missing, kept at stop; default: a temporary folder, removed at stop)\n"
    "  --tftp-port P  the unit's TFTP server port on 127.0.0.1 (default: 69 when it can\n"
    "                 be had, else a free port; 0 any). Give the printed port to put,\n"
    "                 fetch, ls and rm with --tftp-port or MURIVEL_TFTP_PORT.\n"
    "  --no-serial    no pseudo-terminal\n"
    "  --no-tcp       no TCP service\n"
    "  --short-records  answer the 17-byte version and 9-byte input records\n"
    "  --dhcp-lease A.B.C.D  while a unit's record has DHCP on, it reports this\n"
    "                 leased address (netmask 255.255.255.0, gateway, DNS and SNTP\n"
    "                 A.B.C.1) instead of its configured ones\n"
    "  --frames       print every command frame received, one a line: address byte,\n"
    "                 unit, function code and data in hexadecimal (as render takes them)\n"
    "  --samples      a new files folder starts with the compiled sample shows in\n"
    "                 /sequence (wall_show.sfb, show.sfb ...)\n"
    "  --wall         print the virtual wall whenever it changes: a grid of the 10 x 10\n"
    "                 monitors (unit:channel and V video, B video bus B, each with the\n"
    "                 tile column,row of a split picture; W and the wash colour, T test\n"
    "                 pattern, X output off; - no monitor), then a line a unit with its\n"
    "                 input, split, offsets and the sequence it plays\n",
    &run_sim,
    160};
const CommandRegistrar kRegister{kSim};

int run_sim(std::span<const std::string> args) {
  ArgScanner scanner(args);
  sim::SimOptions options;
  options.record_arrivals = false;
  auto units = scanner.option("units");
  auto port = scanner.option("port");
  auto key = scanner.option("key");
  auto master = scanner.option("master");
  auto files = scanner.option("files");
  auto tftp_port = scanner.option("tftp-port");
  options.serial = !scanner.flag("no-serial");
  options.tcp = !scanner.flag("no-tcp");
  const bool short_records = scanner.flag("short-records");
  const bool wall = scanner.flag("wall");
  options.stock_examples = scanner.flag("samples");
  auto lease_text = scanner.option("dhcp-lease");
  // Frames, the unit's log and the wall come from different threads: one line at a time.
  static std::mutex out;
  if (scanner.flag("frames")) {
    options.watch_frames = [](std::span<const std::uint8_t> frame) {
      std::lock_guard lock(out);
      // std::endl flushes each line, so frames appear as they arrive.
      std::cout << sim::frame_text(frame) << std::endl;
    };
  }
  options.log = [](std::string_view text) {
    std::lock_guard lock(out);
    std::cout << text << std::endl;
  };
  std::string unknown;
  // A trailing option with no value, such as a final "--port", is a usage error before any value
  // is parsed.
  if (scanner.missing_value()) return usage_error(kSim, "an option is missing its value");
  if (!scanner.operands(&unknown).empty()) return usage_error(kSim, "no operands expected");
  if (!unknown.empty()) return usage_error(kSim, "unknown option " + unknown);
  if (units) {
    auto n = parse_number<int>(*units, 1, 4);
    if (!n) return usage_error(kSim, "--units takes 1..4");
    options.units = *n;
  }
  if (port) {
    auto n = parse_number<int>(*port, 0, 65535);
    if (!n) return usage_error(kSim, "--port takes 0..65535");
    options.tcp_port = *n;
  }
  // The preferred TFTP port is set first, so --tftp-port overrides it; 0 asks for any port.
  options.tftp_port = sim::kTftpPreferred;
  if (tftp_port) {
    auto n = parse_number<int>(*tftp_port, 0, 65535);
    if (!n) return usage_error(kSim, "--tftp-port takes 0..65535");
    options.tftp_port = *n;
  }
  if (files) {
    // An empty value is refused here.
    if (files->empty()) return usage_error(kSim, "--files needs a folder");
    options.files_folder = *files;
  }
  if (master) {
    // The range 0..3 does not depend on --units.
    auto n = parse_number<int>(*master, 0, 3);
    if (!n) return usage_error(kSim, "--master takes 0..3");
    options.master = *n;
  }
  std::optional<sim::DhcpLease> lease;
  if (lease_text) {
    in_addr a{};
    // inet_pton returns 1 only for a valid dotted IPv4 address; 0 and -1 both fail here.
    if (inet_pton(AF_INET, lease_text->c_str(), &a) != 1)
      return usage_error(kSim, "--dhcp-lease takes a dotted IPv4 address");
    sim::DhcpLease l;
    std::memcpy(l.host.data(), &a.s_addr, 4);
    l.netmask = {255, 255, 255, 0};
    l.gateway = {l.host[0], l.host[1], l.host[2], 1};
    l.dns = l.sntp = l.gateway;
    lease = l;
  }
  if (key) {
    // At most 16 characters of the argument are accepted.
    if (key->size() > 16) return usage_error(kSim, "the secret has at most 16 characters");
    options.key = *key;
  }

  // Block the stop signals before the simulator's thread starts, then wait for one.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGHUP);
  // Threads started later inherit this mask, so a stop signal stays pending for this thread's
  // sigwait or sigtimedwait and is not delivered elsewhere.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  sim::Simulator simulator;
  if (Status started = simulator.start(options); !started) {
    return failed(started.error);
  }
  if (lease) {
    // Applied on the running model after start, with the same lease for each unit.
    simulator.with_model([&lease](sim::WallModel& m) {
      for (int id = 0; id < m.unit_count(); ++id) sim::set_dhcp_lease(m.unit(id), lease);
    });
  }
  if (short_records) {
    simulator.with_model([](sim::WallModel& m) {
      for (int id = 0; id < m.unit_count(); ++id) {
        // Both the version and the input record of every unit are shortened.
        m.unit(id).short_version = true;
        m.unit(id).short_input = true;
      }
    });
  }
  std::cout << "Simulated wall unit: " << options.units << (options.units == 1 ? " unit" : " units")
            << "\n";
  if (options.serial) std::cout << "Serial: " << simulator.pty_path() << "\n";
  if (options.tcp) std::cout << "TCP: 127.0.0.1:" << simulator.tcp_port() << "\n";
  std::cout << "TFTP: 127.0.0.1:" << simulator.tftp_port() << "\n";
  std::cout << "Files: " << simulator.files_folder().string() << "\n";
  // Any port other than 69, chosen or fallen back to, must be passed on to the client commands.
  if (simulator.tftp_port() != 69) {
    std::cout << "The TFTP server is not on port 69: run put, fetch, ls and rm with\n"
                 "MURIVEL_TFTP_PORT="
              << simulator.tftp_port() << " in their environment (or --tftp-port "
              << simulator.tftp_port() << ").\n";
  }
  std::cout << "Press Ctrl-C to stop." << std::endl;
  if (!wall) {
    int signal = 0;
    // Blocks until one of the three signals arrives; which one is not used.
    sigwait(&stop_signals, &signal);
  } else {
    // Looked at once a field (50 a second); printed only when it changed.
    std::string shown;
    const timespec field{0, 20'000'000};
    for (;;) {
      std::string text;
      // The text is built inside with_model and printed outside it, under the output mutex alone.
      simulator.with_model([&](sim::WallModel& m) { text = sim::wall_text(sim::wall_view(m)); });
      if (text != shown) {
        std::lock_guard lock(out);
        std::cout << text << std::endl;
        shown = std::move(text);
      }
      // sigtimedwait returns the signal number when one arrives and -1 when the 20 ms pass, so
      // only a signal ends the loop.
      if (sigtimedwait(&stop_signals, nullptr, &field) > 0) break;
    }
  }
  // Both wait paths end here, so the simulator is stopped before exit status OK.
  simulator.stop();
  return kExitOk;
}

}  // namespace
}  // namespace murivel::cli
