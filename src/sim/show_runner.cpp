/*
 * Plays each simulated unit's stored show and feeds what the show sends back into the wall model.
 * play records a start or stop request per unit, with the time it takes effect. run_due first
 * applies the requests that have come due: apply stops the unit's player, clears its published
 * state and starts the loaded image. It then steps every playing Player whose next record is due,
 * through a Host that routes its frames, OUTPUT bytes, loads, events and logs. publish then copies
 * each stepped player's legend and clock, or its end and failure, into the unit's state, while
 * start_thread repeats run_due under the caller's mutex.
 */
#include "sim/show_runner.h"

#include <pthread.h>
#include <sched.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "link/frame.h"
#include "platform/paths.h"

namespace murivel::sim {

namespace {
// Only the low four bits of a frame's first byte name the device; a frame whose low bits differ
// from link::kDeviceAddress's is reported through sent and then dropped.
constexpr std::uint8_t kAddressMask = 0x0F;
constexpr std::uint8_t kAllUnitsBit = 0x80;
// A frame reaches every unit when its unit byte is kAllUnits, or when kAllUnitsBit is set in the
// address and the unit byte is 0; with that bit set and unit 3, only unit 3 is addressed.
constexpr std::uint8_t kAllUnits = 255;
}  // namespace

// What the show of one unit reaches: the model, the store, the unit's sync.
class ShowRunner::Host final : public ShowHost {
 public:
  // player is given only while a show is being stepped; apply builds a Host without one just to
  // load images and log.
  Host(ShowRunner& runner, int unit, const Player* player = nullptr)
      : runner_(runner), unit_(unit), player_(player) {}

  // Every frame is reported through options_.sent before the device filter, so frames for other
  // devices are recorded too. With a player, due_us_ is first refreshed to the due time of the
  // record being run, which both sent and a nested play read.
  void send(std::span<const std::uint8_t> frame) override {
    const std::uint8_t address = frame[0];
    const std::uint8_t unit = frame[1];
    const std::uint8_t fn = frame[2];
    if (player_) runner_.due_us_ = player_->due_us();
    if (runner_.options_.sent) runner_.options_.sent(unit_, frame, runner_.due_us_, runner_.now_us());
    if ((address & kAddressMask) != (link::kDeviceAddress & kAddressMask)) return;  // another device
    auto data = frame.subspan(3);
    if (unit == kAllUnits || ((address & kAllUnitsBit) && unit == 0))
      runner_.model_.handle_all(fn, data);
    else
      runner_.model_.handle(unit, fn, data);  // any answer stays in the unit
  }
  // Logs the unit number and the bytes as upper-case hex pairs, e.g. unit 2 sending {0x0A, 0xFF}
  // logs "Unit 2 OUTPUT: 0A FF".
  void output(std::span<const std::uint8_t> bytes) override {
    std::string text = "Unit " + std::to_string(unit_) + " OUTPUT:";
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (std::uint8_t b : bytes) {
      text += ' ';
      text += kDigits[b >> 4];
      text += kDigits[b & 0x0F];
    }
    log(text);
  }
  std::optional<std::vector<std::uint8_t>> load(std::string_view name) override {
    return runner_.options_.load ? runner_.options_.load(name) : std::nullopt;
  }
  // Event numbers 0 to 3 test the unit's DVI and component sync: even numbers for present, odd for
  // absent. Any other number, or a unit the model lacks, gives false.
  bool event(int number) override {
    if (!runner_.model_.has_unit(unit_)) return false;
    const UnitState& u = runner_.model_.unit(unit_);
    switch (number) {
      case 0: return u.dvi_sync;
      case 1: return !u.dvi_sync;
      case 2: return u.component_sync;
      case 3: return !u.component_sync;
      default: return false;
    }
  }
  void log(std::string_view text) override {
    if (runner_.options_.log) runner_.options_.log(text);
  }

 private:
  ShowRunner& runner_;
  int unit_;
  const Player* player_;
};

ShowRunner::ShowRunner(WallModel& model, ShowOptions options)
    : model_(model), options_(std::move(options)) {
  // The model calls back into play for run commands; the destructor clears this hook after
  // stopping the thread.
  model_.set_play_hook([this](int unit, std::string_view name) { play(unit, name); });
}

ShowRunner::~ShowRunner() {
  stop_thread();
  model_.set_play_hook(nullptr);
}

std::int64_t ShowRunner::now_us() const {
  // With a clock option, times come from it; otherwise they are microseconds since epoch_, the
  // same base start_thread's wait_until converts back from.
  if (options_.clock) return options_.clock();
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                               epoch_)
      .count();
}

void ShowRunner::play(int unit, std::string_view name) {
  std::int64_t due = now_us();
  // A show that starts or stops a show is heard on the next field, so a show
  // that restarts itself cannot spin.
  if (stepping_ >= 0) due = due_us_ + 1000000 / players_[stepping_].rate();
  // A newer request for the same unit replaces one not yet applied.
  requests_[unit] = {std::string(name), due};
  wake_.notify_all();
}

const Player* ShowRunner::player(int unit) const {
  auto it = players_.find(unit);
  return it == players_.end() ? nullptr : &it->second;
}

