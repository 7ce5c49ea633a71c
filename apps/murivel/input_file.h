#pragma once
// What the commands say about a file named on the command line that cannot be
// taken: a folder, a missing file, one too large.
#include <string>
#include <string_view>

#include "platform/paths.h"

namespace murivel::cli {

using platform::InputFile;
using InputProblem = platform::InputFile::Problem;
using platform::read_input_file;

// "PATH: is a folder, not WHAT", "PATH: too large for WHAT", "PATH: REASON".
std::string input_problem_text(const std::string& path, const InputFile& file,
                               std::string_view what);

}  // namespace murivel::cli
