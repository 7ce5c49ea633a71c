// File ▸ Setup and File ▸ Config.
#include "link/link_port.h"
#include "shell/transfer_link.h"
#include "sim/simulator.h"
#include "ui/control_app.h"
#include "ui/main_window.h"
#include "ui/setup_dialogs.h"
#include "ui/transfer_dialogs.h"

namespace murivel::ui {

void install_setup_commands(ControlApp& control) {
  MainWindow& w = control.window();
  w.set_command_handler(shell::Command::kSetup, [&control, &w] {
    w.set_message(QString());
    // The hooks let the dialog refresh the main window's link text, set the idle job and write the
    // message line.
    SetupDialog::Hooks hooks;
    hooks.link_field = [&w] { w.refresh_link_text(); };
    hooks.set_idle_job = [&control](shell::IdleJob job) { control.set_idle_job(job); };
    hooks.message_line = [&control](std::string_view t) { control.message_line(t); };
    SetupDialog dialog(control.app(), control.unit_link(), hooks, &w);
    // These callbacks point at the stack dialog only while it is open. They are cleared right
    // after exec, so nothing calls into it once it is gone.
    control.setup_link_closed = [&dialog](bool was_set) { dialog.link_closed(was_set); };
    control.presence_finished = [&dialog] { dialog.presence_finished(); };
    dialog.exec();
    control.setup_link_closed = nullptr;
    control.presence_finished = nullptr;
    // A presence poll started by Auto and still running when the dialog closes is stopped here.
    if (control.idle_job() == shell::IdleJob::kPresencePoll)
      control.set_idle_job(shell::IdleJob::kNone);
    w.refresh_link_text();
  });
  w.set_command_handler(shell::Command::kConfig, [&control, &w] {
    if (!control.link_check()) return;
    link::LinkPort port(control.unit_link());
    AppConfigHost host(control.app(), control.unit_link(), &w);
    // Lets the config dialog send a file to the unit. It returns the chosen name only when the
    // transfer actually ran, and nullopt otherwise.
    auto download = [&control, &w](std::string_view title,
                                   const std::vector<std::pair<std::string, std::string>>& types)
        -> std::optional<std::string> {
      // The embedded simulated unit serves TFTP on a port of its own.
      const auto tftp = control.simulator() != nullptr
                            ? static_cast<std::uint16_t>(control.simulator()->tftp_port())
                            : shell::default_tftp_port();
      shell::TransferLink link(control.unit_link(), tftp);
      DialogInteraction ui(&w, link);
      std::vector<transfer::FileType> filter;
      for (const auto& [name, pattern] : types) filter.push_back({name, pattern});
      std::string name;
      if (transfer::download_file_choose(link, ui, title, std::nullopt, &name, &filter) !=
          transfer::DownloadOutcome::kTransferRan)
        return std::nullopt;
      return name;
    };
    RemoteConfigDialog dialog(port, host, control.app(), download, &w);
    // The dialog reads the unit in its constructor. When that read fails it has already shown the
    // error, and it is not run.
    if (dialog.opened()) dialog.exec();
  });
}

}  // namespace murivel::ui
