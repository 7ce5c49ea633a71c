#pragma once
// Sub-commands of the command-line tool. Each cmd_*.cpp registers its commands
// with a static CommandRegistrar; main() dispatches by name.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace murivel::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // the operation failed; its message is on stderr
inline constexpr int kExitUsage = 2;   // bad command line

struct Command {
  std::string_view name;
  std::string_view synopsis;  // arguments after the name, for the usage line
  std::string_view summary;   // one line for the command list
  std::string_view details;   // further help text (may be empty)
  int (*run)(std::span<const std::string> args);  // args exclude the command name
  int order;                  // position in the command list
};

struct CommandRegistrar {
  explicit CommandRegistrar(const Command& command);
};

std::vector<const Command*> commands();  // sorted by order
const Command* find_command(std::string_view name);

// "usage: murivel NAME SYNOPSIS", the summary and the details, on stdout.
void print_command_help(const Command& command);
// Prints "murivel NAME: MESSAGE" and the usage line on stderr; answers kExitUsage.
int usage_error(const Command& command, std::string_view message);
// Prints MESSAGE on stderr; answers kExitFailed.
int failed(std::string_view message);
bool wants_help(std::span<const std::string> args);
// A window's Yes/No question on the terminal: "TITLE: QUESTION [y/N] " on
// stdout; Yes only for an answer starting with y or Y.
bool ask_yes(std::string_view title, std::string_view question);

// A small option scanner: options may come anywhere before "--"; the rest are
// operands in order.
class ArgScanner {
 public:
  explicit ArgScanner(std::span<const std::string> args) : args_(args.begin(), args.end()) {}
  // Removes `--name` (a flag) and answers whether it was there.
  bool flag(std::string_view name);
  // Removes `--name VALUE` or `--name=VALUE` (also a short alias like -o) and
  // answers the value; `missing` is set when the option had no value.
  std::optional<std::string> option(std::string_view name, std::string_view alias = {});
  // The remaining operands; an unknown option ("-x" other than "-" or a
  // negative number) is reported through `unknown`.
  std::vector<std::string> operands(std::string* unknown = nullptr);
  bool missing_value() const { return missing_; }

 private:
  std::vector<std::string> args_;
  bool missing_ = false;
};

}  // namespace murivel::cli
