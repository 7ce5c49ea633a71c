// File ▸ Download, File ▸ Upload and Sequence ▸ Download.
#include <filesystem>

#include "shell/transfer_link.h"
#include "sim/simulator.h"
#include "ui/control_app.h"
#include "ui/dialogs.h"
#include "ui/main_window.h"
#include "ui/transfer_dialogs.h"

namespace murivel::ui {

namespace {

// The embedded simulated unit serves TFTP on a port of its own; a real unit on
// the usual one.
shell::TransferLink transfer_link(ControlApp& control) {
  const auto port = control.simulator() != nullptr
                        ? static_cast<std::uint16_t>(control.simulator()->tftp_port())
                        : shell::default_tftp_port();
  return shell::TransferLink(control.unit_link(), port);
}

void download(ControlApp& control, std::string_view title,
              std::optional<std::string_view> folder_prefix) {
  if (!control.link_check()) return;
  auto link = transfer_link(control);
  DialogInteraction ui(&control.window(), link);
  // The flow shows its own errors and result.
  (void)transfer::download_file_choose(link, ui, title, folder_prefix, nullptr, nullptr);
}

void upload(ControlApp& control) {
  if (!control.link_check()) return;
  auto link = transfer_link(control);
  DialogInteraction ui(&control.window(), link);
  transfer::TransferContext ctx;
  const auto result =
      transfer::upload_file(link, ui, ctx, " File upload", std::string(), std::nullopt);
  // Like a download, the upload ends with its outcome: here where the file went.
  std::error_code ec;
  if (result == transfer::TftpResult::kOk && ui.saved_path() &&
      std::filesystem::exists(*ui.saved_path(), ec)) {
    const auto bytes = std::filesystem::file_size(*ui.saved_path(), ec);
    message_box(&control.window(), " File upload",
                QString("Upload sucessful\n\nSaved as %1 (%2 bytes)")
                    .arg(QString::fromStdString(*ui.saved_path()))
                    .arg(ec ? 0 : bytes),
                false);
  }
}

}  // namespace

void install_transfer_commands(ControlApp& control) {
  MainWindow& w = control.window();
  w.set_command_handler(shell::Command::kFileDownload,
                        [&control] { download(control, " File download", std::nullopt); });
  w.set_command_handler(shell::Command::kFileUpload, [&control] { upload(control); });
  w.set_command_handler(shell::Command::kSequenceDownload, [&control] {
    download(control, " Download Binary Sequence", "/sequence/");
  });
}

}  // namespace murivel::ui
