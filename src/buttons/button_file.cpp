#include "buttons/button_file.h"

#include "core/text.h"
#include "platform/paths.h"

namespace murivel::buttons {

namespace {

constexpr int kMaxCheckedLines = 281;
constexpr std::size_t kAddExtensionBelow = 256;

// Calls `f` with each line of `text`, its line end (LF or CR LF) removed, and
// stops when `f` answers false.
template <class F>
void for_each_line(std::string_view text, F f) {
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!f(line)) return;
  }
}

// The position of the first comma at or after `from` that is not between a pair
// of double quotes (the quote state carries on from `quoted`); npos when none.
std::size_t field_end(std::string_view line, std::size_t from, bool& quoted) {
  for (std::size_t i = from; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    else if (line[i] == ',' && !quoted) return i;
  }
  return std::string_view::npos;
}

std::string unquote(std::string_view field) {
  if (field.starts_with('"')) field.remove_prefix(1);
  if (field.ends_with('"')) field.remove_suffix(1);
  return std::string(field);
}

Slot parse_slot(std::string_view line) {
  bool quoted = false;
  const std::size_t comma = field_end(line, 0, quoted);
  if (comma == std::string_view::npos) return {};  // a first field only: unused
  const std::size_t end = field_end(line, comma + 1, quoted);
  const std::string_view second =
      line.substr(comma + 1, end == std::string_view::npos ? std::string_view::npos : end - comma - 1);
  return Slot{unquote(line.substr(0, comma)), unquote(second)};
}

// A non-empty line must hold a caption (the text up to the first quote-delimited
// field) and then a file field. The panel itself writes `"caption",""` for a
// slot without a file, so that form passes too.
bool line_ok(std::string_view line) {
  auto is_quote = [](char c) { return c == '"'; };
  auto is_sep = [](char c) { return c == '"' || c == ' ' || c == ','; };
  std::size_t i = 0;
  while (i < line.size() && is_quote(line[i])) ++i;
  if (i == line.size()) return false;  // no first field
  while (i < line.size() && !is_quote(line[i])) ++i;
  std::string_view rest = i < line.size() ? line.substr(i + 1) : std::string_view{};
  std::size_t j = 0;
  while (j < rest.size() && is_sep(rest[j])) ++j;
  if (j < rest.size()) return true;
  return rest == ",\"\"";  // a used slot with an empty file name
}

}  // namespace

Project parse_project(std::string_view text) {
  Project project;
  std::size_t n = 0;
  for_each_line(text, [&](std::string_view line) {
    project.entries[n] = parse_slot(line);
    return ++n < project.entries.size();
  });
  return project;
}

std::string project_text(const Project& project) {
  std::string text;
  for (const Slot& slot : project.entries) {
    if (slot.used()) text += "\"" + *slot.caption + "\",\"" + slot.file + "\"";
    text += '\n';
  }
  return text;
}

Result<Project> load_project(const std::filesystem::path& path) {
  auto text = platform::read_file(path);
  if (!text) return fail(with_arg("Unable to open the project \"%s\".", path.string()));
  return parse_project(*text);
}

Status save_project(const std::filesystem::path& path, const Project& project) {
  if (const Status written = platform::write_file_atomic(path, project_text(project), 0644);
      !written)
    return fail(with_arg("Unable to write to \"%s\"", path.string()) +
                platform::out_of_space_reason(written) +
                ": the project changes were not saved.");
  return {};
}

Status check_entry_text(std::string_view text) {
  if (text.find('"') != std::string_view::npos)
    return fail("A legend or file name cannot contain a double quote (\").");
  if (text.find_first_of("\r\n") != std::string_view::npos)
    return fail("A legend or file name cannot contain a line break.");
  return {};
}

std::string add_extension(std::string file) {
  if (!file.empty() && file.size() < kAddExtensionBelow &&
      !std::filesystem::path(file).has_extension())
    file += ".seq";
  return file;
}

std::filesystem::path resolve_file(const std::string& file, const std::filesystem::path& project) {
  std::filesystem::path p(file);
  if (p.is_absolute() || project.empty()) return p;
  return project.parent_path() / p;
}

SourceFolder::SourceFolder(const std::filesystem::path& source) {
  std::error_code ec;
  previous_ = std::filesystem::current_path(ec);
  const auto folder = std::filesystem::absolute(source, ec).parent_path();
  if (!folder.empty()) platform::change_directory(folder);
}

SourceFolder::~SourceFolder() {
  if (!previous_.empty()) platform::change_directory(previous_);
}

std::filesystem::path install_output(const std::filesystem::path& source) {
  std::filesystem::path out = source;
  out.replace_extension("sfb");
  return out;
}

bool check_button_text(std::string_view text) {
  int lines = 0;
  bool ok = true;
  for_each_line(text, [&](std::string_view line) {
    ok = ++lines <= kMaxCheckedLines && (line.empty() || line_ok(line));
    return ok;
  });
  return ok;
}

bool check_button_file(const std::filesystem::path& path) {
  auto text = platform::read_file(path);
  return !text || check_button_text(*text);
}

}  // namespace murivel::buttons
