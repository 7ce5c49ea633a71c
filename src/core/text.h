#pragma once
// Small text helpers shared by the parsers.
#include <algorithm>
#include <string_view>

namespace murivel {

// Equal without regard to ASCII letter case (keywords, option names, extensions).
inline bool iequals(std::string_view a, std::string_view b) {
  auto upper = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
  return std::ranges::equal(a, b, [&](char x, char y) { return upper(x) == upper(y); });
}

}  // namespace murivel
