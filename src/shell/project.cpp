/*
 * Finds and remembers the project file across starts. resolve_project_file enters the project
 * folder, creating it if needed, and reads the first line of the location file there. A usable
 * path is returned after entering its folder; otherwise the result is wall.efx in the current
 * directory. store_project_location writes a location file under the documents folder.
 * enter_start_folder and missing_start_file handle a project named on the command line.
 */
#include "shell/project.h"

#include <unistd.h>

#include <fstream>

#include "platform/paths.h"
#include "shell/settings.h"

namespace murivel::shell {
namespace fs = std::filesystem;

namespace {
constexpr std::size_t kLocationLineMax = 259;
constexpr const char* kLocationFile = "wall.prj";
}  // namespace

std::string resolve_project_file() {
  if (auto dir = project_folder()) {
    if (!platform::change_directory(*dir)) {
      std::error_code ec;
      fs::create_directories(*dir, ec);
      // If the folder can neither be entered nor created, an empty string is returned rather than
      // the wall.efx fallback.
      if (!platform::change_directory(*dir)) return {};
    }
    std::ifstream in(*dir / kLocationFile);
    std::string line;
    if (in && std::getline(in, line)) {
      // A carriage return from a CRLF line ending is dropped, then the line is limited to 259
      // characters.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.size() > kLocationLineMax) line.resize(kLocationLineMax);
      // The remembered file is used only when its folder can be entered. An empty line or a folder
      // that is gone falls through to wall.efx in the current directory, which by then is the
      // project folder.
      if (!line.empty() && platform::change_directory(fs::path(line).parent_path()))
        return line;
    }
  }
  std::error_code ec;
  return (fs::current_path(ec) / "wall.efx").string();
}

std::optional<Warning> store_project_location(const std::string& project_file) {
  auto docs = platform::documents_folder();
  if (!docs) return std::nullopt;
  fs::path dir = *docs / "Dezadoruvuzuvov";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (!fs::is_directory(dir, ec)) {
    return Warning{"Project", "Unable to create the directory \"" + dir.string() +
                                  "\" to save current the project location.\n\n"};
  }
  fs::path file = dir / kLocationFile;
  // A location file the user made read-only is kept, not replaced.
  const bool locked = fs::exists(file, ec) && ::access(file.c_str(), W_OK) != 0;
  // The trailing newline lets getline read the path back as one line.
  if (locked || !platform::write_file_atomic(file, project_file + "\n", 0644)) {
    return Warning{"Project", "Unable to write to \"" + file.string() +
                                  "\" to save current the project location.\n\n"
                                  "Check that the directory \"" +
                                  docs->string() +
                                  "/Dezadoruvuzuvov\" exists and has the correct permissions."};
  }
  return std::nullopt;
}

}  // namespace murivel::shell

namespace murivel::shell {

std::optional<Warning> enter_start_folder(const std::string& argument, bool accepted) {
  std::error_code ec;
  // With no argument, only the project folder is created and entered; nothing is stored.
  if (argument.empty()) {
    if (auto dir = project_folder()) {
      fs::create_directories(*dir, ec);
      platform::change_directory(*dir);
    }
    return std::nullopt;
  }
  const fs::path file = fs::absolute(argument, ec).lexically_normal();
  platform::change_directory(file.parent_path());
  // A file that was not accepted still sets the working folder but is not remembered.
  if (!accepted) return std::nullopt;
  return store_project_location(file.string());
}

std::optional<Warning> missing_start_file(const std::string& argument) {
  std::error_code ec;
  // The notice appears only for a named file that does not exist.
  if (argument.empty() || fs::exists(argument, ec)) return std::nullopt;
  const fs::path file = fs::absolute(argument, ec).lexically_normal();
  return Warning{" Project", "The project file " + file.string() +
                                 " does not exist.\nIt was not remembered as the current project."};
}

}  // namespace murivel::shell