void ShowRunner::apply(int unit, const std::string& name, std::int64_t now) {
  // operator[] creates a player for a unit not seen before; the old show stops even when the unit
  // is gone or the name is empty.
  Player& p = players_[unit];
  p.stop();
  if (!model_.has_unit(unit)) return;
  UnitState& u = model_.unit(unit);
  u.sequence_legend.clear();
  u.sequence_clock_ms = 0;
  // An empty name is a stop: legend and clock are cleared but sequence_message is kept, so an
  // earlier failure stays visible.
  if (name.empty()) return;
  u.sequence_message.clear();
  Host host(*this, unit);
  auto image = host.load(name);
  // An image over Player::kMaxImageSize is refused like a missing one. running_sequence is cleared
  // only while it still names this show, so a different name set meanwhile stays.
  if (image && image->size() > Player::kMaxImageSize) {
    host.log("Sequence " + name + " is too large to play");
    image.reset();
  } else if (!image) {
    host.log("Sequence " + name + " not found");
  }
  if (!image) {
    if (u.running_sequence == name) u.running_sequence.clear();
    return;
  }
  p.start(name, std::move(*image), now);
}

std::optional<std::int64_t> ShowRunner::run_due() {
  const std::int64_t now = now_us();
  // Requests are applied before players are stepped, so a show started now runs its first due
  // records in the same call. The name is moved out before erase, because erasing destroys the
  // request.
  for (auto it = requests_.begin(); it != requests_.end();) {
    if (it->second.due_us > now) {
      ++it;
      continue;
    }
    const int unit = it->first;
    const std::string name = std::move(it->second.name);
    it = requests_.erase(it);
    apply(unit, name, now);
  }
  for (auto& [unit, player] : players_) {
    if (!player.playing()) continue;
    auto due = player.next_due();
    // A playing player with no next due time is stepped now, matching next_due, which counts it as
    // due at 0.
    if (due && *due > now) continue;
    Host host(*this, unit, &player);
    // stepping_ is set only while the player runs, so a play called from inside the step is put
    // off by one field instead of taking effect at once.
    stepping_ = unit;
    player.run_due(now, host);
    stepping_ = -1;
    publish(unit);
  }
  return next_due();
}

void ShowRunner::publish(int unit) {
  if (!model_.has_unit(unit)) return;
  UnitState& u = model_.unit(unit);
  const Player& p = players_[unit];
  if (p.playing()) {
    u.sequence_legend = p.legend();
    u.sequence_clock_ms = p.clock_us() / 1000;
    return;
  }
  // Ended by itself or stopped on a fault; a run asked for meanwhile stays.
  if (!requests_.contains(unit)) u.running_sequence.clear();
  u.sequence_legend.clear();
  u.sequence_clock_ms = 0;
  if (!p.failure().empty()) u.sequence_message = p.failure();
}

// The earliest time among pending requests and playing players; nullopt lets the thread sleep
// until play or stop_thread wakes it.
std::optional<std::int64_t> ShowRunner::next_due() const {
  std::optional<std::int64_t> next;
  auto earliest = [&next](std::int64_t t) {
    if (!next || t < *next) next = t;
  };
  for (const auto& [unit, r] : requests_) earliest(r.due_us);
  for (const auto& [unit, p] : players_) {
    if (!p.playing()) continue;
    auto due = p.next_due();
    earliest(due ? *due : 0);
  }
  return next;
}

// Any earlier thread is stopped first. Each pass sleeps until the earliest due time, or until a
// notify from play or stop_thread, and then runs run_due with the lock held. wait_until turns due
// times back into steady-clock points through epoch_.
void ShowRunner::start_thread(std::mutex& mutex) {
  stop_thread();
  mutex_ = &mutex;
  quit_ = false;
  thread_ = std::thread([this] {
    // Frames are due to the millisecond: the lowest real-time priority when the
    // system grants it (the thread sleeps between fields and a show's work per
    // field is bounded), else the normal one.
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_FIFO);
    // The result is ignored: when the system refuses real-time scheduling, the thread keeps its
    // normal priority.
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
    std::unique_lock lock(*mutex_);
    while (!quit_) {
      auto due = next_due();
      if (!due) {
        wake_.wait(lock);
      } else if (*due > now_us()) {
        wake_.wait_until(lock, epoch_ + std::chrono::microseconds(*due));
      }
      // quit_ is checked after waking, so stop_thread's notify ends the loop without another step.
      if (quit_) break;
      run_due();
    }
  });
}

// quit_ is set under the mutex, so the thread cannot miss it between checking it and starting to
// wait.
void ShowRunner::stop_thread() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(*mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void stock_sequence_folder(transfer::UnitStore& store) {
  std::error_code ec;
  // Errors from listing the folder land in ec, so a missing examples folder copies nothing. Files
  // are skipped when they are not .sfb, have a name over 80 characters, are empty or unreadable,
  // or are larger than a player accepts; write errors are ignored.
  for (const auto& entry : std::filesystem::directory_iterator(platform::data_path("examples"), ec)) {
    const auto& path = entry.path();
    if (path.extension() != ".sfb" || path.filename().string().size() > 80) continue;
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    if (bytes.empty() || bytes.size() > Player::kMaxImageSize) continue;
    transfer::StoreError error{};
    store.write_file("/sequence/" + path.filename().string(), bytes, error);
  }
}

}  // namespace murivel::sim
