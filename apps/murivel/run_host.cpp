#include "run_host.h"

#include <algorithm>
#include <iostream>
#include <string>

#include "hints.h"
#include "interrupt.h"

namespace murivel::cli {
namespace {

// "Reading file: x" and "Reading file x" say the same.
std::string words(std::string_view text) {
  std::string out(text);
  std::erase(out, ':');
  return out;
}

}  // namespace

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
  // An unreadable include is reported twice, as a plain box and then as the
  // run's error with its file and line: a terminal shows it once, with both.
  if (held_ && !error.file.empty() && words(held_->message) == words(error.message)) held_.reset();
  finish();
  if (error.file.empty())
    held_ = error;
  else
    print(error);
}

void ConsoleRunHost::finish() {
  if (held_) print(*held_);
  held_.reset();
}

void ConsoleRunHost::print(const sequence::RunError& error) {
  // The box's text without its closing question.
  sequence::RunError shown = error;
  shown.offer_edit = false;
  std::string text = shown.text();
  while (text.ends_with('\n')) text.pop_back();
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
