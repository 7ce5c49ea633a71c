// The compiler reads files: each input becomes a source file; the listing of
// the input as an image runs too.
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "scratch.h"
#include "sequence/compiler.h"
#include "sequence/decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = scratch_folder() + "/murivel-fuzz-" + std::to_string(getpid()) + ".seq";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data),
                                              static_cast<std::streamsize>(size));
  murivel::sequence::CompileOptions options;
  options.source = path;
  (void)murivel::sequence::compile_image(options);
  murivel::sequence::decode_listing([](std::string_view) {}, {data, size}, 50);
  return 0;
}
