#pragma once
// The LINK options shared by every command that talks to a unit:
// --tcp HOST[:PORT] [--key SECRET] or --serial DEVICE; else the settings decide.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command.h"
#include "core/result.h"
#include "link/link.h"
#include "sequence/runner.h"
#include "shell/settings.h"

namespace murivel::cli {

inline constexpr std::string_view kLinkSynopsis =
    "[--tcp HOST[:PORT] [--key SECRET] | --serial DEVICE] [--no-log] [--verbose]";
inline constexpr std::string_view kLinkHelp =
    "Link (without these the settings file decides, as in the desktop program):\n"
    "  --tcp HOST[:PORT]  the unit's control service (PORT default: the TCP setting, else 5000)\n"
    "  --key SECRET       shared secret for --tcp (default: the Key setting)\n"
    "  --serial DEVICE    a serial device, for example /dev/ttyUSB0 or a pseudo-terminal\n"
    "  --unit N           unit 0..3, or all (also 255 or -1) for all units (default: the ID setting)\n"
    "  --no-log           do not append to the traffic log verurodov.log\n"
    "  --verbose          print the link's progress messages on standard error\n";

struct LinkChoice {
  std::optional<std::string> tcp;
  std::optional<std::string> key;
  std::optional<std::string> serial;
  std::optional<std::string> unit;
  bool no_log = false;
  bool verbose = false;
};

// Takes the LINK options (and --unit) out of the scanner; fails with a usage
// text when they are used wrongly.
Status take_link_options(ArgScanner& scanner, LinkChoice& choice);

// Prints message-line texts when verbose; keeps the last one for the failure text.
// The keep-alive timer of the desktop program becomes a due time that a
// long-running command checks.
class ConsoleEvents : public link::LinkEvents {
 public:
  explicit ConsoleEvents(bool verbose) : verbose_(verbose) {}
  void message_line(std::string_view text) override;
  const std::string& last_message() const { return last_; }
  void arm_keepalive(int ms) override {
    keepalive_due_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  }
  std::optional<std::chrono::steady_clock::time_point> keepalive_due() const {
    return keepalive_due_;
  }

 private:
  bool verbose_;
  std::string last_;
  std::optional<std::chrono::steady_clock::time_point> keepalive_due_;
};

struct OpenLink {
  std::unique_ptr<ConsoleEvents> events;
  std::unique_ptr<link::Link> link;
  int unit = 0;       // the unit the command addresses (--unit, else the ID setting)
  bool tcp = false;   // the link goes over TCP (by option or by the settings)
  std::string where;  // the unit's address and port, or the serial device
  std::string error;  // why the transport did not open; empty when it did
  shell::Settings settings;  // as read for the link
};

// Builds the link from the settings and the options and opens its transport.
// Fails with a usage text for a bad --unit or HOST; a transport that did not
// open is the answer's `error`.
Result<OpenLink> open_link(const LinkChoice& choice);

// open_link for `command`: a bad option is a usage error, a transport that did
// not open ends the command with its reason printed. Answers the exit status
// when the command cannot go on.
std::optional<int> open_for(const Command& command, const LinkChoice& choice, OpenLink& open);

// The keep-alive of a headless run: due 5000 ms after the last message on TCP.
inline sequence::KeepAlive run_keepalive(const OpenLink& open) {
  link::Link& link = *open.link;
  const ConsoleEvents& events = *open.events;
  return {[&link, &events]() -> std::optional<std::chrono::steady_clock::time_point> {
            if (!link.tcp_connected()) return std::nullopt;
            return events.keepalive_due();
          },
          [&link] { (void)link.send_keepalive(); }};
}

// FN and DATA of send and get: FN a number (decimal or 0x hexadecimal) or an
// FN_ name, DATA the byte operands of the sequence language.
struct Request {
  std::uint8_t fn = 0;
  std::vector<std::uint8_t> data;
};
Result<Request> parse_request(const std::vector<std::string>& operands);

// The common start of send and get: LINK options, FN and DATA, the open link.
// Answers the exit status when the command cannot go on (its message printed).
struct UnitRequest {
  OpenLink open;
  std::uint8_t fn = 0;
  std::vector<std::uint8_t> data;
};
std::optional<int> prepare_request(const Command& command, std::span<const std::string> args,
                                   UnitRequest& request);

}  // namespace murivel::cli
