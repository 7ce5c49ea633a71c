#include "ui/control_app.h"

namespace murivel::ui {

void install_run_commands(ControlApp&) {}

}  // namespace murivel::ui
