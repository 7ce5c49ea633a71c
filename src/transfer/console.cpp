/*
 * Answers the program's interactive transfer steps on a terminal: questions go to the error stream
 * and are read from the input stream, file and remote names come from the options, and a
 * TerminalProgress bar draws on stderr. progress_view builds a fresh View for each transfer. That
 * View's finished call and wait_for_transfer both record the last result in the owning
 * ConsoleInteraction. wait_for_transfer polls the interrupt callback, cancels the worker and, if
 * the worker still runs about a second later, ends the bar's line and calls abandon. After an
 * interrupt, questions answer No and messages are kept but not printed.
 */
#include "transfer/console.h"

#include <chrono>
#include <thread>

namespace murivel::transfer {

void TerminalProgress::set_status(std::string_view text) {
  status_ = std::string(text);
  // Resetting shown_ makes the next changed() redraw even when the percentage has not moved.
  shown_ = -1;
  draw();
}

void TerminalProgress::changed() {
  int r = range();
  // The product is taken in long long so a large position cannot overflow int. For example, 512 of
  // 2048 gives 25. A range of zero or less shows 100.
  int percent = r > 0 ? static_cast<int>(100LL * position() / r) : 100;
  // Only a change of the whole percentage redraws. With a range of 2048, positions 512 through 532
  // all show 25 and draw once.
  if (percent == shown_) return;
  shown_ = percent;
  draw();
}

void TerminalProgress::draw() {
  if (out_ == nullptr) return;
  constexpr int kWidth = 40;
  int r = range();
  int percent = r > 0 ? static_cast<int>(100LL * position() / r) : 100;
  // At 25 percent, 25 * 40 / 100 gives 10 '#' marks and 30 spaces.
  int filled = percent * kWidth / 100;
  // The leading carriage return sends each draw back over the same terminal line.
  std::fprintf(out_, "\r%s%s[%s%s] %3d%%", status_.c_str(), status_.empty() ? "" : " ",
               std::string(static_cast<std::size_t>(filled), '#').c_str(),
               std::string(static_cast<std::size_t>(kWidth - filled), ' ').c_str(), percent);
  std::fflush(out_);
  // drawn_ records that a line is left open, so end_line knows to finish it.
  drawn_ = true;
}

void TerminalProgress::finished(TftpResult, std::string_view, bool) {
  end_line();
}

void TerminalProgress::end_line() {
  // out_ is non-null whenever drawn_ is set, because draw returns before setting drawn_ when out_
  // is null.
  if (drawn_) std::fputc('\n', out_);
  drawn_ = false;
}

ConsoleInteraction::ConsoleInteraction(ConsoleOptions options, std::istream& in, std::ostream& err)
    : options_(std::move(options)), in_(in), err_(err) {}

bool ConsoleInteraction::ask_yes_no(std::string_view, std::string_view text) {
  // After an interrupt nothing more is asked: the answer is No.
  if (options_.interrupted && options_.interrupted()) return false;
  err_ << text << " [y/N] ";
  if (options_.assume_yes) {
    // With --yes the answer is echoed, so the prompt line reads as if typed.
    err_ << "y\n";
    return true;
  }
  // The flush makes the prompt visible before getline blocks.
  err_.flush();
  std::string answer;
  // End of input or a failed read counts as No. The newline closes the prompt line.
  if (!std::getline(in_, answer)) {
    err_ << "\n";
    return false;
  }
  // Only the first character decides: "yes" and "Y" are Yes, while an empty line or "n" is No.
  return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}

void ConsoleInteraction::show_error(std::string_view, std::string_view text) {
  // The text is kept even when it is not printed, so last_error still reports it.
  last_error_ = std::string(text);
  // After an interrupt the failures that follow from it are no news.
  if (options_.interrupted && options_.interrupted()) return;
  err_ << text << "\n";
}

std::optional<std::string> ConsoleInteraction::choose_open_file(std::string_view,
                                                                const std::vector<FileType>&,
                                                                std::string_view) {
  return options_.local_file;
}

std::optional<std::string> ConsoleInteraction::choose_save_file(std::string_view) {
  return options_.save_file;
}

std::optional<std::string> ConsoleInteraction::choose_remote_name(std::string_view suggested,
                                                                  TransferContext::Direction) {
  // A leading slash marks a folder path. "/etc/a.edid" is checked as "etc/a.edid" of kind
  // kFolderPath and is returned with its slash.
  std::string name = options_.remote_name.value_or(std::string(suggested));
  bool folder = !name.empty() && name[0] == '/';
  const Status valid =
      validate_remote_name(folder ? std::string_view(name).substr(1) : std::string_view(name),
                           folder ? NameKind::kFolderPath : NameKind::kBootflash);
  if (!valid) {
    show_error("Remote filename", valid.error);
    return std::nullopt;
  }
  return name;
}

ProgressView& ConsoleInteraction::progress_view() {
  // emplace destroys any earlier View first, and that destructor ends its open line. A null stream
  // makes the bar draw nothing.
  return view_.emplace(options_.progress_bar ? stderr : nullptr, *this);
}

TftpResult ConsoleInteraction::wait_for_transfer(TransferWorker& worker) {
  // Without an interrupt callback, wait() blocks until the worker ends.
  if (options_.interrupted) {
    using namespace std::chrono_literals;
    while (!worker.done() && !options_.interrupted()) std::this_thread::sleep_for(20ms);
    if (!worker.done()) {
      worker.cancel();
      // 50 polls of 20 ms give the cancelled worker about one second to stop.
      for (int i = 0; i < 50 && !worker.done(); ++i) std::this_thread::sleep_for(20ms);
      if (!worker.done() && options_.abandon) {
        if (view_) view_->end_line();
        options_.abandon();
      }
    }
  }
  // wait() supplies the result on every path, including after a cancel.
  const TftpResult result = worker.wait();
  last_result_ = result;
  return result;
}

void ConsoleInteraction::View::finished(TftpResult result, std::string_view text, bool closes) {
  TerminalProgress::finished(result, text, closes);
  owner_.last_result_ = result;
  owner_.last_result_text_ = std::string(text);
}

}  // namespace murivel::transfer
