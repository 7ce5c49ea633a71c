#pragma once
// The flash compiler: a sequence source -> a sequence image for a unit's flash.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace murivel::sequence {

struct CompileOptions {
  std::filesystem::path source;
  std::optional<std::filesystem::path> output;            // none: the source with extension "sfb"
  std::optional<std::string> title;                       // written as the image's legend record
  std::optional<std::filesystem::path> standard_include;  // none: skipped
  int unit = 0;                                           // the body of _UNIT; -1 = all units
  // Folder of include files named between "<" and ">"; none: the bare name.
  std::optional<std::string> include_folder;
};

struct CompileError {
  std::string file;  // full path of the file being compiled
  int line = 0;      // 0 when the failure belongs to no line
  std::string message;
};

struct CompileResult {
  std::vector<std::uint8_t> image;
  std::optional<CompileError> error;
  bool ok() const { return !error.has_value(); }
};

// Compiles into memory; writes nothing.
CompileResult compile_image(const CompileOptions& options);
// Compiles and, on success only, writes the image to the output file.
CompileResult compile(const CompileOptions& options);

// "File: PATH" and "Error line: N - MESSAGE" (or "Error: MESSAGE"), one line
// each, as the error box shows them before its question.
std::string error_text(const CompileError& error);

std::filesystem::path default_output_path(const std::filesystem::path& source);
// std.inc beside the running program.
std::filesystem::path standard_include_path();
// The include folder named by the environment (VERURODOV), if set.
std::optional<std::string> include_folder_from_environment();

}  // namespace murivel::sequence
