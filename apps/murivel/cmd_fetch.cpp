// murivel fetch [LINK] REMOTE [LOCAL]: a file of the unit to a local file.
#include <filesystem>
#include <iostream>

#include "file_options.h"

namespace murivel::cli {
namespace {

int run_fetch(std::span<const std::string> args);

const std::string kDetails =
    "REMOTE is a Bootflash name or a path in the unit's file system (for example\n"
    "/sequence/show.sfb). LOCAL defaults to REMOTE's file name in the current folder;\n"
    "it is written only when the whole file has arrived.\n" +
    std::string(kFileHelp) + std::string(kLinkHelp);
const std::string kSynopsis = std::string(kFileSynopsis) + " REMOTE [LOCAL]";
const Command kFetch{"fetch", kSynopsis, "Read a file from the unit.", kDetails, &run_fetch, 100};
const CommandRegistrar kRegister{kFetch};

int run_fetch(std::span<const std::string> args) {
  ArgScanner scanner(args);
  std::vector<std::string> operands;
  UnitFiles files;
  if (auto status = open_unit_files(kFetch, scanner, 1, 2, operands, files)) return *status;
  auto options = files.console_options();
  options.remote_name = operands[0];
  transfer::ConsoleInteraction ui(options, std::cin, std::cerr);
  // The name rules apply as in the Remote filename dialog.
  auto remote = ui.choose_remote_name(operands[0], transfer::TransferContext::kUpload);
  if (!remote) return kExitFailed;
  std::string local =
      operands.size() == 2 ? operands[1] : std::filesystem::path(*remote).filename().string();
  transfer::TransferContext ctx;
  transfer::upload_file(*files.link, ui, ctx, " File upload", local, *remote);
  return flow_status(ui);
}

}  // namespace
}  // namespace murivel::cli
