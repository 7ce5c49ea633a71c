// murivel get: one request and its answer.
#include <cstdio>
#include <iostream>

#include "command.h"
#include "link/frame.h"
#include "link_options.h"

namespace murivel::cli {
namespace {

int run_get(std::span<const std::string> args);

const std::string kDetails =
    "FN is a function code (decimal or 0x hexadecimal); DATA are byte values.\n"
    "The answer is printed as a hexadecimal dump.\n" +
    std::string(kLinkHelp);
const Command kGet{"get",
                   "[LINK] [--unit N] FN [DATA...]",
                   "Ask the current unit for a record and print its answer.",
                   kDetails,
                   &run_get,
                   60};
const CommandRegistrar kRegister{kGet};

// The answer as text; the state renderer takes this over.
void print_reply(const link::FrameRecord& record) {
  const std::size_t n = record.size() >= 4 ? record.size() - 4 : 0;
  const std::uint8_t fn = record.size() >= 4 ? record[3] : 0;
  char buf[64];
  std::snprintf(buf, sizeof buf, "FN=%d, %d data bytes", fn, static_cast<int>(n));
  std::cout << buf << "\n";
  for (std::size_t at = 0; at < n; at += 16) {
    std::string line;
    std::snprintf(buf, sizeof buf, "%04X ", static_cast<unsigned>(at));
    line += buf;
    std::string text;
    for (std::size_t i = at; i < n && i < at + 16; ++i) {
      std::uint8_t b = record[4 + i];
      std::snprintf(buf, sizeof buf, "%02X ", b);
      line += buf;
      text += (b >= 32 && b <= 126) ? static_cast<char>(b) : '.';
    }
    line.resize(5 + 50, ' ');
    std::cout << line << text << "\n";
  }
}

int run_get(std::span<const std::string> args) {
  ArgScanner scanner(args);
  LinkChoice choice;
  if (auto bad = take_link_options(scanner, choice)) return usage_error(kGet, *bad);
  std::string unknown;
  auto operands = scanner.operands(&unknown);
  if (!unknown.empty()) return usage_error(kGet, "unknown option " + unknown);
  std::uint8_t fn = 0;
  std::vector<std::uint8_t> data;
  std::string error;
  if (!parse_request(operands, fn, data, &error)) return usage_error(kGet, error);
  std::string usage;
  OpenLink open = open_link(choice, &usage);
  if (!usage.empty()) return usage_error(kGet, usage);
  if (!open.error.empty()) {
    std::cerr << open.error << "\n";
    return kExitFailed;
  }
  auto record = open.link->get_data(link::kDeviceAddress, open.unit, fn, data);
  if (!record) {
    std::cerr << "Error: Reading data for function " << static_cast<int>(fn) << "\n";
    return kExitFailed;
  }
  print_reply(*record);
  return kExitOk;
}

}  // namespace
}  // namespace murivel::cli
