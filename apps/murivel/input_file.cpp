/*
 * Turns a file's read problem into the printed message; missing or unreadable files use the file's
 * own reason text.
 */
#include "input_file.h"

namespace murivel::cli {

std::string input_problem_text(const std::string& path, const InputFile& file,
                               std::string_view what) {
  switch (file.problem) {
    case InputProblem::kNone:
      return {};
    case InputProblem::kFolder:
      return path + ": is a folder, not " + std::string(what);
    case InputProblem::kTooLarge:
      return path + ": too large for " + std::string(what);
    case InputProblem::kMissing:
    case InputProblem::kUnreadable:
      break;
  }
  return path + ": " + file.reason;
}

}  // namespace murivel::cli
