#pragma once
// The desktop program's state for the life of the process: the settings record,
// the three program options and the idle job. Views observe changes through
// the callbacks.
#include <functional>
#include <vector>

#include "shell/settings.h"

namespace murivel::shell {

// The background job that runs while a modal dialog is open; one at a time.
enum class IdleJob {
  kNone,
  kVersionPoll,    // Version Information: one unit per step, round and round
  kPresencePoll,   // Setup's "Auto": one unit per step, then the job ends
  kRunner,         // one step of the sequence runner
  kProjectNotice,  // the one-time "no valid project" notice
};

struct ProgramOptions {
  bool skip_std_include = false;
  bool skip_link_check = false;
  bool logging = false;
};

class AppState {
 public:
  Settings settings;
  ProgramOptions options;  // cleared at every start
  IdleJob idle_job = IdleJob::kNone;

  int current_unit() const { return settings.id; }
  // The one way to change the current unit; observers rewrite the status bar.
  void set_current_unit(int unit) {
    settings.id = unit;
    for (auto& observer : unit_observers) observer(unit);
  }
  std::vector<std::function<void(int)>> unit_observers;

  // False while driving the embedded simulated unit: the saved settings stay as
  // they are.
  bool persist_settings = true;
};

}  // namespace murivel::shell
