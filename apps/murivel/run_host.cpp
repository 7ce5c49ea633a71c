/*
 * Routes the runner's host calls to the console: output lines to standard output, flushed by
 * std::endl, progress messages only when verbose, and notices and errors to standard error.
 * error_box sets failed for the caller to read after the run, and set_current_unit keeps its own
 * unit and the link's in step.
 */
#include "run_host.h"

#include <iostream>
#include <string>

#include "hints.h"
#include "interrupt.h"

namespace murivel::cli {

void ConsoleRunHost::output(std::string_view text) {
  std::cout << text << std::endl;
}

void ConsoleRunHost::message_line(std::string_view text) {
  if (verbose_ && !text.empty()) std::cerr << text << "\n";
}

void ConsoleRunHost::notice(std::string_view text) {
  std::cerr << text << "\n";
}

void ConsoleRunHost::error_box(const sequence::RunError& error) {
  failed = true;
  print(error);
}

void ConsoleRunHost::print(const sequence::RunError& error) {
  // The box's text without its closing question.
  sequence::RunError shown = error;
  shown.offer_edit = false;
  std::string text = shown.text();
  while (text.ends_with('\n')) text.pop_back();
  // Standard output is flushed first so that an error appears after the output lines that came
  // before it.
  std::cout.flush();
  std::cerr << text << "\n";
  if (auto hint = converting_hint(error.message, OperandSource::kSequence, no_std))
    std::cerr << *hint << "\n";
}

void ConsoleRunHost::set_current_unit(int unit) {
  unit_ = unit;
  link_.set_current_unit(unit);
}

bool ConsoleRunHost::yield() {
  return interrupted();
}

}  // namespace murivel::cli
