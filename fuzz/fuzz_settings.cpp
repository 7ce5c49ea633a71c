/*
 * Parses input as settings text into default Settings, formats them back, then runs the
 * button-file text check.
 */
#include <cstdint>
#include <string_view>

#include "buttons/button_file.h"
#include "shell/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  murivel::shell::Settings s;
  murivel::shell::parse_settings_text(s, text);
  (void)murivel::shell::format_settings_text(s);
  (void)murivel::buttons::check_button_text(text);
  return 0;
}
