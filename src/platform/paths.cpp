/*
 * Locates folders and files for the program and reads or replaces whole files. documents_folder
 * consults the environment, the XDG user-dirs file and HOME in that order; data_path looks beside
 * the executable before the installed data folder. write_file_atomic follows links with
 * link_target and replaces the file through a temporary one, and out_of_space_reason reads the
 * strerror text that write_file_atomic reports.
 */
#include "platform/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace murivel::platform {
namespace fs = std::filesystem;

namespace {

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  // A variable set to the empty string counts as unset.
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}

// Expands the one form the user-dirs file uses: "$HOME/..." or an absolute path.
std::optional<fs::path> expand_user_dir(std::string value, const std::string& home) {
  // rfind at position 0 is a prefix test, e.g. "$HOME/Docs" with home "/home/u" becomes
  // "/home/u/Docs".
  if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
  // Relative results are rejected, so only absolute folders come out.
  if (value.empty() || value[0] != '/') return std::nullopt;
  return fs::path(value);
}

std::optional<fs::path> documents_from_user_dirs(const std::string& home) {
  fs::path config = env("XDG_CONFIG_HOME").value_or(home + "/.config");
  std::ifstream in(config / "user-dirs.dirs");
  std::string line;
  const std::string key = "XDG_DOCUMENTS_DIR=";
  while (std::getline(in, line)) {
    // Only the first XDG_DOCUMENTS_DIR line counts; its value is returned even when it cannot be
    // expanded.
    if (line.rfind(key, 0) != 0) continue;
    std::string value = line.substr(key.size());
    // The file quotes its values, so one pair of surrounding quotes is stripped.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    return expand_user_dir(value, home);
  }
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> documents_folder() {
  auto home = env("HOME");
  if (auto direct = env("XDG_DOCUMENTS_DIR")) {
    // With HOME unset, home is empty, so only an absolute value can succeed.
    if (auto p = expand_user_dir(*direct, home.value_or(""))) return p;
  }
  if (!home) return std::nullopt;
  if (auto p = documents_from_user_dirs(*home)) return p;
  return fs::path(*home) / "Documents";
}

fs::path executable_folder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // Without /proc the current folder stands in; on failure this is an empty path.
  if (ec) return fs::current_path(ec);
  return exe.parent_path();
}

fs::path data_path(const fs::path& name) {
  const fs::path exe = executable_folder();
  std::error_code ec;
  fs::path beside = exe / name;
  if (fs::exists(beside, ec)) return beside;
#ifdef MURIVEL_INSTALLED_DATA_DIR
  fs::path installed = (exe / MURIVEL_INSTALLED_DATA_DIR / name).lexically_normal();
  if (fs::exists(installed, ec)) return installed;
#endif
  return beside;
}

fs::path link_target(fs::path path) {
  // The hop limit ends symbolic-link cycles, which would otherwise loop forever.
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(path, ec))) break;
    const fs::path next = fs::read_symlink(path, ec);
    if (ec) break;
    // A relative link target is taken relative to the link's own folder, e.g. /a/b pointing to c
    // gives /a/c.
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  return path;
}

Status write_file_atomic(const fs::path& named, std::string_view content, unsigned mode) {
  const fs::path path = link_target(named);
  // The temporary file sits in the target's folder, so the rename stays on one file system, e.g.
  // /x/prog.cfg uses /x/.prog.cfg.XXXXXX.
  std::string tmp = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
  int fd = mkstemp(tmp.data());
  if (fd < 0) return fail(std::strerror(errno));
  int error = 0;
  // Keep the permissions of an existing file; a new one gets `mode`.
  struct stat st {};
  // Only the permission bits of the existing file are kept; mkstemp alone would leave the new file
  // at 0600.
  unsigned final_mode = (::stat(path.c_str(), &st) == 0) ? (st.st_mode & 07777) : mode;
  if (fchmod(fd, final_mode) != 0) error = errno;
  const char* p = content.data();
  std::size_t left = content.size();
  while (error == 0 && left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that takes no bytes without an error is reported as a full device.
      error = n < 0 ? errno : ENOSPC;
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // The data reaches the disk before the rename, so a crash cannot leave the new name with missing
  // content.
  if (error == 0 && fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  // Renaming over the resolved target leaves any symbolic link in place, still pointing to the new
  // file.
  if (error == 0 && ::rename(tmp.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(tmp.c_str());
    return fail(std::strerror(error));
  }
  return {};
}

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string out_of_space_reason(const Status& written) {
  if (written.ok()) return {};
  // Matches by message text, which works because write_file_atomic stores strerror output as its
  // error.
  for (int code : {ENOSPC, EDQUOT, EFBIG})
    if (written.error == std::strerror(code)) return ": " + written.error;
  return {};
}

bool change_directory(const fs::path& dir) { return ::chdir(dir.c_str()) == 0; }

InputFile read_input_file(const fs::path& path, std::size_t limit) {
  using Problem = InputFile::Problem;
  InputFile file;
  // Every failure clears the content, so a caller never sees part of a file.
  auto fail = [&file](Problem problem, int error) {
    file.problem = problem;
    file.reason = error != 0 ? std::strerror(error) : "";
    file.content.clear();
    return file;
  };
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return fail(errno == ENOENT ? Problem::kMissing : Problem::kUnreadable, errno);
  if (S_ISDIR(st.st_mode)) return fail(Problem::kFolder, 0);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(Problem::kUnreadable, errno);
  // Devices and pipes have no size to trust: read up to one byte past the limit.
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      return fail(Problem::kUnreadable, error);
    }
    if (n == 0) break;
    file.content.append(buffer, static_cast<std::size_t>(n));
    // The check runs after each chunk, so e.g. with limit 100 a 100-byte file passes and a
    // 101-byte one is kTooLarge, without reading an endless device to its end.
    if (file.content.size() > limit) {
      ::close(fd);
      return fail(Problem::kTooLarge, 0);
    }
  }
  ::close(fd);
  return file;
}

std::optional<std::filesystem::path> make_temporary_folder(std::string_view prefix) {
  std::error_code ec;
  const auto base = std::filesystem::temp_directory_path(ec);
  if (ec) return std::nullopt;
  std::string pattern = (base / (std::string(prefix) + "XXXXXX")).string();
  // mkdtemp overwrites the six X's in place, so pattern then holds the created folder's name.
  if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
  return std::filesystem::path(pattern);
}

}  // namespace murivel::platform
