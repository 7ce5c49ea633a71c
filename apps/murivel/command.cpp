/*
 * Keeps the list of sub-commands, together with the helpers they share for help text, errors,
 * yes/no questions and argument scanning. Each CommandRegistrar adds a pointer to the shared
 * registry as its static object is built; commands() and find_command read that registry later.
 * ArgScanner copies the arguments and removes each flag or option as a command claims it. That way
 * operands() finally sees only unclaimed words and can report the first leftover option.
 */
#include "command.h"

#include <algorithm>
#include <cctype>
#include <iostream>

namespace murivel::cli {
namespace {
std::vector<const Command*>& registry() {
  // A function-local static is built on first use, so registrars in other files can add to it
  // during static initialisation whichever file's statics run first.
  static std::vector<const Command*> list;
  return list;
}
}  // namespace

CommandRegistrar::CommandRegistrar(const Command& command) { registry().push_back(&command); }

std::vector<const Command*> commands() {
  // Sorts a copy; stable_sort keeps registration order among commands with equal order.
  auto list = registry();
  std::stable_sort(list.begin(), list.end(),
                   [](const Command* a, const Command* b) { return a->order < b->order; });
  return list;
}

const Command* find_command(std::string_view name) {
  // A linear search that answers the first registered command with that name.
  for (const Command* c : registry())
    if (c->name == name) return c;
  return nullptr;
}

void print_command_help(const Command& c) {
  std::cout << "usage: murivel " << c.name << (c.synopsis.empty() ? "" : " ") << c.synopsis
            << "\n\n"
            << c.summary << "\n";
  if (!c.details.empty()) std::cout << "\n" << c.details;
  // A newline is added only when the details lack one; empty details print nothing.
  if (!c.details.empty() && c.details.back() != '\n') std::cout << "\n";
}

int usage_error(const Command& c, std::string_view message) {
  std::cerr << "murivel " << c.name << ": " << message << "\n"
            << "usage: murivel " << c.name << " " << c.synopsis << "\n";
  return kExitUsage;
}

int failed(std::string_view message) {
  std::cerr << message << "\n";
  return kExitFailed;
}

bool ask_yes(std::string_view title, std::string_view question) {
  // A question that ends its own line gets the choice on the next one.
  std::cout << title << ": " << question << (question.ends_with('\n') ? "" : " ") << "[y/N] "
            << std::flush;
  std::string answer;
  // At end of input the answer stays empty, which counts as No.
  std::getline(std::cin, answer);
  return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}

bool wants_help(std::span<const std::string> args) {
  // Every word is checked, including those after --.
  return std::any_of(args.begin(), args.end(),
                     [](const std::string& a) { return a == "--help" || a == "-h"; });
}

bool ArgScanner::flag(std::string_view name) {
  // Removes only the first occurrence and, unlike option, also looks past --.
  auto it = std::find(args_.begin(), args_.end(), "--" + std::string(name));
  if (it == args_.end()) return false;
  args_.erase(it);
  return true;
}

std::optional<std::string> ArgScanner::option(std::string_view name, std::string_view alias) {
  const std::string longform = "--" + std::string(name);
  for (auto it = args_.begin(); it != args_.end(); ++it) {
    // Nothing after -- is taken as an option.
    if (*it == "--") break;
    if (it->rfind(longform + "=", 0) == 0) {
      std::string value = it->substr(longform.size() + 1);
      args_.erase(it);
      return value;
    }
    if (*it == longform || (!alias.empty() && *it == alias)) {
      // A trailing --name with no value is removed and recorded in missing_, which stays set. The
      // next word becomes the value even when it begins with -, so --mode -x gives -x.
      if (it + 1 == args_.end()) {
        missing_ = true;
        args_.erase(it);
        return std::nullopt;
      }
      std::string value = *(it + 1);
      args_.erase(it, it + 2);
      return value;
    }
  }
  return std::nullopt;
}

std::vector<std::string> ArgScanner::operands(std::string* unknown) {
  std::vector<std::string> out;
  bool literal = false;
  for (const auto& a : args_) {
    if (!literal && a == "--") {
      literal = true;
      continue;
    }
    // A lone - and a dash followed by a digit, such as -1, are operands. Only the first other dash
    // word is reported through unknown.
    bool looks_like_option = a.size() > 1 && a[0] == '-' &&
                             !std::isdigit(static_cast<unsigned char>(a[1]));
    if (!literal && looks_like_option) {
      if (unknown && unknown->empty()) *unknown = a;
      continue;
    }
    out.push_back(a);
  }
  return out;
}

}  // namespace murivel::cli
