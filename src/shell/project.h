#pragma once
// The project location file (wall.prj) naming the current button file.
#include <filesystem>
#include <optional>
#include <string>

namespace murivel::shell {

// A warning for the user: the desktop program shows it in a box, the
// command-line tool prints it.
struct Warning {
  std::string title;
  std::string text;
};

// The current button file: the path named in wall.prj (its folder becomes the
// working folder), else wall.efx in the working folder. Empty when the project
// folder can neither be entered nor created.
std::string resolve_project_file();

// Writes `project_file` into wall.prj; answers the warning to show on failure.
std::optional<Warning> store_project_location(const std::string& project_file);

}  // namespace murivel::shell

namespace murivel::shell {

// Start-up of the desktop program: with a button file named on the command
// line, its folder becomes the working folder and, when `accepted` (the button
// file check passed), its location is stored; without one, the project folder
// becomes the working folder. Answers the warning of storing the location.
std::optional<Warning> enter_start_folder(const std::string& argument, bool accepted);

// A button file named on the command line that does not exist: far more often
// a typing mistake than a new project, so it is said and not remembered.
// None when `argument` is empty or names an existing file.
std::optional<Warning> missing_start_file(const std::string& argument);

}  // namespace murivel::shell
