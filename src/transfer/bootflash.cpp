/*
 * Talks to a wall unit's file store through UnitLink: each query sends a function code and keeps
 * the reply only if reply_data finds the expected code and data length. Download flows pick a
 * local file and remote name, then download_to checks size, Bootflash busy state, overwrite and
 * free space before run_transfer_dialog starts a TransferWorker, which waits out any running
 * squeeze and runs the TFTP transfer. Upload flows fill the caller's TransferContext buffer and
 * may save it to disk; directory reads upload "dir.txt" into a private context and split it into
 * lines.
 */
#include "transfer/bootflash.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <system_error>

#include "core/byte_reader.h"
#include "core/function_codes.h"
#include "platform/paths.h"

namespace murivel::transfer {
namespace {

// Prefix of every validate_remote_name failure text.
constexpr std::string_view kNameError = "ERROR: Filename format\r\n\r\n";
constexpr std::string_view kNoServerInfo = "Unable to read TFTP server information";
constexpr std::string_view kServerNotRunning = "Remote TFTP server not running";
// Longest folder path validate_remote_name accepts, in characters.
constexpr std::size_t kPathMax = 92;

void sleep_ms(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// None when the link gives no record or the reply has another code or not exactly one data byte.
std::optional<std::uint8_t> one_byte_query(UnitLink& link, std::uint8_t code,
                                           std::span<const std::uint8_t> data) {
  auto record = link.get_data(code, data);
  if (!record) return std::nullopt;
  auto answer = reply_data(*record, code, 1);
  if (!answer) return std::nullopt;
  return (*answer)[0];
}

std::string file_name_of(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

// Asks the TFTP server record and reports why it cannot be used.
std::optional<TftpServerRecord> usable_server(UnitLink& link, Interaction& ui,
                                              std::string_view title, std::uint8_t request) {
  // The request byte is passed through: the download flows send 1, the upload flow 0.
  auto server = query_tftp_server(link, request);
  if (!server) {
    ui.show_error(title, kNoServerInfo);
    return std::nullopt;
  }
  if (!server->running) {
    ui.show_error(title, kServerNotRunning);
    return std::nullopt;
  }
  return server;
}

// download_file_choose uses {ask again, stay open}; download_file uses a single delete and closes
// on success.
struct DownloadPlan {
  std::string title;
  bool ask_again_after_delete;  // delete, pause, ask again, at most three deletes
  bool close_when_done;
};

// Everything after the remote name is known: checks, questions, the transfer.
DownloadOutcome download_to(UnitLink& link, Interaction& ui, const DownloadPlan& plan,
                            TftpServerRecord server, const std::string& local_path,
                            const std::string& remote) {
  // The local file is checked before anything on the unit is deleted, so a file
  // that cannot be sent never costs the old one.
  std::ifstream file(local_path, std::ios::binary);
  std::error_code ec;
  // The error_code form makes a missing file an error message instead of an exception.
  auto size = std::filesystem::file_size(local_path, ec);
  if (!file || ec) {
    ui.show_error(plan.title, "Can't open file " + local_path);
    return DownloadOutcome::kNotStarted;
  }
  // The limit is 2000000 bytes; a file of exactly that size is accepted.
  if (size > kDownloadLimit) {
    ui.show_error(plan.title, "File is too big");
    return DownloadOutcome::kNotStarted;
  }
  // Names not starting with '/' go to the Bootflash and get the checks below; "app.bin" is
  // checked, "/etc/app.bin" goes straight to the transfer.
  const bool bootflash = remote.empty() || remote[0] != '/';
  if (bootflash) {
    // Any non-zero state, or no answer at all, refuses the download.
    if (query_squeeze_state(link) != 0) {
      ui.show_error(plan.title, "Bootflash: Busy");
      return DownloadOutcome::kNotStarted;
    }
    auto exists = query_file_exists(link, remote);
    if (!exists) {
      ui.show_error(plan.title, kNoServerInfo);
      return DownloadOutcome::kNotStarted;
    }
    // Only an answer of 1 asks about overwriting; 0 or any other value goes on without a delete.
    if (exists == 1) {
      if (!ui.ask_yes_no(" Overwrite Warning", "File BF:" + remote + " exists, overwrite?"))
        return DownloadOutcome::kNotStarted;
      if (plan.ask_again_after_delete) {
        // Up to three deletes with 200 ms between them; a query with no answer also counts as
        // still existing, so it ends in "Unable to delete".
        for (int deletes = 0; exists != 0 && deletes < 3; ++deletes) {
          send_shell_command(link, overwrite_delete_command(remote));
          sleep_ms(200);
          exists = query_file_exists(link, remote);
        }
        if (exists != 0) {
          ui.show_error(plan.title, "Unable to delete: " + remote);
          return DownloadOutcome::kNotStarted;
        }
      } else {
        // Here the delete is sent once and not checked.
        send_shell_command(link, overwrite_delete_command(remote));
      }
      // The deleted file's space now counts as dirty: read the space again.
      if (auto fresh = query_tftp_server(link, 1)) server = *fresh;
    }
    // With 1000 bytes free and 500 dirty, a 1200-byte file asks to squeeze and a 1600-byte file is
    // refused; the sum is widened to 64 bits before adding.
    if (size >= server.bf_free) {
      if (size > std::uint64_t{server.bf_free} + server.bf_dirty) {
        ui.show_error(plan.title, "Insufficient space on Bootflash:");
        return DownloadOutcome::kNotStarted;
      }
      if (!ui.ask_yes_no(plan.title, "Bootflash: full, free space from deleted files")) return DownloadOutcome::kNotStarted;
      // The squeeze is only started here; the worker waits for it to end before sending.
      if (query_start_squeeze(link) != 0) {
        ui.show_error(plan.title, "Error: starting Bootflash: squeeze process");
        return DownloadOutcome::kNotStarted;
      }
    }
  }
  TransferContext ctx;
  ctx.direction = TransferContext::kDownload;
  // The stream lives on this stack frame; run_transfer_dialog joins the worker before returning,
  // so the pointer outlives its use. The size limit keeps byte_count in int32 range.
  ctx.source_file = &file;
  ctx.byte_count = static_cast<std::int32_t>(size);
  ctx.remote_name = remote;
  ctx.server_address = server_address(server);
  ctx.server_port = link.tftp_port();
  ctx.close_when_done = plan.close_when_done;
  run_transfer_dialog(ctx, link, ui);
  // Reported whatever the transfer's result; the dialog has already shown it.
  return DownloadOutcome::kTransferRan;
}

}  // namespace

// The length byte counts address, unit, code and data, so an 11-byte reply needs n == 14; a
// shorter record fails the reader and gives none.
std::optional<std::vector<std::uint8_t>> reply_data(std::span<const std::uint8_t> record,
                                                    std::uint8_t function_code,
                                                    std::size_t length) {
  ByteReader r(record);
  std::size_t n = r.u8();
  r.u8();  // address byte
  r.u8();  // unit
  std::uint8_t code = r.u8();
  if (!r.ok() || n != 3 + length || code != function_code) return std::nullopt;
  auto data = r.bytes(length);
  if (!r.ok()) return std::nullopt;
  return std::vector<std::uint8_t>(data.begin(), data.end());
}

// Any reply other than 11 data bytes after kFnTftpServer gives none.
std::optional<TftpServerRecord> query_tftp_server(UnitLink& link, std::uint8_t before_download) {
  std::uint8_t request[1] = {before_download};
  auto record = link.get_data(kFnTftpServer, request);
  if (!record) return std::nullopt;
  auto data = reply_data(*record, kFnTftpServer, 11);
  if (!data) return std::nullopt;
  return diagnostics::decode_tftp_server(*data);
}

// The directory reply must carry exactly 56 data bytes.
std::optional<DirectoryRecord> query_file_system(UnitLink& link) {
  auto record = link.get_data(kFnFileSystem, {});
  if (!record) return std::nullopt;
  auto data = reply_data(*record, kFnFileSystem, 56);
  if (!data) return std::nullopt;
  return diagnostics::decode_directories(*data);
}

std::vector<std::string> folder_names(const DirectoryRecord& record) {
  std::vector<std::string> names;
  for (const auto& name : record.names)
    if (name) names.push_back(*name);
  return names;
}

std::uint32_t server_address(const TftpServerRecord& record) {
  std::uint32_t address = 0;
  // The four bytes are copied in record order, not converted.
  std::memcpy(&address, record.address.data(), 4);
  return address;
}

std::optional<std::uint8_t> query_file_exists(UnitLink& link, std::string_view bootflash_name) {
  // The name goes out with a terminating zero byte.
  std::vector<std::uint8_t> request(bootflash_name.begin(), bootflash_name.end());
  request.push_back(0);
  return one_byte_query(link, kFnFileExists, request);
}

std::optional<std::uint8_t> query_start_squeeze(UnitLink& link) {
  return one_byte_query(link, kFnSqueezeStart, {});
}

std::optional<std::uint8_t> query_squeeze_state(UnitLink& link) {
  return one_byte_query(link, kFnSqueezeState, {});
}

void send_shell_command(UnitLink& link, std::string_view text) {
  std::vector<std::uint8_t> data(text.begin(), text.end());
  data.push_back(0);
  // A command only; no reply is read, so its outcome is unknown here.
  link.send_command(FN_SHELLCMD, data);
}

// Bootflash names: 1..16 characters, '/' forbidden. Folder paths: no drive letter, at most 92
// characters, and a file part after the last '/' or '\' of 1..80 characters. Both: printable ASCII
// only, first bad character reported, and a file part not all blanks, so "/etc/   " fails.
Status validate_remote_name(std::string_view name, NameKind kind) {
  auto fail = [](std::string_view message) -> Status {
    return murivel::fail(std::string(kNameError) + std::string(message));
  };
  std::string_view file = name;
  if (kind == NameKind::kBootflash) {
    if (name.size() > 16) return fail("Filename greater than Bootflash: maximum of 16 characters");
    if (name.empty()) return fail("No filename entered");
  } else {
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
      return fail("Volume name not required");
    if (name.size() > kPathMax) return fail("Path greater than system maximum");
    auto slash = name.find_last_of("/\\");
    file = slash == std::string_view::npos ? name : name.substr(slash + 1);
    if (file.empty()) return fail("Path does not contain a file name");
    if (file.size() > 80) return fail("Filename greater than system maximum of 80 characters");
  }
  const char* forbidden = kind == NameKind::kBootflash ? "<>\\:\"|*?/" : "<>\\:\"|*?";
  for (char c : name) {
    auto u = static_cast<unsigned char>(c);
    if (u < 32 || u > 126 || std::strchr(forbidden, c) != nullptr)
      return fail(std::string(1, c) + " - is an invalid filename character");
  }
  if (std::all_of(file.begin(), file.end(), [](char c) { return c == ' '; }))
    return fail("Filename cannot contain only spaces");
  return {};
}

std::string overwrite_delete_command(std::string_view name) {
  return "delete bf:" + std::string(name);
}

// ("", "a.bin") gives "delete BF:a.bin", ("/", "x") "delete /x", ("/etc", "x") "delete /etc/x".
std::string delete_command(std::string_view location, std::string_view name) {
  if (location.empty()) return "delete BF:" + std::string(name);
  std::string folder = location == "/" ? std::string() : std::string(location);
  return "delete " + folder + "/" + std::string(name);
}

// "/etc/" and "/etc" both give "/etc/dir.txt"; "/" gives "/dir.txt".
std::string listing_name(std::optional<std::string_view> folder) {
  if (!folder) return "dir.txt";
  std::string f(*folder);
  if (!f.empty() && f.back() == '/') f.pop_back();
  return f + "/dir.txt";
}

std::vector<std::string> parse_listing(std::span<const std::uint8_t> data) {
  std::vector<std::string> entries;
  if (data.empty()) return entries;
  // "a\n\nb\n" loses its final byte, then splits into "a" and "b"; the empty line is skipped.
  std::string_view text(reinterpret_cast<const char*>(data.data()), data.size() - 1);
  while (!text.empty()) {
    auto lf = text.find('\n');
    auto line = text.substr(0, lf);
    // A zero byte ends the text as it would in the unit's own string.
    auto nul = line.find('\0');
    if (nul != std::string_view::npos) {
      if (nul > 0) entries.emplace_back(line.substr(0, nul));
      break;
    }
    if (!line.empty()) entries.emplace_back(line);
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return entries;
}

namespace {
// One squeeze-state poll a second, as many as the progress bar has steps.
constexpr int kSqueezePolls = 120;
}  // namespace

// Keeps references only: ctx, link and view must outlive the worker.
TransferWorker::TransferWorker(TransferContext& ctx, UnitLink& link, ProgressView& view)
    : ctx_(ctx), link_(link), view_(view) {}

// Joining here means the thread never outlives the object whose members it uses.
TransferWorker::~TransferWorker() {
  if (thread_.joinable()) thread_.join();
}

bool TransferWorker::start() {
  try {
    // std::thread reports a failure to start by throwing std::system_error.
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

TftpResult TransferWorker::wait() {
  if (thread_.joinable()) thread_.join();
  // result_ is read only after the join, so the worker's write comes first.
  return result_;
}

void TransferWorker::run() {
  // The TFTP code reports progress through ctx_.progress while the transfer runs.
  ctx_.progress = &view_;
  if (ctx_.direction == TransferContext::kDownload) {
    // A unit that stops answering, or whose squeeze never ends, ends the
    // wait: the command line has no Cancel button.
    bool gave_up = false;
    if (query_squeeze_state(link_) != 0) {
      view_.set_status(" Bootflash: Squeeze in progress");
      view_.start(kSqueezePolls);
      // At most 120 polls about a second apart; a squeeze still running at poll 120, or a poll
      // without an answer, ends with kTimeout.
      for (int poll = 1;; ++poll) {
        // Sleep in short slices so Cancel is seen at once.
        for (int slept = 0; slept < 1000 && !ctx_.cancel; slept += 50) sleep_ms(50);
        if (ctx_.cancel) break;
        view_.step();
        const auto state = query_squeeze_state(link_);
        if (state == 0) break;
        if (!state || poll >= kSqueezePolls) {
          gave_up = true;
          break;
        }
      }
    }
    if (ctx_.cancel) {
      result_ = TftpResult::kUserCancelled;
    } else if (gave_up) {
      result_ = TftpResult::kTimeout;
    } else {
      view_.set_status(" Downloading...");
      result_ = tftp_download(ctx_);
    }
  } else if (ctx_.cancel) {
    result_ = TftpResult::kUserCancelled;
  } else {
    view_.set_status(" Uploading...");
    result_ = tftp_upload(ctx_);
  }
  // Set last, so done() turns true only once result_ is final.
  done_ = true;
}

std::optional<TftpResult> run_transfer_dialog(TransferContext& ctx, UnitLink& link,
                                              Interaction& ui) {
  // Cleared before the thread starts, so a Cancel from an earlier transfer cannot stop this one.
  ctx.cancel = false;
  ProgressView& view = ui.progress_view();
  TransferWorker worker(ctx, link, view);
  if (!worker.start()) {
    ui.show_error(" File transfer progress", "CreateThread failed.");
    return std::nullopt;
  }
  ui.wait_for_transfer(worker);
  const TftpResult result = worker.wait();
  // The view is dropped from the context once the worker has ended; the dialog closes itself only
  // on kOk with close_when_done.
  ctx.progress = nullptr;
  view.finished(result, tftp_result_text(result, ctx),
                ctx.close_when_done && result == TftpResult::kOk);
  return result;
}

DownloadOutcome download_file_choose(UnitLink& link, Interaction& ui, std::string_view title,
                                     std::optional<std::string_view> folder_prefix,
                                     std::string* remote_name,
                                     const std::vector<FileType>* filter) {
  std::string box_title = title.empty() ? " File download" : std::string(title);
  std::vector<FileType> types;
  // A folder prefix means sequence files; else the caller's filter, else code and XSVF images.
  if (folder_prefix) {
    types = {{"Binary sequence", "*.sfb"}, {"All files", "*.*"}};
  } else if (filter != nullptr) {
    types = *filter;
  } else {
    types = {{"Binary Code", "*.bin"}, {"XSVF", "*.xsvf"}, {"All files", "*.*"}};
  }
  auto local = ui.choose_open_file(box_title, types, "sfb");
  if (!local) return DownloadOutcome::kNotStarted;
  auto server = usable_server(link, ui, box_title, 1);
  if (!server) return DownloadOutcome::kNotStarted;
  std::string name;
  // remote_name works both ways: a non-empty name is used, otherwise the local file name is used
  // and written back.
  if (remote_name != nullptr && !remote_name->empty()) {
    name = *remote_name;
  } else {
    name = file_name_of(*local);
    if (remote_name != nullptr) *remote_name = name;
  }
  // A prefix "/seq/" and file "show.sfb" suggest "/seq/show.sfb".
  std::string suggested = std::string(folder_prefix.value_or("")) + name;
  auto chosen = ui.choose_remote_name(suggested, TransferContext::kDownload);
  if (!chosen) return DownloadOutcome::kNotStarted;
  return download_to(link, ui, {box_title, true, false}, *server, *local, *chosen);
}

DownloadOutcome download_file(UnitLink& link, Interaction& ui, const std::string& local_path,
                              std::string_view folder_prefix) {
  // Clears the busy state on every return path, including early ones.
  struct Busy {
    Interaction& ui;
    explicit Busy(Interaction& u) : ui(u) { ui.set_busy(true); }
    ~Busy() { ui.set_busy(false); }
  } busy(ui);
  const std::string title = "TFTP download";
  auto server = usable_server(link, ui, title, 1);
  if (!server) return DownloadOutcome::kNotStarted;
  std::string suggested = std::string(folder_prefix) + file_name_of(local_path);
  auto chosen = ui.choose_remote_name(suggested, TransferContext::kDownload);
  if (!chosen) return DownloadOutcome::kNotStarted;
  return download_to(link, ui, {title, false, true}, *server, local_path, *chosen);
}

namespace {

// The upload flow; none when nothing was attempted.
std::optional<TftpResult> attempt_upload(UnitLink& link, Interaction& ui, TransferContext& ctx,
                                  std::string_view title, std::optional<std::string> save_path,
                                  std::optional<std::string> remote_name) {
  auto server = usable_server(link, ui, title, 0);
  if (!server) return std::nullopt;
  std::string name;
  if (remote_name) {
    name = *remote_name;
  } else {
    auto chosen = ui.choose_remote_name("/", TransferContext::kUpload);
    if (!chosen) return std::nullopt;
    name = *chosen;
  }
  // Reserving kUploadLimit up front makes a failed allocation show as kMemory before anything is
  // sent.
  try {
    ctx.buffer.clear();
    ctx.buffer.reserve(kUploadLimit);
  } catch (const std::bad_alloc&) {
    return TftpResult::kMemory;
  }
  ctx.direction = TransferContext::kUpload;
  ctx.source_file = nullptr;
  ctx.have_buffer = false;
  ctx.byte_count = 0;
  ctx.remote_name = name;
  ctx.server_address = server_address(*server);
  ctx.server_port = link.tftp_port();
  ctx.close_when_done = true;
  const auto result = run_transfer_dialog(ctx, link, ui);
  // Also true for none (no thread started): the buffer is released and that result passed on.
  if (result != TftpResult::kOk) {
    ctx.buffer = {};
    ctx.byte_count = 0;
    return result;
  }
  // Without save_path the data stays in ctx.buffer, with byte_count, for the caller.
  if (!save_path) return result;
  std::optional<std::string> path = *save_path;
  if (path->empty()) path = ui.choose_save_file(" Save Uploaded file");
  if (path) {
    // Only byte_count bytes are written, never more than the buffer holds.
    std::string_view content(reinterpret_cast<const char*>(ctx.buffer.data()),
                             std::min(ctx.buffer.size(), static_cast<std::size_t>(ctx.byte_count)));
    if (const Status written = platform::write_file_atomic(*path, content, 0644); !written)
      ui.show_error(title, "Can't write file " + *path + platform::out_of_space_reason(written));
  }
  // The buffer is released after saving, whether or not the write succeeded.
  ctx.buffer = {};
  ctx.byte_count = 0;
  return result;
}

}  // namespace

std::optional<TftpResult> upload_file(UnitLink& link, Interaction& ui, TransferContext& ctx,
                                      std::string_view title,
                                      std::optional<std::string> save_path,
                                      std::optional<std::string> remote_name) {
  return attempt_upload(link, ui, ctx, title, std::move(save_path), std::move(remote_name));
}

std::optional<Listing> read_remote_directory(UnitLink& link, Interaction& ui,
                                             std::optional<std::string_view> folder,
                                             std::optional<std::string_view> select) {
  // A context of its own: the caller's transfer stays as it was.
  TransferContext ctx;
  // With no save_path, attempt_upload keeps the listing in this local context.
  auto result = attempt_upload(link, ui, ctx, " Get Directory", std::nullopt, listing_name(folder));
  if (result != TftpResult::kOk) return std::nullopt;
  Listing listing;
  listing.entries = parse_listing(std::span(
      ctx.buffer.data(), std::min(ctx.buffer.size(), static_cast<std::size_t>(ctx.byte_count))));
  if (select) {
    // The first entry equal to select is selected; with no match it stays -1.
    auto it = std::find(listing.entries.begin(), listing.entries.end(), *select);
    if (it != listing.entries.end())
      listing.selected = static_cast<int>(it - listing.entries.begin());
  }
  return listing;
}

}  // namespace murivel::transfer
