/*
 * Parses the LINK options and the FN and DATA operands of send and get, and builds and opens the
 * link to a unit. take_link_options moves the options from an ArgScanner into a LinkChoice and
 * checks how they combine. open_link lays that choice over the link configuration taken from the
 * settings, creates the ConsoleEvents and the Link, and opens TCP or serial. open_for and
 * prepare_request turn those results into exit statuses, in the order options, operands, request,
 * link, so every usage error is reported before any transport is touched.
 */
#include "link_options.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "core/text.h"
#include "core/unit_port.h"
#include "hints.h"
#include "platform/io.h"
#include "platform/udp_socket.h"
#include "sequence/image.h"
#include "sequence/language.h"
#include "shell/settings.h"

namespace murivel::cli {

namespace {

// FN and --unit also take 0x hexadecimal.
std::optional<long long> parse_code(std::string_view text, long long lo, long long hi) {
  // A 0x prefix needs at least one digit after it, so "0x" alone is parsed as decimal; "0x1F"
  // parses "1F" in base 16 as 31, with the same lo..hi bounds passed either way.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    return parse_number(text.substr(2), lo, hi, 16);
  return parse_number(text, lo, hi);
}

}  // namespace

void ConsoleEvents::message_line(std::string_view text) {
  // Empty texts never replace the kept message, so last_message still holds the last real text for
  // a failed connect.
  if (!text.empty()) last_ = text;
  if (verbose_ && !text.empty()) std::cerr << text << "\n";
}

// --unit is only stored as text here; open_link parses it. Example: --key with 17 characters
// fails, and --key without --tcp fails before its length is checked.
Status take_link_options(ArgScanner& scanner, LinkChoice& choice) {
  choice.tcp = scanner.option("tcp");
  choice.key = scanner.option("key");
  choice.serial = scanner.option("serial");
  choice.unit = scanner.option("unit");
  choice.no_log = scanner.flag("no-log");
  choice.verbose = scanner.flag("verbose");
  // Checked once, after all six options have been asked for, so a value missing from any of them
  // is caught here.
  if (scanner.missing_value()) return fail("an option is missing its value");
  if (choice.tcp && choice.serial) return fail("--tcp and --serial exclude each other");
  if (choice.key && !choice.tcp) return fail("--key goes with --tcp");
  if (choice.key && choice.key->size() > 16) return fail("the secret has at most 16 characters");
  return {};
}

// Options are checked even when the settings could not be read, so a bad --unit or host is still a
// usage failure; only then is the read error returned, with the settings but without events or
// link.
Result<OpenLink> open_link(const LinkChoice& choice) {
  shell::Settings settings;
  const Status read = shell::read_settings(settings);
  link::LinkConfig config = shell::link_config(settings);
  // Every frame of a command goes to the unit it named (--unit, else the ID
  // setting), even when the TCP service reports another one.
  config.follow_unit_reports = false;
  if (choice.unit) {
    // "all" becomes "-1" before parsing, so the accepted values are -1..3 and 255; "0xff" gives
    // 255, which maps to kEveryUnit, and "5" is rejected by the test below.
    auto n = parse_code(iequals(*choice.unit, "all") ? "-1" : *choice.unit, -1, 255);
    if (!n || !(*n <= 3 || *n == 255))
      return fail("--unit takes 0..3, or all (also 255 or -1) for all units");
    // 255 and -1 both mean all units; the program's own value for it is -1.
    config.current_unit = *n == 255 ? kEveryUnit : static_cast<int>(*n);
  }
  if (choice.tcp) {
    std::string host = *choice.tcp;
    if (auto colon = host.rfind(':'); colon != std::string::npos) {
      auto port = parse_port(std::string_view(host).substr(colon + 1));
      if (!port)
        return fail("bad port in --tcp " + *choice.tcp);
      config.port = *port;
      host.resize(colon);
    } else if (config.port == 0) {
      config.port = 5000;
    }
    std::uint32_t address = 0;
    if (!platform::resolve_ipv4(host.c_str(), address))
      return fail("unknown host " + host);
    config.tcp_mode = true;
    config.address = address;
    // Without --key the settings' key is left in place.
    if (choice.key) config.key = *choice.key;
  } else if (choice.serial) {
    config.tcp_mode = false;
    config.serial_device = *choice.serial;
  }

  OpenLink out;
  out.settings = settings;
  // Callers must check error before using link, which is null on this path.
  if (!read) {
    out.error = read.error;
    return out;
  }
  out.unit = config.current_unit;
  out.tcp = config.tcp_mode;
  if (config.tcp_mode) {
    in_addr a{};
    a.s_addr = config.address;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, text, sizeof text);
    out.where = std::string(text) + ":" + std::to_string(config.port);
  } else if (!config.serial_device.empty() || config.com_port >= 0) {
    out.where =
        config.serial_device.empty() ? platform::com_device(config.com_port) : config.serial_device;
  }
  const bool tcp = config.tcp_mode;
  out.events = std::make_unique<ConsoleEvents>(choice.verbose);
  // The Link holds a raw pointer to the events; OpenLink declares events before link, so link is
  // destroyed first.
  out.link = std::make_unique<link::Link>(config, out.events.get());
  if (!choice.no_log) out.link->log_open(true);
  if (tcp) {
    // --tcp without a port already got 5000 above, so port 0 here points at a TCP port missing
    // from the settings.
    if (config.port == 0) {
      out.error = "No TCP port set: use --tcp HOST:PORT or settings set TCP";
    } else if (!out.link->connect_tcp_link()) {
      out.error = out.events->last_message();
    }
  } else if (config.com_port < 0 && config.serial_device.empty()) {
    out.error =
        "A COM Port needs to be selected: use --serial DEVICE or settings set ComPort COM1:";
  } else if (errno = 0; !out.link->open_serial_link()) {
    const int error = errno;
    out.error = "Unable to open " + out.where;
    if (error != 0) out.error += std::string(": ") + std::strerror(error);
    if (error == EACCES)
      out.error +=
          "\n(serial devices belong to the group dialout: usermod -aG dialout $USER,"
          " then log in again)";
  }
  // The link is returned even when error is set; open_for turns that error into a failed exit.
  return out;
}

