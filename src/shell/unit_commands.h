#pragma once
// The main window's unit commands over the link, apart from their dialogs: the
// link check, Reset, the Sequence Keypad and the idle-job polls.
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "core/result.h"
#include "link/frame.h"
#include "link/link.h"
#include "shell/app_state.h"

namespace murivel::shell {

using link::kDeviceAddress;

// The first steps of the link check before a link-bound command.
struct LinkCheck {
  enum class Outcome { kProceed, kRefuse, kChooseUnit };
  Outcome outcome = Outcome::kProceed;
  link::ProbeResult probe = link::ProbeResult::kAnswered;
  std::string text;  // the answer's text for the box or the Connection dialog
};
LinkCheck begin_link_check(link::Link& link, const AppState& app);
// Which unit and which link the check tried, for the line under the answer's
// text: "Tried unit 0 over TCP/IP at 10.0.0.5 port 5000."
std::string link_attempt_text(int unit, const link::LinkConfig& config);

// The plain connection state beside the status bar's lamps.
enum class ConnectionState { kConnected, kNoResponse, kNotConfigured, kSimulated };
// `answered`: the last exchange got its answer (none yet: assumed yes while open).
ConnectionState connection_state(const link::LinkConfig& config, bool simulated, bool link_open,
                                 bool answered);
std::string_view connection_state_text(ConnectionState state);
inline constexpr const char* kConnectionFailure = " Connection failure";

// Connection dialog: makes `unit` current and probes again (2 attempts).
// Answers the probe; unless answered, `text` gets the new answer's text.
link::ProbeResult connection_try_unit(link::Link& link, AppState& app, int unit, std::string& text);

// Reset: function code 0 without data; `unit` -1 resets all units (broadcast).
Status reset_unit(link::Link& link, int unit);
// Sequence Keypad: a digit starts the mapped sequence, Stop ends the running one.
Status keypad_digit(link::Link& link, int unit, int digit);
Status keypad_stop(link::Link& link, int unit);

// What the Reset dialog says it will do, and what was done.
inline constexpr const char* kResetExplanation =
    "Restarts the chosen wall unit, or every unit. Its monitors go blank\n"
    "and it does not answer until it has started again.";
// "Reset sent to unit 2", "Reset sent to all units", or the reason it was not.
std::string reset_outcome_text(int unit, const Status& sent);
// The Keypad's feedback: "Sent key 7 to unit 0", "Sent Stop to all units", or
// the reason it was not sent. `digit` -1 is the Stop button.
std::string keypad_outcome_text(int unit, int digit, const Status& sent);

// One get_data exchange spread over steps that return at once: a step sends
// the request, or looks for the answer and waits at most kStepWaitMs for input.
// The polls and retries follow get_data's waits (T, 2T, 3T), so an absent unit
// costs the same time but never holds the window.
inline constexpr int kStepWaitMs = 20;
class SteppedRequest {
 public:
  enum class State { kIdle, kWaiting, kAnswered, kNoAnswer };
  // Drops stale records and sends the request; `unit` -1 asks the primary unit.
  void start(link::Link& link, int unit, std::uint8_t fn, std::span<const std::uint8_t> data = {});
  // Looks for the answer; kWaiting until it came or the last wait ran out.
  State step(link::Link& link);
  State state() const { return state_; }
  bool waiting() const { return state_ == State::kWaiting; }
  // The reply record (extension stripped) once kAnswered.
  const link::FrameRecord& answer() const { return answer_; }

 private:
  State state_ = State::kIdle;
  int unit_ = 0;
  std::uint8_t fn_ = 0;
  int attempt_ = 0;
  int timeout_ms_ = 500;
  std::uint32_t deadline_ = 0;
  link::FrameRecord answer_;
};

// The Version Information poll (IdleJob::kVersionPoll), one SteppedRequest step
// per idle step.
class VersionPoll {
 public:
  // Sends the next unit's request, or looks for its answer. Units the settings
  // mark as not installed are skipped (with none marked, the current unit is
  // asked). After the last unit the round starts again. Answers true when the
  // text changed.
  bool step(link::Link& link, const Settings& settings);
  int next_unit() const { return unit_; }
  // The last complete round, or the first round as far as it has come.
  const std::string& text() const { return shown_.empty() ? round_ : shown_; }

 private:
  void finish_unit(const Settings& settings, std::string unit_text);

  int unit_ = -1;  // the unit asked, -1 before the first step
  SteppedRequest request_;
  std::string round_, shown_;
};

// The presence poll of the Setup dialog's "Auto" button (IdleJob::kPresencePoll).
class PresencePoll {
 public:
  // One unit per step; answers true after unit 3, when the marks have gone
  // to the settings and the job ends.
  bool step(link::Link& link, AppState& app,
            const std::function<void(const std::string&)>& message_line);
  bool finished() const { return finished_; }
  const std::array<std::uint8_t, 4>& marks() const { return marks_; }

 private:
  int next_unit_ = 0;
  std::array<std::uint8_t, 4> marks_{};
  bool finished_ = false;
};

// The one-time notice of IdleJob::kProjectNotice (titled " Project").
inline constexpr const char* kNoProjectNotice =
    "There is no valid project set. Use the Project button to\ncreate a specific project, "
    "otherwise the default project\nwill be set to  \"WALL.EFX\" in the current directory.\n";

}  // namespace murivel::shell
