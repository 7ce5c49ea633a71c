// murivel rm [LINK] REMOTE: deletes a file of the unit.
#include <chrono>
#include <iostream>
#include <thread>

#include "file_options.h"

namespace murivel::cli {
namespace {

// Deletes one file on the unit and checks the result against the unit's listings. The remote name
// is split into a folder (none for the Bootflash) and a file name. listed reads that folder's
// listing once before the delete command, to tell a missing file from a present one. It then reads
// it up to three times after, because the unit runs shell commands in its own time.
int run_rm(std::span<const std::string> args);

const std::string kDetails =
    "REMOTE is a Bootflash name (show.sfb) or a path in the unit's file system\n"
    "(/sequence/show.sfb). The unit's listing is read before and after the delete,\n"
    "so a missing file or one the unit kept is reported.\n" +
    std::string(kFileHelp) + std::string(kLinkHelp);
const std::string kSynopsis = std::string(kFileSynopsis) + " REMOTE";
const Command kRm{"rm", kSynopsis, "Delete a file of the unit.", kDetails, &run_rm, 120};
const CommandRegistrar kRegister{kRm};

// Whether `name` is listed at `folder`; none when the listing could not be read.
std::optional<bool> listed(UnitFiles& files, transfer::ConsoleInteraction& ui,
                           const std::optional<std::string>& folder, const std::string& name) {
  auto listing = transfer::read_remote_directory(*files.link, ui, folder, name);
  if (!listing) return std::nullopt;
  // A negative selected index means the listing does not hold the name.
  return listing->selected >= 0;
}

int run_rm(std::span<const std::string> args) {
  ArgScanner scanner(args);
  std::vector<std::string> operands;
  UnitFiles files;
  if (auto status = open_unit_files(kRm, scanner, 1, 1, operands, files)) return *status;
  transfer::ConsoleInteraction ui(files.console_options(), std::cin, std::cerr);
  auto remote = ui.choose_remote_name(operands[0], transfer::TransferContext::kUpload);
  // An empty choice ends with exit status 1 and no further message here.
  if (!remote) return kExitFailed;
  std::optional<std::string> folder;  // none: the Bootflash
  std::string name = *remote;
  // Only a name starting with '/' is a path. "/sequence/show.sfb" gives folder "/sequence" and
  // name "show.sfb"; "/show.sfb" gives folder "/".
  if (name[0] == '/') {
    auto slash = name.find_last_of('/');
    folder = slash == 0 ? "/" : name.substr(0, slash);
    name = name.substr(slash + 1);
  }
  auto present = listed(files, ui, folder, name);
  const std::string where = folder ? "the listing of " + *folder : "the Bootflash listing";
  if (!present) {
    return failed_flow(ui, where + " on the unit");  // prints why
  }
  if (!*present) return failed("File not found: " + *remote);
  // The Bootflash has no folder, so an empty one is passed to delete_command.
  transfer::send_shell_command(*files.link, transfer::delete_command(folder.value_or(""), name));
  // The unit carries out shell commands in its own time: look up to three times.
  for (int look = 0; look < 3; ++look) {
    // Looks at once, then after 200 ms and again after another 200 ms, stopping as soon as the
    // file is gone or a listing fails.
    if (look > 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    present = listed(files, ui, folder, name);
    if (!present || !*present) break;
  }
  if (!present) {
    return failed_flow(ui, where + " on the unit");
  }
  // Still listed after the last look: the unit kept the file.
  if (*present) return failed("Unable to delete: " + *remote);
  return kExitOk;
}

}  // namespace
}  // namespace murivel::cli
