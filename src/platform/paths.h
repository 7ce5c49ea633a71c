#pragma once
// Folders and whole-file operations of the operating system.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace murivel::platform {

// The user's documents folder: XDG_DOCUMENTS_DIR (environment, then the XDG
// user-dirs file), else $HOME/Documents. None when HOME is unset.
std::optional<std::filesystem::path> documents_folder();

// The folder holding the running executable.
std::filesystem::path executable_folder();

// A data file or folder (std.inc, help, examples) by its name relative to the
// data folder: beside the executable when it is there (a build tree, a copied
// program), else in the installed data folder, found relative to the executable
// so that an installed tree can be moved. When neither exists, the path beside
// the executable, so that messages name where it was looked for first.
std::filesystem::path data_path(const std::filesystem::path& name);

// The file a path names once its symbolic links are followed (also when the
// last one dangles); the path itself when it is no link.
std::filesystem::path link_target(std::filesystem::path path);

// Replaces `path` with `content` so that the file is always either the old or the
// new one: a temporary file in the same folder, flushed, then renamed over it.
// A symbolic link is followed and stays a link. `mode` applies to a newly created
// file. On failure the old file is untouched and the error is the system's reason
// ("No space left on device").
Status write_file_atomic(const std::filesystem::path& path, std::string_view content,
                       unsigned mode = 0600);

// Whole-file read; none when the file cannot be opened.
std::optional<std::string> read_file(const std::filesystem::path& path);

// ": " and the system's reason when a write failed for want of room (a full
// disk, a quota, a size limit), to be added to the message; empty for other
// failures, whose messages stand as they are.
std::string out_of_space_reason(const Status& written);

bool change_directory(const std::filesystem::path& dir);

// A file named by the user, read whole: a folder, a missing file or a device
// that never ends gets its own answer instead of reading as empty or endless.
struct InputFile {
  enum class Problem { kNone, kMissing, kFolder, kUnreadable, kTooLarge };
  std::string content;
  Problem problem = Problem::kNone;
  std::string reason;  // the system's reason for kMissing and kUnreadable
};
// Reads at most `limit` bytes; a longer file is kTooLarge.
InputFile read_input_file(const std::filesystem::path& path, std::size_t limit);

// A new, empty folder of the system's temporary folder, named `prefix` and a
// unique tail; none when it cannot be made.
std::optional<std::filesystem::path> make_temporary_folder(std::string_view prefix);

}  // namespace murivel::platform
