#include <cstdint>
#include <cstdlib>
#include <vector>

#include "sim/player.h"

namespace {

// Everything a show reaches, with the image itself behind every CALL of a file.
struct Host final : murivel::sim::ShowHost {
  std::vector<std::uint8_t> image;
  int sync = 0;
  void send(std::span<const std::uint8_t> frame) override {
    if (frame.size() < 3) std::abort();
  }
  void output(std::span<const std::uint8_t>) override {}
  std::optional<std::vector<std::uint8_t>> load(std::string_view) override { return image; }
  bool event(int n) override { return (++sync + n) % 3 == 0; }
  void log(std::string_view) override {}
};

}  // namespace

// A stored image played by the simulated unit: it stops or waits, never hangs or
// reads past the image, whatever the bytes say.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Host host;
  host.image.assign(data, data + size);
  murivel::sim::Player player;
  player.start("fuzz.sfb", host.image, 0);
  std::int64_t now = 0;
  for (int step = 0; step < 64 && player.playing(); ++step) {
    auto due = player.run_due(now, host);
    if (!due) break;
    if (*due <= now) std::abort();  // a show that asks to run again at once would spin
    now = *due;
  }
  return 0;
}
