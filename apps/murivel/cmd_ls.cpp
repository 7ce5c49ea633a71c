// murivel ls [LINK] [LOCATION]: the files of the Bootflash or of a folder.
#include <iostream>

#include "file_options.h"

namespace murivel::cli {
namespace {

int run_ls(std::span<const std::string> args);

const std::string kDetails =
    "LOCATION is Bootflash: (also BF:, the default), / (the root of the file system)\n"
    "or a folder such as /sequence. The names are printed one a line; at / the\n"
    "folders come first, each with a slash after its name.\n" +
    std::string(kFileHelp) + std::string(kLinkHelp);
const std::string kSynopsis = std::string(kFileSynopsis) + " [LOCATION]";
const Command kLs{"ls", kSynopsis, "List the files of the unit.", kDetails, &run_ls, 110};
const CommandRegistrar kRegister{kLs};

bool is_bootflash(const std::string& location) {
  return location.empty() || location == "Bootflash:" || location == "bf:" || location == "BF:";
}

int run_ls(std::span<const std::string> args) {
  ArgScanner scanner(args);
  std::vector<std::string> operands;
  UnitFiles files;
  if (auto status = open_unit_files(kLs, scanner, 0, 1, operands, files)) return *status;
  std::string location = operands.empty() ? std::string() : operands[0];
  std::optional<std::string> folder;
  if (!is_bootflash(location)) {
    if (location[0] != '/') return usage_error(kLs, "LOCATION is Bootflash:, / or /FOLDER");
    folder = location;
  }
  transfer::ConsoleInteraction ui(files.console_options(), std::cin, std::cerr);
  // The root's listing names its files only: its folders come from the file
  // system record, printed first with a slash after them.
  std::vector<std::string> folders;
  if (folder == "/") {
    if (auto record = transfer::query_file_system(*files.link))
      folders = transfer::folder_names(*record);
  }
  auto listing = transfer::read_remote_directory(*files.link, ui, folder, std::nullopt);
  if (!listing) {
    const std::string where = folder ? "the listing of " + *folder : "the Bootflash listing";
    return failed_flow(ui, where + " on the unit");  // prints why
  }
  for (const auto& name : folders) std::cout << name << "/\n";
  for (const auto& entry : listing->entries) std::cout << entry << "\n";
  return kExitOk;
}

}  // namespace
}  // namespace murivel::cli