std::optional<int> open_for(const Command& command, const LinkChoice& choice, OpenLink& open) {
  auto opened = open_link(choice);
  if (!opened) return usage_error(command, opened.error);
  open = std::move(*opened);
  if (open.error.empty()) return std::nullopt;
  return failed(open.error);
}

// The first operand is tried as a known name, then as a number 0..255; an unknown FN_ name and any
// other text get separate messages. Every later operand is DATA.
Result<Request> parse_request(const std::vector<std::string>& operands) {
  if (operands.empty()) return fail("missing FN");
  Request request;
  if (auto named = sequence::function_code(operands[0])) {
    request.fn = *named;
  } else if (auto code = parse_code(operands[0], 0, 255)) {
    request.fn = static_cast<std::uint8_t>(*code);
  } else if (operands[0].starts_with("FN_")) {
    return fail(operands[0] + " is not the name of a function code");
  } else {
    return fail("FN must be a function code 0..255 or an FN_ name, not '" + operands[0] + "'");
  }
  // DATA takes the byte operands of a SEND line: numbers, &16-bit numbers, strings.
  const std::span<const std::string> tokens(operands.begin() + 1, operands.end());
  // The bytes are bounded by link::kMaxTcpCommandData; when converting_hint recognises the error,
  // its hint follows on a new line.
  auto bytes = sequence::operand_bytes(tokens, 10, link::kMaxTcpCommandData, sequence::Engine::kRunner);
  if (!bytes.ok()) {
    if (auto hint = converting_hint(bytes.error, OperandSource::kData))
      return fail(bytes.error + "\n" + *hint);
    return fail(bytes.error);
  }
  request.data = std::move(*bytes.value);
  return request;
}

std::optional<int> prepare_request(const Command& command, std::span<const std::string> args,
                                   UnitRequest& request) {
  ArgScanner scanner(args);
  LinkChoice choice;
  // Link options are taken out first so that the scanner does not report them as unknown below.
  if (auto taken = take_link_options(scanner, choice); !taken)
    return usage_error(command, taken.error);
  std::string unknown;
  auto operands = scanner.operands(&unknown);
  if (!unknown.empty()) return usage_error(command, "unknown option " + unknown);
  auto parsed = parse_request(operands);
  if (!parsed) return usage_error(command, parsed.error);
  request.fn = parsed->fn;
  request.data = std::move(parsed->data);
  return open_for(command, choice, request.open);
}

}  // namespace murivel::cli
