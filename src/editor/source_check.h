#pragma once
// What the editor knows of the sequence language: the classes of the pieces of
// a line for colouring, and a check of the whole text with the flash compiler.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murivel::editor {

enum class SyntaxClass { kStatement, kFunctionName, kNumber, kTime, kString, kComment };

struct SyntaxSpan {
  std::size_t start = 0;
  std::size_t length = 0;
  SyntaxClass kind = SyntaxClass::kStatement;
};
// The coloured pieces of one line, in order; plain text has no span.
std::vector<SyntaxSpan> classify_line(std::u16string_view line);

struct CheckOptions {
  std::optional<std::filesystem::path> standard_include;
  std::optional<std::string> include_folder;
  int unit = 0;
};

struct CheckProblem {
  int line = 0;         // in the checked text; 0 when the fault lies elsewhere
  std::string message;  // the compiler's message; names another file when it is there
};

// Compiles `bytes` (the file as it would be saved) as if it were `source`,
// writing nothing but a private temporary copy. None when it compiles.
// Safe to call from a worker thread.
std::optional<CheckProblem> check_source(std::string_view bytes,
                                         const std::filesystem::path& source,
                                         const CheckOptions& options);

}  // namespace murivel::editor
