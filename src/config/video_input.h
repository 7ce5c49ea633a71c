#pragma once
// The Video Input Source Selection model: the input settings block, the unit's
// pixel clock and limit, the poll rhythm, the typed standard and the details
// text. Every change is sent at once; the view only draws what the model holds.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/unit_port.h"

namespace murivel::config {

// Input sources as the unit numbers them (byte 0 bits 0-2).
inline constexpr std::array<std::string_view, 8> kSourceNames = {
    "DVI", "YPrPb", "CVBS", "S-Video", "VGA", "YPrPb:2", "CVBS:2", "S-Video:2"};
// The source buttons; only the first two can be chosen.
inline constexpr std::array<std::string_view, 4> kSourceCaptions = {
    "DVI", "Component (YPrPb)", "Composite:1 (PAL/NTSC)", "S-Video:1 (PAL/NTSC)"};
inline constexpr int kChoosableSources = 2;

inline constexpr std::uint32_t kPollMs = 2000;
inline constexpr std::uint32_t kQuickPollMs = 1000;  // once, after a change

// Lock states: as read, plus the one the clock check sets.
inline constexpr int kNotLocked = 0;
inline constexpr int kLocked = 1;
inline constexpr int kClockWarning = 2;

inline constexpr std::string_view kGangCaption = " Gang input";
inline constexpr std::string_view kGangQuestion = " Link all settings to unit 0";

struct Rgb {
  int red, green, blue;
  bool operator==(const Rgb&) const = default;
};
// The lock indicator's colour; none for grey.
std::optional<Rgb> lock_colour(int lock_state);

// The milliseconds the poll timer runs on; tests move it by hand.
class PollClock {
 public:
  virtual ~PollClock() = default;
  virtual std::uint32_t now_ms() const = 0;
};

// The dialog's questions, answered by a message box or the terminal.
class Ask {
 public:
  virtual ~Ask() = default;
  virtual bool ask_yes_no(std::string_view title, std::string_view text) = 0;
};

// What the width, height, refresh and interlace fields hold.
struct Standard {
  std::uint16_t width = 0, height = 0;
  std::uint8_t refresh = 0;
  bool interlace = false;
  bool operator==(const Standard&) const = default;
};
// The typed fields as a standard; a value outside its field's range is refused
// with the dialog's message, never wrapped.
Result<Standard> read_standard(std::string_view width, std::string_view height,
                               std::string_view refresh, bool interlace);
// "WxH@R" with an optional "i" for interlace, e.g. 1920x1080@60 or 720x576@50i;
// the values are read as the fields would read them.
Result<Standard> parse_standard(std::string_view text);

enum class PollOutcome {
  kApplied,
  kNoReply,    // the message line shows " Error reading remote states"
  kBadLength,  // nothing changed
};

class VideoInput {
 public:
  // `unit` is the application's selected unit (0..3, or kEveryUnit).
  VideoInput(UnitPort& port, PollClock& clock, int unit);

  // Opening: the first poll, applied with force, and the timer at 2000 ms.
  PollOutcome open();
  // The moment of the next poll, on the poll clock.
  std::uint32_t due_ms() const { return due_; }
  std::uint32_t ms_until_due() const;
  // Polls when due (answers none when not), then runs the timer at 2000 ms again.
  std::optional<PollOutcome> tick();

  // The controls. A disabled control answers false (or a failure) and sends nothing.
  bool choose_source(int source);
  void set_auto(bool on);
  // "Update": the typed texts; a value outside its field's range is refused.
  Status update(std::string_view width, std::string_view height, std::string_view refresh,
                bool interlace);
  Status update(const Standard& standard);
  void save();
  void open_details();
  void close_details();
  PollOutcome choose_unit(int unit);  // "0".."3"
  // "*": asks before linking the units; true when all units are selected now.
  bool choose_all(Ask& ask);
  // "OK" or Cancel.
  void close() { message_.clear(); }
  int unit_after_close() const { return unit_ == kEveryUnit ? opening_unit_ : unit_; }

  std::string copy_text() const;

  // What the view draws.
  int unit() const { return unit_; }
  int source() const { return block_[0] & 7; }
  std::optional<int> source_button() const;  // none: the source has no button
  bool auto_detect() const { return (block_[1] & 1) != 0; }
  bool manual_enabled() const { return !auto_detect(); }
  int lock_state() const { return block_[2]; }
  const Standard& fields() const { return fields_; }
  // Counts the times a poll filled the fields, so a view rewrites them only then.
  int fields_filled() const { return fields_filled_; }
  std::optional<int> status() const { return status_; }
  std::optional<std::uint16_t> pixel_clock() const { return pixel_clock_; }  // 4 kHz units
  std::optional<std::uint16_t> limit() const { return limit_; }
  const std::string& message_line() const { return message_; }
  bool details_open() const { return details_open_; }
  const std::vector<std::string>& details_lines() const { return details_; }

 private:
  // Width, height, refresh and interlace as the block holds them.
  Standard block_standard() const;
  PollOutcome poll();
  void apply(bool force);
  void clock_check();
  void send_block(std::size_t count);
  void rearm(std::uint32_t ms) { due_ = clock_.now_ms() + ms; }
  int poll_unit() const { return unit_ == kEveryUnit ? 0 : unit_; }

  UnitPort& port_;
  PollClock& clock_;
  int unit_;
  int opening_unit_;
  std::array<std::uint8_t, 9> block_{};
  std::optional<int> status_;
  std::optional<std::uint16_t> pixel_clock_;
  std::optional<std::uint16_t> limit_;  // from the last 14-byte reply
  bool force_ = false;
  Standard fields_;
  int fields_filled_ = 0;
  std::string message_;
  bool details_open_ = false;
  std::vector<std::string> details_;
  std::uint32_t due_ = 0;
};

}  // namespace murivel::config
