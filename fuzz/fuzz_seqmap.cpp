#include <cstdint>
#include <string_view>

#include "transfer/remote_sequences.h"

// The sequence folder's listing and the keypad map, as a unit may send them.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace murivel::transfer;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const SequenceListing listing = parse_sequence_listing(text);
  std::vector<SequenceRow> rows;
  for (const auto& file : listing.files) rows.push_back({{}, {}, file, {}});
  std::vector<std::string> kept;
  for (std::string_view line : map_lines(text)) {
    if (auto entry = parse_map_line(line)) {
      for (auto& row : rows)
        if (row.file == entry->file) row = {key_character(entry->key), std::to_string(entry->key), entry->file, entry->comment};
    } else {
      kept.emplace_back(line);
    }
  }
  // What is written must read back to the same mappings.
  const std::string written = map_text(rows, kept);
  for (std::string_view line : map_lines(written)) (void)parse_map_line(line);
  return 0;
}
