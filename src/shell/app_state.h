#pragma once
// The desktop program's state for the life of the process: the settings record,
// the three program options and the idle job. Views observe changes through
// the callbacks.
#include <functional>
#include <vector>

#include "shell/settings.h"

namespace murivel::shell {

struct ProgramOptions {
  bool skip_std_include = false;
  bool skip_link_check = false;
  bool logging = false;
};

class AppState {
 public:
  Settings settings;
  ProgramOptions options;  // cleared at every start
  int idle_job = 0;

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
