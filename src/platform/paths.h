#pragma once
// Folders and whole-file operations of the operating system.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace murivel::platform {

// The user's documents folder: XDG_DOCUMENTS_DIR (environment, then the XDG
// user-dirs file), else $HOME/Documents. None when HOME is unset.
std::optional<std::filesystem::path> documents_folder();

// The folder holding the running executable (data files are installed there).
std::filesystem::path executable_folder();

// Replaces `path` with `content` so that the file is always either the old or the
// new one: a temporary file in the same folder, flushed, then renamed over it.
// `mode` applies to a newly created file. Answers false (old file untouched) on
// any failure.
bool write_file_atomic(const std::filesystem::path& path, std::string_view content,
                       unsigned mode = 0600);

// Whole-file read; none when the file cannot be opened.
std::optional<std::string> read_file(const std::filesystem::path& path);

bool change_directory(const std::filesystem::path& dir);

}  // namespace murivel::platform
