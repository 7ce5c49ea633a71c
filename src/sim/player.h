#pragma once
// Plays one sequence image the way a unit does from its flash: records run at
// their field times, loops and procedure calls included. Qt-free and clock-free:
// the caller passes the time, so tests move it by hand.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace murivel::sim {

// What a playing image reaches.
class ShowHost {
 public:
  virtual ~ShowHost() = default;
  // A SEND: address byte, unit byte, function code, data (at least 3 bytes).
  virtual void send(std::span<const std::uint8_t> frame) = 0;
  // An OUTPUT record's bytes, for the unit's serial line.
  virtual void output(std::span<const std::uint8_t> bytes) = 0;
  // Another stored image, for CALL of a sequence file; none when there is no such file.
  virtual std::optional<std::vector<std::uint8_t>> load(std::string_view name) = 0;
  // A video event (0 DVI sync, 1 DVI loss, 2 component sync, 3 component loss) holds now.
  virtual bool event(int number) = 0;
  // Messages for the unit's log.
  virtual void log(std::string_view text) = 0;
};

class Player {
 public:
  static constexpr int kDefaultRate = 50;       // fields per second before any RATE
  static constexpr int kMaxCalls = 32;          // procedure calls in progress, per image
  static constexpr int kMaxLoops = 32;          // open loops, per call
  static constexpr int kMaxImages = 10;         // images open through CALL of a file
  static constexpr int kRecordsPerField = 256;  // then the show waits for the next field
  static constexpr std::size_t kMaxImageSize = 65536;

  // Starts `image` (named `name`) at `now_us`, which becomes play time 0.
  void start(std::string name, std::vector<std::uint8_t> image, std::int64_t now_us);
  void stop();
  bool playing() const { return !images_.empty(); }

  // Runs every record due at `now_us`. Answers the time the next record is due,
  // none when the show has ended (or stopped).
  std::optional<std::int64_t> run_due(std::int64_t now_us, ShowHost& host);
  std::optional<std::int64_t> next_due() const;

  const std::string& name() const { return name_; }
  const std::string& legend() const { return legend_; }
  // Play time (from the start) of the record that ran last, in microseconds.
  std::int64_t clock_us() const { return last_us_ - start_us_; }
  // The same on the caller's time line: when the record that ran last was due.
  std::int64_t due_us() const { return ref_us(); }
  int rate() const { return rate_; }
  // The reason the show stopped early, empty when it ended by itself or still plays.
  const std::string& failure() const { return failure_; }

 private:
  struct Loop {
    std::size_t body = 0;     // offset of the first body record
    std::int64_t remaining = -1;  // passes left, -1 endless
    std::int64_t start_us = 0;    // when the loop began
    std::int64_t pass_us = 0;     // when this pass began
  };
  struct Call {
    std::size_t back = 0;  // where ENDPROC returns to
    std::vector<std::int32_t> args;
    std::vector<Loop> loops;
  };
  struct Image {
    std::string name;
    std::vector<std::uint8_t> bytes;
    std::size_t pc = 0;
    std::vector<Call> calls;  // calls[0] stands for the image itself
  };

  enum class Step { kNext, kWait, kEnd };
  Step execute(std::int64_t now_us, ShowHost& host);
  void fail(ShowHost& host, std::size_t at, std::string_view why);
  std::int64_t ref_us() const;
  std::int64_t fields_us(std::int64_t fields) const;
  void rebase(std::int64_t at_us);
  void wait_until(std::int64_t wake_us);
  std::int64_t next_field_after(std::int64_t now_us) const;
  bool skip_loop(Image& image, std::size_t from, ShowHost& host);

  std::vector<Image> images_;
  std::string name_, legend_, failure_;
  int rate_ = kDefaultRate;
  std::int64_t start_us_ = 0;
  std::int64_t last_us_ = 0;  // when the record that ran last was due
  // The show's time line: `base_us_` plus `fields_` fields at the rate in force.
  std::int64_t base_us_ = 0;
  std::int64_t fields_ = 0;
  std::optional<std::int64_t> wake_us_;
  int event_ = -1;  // the awaited event, -1 none
  int records_ = 0; // records run since time last moved
};

}  // namespace murivel::sim
