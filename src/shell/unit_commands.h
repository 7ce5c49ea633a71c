#pragma once
// The main window's unit commands over the link, apart from their dialogs: the
// link check, Reset, the Sequence Keypad and the idle-job polls.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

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
inline constexpr const char* kConnectionFailure = " Connection failure";

// Connection dialog: makes `unit` current and probes again (2 attempts).
// Answers the probe; unless answered, `text` gets the new answer's text.
link::ProbeResult connection_try_unit(link::Link& link, AppState& app, int unit, std::string& text);

// Reset: function code 0 without data; `unit` -1 resets all units (broadcast).
void reset_unit(link::Link& link, int unit);
// Sequence Keypad: a digit starts the mapped sequence, Stop ends the running one.
void keypad_digit(link::Link& link, int unit, int digit);
void keypad_stop(link::Link& link, int unit);

// The Version Information poll (IdleJob::kVersionPoll), one unit per step.
class VersionPoll {
 public:
  // Polls the next unit and appends its text; after unit 3 it starts again
  // from unit 0 with a fresh text, so the dialog refreshes continuously.
  void step(link::Link& link);
  int next_unit() const { return next_unit_; }
  const std::string& text() const { return text_; }

 private:
  int next_unit_ = 0;
  std::string text_;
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
