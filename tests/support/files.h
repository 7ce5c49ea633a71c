#pragma once
// Whole files in and out, bytes as they are.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace murivel::testing {

// The file's bytes; empty when it cannot be read.
inline std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void write_all(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace murivel::testing
