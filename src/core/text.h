#pragma once
// Small text helpers shared by every subsystem: formatting, case-insensitive
// comparison and whole-token number parsing.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace murivel {

// Equal without regard to ASCII letter case (keywords, option names, extensions).
inline bool iequals(std::string_view a, std::string_view b) {
  auto upper = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
  return std::ranges::equal(a, b, [&](char x, char y) { return upper(x) == upper(y); });
}

// printf-style formatting into a string of any length. The program's own texts
// are printf patterns, so they are kept as written.
template <class... Args>
std::string format(const char* pattern, Args... args) {
  const int n = std::snprintf(nullptr, 0, pattern, args...);
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), pattern, args...);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// A pattern with one "%s" filled by `arg` (which may hold '%' or NUL safely).
inline std::string with_arg(std::string_view pattern, std::string_view arg) {
  std::string out(pattern);
  if (auto at = out.find("%s"); at != std::string::npos) out.replace(at, 2, arg);
  return out;
}

// A whole token as a number in [lo, hi]; none for anything else (signs other
// than a leading '-', blanks, trailing text, overflow).
template <class T = long long>
std::optional<T> parse_number(std::string_view text, long long lo, long long hi, int base = 10) {
  long long v = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, v, base);
  if (text.empty() || ec != std::errc{} || ptr != end || v < lo || v > hi) return std::nullopt;
  return static_cast<T>(v);
}

// A TCP or UDP port 1..65535.
inline std::optional<std::uint16_t> parse_port(std::string_view text) {
  return parse_number<std::uint16_t>(text, 1, 65535);
}

}  // namespace murivel
