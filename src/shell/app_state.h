#pragma once
// The desktop program's state for the life of the process: the settings record,
// the three program options and the idle job. Views observe changes through
// the callbacks.
#include <functional>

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
    if (on_unit_changed) on_unit_changed(unit);
  }
  std::function<void(int)> on_unit_changed;
};

}  // namespace murivel::shell
