// murivel put [LINK] LOCAL [REMOTE]: a local file to the unit's Bootflash or flash.
#include <filesystem>
#include <iostream>
#include <string>

#include "file_options.h"

namespace murivel::cli {
namespace {

// Declared ahead because kPut stores the handler's address before run_put is defined.
int run_put(std::span<const std::string> args);

const std::string kDetails =
    "REMOTE is a Bootflash name (at most 16 characters, for example show.sfb) or a\n"
    "path in the unit's file system (for example /sequence/show.sfb); default: the\n"
    "Bootflash name of LOCAL. An existing Bootflash file is replaced after asking.\n" +
    std::string(kFileHelp) + std::string(kLinkHelp);
const std::string kSynopsis = std::string(kFileSynopsis) + " LOCAL [REMOTE]";
const Command kPut{"put", kSynopsis, "Write a local file to the unit.", kDetails, &run_put, 90};
const CommandRegistrar kRegister{kPut};

int run_put(std::span<const std::string> args) {
  ArgScanner scanner(args);
  std::vector<std::string> operands;
  UnitFiles files;
  // Takes one or two operands: LOCAL and an optional REMOTE.
  if (auto status = open_unit_files(kPut, scanner, 1, 2, operands, files)) return *status;
  // The local file first, before anything is asked of the unit.
  const std::string& local = operands[0];
  // Every filesystem call here reports through ec instead of throwing.
  std::error_code ec;
  if (std::filesystem::is_directory(local, ec))
    return failed(local + ": is a folder, not a file to write to the unit");
  const auto size = std::filesystem::file_size(local, ec);
  // When file_size fails, ec is set and the size is unusable, so ec is checked before the size is
  // compared.
  if (ec) return failed("Can't open file " + local + ": " + ec.message());
  // The test is strictly greater than the limit, so a file of exactly kDownloadLimit bytes is
  // accepted.
  if (size > transfer::kDownloadLimit)
    return failed("File is too big: " + local + " has " + std::to_string(size) +
                " bytes, the unit takes at most " + std::to_string(transfer::kDownloadLimit));
  auto options = files.console_options();
  options.local_file = local;
  std::string remote;
  // With no REMOTE given, remote stays empty and the remote name is left for the download flow to
  // choose.
  if (operands.size() == 2) {
    remote = operands[1];
    options.remote_name = remote;
  }
  transfer::ConsoleInteraction ui(options, std::cin, std::cerr);
  // flow_status reads how the flow ended from the interaction.
  (void)transfer::download_file_choose(*files.link, ui, " File download", std::nullopt, &remote,
                                       nullptr);
  // The label uses remote as it stands after the flow, which may have filled it in through the
  // pointer passed above.
  return flow_status(ui, unit_file_label(remote) + " on the unit (from " + local + ")");
}

}  // namespace
}  // namespace murivel::cli
