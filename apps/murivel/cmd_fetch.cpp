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
    "a folder as LOCAL receives the file under REMOTE's name. It is written only\n"
    "when the whole file has arrived.\n" +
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
  // As cp does: LOCAL may be a folder to place the file in.
  const std::string name = std::filesystem::path(*remote).filename().string();
  std::string local = operands.size() == 2 ? operands[1] : name;
  std::error_code ec;
  if (std::filesystem::is_directory(local, ec))
    local = (std::filesystem::path(local) / name).string();
  transfer::TransferContext ctx;
  transfer::upload_file(*files.link, ui, ctx, " File upload", local, *remote);
  return flow_status(ui, unit_file_label(*remote) + " on the unit");
}

}  // namespace
}  // namespace murivel::cli
