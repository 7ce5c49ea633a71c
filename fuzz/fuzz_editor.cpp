// The editor's text rules over any file it may be handed: a file without tabs
// (which load as blanks) saves back to the same bytes, the colouring stays
// inside its line, and editing at positions taken from the input never reaches
// outside the text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "editor/source_check.h"
#include "editor/text.h"

using namespace murivel::editor;

namespace {

// The first bytes steer the edits; the rest is the file.
struct Steer {
  int a = 0, b = 0;
  bool flag = false;
};

void check_change(std::u16string text, const std::optional<Change>& change) {
  if (!change) return;
  if (change->from > change->to || change->to > text.size()) std::abort();
  apply_change(text, *change);
  if (change->anchor > text.size() || change->caret > text.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const Steer steer{data[0], data[1], (data[2] & 1) != 0};
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 3, size - 3);

  const Loaded loaded = decode_file(bytes);
  const std::u16string& text = loaded.text;
  // The shown carriage-return sign saves as a carriage return, so a file that
  // holds the sign itself is the one other exception.
  const bool exact = bytes.find('\t') == std::string_view::npos &&
                     bytes.find("\xE2\x90\x8D") == std::string_view::npos;
  if (exact && encode_file(text, loaded.format) != bytes) std::abort();

  std::size_t line_start = 0;
  while (line_start <= text.size()) {
    std::size_t end = text.find(u'\n', line_start);
    if (end == std::u16string::npos) end = text.size();
    const std::u16string_view line(text.data() + line_start, end - line_start);
    std::size_t after = 0;
    for (const SyntaxSpan& span : classify_line(line)) {
      if (span.start < after || span.length == 0 || span.start + span.length > line.size())
        std::abort();
      after = span.start + span.length;
    }
    line_start = end + 1;
  }

  const std::size_t a = static_cast<std::size_t>(steer.a) % (text.size() + 1);
  const std::size_t b = static_cast<std::size_t>(steer.b) * 7 % (text.size() + 1);
  check_change(text, tab(text, a, b, steer.flag));
  check_change(text, shift_tab(text, a, b));
  const std::u16string needle = text.substr(a, 3);
  if (auto at = find(text, needle, b, {steer.flag, !steer.flag})) {
    if (*at + needle.size() > text.size()) std::abort();
  }
  const ReplaceAll replaced = replace_all(text, needle, u"\t\n", {!steer.flag, steer.flag}, b, a);
  check_change(text, replaced.change);

  // Printer-like measures: up to a few hundred columns and rows a page.
  const PageMetrics metrics{1 + steer.a * 40, 1 + steer.b * 60, 8 + steer.b % 13,
                            8 + steer.a % 17};
  const PageLayout layout = layout_pages(text.substr(0, 4096), u"fuzz.seq", metrics);
  if (layout.columns < 1 || layout.rows_per_page < 1) std::abort();
  (void)to_u16(to_utf8(text));
  return 0;
}
