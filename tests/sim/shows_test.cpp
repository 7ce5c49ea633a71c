// The simulated unit playing its stored sequences, on its own thread and clock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "core/function_codes.h"
#include "sim/simulator.h"

namespace murivel::sim {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Header, then: wash every channel of unit 0 red, wait `fields`, back to video.
Bytes flash_show(int fields) {
  return {0x08, 0x05, 0x00, 0x00, 0x10,
          0x02, 0x07, 0x07, 0x00, FN_SETWASH, 16, 255, 0, 0,
          0x02, 0x05, 0x07, 0x00, FN_DSPMODE, 16, 1,
          0x05, 0x01, static_cast<std::uint8_t>(fields), static_cast<std::uint8_t>(fields >> 8),
          0x02, 0x05, 0x07, 0x00, FN_DSPMODE, 16, 0,
          0x09};
}

class ShowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::temp_directory_path() / ("shows_test_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    start();
  }
  void TearDown() override {
    sim.stop();
    fs::remove_all(folder);
  }
  void start() {
    SimOptions o;
    o.serial = o.tcp = false;
    o.units = 2;
    o.files_folder = folder;
    o.log = [this](std::string_view t) {
      std::lock_guard lock(mutex);
      logs.emplace_back(t);
    };
    Status started = sim.start(o);
    ASSERT_TRUE(started) << started.error;
  }
  void store(const std::string& path, const Bytes& bytes) {
    transfer::StoreError error{};
    ASSERT_TRUE(sim.store()->write_file(path, bytes, error));
  }
  void handle(int unit, std::uint8_t fn, Bytes data = {}) {
    sim.with_model([&](WallModel& m) { m.handle(unit, fn, data); });
  }
  std::string reads_sequence(int unit) {
    std::string name;
    sim.with_model([&](WallModel& m) {
      auto r = m.handle(unit, FN_READSEQ, {});
      if (r) name.assign(r->begin(), r->end() - 1);
    });
    return name;
  }
  // Waits up to two seconds for `test` to hold on the model.
  bool eventually(const std::function<bool(WallModel&)>& test) {
    for (int i = 0; i < 400; ++i) {
      bool ok = false;
      sim.with_model([&](WallModel& m) { ok = test(m); });
      if (ok) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  static bool washed(WallModel& m) { return m.unit(0).channels[5].state == 2; }

  fs::path folder;
  Simulator sim;
  std::mutex mutex;
  std::vector<std::string> logs;
};

TEST_F(ShowsTest, KeypadCharacterStartsItsMappedImageWhichPlaysToItsEnd) {
  store("/sequence/flash.sfb", flash_show(10));
  const std::string map = "65 flash.sfb ; red flash\n";
  store("/sequence/seqmap.conf", Bytes(map.begin(), map.end()));
  handle(0, FN_SEQIRN, {'B'});  // not mapped
  handle(0, FN_SEQIRN, {'A'});
  ASSERT_TRUE(eventually(washed));
  EXPECT_EQ(reads_sequence(0), "flash.sfb");
  sim.with_model([](WallModel& m) { EXPECT_EQ(m.unit(0).channels[0].wash[0], 255); });
  // Ten fields later it is back to video and no longer running.
  ASSERT_TRUE(eventually([](WallModel& m) {
    return m.unit(0).channels[5].state == 0 && m.unit(0).running_sequence.empty();
  }));
  EXPECT_EQ(reads_sequence(0), "");
}

TEST_F(ShowsTest, StopSequenceStopsAndMalformedImagesAreLogged) {
  store("/sequence/long.sfb", flash_show(5000));
  store("/sequence/bad.sfb", {0x08, 0x05, 0x00, 0x00, 0x10, 0x02, 0x09});
  handle(1, FN_RUNSEQ, {'l', 'o', 'n', 'g', '.', 's', 'f', 'b'});
  ASSERT_TRUE(eventually([](WallModel& m) { return m.unit(1).channels[0].state == 0 && m.unit(0).channels[0].state == 2; }));
  EXPECT_EQ(reads_sequence(1), "long.sfb");
  handle(1, FN_STOPSEQ);
  EXPECT_EQ(reads_sequence(1), "");
  handle(0, FN_RUNSEQ, {'b', 'a', 'd', '.', 's', 'f', 'b'});
  ASSERT_TRUE(eventually([](WallModel& m) { return !m.unit(0).sequence_message.empty(); }));
  std::lock_guard lock(mutex);
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0], "Sequence bad.sfb stopped: record cut short at offset 00005");
  EXPECT_EQ(reads_sequence(0), "");
}

TEST_F(ShowsTest, StartupSequencePlaysWhenTheUnitStarts) {
  store("/sequence/startup.sfb", flash_show(2));
  sim.stop();
  start();
  ASSERT_TRUE(eventually([](WallModel& m) { return m.unit(0).startup_sequence == "startup.sfb"; }));
  ASSERT_TRUE(eventually(
      [](WallModel& m) { return m.unit(0).channels[0].wash[0] == 255 && m.unit(0).running_sequence.empty(); }));
}

}  // namespace
}  // namespace murivel::sim
