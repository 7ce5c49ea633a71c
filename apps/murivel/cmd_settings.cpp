// murivel settings show|path|set
#include <iostream>

#include "command.h"
#include "shell/settings.h"

namespace murivel::cli {
namespace {

// Shows, locates or changes the settings file through the shell's settings functions. run_settings
// picks the action by its first word and its exact argument count. show prints the file's text,
// then the keys that are read but never written. set reads the file and applies one value. It
// saves only when the formatted file would read that value back unchanged.
int run_settings(std::span<const std::string> args);

const Command kSettings{
    "settings", "show | path | set KEY VALUE",
    "Show, locate or change the settings file (Murivel.ini in the project folder).",
    "  show             the written keys as the file holds them, then the read-only keys\n"
    "  path             the settings file's path\n"
    "  set KEY VALUE    change one key by the file's reading rules and save the file;\n"
    "                   a value the rules ignore leaves the file alone (exit status 1)\n",
    &run_settings, 30};
const CommandRegistrar kRegister{kSettings};

int settings_path() {
  auto path = shell::settings_file_path();
  if (!path) {
    std::cerr << "No documents folder: HOME is not set\n";
    return kExitFailed;
  }
  std::cout << path->string() << "\n";
  return kExitOk;
}

int settings_show() {
  shell::Settings s;
  if (auto read = shell::read_settings(s); !read) {
    return failed(read.error);
  }
  std::cout << shell::format_settings_text(s);
  for (const auto& key : shell::settings_keys()) {
    // Written keys already appear in the formatted text, so only the others are added, one "key =
    // value" line each.
    if (!key.written)
      std::cout << key.key << " = " << shell::format_settings_value(s, key) << "\n";
  }
  return kExitOk;
}

int settings_set(const std::string& name, const std::string& value) {
  const shell::KeyInfo* key = shell::find_settings_key(name);
  if (key == nullptr) return usage_error(kSettings, "unknown key '" + name + "'");
  // Refused before the file is read, since saving could never store such a key.
  if (!key->written) {
    std::cerr << name << " is read from the settings file but never written; add it by hand\n";
    return kExitFailed;
  }
  shell::Settings s;
  if (auto read = shell::read_settings(s); !read) {
    return failed(read.error);
  }
  // A value the reading rules ignore leaves s as it was, so the message shows the value that
  // stays.
  if (!shell::apply_settings_value(s, *key, value)) {
    std::cerr << "Value \"" << value << "\" for " << name << " ignored; " << name
              << " stays " << shell::format_settings_value(s, *key) << "\n";
    return kExitFailed;
  }
  // The file must give the value back (a ";" starts a comment, a line is read in pieces).
  shell::Settings back;
  shell::parse_settings_text(back, shell::format_settings_text(s));
  // Only when both formatted values match is the file saved; otherwise it is left untouched.
  if (const std::string kept = shell::format_settings_value(back, *key);
      kept != shell::format_settings_value(s, *key)) {
    std::cerr << "Value \"" << value << "\" for " << name
              << " cannot be kept: the settings file would read it back as " << kept << "\n";
    return kExitFailed;
  }
  if (auto saved = shell::save_settings(s); !saved) {
    return failed(saved.error);
  }
  std::cout << name << " = " << shell::format_settings_value(s, *key) << "\n";
  return kExitOk;
}

int run_settings(std::span<const std::string> args) {
  // Any other shape, such as "show extra" or "set KEY", falls through to the usage error.
  if (args.empty()) return usage_error(kSettings, "missing action");
  const std::string& action = args[0];
  if (action == "show" && args.size() == 1) return settings_show();
  if (action == "path" && args.size() == 1) return settings_path();
  if (action == "set" && args.size() == 3) return settings_set(args[1], args[2]);
  return usage_error(kSettings, "expected 'show', 'path' or 'set KEY VALUE'");
}



}  // namespace
}  // namespace murivel::cli
