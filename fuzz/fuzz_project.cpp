// Button (project) files: whatever is read is written back so that it reads
// the same again (fields holding a quote aside).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "buttons/button_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace murivel::buttons;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)check_button_text(text);
  const Project project = parse_project(text);
  // The format has no escape for a quote inside a field: only slots without
  // one must read back the same.
  const std::string written = project_text(project);
  const Project again = parse_project(written);
  for (std::size_t i = 0; i < project.entries.size(); ++i) {
    const Slot& slot = project.entries[i];
    if (slot.used() && (slot.caption->find('"') != std::string::npos ||
                        slot.file.find('"') != std::string::npos))
      continue;
    if (again.entries[i] != slot) std::abort();
  }
  for (const auto& slot : project.entries)
    if (slot.has_file()) (void)add_extension(slot.file);
  return 0;
}
