// Compiling a maximum-size image through two levels of macros, and listing it.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "sequence/compiler.h"
#include "sequence/decoder.h"

namespace {

namespace fs = std::filesystem;
using namespace murivel::sequence;

// 1365 six-byte SEND records and one of seven: 8202 bytes, then the final return.
fs::path write_max_source() {
  // The fixed name in the temporary folder is overwritten on each call and removed by the caller.
  const fs::path path = fs::temp_directory_path() / "murivel-bench-max.seq";
  std::ofstream out(path);
  out << "DEFINE CODE 22\nDEFINE ROUTE send 7 0 CODE ?1\nDEFINE SHOW ROUTE ?1\n";
  // Each SHOW expands through ROUTE into a send of 7 0 CODE and one number; i % 200 keeps that
  // number in 0..199.
  for (int i = 0; i < 1365; ++i) out << "SHOW " << (i % 200) << "\n";
  out << "send 7 0 CODE 1 2\n";
  return path;
}

void BM_CompileMaxImage(benchmark::State& state) {
  CompileOptions options;
  options.source = write_max_source();
  for (auto _ : state) {
    auto result = compile_image(options);
    // 8203 is the 8202 bytes of records plus the final return.
    if (!result.ok() || result.image.size() != 8203) state.SkipWithError("unexpected image");
    benchmark::DoNotOptimize(result.image.data());
  }
  fs::remove(options.source);
}
BENCHMARK(BM_CompileMaxImage)->Unit(benchmark::kMillisecond);

void BM_DecodeMaxImage(benchmark::State& state) {
  CompileOptions options;
  options.source = write_max_source();
  // Compiled once outside the loop; the source file is removed at once because only the image is
  // needed.
  const auto image = compile_image(options).image;
  fs::remove(options.source);
  if (image.size() != 8203) state.SkipWithError("unexpected image");
  for (auto _ : state) {
    std::size_t chars = 0;
    // The characters are summed so that the listing work cannot be optimised away.
    decode_listing([&](std::string_view line) { chars += line.size(); }, image, 50);
    benchmark::DoNotOptimize(chars);
  }
}
BENCHMARK(BM_DecodeMaxImage)->Unit(benchmark::kMillisecond);

}  // namespace
