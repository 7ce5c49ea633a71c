// murivel help-server [--root DIR] [--port N]
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <thread>

#include "command.h"
#include "core/text.h"
#include "help/server.h"
#include "platform/paths.h"
#include "shell/settings.h"

namespace murivel::cli {
namespace {

int run_help_server(std::span<const std::string> args);

const Command kHelpServer{
    "help-server",
    "[--root DIR] [--port N]",
    "Serve the help pages on 127.0.0.1 in the foreground until interrupted.",
    "  --root DIR   folder to serve (default: the WWWROOT setting, else help/ beside\n"
    "               the program)\n"
    "  --port N     TCP port, 0 for any free one (default 8080)\n"
    "Prints the address it serves, then runs until SIGINT or SIGTERM.\n",
    &run_help_server,
    150};
const CommandRegistrar kRegister{kHelpServer};

// Written only by on_signal and read by the serving loop; volatile sig_atomic_t is the type a
// signal handler may write for such a flag.
volatile std::sig_atomic_t g_stop = 0;

// The handler only sets the flag; the server is stopped by run_help_server once its loop sees the
// flag.
void on_signal(int) {
  g_stop = 1;
}

int run_help_server(std::span<const std::string> args) {
  ArgScanner scan(args);
  const auto root_option = scan.option("root");
  const auto port_option = scan.option("port");
  if (scan.missing_value()) return usage_error(kHelpServer, "option needs a value");
  std::string unknown;
  const auto operands = scan.operands(&unknown);
  if (!unknown.empty()) return usage_error(kHelpServer, "unknown option '" + unknown + "'");
  if (!operands.empty())
    return usage_error(kHelpServer, "unexpected operand '" + operands[0] + "'");

  std::uint16_t port = help::kHelpPort;
  if (port_option) {
    // 0 asks for any free port.
    auto value = parse_number<std::uint16_t>(*port_option, 0, 65535);
    // Unlike --rate in decode, 0 is accepted here, because it asks the system for any free port.
    if (!value) return usage_error(kHelpServer, "port must be a number from 0 to 65535");
    port = *value;
  }

  std::filesystem::path root;
  if (root_option) {
    root = *root_option;
  } else {
    shell::Settings settings;
    if (auto read = shell::read_settings(settings); !read) {
      return failed(read.error);
    }
    // An empty WWWROOT setting means the help folder beside the program.
    root = settings.wwwroot.empty() ? platform::data_path("help")
                                    : std::filesystem::path(settings.wwwroot);
  }

  // A missing root would serve an empty site that looks like a running help.
  std::error_code ec;
  // A path that exists but is not a folder reports ENOTDIR's text, and a path that does not exist
  // reports ENOENT's text.
  if (!std::filesystem::is_directory(root, ec)) {
    const bool exists = std::filesystem::exists(root, ec);
    std::cerr << "Help folder " << root.string() << ": " << std::strerror(exists ? ENOTDIR : ENOENT)
              << "\n";
    return kExitFailed;
  }

  // The handlers are installed before start, so an interrupt arriving while the server starts
  // still ends the loop at once.
  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  help::HelpServer server;
  // Clearing errno means a nonzero value afterwards came from the failed start, and 0 prints no
  // reason at all.
  errno = 0;
  if (!server.start(root, port)) {
    const int error = errno;
    std::cerr << "Unable to serve on 127.0.0.1:" << port;
    if (error != 0) std::cerr << ": " << std::strerror(error);
    // The hint is added only for a port already in use.
    if (error == EADDRINUSE) std::cerr << " (another program uses the port; try --port N)";
    std::cerr << "\n";
    return kExitFailed;
  }
  // The root and port are read back from the server, and std::endl flushes so the address appears
  // at once even when output is piped.
  std::cout << "Serving " << server.root().string() << " at http://127.0.0.1:" << server.port()
            << "/" << std::endl;
  while (!g_stop && server.running()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Runs after a signal or after the server stops running by itself.
  server.stop();
  return kExitOk;
}

}  // namespace
}  // namespace murivel::cli
