#pragma once
// Files on a wall unit: the queries that tell where its TFTP server is, how much
// Bootflash space is left and whether a file exists; the remote name rules; the
// directory listings; the download and upload flows with their questions and
// messages; and the transfer worker with its progress model.
//
// The flows reach the unit through UnitLink and the user through Interaction, so
// they run headless (command line, tests) as well as under the desktop dialogs.
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/result.h"
#include "diagnostics/state_records.h"
#include "transfer/tftp.h"

namespace murivel::transfer {

inline constexpr std::size_t kDownloadLimit = 2000000;

// The link operations the flows need, addressed to the current unit at device
// address 7. A reply record is a length byte followed by the frame: address byte,
// unit byte, function code, data. The transfer worker calls get_data from its own
// thread, so an implementation must let one operation at a time use the link.
class UnitLink {
 public:
  virtual ~UnitLink() = default;
  virtual std::optional<std::vector<std::uint8_t>> get_data(std::uint8_t function_code,
                                                            std::span<const std::uint8_t> data) = 0;
  virtual void send_command(std::uint8_t function_code, std::span<const std::uint8_t> data) = 0;
  // The port of the unit's TFTP server: the caller's choice, not the engine's.
  virtual std::uint16_t tftp_port() { return kTftpPort; }
};

// The data bytes of a reply record that answers `function_code` with exactly
// `length` data bytes; none for anything else.
std::optional<std::vector<std::uint8_t>> reply_data(std::span<const std::uint8_t> record,
                                                    std::uint8_t function_code, std::size_t length);

// The unit's records, decoded by the one decoder of each.
using diagnostics::DirectoryRecord;
using diagnostics::TftpServerRecord;
std::optional<TftpServerRecord> query_tftp_server(UnitLink& link, std::uint8_t before_download);
std::optional<DirectoryRecord> query_file_system(UnitLink& link);
// The used folder slots in order, names without "/"; empty when not mounted.
std::vector<std::string> folder_names(const DirectoryRecord& record);
// The server address as the socket layer takes it (network order).
std::uint32_t server_address(const TftpServerRecord& record);
// The one-byte queries: the byte, none for no answer or one of another length
// (so a squeeze state without an answer counts as running: it is not 0).
std::optional<std::uint8_t> query_file_exists(UnitLink& link, std::string_view bootflash_name);
std::optional<std::uint8_t> query_start_squeeze(UnitLink& link);
std::optional<std::uint8_t> query_squeeze_state(UnitLink& link);
// Sends a shell command text with its terminating zero.
void send_shell_command(UnitLink& link, std::string_view text);

enum class NameKind { kBootflash, kFolderPath };
// Fails with the text of the first rule the name breaks.
Status validate_remote_name(std::string_view name, NameKind kind);

// "delete bf:NAME": removes a Bootflash file before it is written again.
std::string overwrite_delete_command(std::string_view name);
// The Remote filename dialog's delete: location "" is the Bootflash, "/" the root,
// "/etc" a folder.
std::string delete_command(std::string_view location, std::string_view name);
// "dir.txt" for the Bootflash (no folder), else the folder without a trailing
// slash followed by "/dir.txt".
std::string listing_name(std::optional<std::string_view> folder);
// The entries of a received listing: its last byte is dropped (the final line
// feed), then every non-empty line in order.
std::vector<std::string> parse_listing(std::span<const std::uint8_t> data);

// What the File transfer progress dialog shows. The bar part comes from Progress.
// The status and the bar arrive on the worker thread; finished() on the thread
// that ran the dialog, once the worker has ended.
class ProgressView : public Progress {
 public:
  virtual void set_status(std::string_view text) { (void)text; }
  // The transfer ended with `result`; `text` is its status line. `closes`: the
  // dialog closes at once, else Cancel becomes "OK" and the text stays.
  virtual void finished(TftpResult result, std::string_view text, bool closes) {
    (void)result, (void)text, (void)closes;
  }
};

// The worker thread of the progress dialog: for a download it first waits out a
// running Bootflash squeeze, then runs the transfer.
class TransferWorker {
 public:
  TransferWorker(TransferContext& ctx, UnitLink& link, ProgressView& view);
  ~TransferWorker();
  bool start();  // false when the thread cannot be started
  void cancel() { ctx_.cancel = true; }
  bool done() const { return done_; }  // the worker has ended
  TftpResult wait();                   // joins the thread; the transfer's result

 private:
  void run();
  TransferContext& ctx_;
  UnitLink& link_;
  ProgressView& view_;
  std::thread thread_;
  std::atomic<bool> done_{false};
  TftpResult result_ = TftpResult::kUserCancelled;
};

struct FileType {
  std::string name;     // "Binary sequence"
  std::string pattern;  // "*.sfb"
};

// The interactive steps of the flows. Titles begin with a blank as the program's
// message boxes do.
class Interaction {
 public:
  virtual ~Interaction() = default;
  virtual bool ask_yes_no(std::string_view title, std::string_view text) = 0;
  virtual void show_error(std::string_view title, std::string_view text) = 0;
  // Open-file dialog; none on Cancel. The file must exist.
  virtual std::optional<std::string> choose_open_file(std::string_view title,
                                                      const std::vector<FileType>& types,
                                                      std::string_view default_extension) = 0;
  // Save-file dialog that asks before replacing a file; none on Cancel.
  virtual std::optional<std::string> choose_save_file(std::string_view title) = 0;
  // The Remote filename dialog: the chosen remote name, or none on Cancel.
  virtual std::optional<std::string> choose_remote_name(std::string_view suggested,
                                                        TransferContext::Direction direction) = 0;
  // The progress dialog's view, and its modal wait for the worker.
  virtual ProgressView& progress_view() = 0;
  virtual TftpResult wait_for_transfer(TransferWorker& worker) { return worker.wait(); }
  virtual void set_busy(bool busy) { (void)busy; }
};

// The File transfer progress dialog: clears the cancel flag, runs the worker,
// shows the result. Answers the transfer's result, none when no thread started.
std::optional<TftpResult> run_transfer_dialog(TransferContext& ctx, UnitLink& link,
                                              Interaction& ui);

// How far a download flow got. The flows show their own errors and results;
// callers only learn whether the progress dialog ran (a refused check, a "No"
// or a Cancel stops before it).
enum class DownloadOutcome { kNotStarted, kTransferRan };
[[nodiscard]] DownloadOutcome download_file_choose(UnitLink& link, Interaction& ui,
                                                   std::string_view title,
                                                   std::optional<std::string_view> folder_prefix,
                                                   std::string* remote_name,
                                                   const std::vector<FileType>* filter);
[[nodiscard]] DownloadOutcome download_file(UnitLink& link, Interaction& ui,
                                            const std::string& local_path,
                                            std::string_view folder_prefix);
// save_path: none keeps the data in `ctx` for the caller, "" asks for a file, else
// the file to write. Answers the transfer's result (kMemory when the buffer
// cannot be had), none when no transfer was attempted.
std::optional<TftpResult> upload_file(UnitLink& link, Interaction& ui, TransferContext& ctx,
                                      std::string_view title,
                                      std::optional<std::string> save_path,
                                      std::optional<std::string> remote_name);

struct Listing {
  std::vector<std::string> entries;
  int selected = -1;  // index of the entry equal to the name to select
};
// Reads "dir.txt" of the Bootflash (no folder) or of a folder; none after a failure
// (the caller keeps its list).
std::optional<Listing> read_remote_directory(UnitLink& link, Interaction& ui,
                                             std::optional<std::string_view> folder,
                                             std::optional<std::string_view> select);

}  // namespace murivel::transfer
