#pragma once
// Where listings and renderings go: one call per output line, without line end.
// The command-line tool prints each line; a window appends it to its pane.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace murivel {

using TextSink = std::function<void(std::string_view line)>;

// Collects lines, for tests and for callers that want the whole text.
inline TextSink collect_lines(std::vector<std::string>& out) {
  return [&out](std::string_view line) { out.emplace_back(line); };
}

}  // namespace murivel
