// murivel: the command-line front end of Murivel Control.
#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "command.h"
#include "core/build_info.h"
#include "interrupt.h"
#include "platform/process.h"

using namespace murivel::cli;

namespace {

// Names are padded to at least 14 characters and always get two spaces: "run" becomes 14 wide, a
// 13-character name 15.
void print_help() {
  std::cout << "usage: murivel <command> [options]\n\n"
            << murivel::build::kProduct << " " << murivel::build::kVersion
            << ": program and drive a wall of Murivel units from the command line.\n\n"
            << "Commands:\n";
  for (const Command* c : commands()) {
    std::string name(c->name);
    name.resize(std::max<std::size_t>(name.size() + 2, 14), ' ');
    std::cout << "  " << name << c->summary << "\n";
  }
  std::cout << "\nLINK is --tcp HOST[:PORT] [--key SECRET] or --serial DEVICE; without it the\n"
               "settings file decides. Run 'murivel <command> --help' for a command's options.\n"
               "Exit status: 0 success, 1 the operation failed, 2 usage error, 130 interrupted\n"
               "by Ctrl+C.\n";
}

}  // namespace

int main(int argc, char** argv) {
  // Runs before anything can be written to the standard streams.
  murivel::platform::ensure_standard_descriptors();
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    print_help();
    // Without a command the help is printed, but the exit is a usage error; only an explicit help
    // request exits 0.
    return kExitUsage;
  }
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    print_help();
    return kExitOk;
  }
  if (args[0] == "--version") {
    std::cout << murivel::build::kProduct << " " << murivel::build::kVersion << "\n";
    return kExitOk;
  }
  const Command* command = find_command(args[0]);
  if (command == nullptr) {
    std::cerr << "murivel: unknown command '" << args[0] << "' (see 'murivel --help')\n";
    return kExitUsage;
  }
  std::span<const std::string> rest(args.begin() + 1, args.end());
  // A command's own help is answered before the command runs, so no link is opened for it.
  if (wants_help(rest)) {
    print_command_help(*command);
    return kExitOk;
  }
  const int status = command->run(rest);
  // A command that caught Ctrl+C and still went on to its end was interrupted all the same.
  if (interrupted()) return interrupted_exit();
  // Output that never reached its file (a full disk) is a failure, not a success.
  errno = 0;
  // The flush is checked after the command so that a write failure at the very end is still
  // caught; errno was cleared so only this failure's reason is printed.
  if (!std::cout.flush()) {
    std::cerr << "murivel: the output could not be written"
              << (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string()) << "\n";
    // A flush failure turns success into failure but keeps a command's own non-zero status.
    return status == kExitOk ? kExitFailed : status;
  }
  return status;
}
