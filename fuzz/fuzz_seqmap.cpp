#include <cstdint>
#include <cstdlib>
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
    auto entry = parse_map_line(line);
    SequenceRow* row = nullptr;
    for (auto& r : rows)
      if (entry && !row && r.file == entry->file) row = &r;
    if (row)
      *row = {key_character(entry->key), std::to_string(entry->key), entry->file, entry->comment};
    else
      kept.emplace_back(line);
  }
  // Every mapping read from a map is read back the same from what is written.
  const std::string text_written = map_text(rows, kept);
  const std::vector<std::string_view> written = map_lines(text_written);
  std::size_t at = 0;
  for (const auto& row : rows) {
    if (row.key() == 0) continue;
    auto again = at < written.size() ? parse_map_line(written[at++]) : std::nullopt;
    if (!again || again->key != row.key() || again->file != row.file) std::abort();
  }
  return 0;
}
