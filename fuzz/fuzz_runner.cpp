// The PC runner's expansion and execution: each input is a source run to its
// end on a link without a unit (every send fails at once) and a clock moved by
// hand, so waits cost nothing. Includes may name files; they are read if they
// exist, like the program would.
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <fstream>
#include <string>

#include "link/link.h"
#include "scratch.h"
#include "sequence/runner.h"

namespace {

using namespace murivel;

class Clock : public sequence::RunClock {
 public:
  std::uint32_t now = 0;
  std::uint32_t now_ms() const override { return now; }
  void reset() override { now = 0; }
  std::chrono::steady_clock::time_point moment(std::uint32_t) const override {
    return std::chrono::steady_clock::now();
  }
};

class Host : public sequence::RunHost {
 public:
  int current_unit() const override { return unit; }
  void set_current_unit(int u) override { unit = u; }
  // A loop without a wait runs inside one step until the host yields, as a
  // window does when a message waits.
  bool yield() override { return ++lines % 64 == 0; }
  int unit = 0;
  int lines = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // POLL waits a real second for an answer that cannot come; leave it out.
  std::string upper(reinterpret_cast<const char*>(data), size);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper.find("POLL") != std::string::npos) return 0;
  static const std::string path = scratch_folder() + "/murivel-fuzz-run-" + std::to_string(getpid()) + ".seq";
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  static link::Link unit_link{link::LinkConfig{}};
  Clock clock;
  Host host;
  sequence::Runner runner(unit_link, clock);
  if (!runner.start_run(host, path, {})) return 0;
  // A bounded number of steps: an endless REPEAT is a fine program, and going
  // round it longer finds nothing new (64 steps run up to 4,096 lines). SYMBOLS
  // lists the whole table (std.inc's hundreds of names) each time: one step.
  const int steps = upper.find("SYMBOLS") == std::string::npos ? 64 : 1;
  for (int step = 0; step < steps && runner.active(); ++step) {
    if (runner.state() == sequence::RunState::kPaused) runner.run_control(sequence::RunControl::kPause);
    runner.run_step();
    if (runner.state() == sequence::RunState::kWaiting) clock.now = runner.wake_time();
  }
  runner.stop_run();
  return 0;
}
