#include "ui/control_app.h"

namespace murivel::ui {

void install_sequence_commands(ControlApp&) {}

}  // namespace murivel::ui
