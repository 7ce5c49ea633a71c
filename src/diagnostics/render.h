#pragma once
// Turns the unit's reply records into text lines, and cleans the front-panel text.
#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>

#include "core/text_sink.h"

namespace murivel::diagnostics {

// A reply record split into its frame fields. `data` points into the record.
struct ReplyRecord {
  std::uint8_t address = 0;
  std::uint8_t unit = 0;
  std::uint8_t code = 0;
  std::span<const std::uint8_t> data;  // the data bytes present
  bool truncated = false;              // fewer bytes than the length byte claims
};

// Splits a frame record (length byte L, then address, unit, function code and
// L - 3 data bytes). None when L < 3 or the frame fields are missing.
std::optional<ReplyRecord> parse_reply_record(std::span<const std::uint8_t> record);

// Writes the state text of one frame record (decoded by the decoders of
// state_records.h): the renderer's lines and an empty
// line, or the hexadecimal dump when the code has no renderer or the renderer
// rejects the record. A record with L < 3 prints nothing; a truncated one is
// dumped with the bytes it has.
void render_record(std::span<const std::uint8_t> record, const TextSink& sink);

// ctime()'s 24-character form without its line break, in local time, with
// English names whatever the locale: "Thu Jan  1 00:00:00 1970".
std::string ctime_text(std::time_t t);

// The hexadecimal dump: header line, then 16 bytes a line.
void hex_dump(std::uint8_t code, std::span<const std::uint8_t> data, const TextSink& sink);

// The front panel as the Display panel shows it.
struct FrontPanel {
  int brightness = 0;  // 0..3
  std::string text;    // " line1\r\n line2\r\n", 46 characters
};

// Cleans a front-panel read; none unless the record carries exactly 41 data bytes.
std::optional<FrontPanel> front_panel_text(std::span<const std::uint8_t> record);

}  // namespace murivel::diagnostics
