// murivel tftp get|put [--port P] HOST REMOTE LOCAL
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>

#include "command.h"
#include "core/text.h"
#include "file_options.h"
#include "interrupt.h"
#include "platform/paths.h"
#include "platform/udp_socket.h"
#include "shell/transfer_link.h"
#include "transfer/console.h"
#include "transfer/tftp.h"

namespace murivel::cli {
namespace {

// Runs one TFTP transfer in either direction against a named host with the program's own client.
// The port comes from --port, otherwise from environment_tftp_port. The host is resolved to an
// IPv4 address in a TransferContext, which then carries the remote name, the progress bar, and the
// byte count into the transfer call. get runs tftp_upload in the context's kUpload direction and
// writes the received buffer to LOCAL only after success. put runs tftp_download in kDownload from
// LOCAL opened as a binary stream.
int run_tftp(std::span<const std::string> args);

const Command kTftp{
    "tftp",
    "get|put [--port P] HOST REMOTE LOCAL",
    "Read a file from (get) or write a file to (put) a TFTP server with this program's client.",
    "  get              read REMOTE from the server into LOCAL (written only when complete)\n"
    "  put              write LOCAL to the server as REMOTE\n"
    "  --port P         the server's port (default: MURIVEL_TFTP_PORT, else 69)\n"
    "On failure the transfer's status text goes to standard error (exit status 1).\n"
    "A progress bar is drawn on standard error when it is a terminal.\n",
    &run_tftp,
    80};
const CommandRegistrar kRegister{kTftp};


// The bar tells the interrupt handler whether a line is open.
class Bar final : public transfer::TerminalProgress {
 public:
  using TerminalProgress::TerminalProgress;
  ~Bar() override { set_line_open(false); }

 protected:
  void changed() override {
    set_line_open(true);  // before drawing, so that no drawn line goes unended
    TerminalProgress::changed();
  }
};

int run_tftp(std::span<const std::string> args) {
  ArgScanner scan(args);
  auto port_text = scan.option("port");
  // Checked before the operands, so a "--port" with nothing after it is reported as such.
  if (scan.missing_value()) return usage_error(kTftp, "--port needs a value");
  std::string unknown;
  auto operands = scan.operands(&unknown);
  if (!unknown.empty()) return usage_error(kTftp, "unknown option '" + unknown + "'");
  // Exactly four operands: the action, then HOST, REMOTE and LOCAL.
  if (operands.size() != 4 || (operands[0] != "get" && operands[0] != "put"))
    return usage_error(kTftp, "expected get|put HOST REMOTE LOCAL");

  transfer::TransferContext ctx;
  if (port_text) {
    auto port = parse_port(*port_text);
    if (!port) return usage_error(kTftp, "bad port '" + *port_text + "'");
    ctx.server_port = *port;
  } else {
    ctx.server_port = environment_tftp_port();
  }
  const std::string& host = operands[1];
  if (!platform::resolve_ipv4(host.c_str(), ctx.server_address))
    return failed("Unknown host " + host);
  ctx.remote_name = operands[2];
  const std::filesystem::path local = operands[3];

  std::optional<Bar> bar;
  // ctx.progress points into the optional, which is reset only after the transfer has returned.
  if (::isatty(STDERR_FILENO)) ctx.progress = &bar.emplace(stderr);
  exit_on_interrupt();

  if (operands[0] == "get") {
    ctx.direction = transfer::TransferContext::kUpload;
    const auto result = transfer::tftp_upload(ctx);
    bar.reset();
    if (result != transfer::TftpResult::kOk) return failed(transfer::tftp_result_text(result, ctx));
    // Keeps byte_count bytes, capped by the buffer size. For example, a 600-byte buffer with
    // byte_count 512 writes 512 bytes.
    std::string_view content(reinterpret_cast<const char*>(ctx.buffer.data()),
                             std::min(ctx.buffer.size(), static_cast<std::size_t>(ctx.byte_count)));
    // LOCAL is written only here, after a complete transfer, with mode 0644.
    if (const Status written = platform::write_file_atomic(local, content, 0644); !written)
      return failed("Unable to write " + local.string() + ": " + written.error);
    return kExitOk;
  }

  ctx.direction = transfer::TransferContext::kDownload;
  std::ifstream file(local, std::ios::binary);
  std::error_code ec;
  auto size = std::filesystem::file_size(local, ec);
  // A file that opens but whose size cannot be read fails the same way.
  if (!file || ec) return failed("Can't open file " + local.string());
  // byte_count is a signed 32-bit field, so a file over 2147483647 bytes is refused.
  if (size > static_cast<std::uintmax_t>(std::numeric_limits<std::int32_t>::max()))
    return failed("File is too big");
  // ctx holds a pointer to file, which lives until this function returns.
  ctx.source_file = &file;
  ctx.byte_count = static_cast<std::int32_t>(size);
  const auto result = transfer::tftp_download(ctx);
  bar.reset();
  if (result != transfer::TftpResult::kOk) return failed(transfer::tftp_result_text(result, ctx));
  return kExitOk;
}

}  // namespace
}  // namespace murivel::cli
