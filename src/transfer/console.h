#pragma once
// The interactive steps of the transfer flows answered on a terminal: questions
// on standard error (or accepted with --yes), messages as plain lines, the names
// given on the command line, and a one-line progress bar when stderr is a tty.
#include <cstdio>
#include <functional>
#include <istream>
#include <optional>
#include <ostream>
#include <string>

#include "transfer/bootflash.h"

namespace murivel::transfer {

// A one-line bar with the status text, redrawn when the shown percentage changes.
class TerminalProgress : public ProgressView {
 public:
  // `out` none: nothing is drawn (not a terminal).
  explicit TerminalProgress(std::FILE* out) : out_(out) {}
  ~TerminalProgress() override { end_line(); }
  void set_status(std::string_view text) override;
  void finished(TftpResult result, std::string_view text, bool closes) override;
  void end_line();

 protected:
  void changed() override;

 private:
  void draw();
  std::FILE* out_;
  std::string status_;
  int shown_ = -1;
  bool drawn_ = false;
};

struct ConsoleOptions {
  bool assume_yes = false;                   // --yes: every question answered Yes
  std::optional<std::string> local_file{};   // what the open-file step answers
  std::optional<std::string> remote_name{};  // what the Remote filename step answers
  std::optional<std::string> save_file{};    // what the save-file step answers
  bool progress_bar = false;                 // draw the bar (stderr is a terminal)
  // Polled while a transfer runs: once it answers true the transfer is cancelled
  // and later messages are not shown; `abandon` runs (with the bar's line ended)
  // when the worker has not stopped a second later.
  std::function<bool()> interrupted{};
  std::function<void()> abandon{};
};

class ConsoleInteraction : public Interaction {
 public:
  ConsoleInteraction(ConsoleOptions options, std::istream& in, std::ostream& err);
  bool ask_yes_no(std::string_view title, std::string_view text) override;
  void show_error(std::string_view title, std::string_view text) override;
  std::optional<std::string> choose_open_file(std::string_view title,
                                              const std::vector<FileType>& types,
                                              std::string_view default_extension) override;
  std::optional<std::string> choose_save_file(std::string_view title) override;
  // The given remote name (else the suggestion), checked by the name rules: a
  // name with a leading slash is a folder path, any other a Bootflash name.
  std::optional<std::string> choose_remote_name(std::string_view suggested,
                                                TransferContext::Direction direction) override;
  ProgressView& progress_view() override;
  TftpResult wait_for_transfer(TransferWorker& worker) override;

  // The last message shown, for the caller's exit status.
  const std::string& last_error() const { return last_error_; }
  // The last transfer's result (none before any) and its status text.
  std::optional<TftpResult> last_result() const { return last_result_; }
  const std::string& last_result_text() const { return last_result_text_; }

 private:
  ConsoleOptions options_;
  std::istream& in_;
  std::ostream& err_;
  class View : public TerminalProgress {
   public:
    View(std::FILE* out, ConsoleInteraction& owner) : TerminalProgress(out), owner_(owner) {}
    void finished(TftpResult result, std::string_view text, bool closes) override;

   private:
    ConsoleInteraction& owner_;
  };
  std::optional<View> view_;
  std::string last_error_;
  std::optional<TftpResult> last_result_;
  std::string last_result_text_;
};

}  // namespace murivel::transfer
