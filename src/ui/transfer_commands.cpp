#include "ui/control_app.h"

namespace murivel::ui {

void install_transfer_commands(ControlApp&) {}

}  // namespace murivel::ui
