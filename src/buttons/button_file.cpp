#include "buttons/button_file.h"

#include <fstream>
#include <sstream>

namespace murivel::buttons {

namespace {

constexpr std::size_t kPieceLength = 131;  // lines are read in pieces of this size
constexpr int kMaxLines = 281;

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

bool check_button_text(std::string_view text) {
  int lines = 0;
  while (!text.empty()) {
    std::size_t n = 0;
    while (n < text.size() && n < kPieceLength) {
      if (text[n++] == '\n') break;
    }
    std::string_view line = text.substr(0, n);
    text.remove_prefix(n);
    if (++lines > kMaxLines) return false;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (!line.empty() && !line_ok(line)) return false;
  }
  return true;
}

bool check_button_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return true;
  std::ostringstream ss;
  ss << in.rdbuf();
  return check_button_text(ss.str());
}

}  // namespace murivel::buttons
