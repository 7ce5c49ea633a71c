#pragma once
// Button (project) files: 280 lines of "caption","file" or empty lines.
#include <filesystem>
#include <string_view>

namespace murivel::buttons {

// The start-up check of a button file named on the command line. A file that
// cannot be opened passes (it becomes a new project).
bool check_button_file(const std::filesystem::path& path);
// The same rule over the file's text.
bool check_button_text(std::string_view text);

}  // namespace murivel::buttons
