/*
 * Converts between a file's bytes and the editor's UTF-16 text, and works out edits, searches and
 * printed pages as plain functions over that text. Loading runs decode_file, which takes UTF-8 or
 * else one character per byte, expands tabs and folds CR LF. It records the choices in a
 * FileFormat that encode_file needs to give the same bytes back. Editing functions return a Change
 * and never touch the text; apply_change carries one out. The line helpers line_start, line_end
 * and selected_lines are shared by tab, shift_tab and the page layout.
 */
#include "editor/text.h"

#include <algorithm>
#include <fstream>
#include <system_error>

#include "core/text.h"
#include "platform/paths.h"

namespace murivel::editor {

namespace fs = std::filesystem;

namespace {

// Strict UTF-8 (no overlongs, no surrogates); false on anything else.
bool decode_utf8(std::string_view in, std::u16string& out) {
  // Cleared first, so on failure `out` holds a partial result that callers discard.
  out.clear();
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size();) {
    const auto b0 = static_cast<unsigned char>(in[i]);
    char32_t cp = 0;
    std::size_t n = 0;
    // The lead byte sets the length and the top bits. 0xC0 and 0xC1 are refused because they can
    // only start overlong forms of ASCII, bytes above 0xF4 would start values past U+10FFFF, and a
    // stray continuation byte (0x80-0xBF) falls to the final else.
    if (b0 < 0x80) {
      cp = b0, n = 1;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
      cp = b0 & 0x1F, n = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      cp = b0 & 0x0F, n = 3;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      cp = b0 & 0x07, n = 4;
    } else {
      return false;
    }
    // A sequence cut off by the end of the input fails instead of reading past it.
    if (i + n > in.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      const auto b = static_cast<unsigned char>(in[i + k]);
      // Each continuation byte must be 10xxxxxx and adds six bits: E2 82 AC gives 0x2, then 0x82,
      // then 0x20AC.
      if ((b & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b & 0x3F);
    }
    // Two-byte overlongs are already excluded by the lead byte; three- and four-byte ones, values
    // past U+10FFFF and encoded surrogates are refused here.
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    // Split into a surrogate pair: U+1F600 less 0x10000 is 0xF600, giving 0xD83D and 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += n;
  }
  return true;
}

// A lone surrogate passed by to_utf8 takes the three-byte branch.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Each byte becomes the code point of the same value, so any byte string decodes, and encode_file
// can give the same bytes back.
std::u16string latin1(std::string_view bytes) {
  std::u16string out(bytes.size(), u'\0');
  std::transform(bytes.begin(), bytes.end(), out.begin(),
                 [](char b) { return static_cast<char16_t>(static_cast<unsigned char>(b)); });
  return out;
}

// The column resets only at '\n', so a carriage return counts as a column. With stop 8, a tab at
// column 3 becomes 5 spaces and a tab at column 8 becomes 8.
std::u16string expand_tabs(std::u16string_view text, int stop) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t column = 0;
  for (char16_t ch : text) {
    if (ch == u'\t') {
      const std::size_t spaces = stop - column % stop;
      out.append(spaces, u' ');
      column += spaces;
      continue;
    }
    out.push_back(ch);
    column = ch == u'\n' ? 0 : column + 1;
  }
  return out;
}

// The absolute, normalized name for messages; the path as given when it cannot be made absolute.
std::string path_text(const fs::path& path) {
  std::error_code ec;
  const fs::path full = fs::absolute(path, ec);
  return (ec ? path : full.lexically_normal()).string();
}

std::size_t line_start(std::u16string_view text, std::size_t pos) {
  // pos 0 is handled apart because pos - 1 would wrap. Searching from pos - 1 puts a position on a
  // '\n' in the line that newline ends.
  const auto nl = pos == 0 ? std::u16string_view::npos : text.rfind(u'\n', pos - 1);
  return nl == std::u16string_view::npos ? 0 : nl + 1;
}

std::size_t line_end(std::u16string_view text, std::size_t pos) {
  // The end excludes the newline: it is the index of the '\n', or the text size on the last line.
  const auto nl = text.find(u'\n', pos);
  return nl == std::u16string_view::npos ? text.size() : nl;
}

// Starts of the lines a selection covers; a last line starting at `end` is not one.
std::vector<std::size_t> selected_lines(std::u16string_view text, std::size_t start,
                                        std::size_t end) {
  std::vector<std::size_t> starts;
  for (std::size_t s = line_start(text, start); s < end;) {
    starts.push_back(s);
    const std::size_t e = line_end(text, s);
    // The last line has no newline, so there is no next line.
    if (e >= text.size()) break;
    s = e + 1;
  }
  return starts;
}

bool spans_lines(std::u16string_view text, std::size_t start, std::size_t end) {
  // Any newline inside [start, end) makes Tab and Shift+Tab act on whole lines.
  return text.substr(start, end - start).find(u'\n') != std::u16string_view::npos;
}

// Rebuilds the selected lines with `edit(line)` and selects them.
template <class F>
Change edit_lines(std::u16string_view text, const std::vector<std::size_t>& starts, F edit) {
  // The range runs from the first line's start to the last line's end, leaving its newline in
  // place, so the rebuilt lines are joined with '\n' alone.
  const std::size_t from = starts.front();
  const std::size_t to = line_end(text, starts.back());
  std::u16string block;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    if (i > 0) block.push_back(u'\n');
    block += edit(text.substr(starts[i], line_end(text, starts[i]) - starts[i]));
  }
  const std::size_t caret = from + block.size();
  return Change{from, to, std::move(block), from, caret};
}

char16_t fold(char16_t c) {
  // Lowers ASCII and Latin-1 capitals (0xC0-0xDE, but not 0xD7) by 32. Other letters are compared
  // exactly even when match_case is off.
  if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
  return c;
}

bool is_word_char(char16_t c) {
  // Every unit from 0xC0 up counts as a word character except 0xD7, 0xF7 and the shown carriage
  // return, so all non-Latin text, surrogates included, is word text.
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
         c == u'_' || (c >= 0xC0 && c != 0xD7 && c != 0xF7 && c != kShownCarriageReturn);
}

}  // namespace

std::u16string to_u16(std::string_view utf8) {
  std::u16string out;
  if (decode_utf8(utf8, out)) return out;
  return latin1(utf8);  // not UTF-8: one character per byte
}

std::string to_utf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A high surrogate followed by a low one is joined: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
    // 0x1F600.
    char32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00);
    }
    append_utf8(out, cp);
  }
  return out;
}

// ---- Files -----------------------------------------------------------------------

Loaded decode_file(std::string_view bytes) {
  Loaded loaded;
  std::u16string raw;
  // Invalid UTF-8 is read one character per byte, and the flag makes the save do the same.
  if (!decode_utf8(bytes, raw)) {
    loaded.format.latin1 = true;
    raw = latin1(bytes);
  }
  // Tabs are expanded before carriage returns are handled, so a CR still takes a column.
  raw = expand_tabs(raw, kLoadTabStop);

  const auto newlines = std::count(raw.begin(), raw.end(), u'\n');
  std::size_t crlf = 0;
  for (std::size_t i = 1; i < raw.size(); ++i)
    if (raw[i] == u'\n' && raw[i - 1] == u'\r') ++crlf;
  // CR LF mode needs at least one newline and a CR before every one. "a\r\nb\nc" has 2 newlines
  // and 1 pair, so its CR stays visible as a sign and is written back as it was.
  loaded.format.crlf = newlines > 0 && crlf == static_cast<std::size_t>(newlines);

  loaded.text.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char16_t ch = raw[i];
    // Only the CR of a CR LF pair is dropped, and only in CR LF mode; every other CR is shown as
    // the sign.
    if (ch == u'\r' && loaded.format.crlf && i + 1 < raw.size() && raw[i + 1] == u'\n') continue;
    loaded.text.push_back(ch == u'\r' ? kShownCarriageReturn : ch);
  }
  return loaded;
}

std::string encode_file(std::u16string_view text, const FileFormat& format) {
  std::u16string raw;
  raw.reserve(text.size() + text.size() / 16);
  for (char16_t ch : text) {
    // In CR LF mode each line end gets its CR back, and each shown sign turns back into a bare CR.
    if (ch == u'\n' && format.crlf) raw.push_back(u'\r');
    raw.push_back(ch == kShownCarriageReturn ? u'\r' : ch);
  }
  const bool fits_latin1 =
      std::all_of(raw.begin(), raw.end(), [](char16_t c) { return c <= 0xFF; });
  // The one-byte form is kept only when every unit fits in a byte, and building the string narrows
  // each unit to one char.
  if (format.latin1 && fits_latin1) return {raw.begin(), raw.end()};
  return to_utf8(raw);  // typed characters a one-byte file cannot hold are kept as UTF-8
}

LoadResult load_file(const fs::path& path) {
  LoadResult r;
  const std::string name = path_text(path);
  std::error_code ec;
  // An empty name or a folder gets the name as given in its message; the other problems use the
  // absolute name.
  if (path.empty() || fs::is_directory(path, ec)) {
    r.problem = LoadProblem::kBadName;
    r.message = with_arg(kBadName, path.string());
    return r;
  }
  if (!fs::exists(path, ec)) {
    r.problem = LoadProblem::kMissing;
    r.message = with_arg(kAskCreate, name);
    return r;
  }
  // If the size cannot be measured, the read still goes ahead and the check after it applies the
  // limit.
  const auto size = fs::file_size(path, ec);
  if (!ec && size > kMaxFileBytes) {
    r.problem = LoadProblem::kTooBig;
    r.message = with_arg(kTooBig, name);
    return r;
  }
  const auto bytes = platform::read_file(path);
  if (!bytes) {
    r.problem = LoadProblem::kCantOpen;
    r.message = with_arg(kCantOpen, name);
    return r;
  }
  if (bytes->size() > kMaxFileBytes) {  // grew since it was measured
    r.problem = LoadProblem::kTooBig;
    r.message = with_arg(kTooBig, name);
    return r;
  }
  r.loaded = decode_file(*bytes);
  return r;
}

Status create_file(const fs::path& path) {
  const std::string name = path_text(path);
  {
    // Append mode creates the file without cutting an existing one short.
    std::ofstream out(path, std::ios::binary | std::ios::app);
    if (!out) return fail(with_arg(kUnableToCreate, name));
  }
  std::error_code ec;
  // The open succeeding is not enough: only a regular file at the path counts as created.
  if (!fs::is_regular_file(path, ec)) return fail(with_arg(kErrorCreating, name));
  return {};
}

std::optional<fs::path> backup_path(const fs::path& path) {
  if (iequals(path.extension().string(), ".bak")) return std::nullopt;
  fs::path backup = path;
  backup += ".bak";
  return backup;
}

Status save_file(const fs::path& path, std::string_view bytes) {
  const Failure failed = fail(with_arg(kUnableToSave, path_text(path)));
  std::error_code ec;
  const bool existed = fs::exists(path, ec);
  unsigned mode = 0644;
  // An existing file keeps its permission bits; a new one gets 0644.
  if (existed) mode = static_cast<unsigned>(fs::status(path, ec).permissions() & fs::perms::all);

  // The temporary file sits in the same folder so the final rename does not cross file systems;
  // its name starts with a dot and ends ".save~".
  fs::path temp = path.parent_path() / ("." + path.filename().string() + ".save~");
  if (const Status written = platform::write_file_atomic(temp, bytes, mode); !written)
    return fail(failed.message + platform::out_of_space_reason(written));

  const auto backup = backup_path(path);
  bool backed_up = false;
  // The old file is moved to its backup only after the new bytes are safely written; a failed move
  // removes the temporary file and leaves everything as it was.
  if (existed && backup) {
    fs::rename(path, *backup, ec);
    if (ec) {
      fs::remove(temp, ec);
      return failed;
    }
    backed_up = true;
  }
  // If putting the new file in place fails, the backup is moved back and the temporary file
  // removed; errors in that cleanup are ignored.
  fs::rename(temp, path, ec);
  if (ec) {
    std::error_code ignored;
    if (backed_up) fs::rename(*backup, path, ignored);
    fs::remove(temp, ignored);
    return failed;
  }
  return {};
}

Result<std::u16string> text_for_caller(std::u16string text) {
  // Text longer than kMaxMemoryText, 32767 units (40000, say), is refused with a message giving
  // both numbers.
  if (text.size() > kMaxMemoryText)
    return fail(format(std::string(kTooLongForCaller).c_str(), static_cast<int>(text.size()),
                       static_cast<int>(kMaxMemoryText)));
  return text;
}

// ---- Editing --------------------------------------------------------------------------

void apply_change(std::u16string& text, const Change& change) {
  text.replace(change.from, change.to - change.from, change.insert);
}

std::optional<Change> tab(std::u16string_view text, std::size_t start, std::size_t end,
                          bool overwrite) {
  // The selection is put in order and clamped to the text, so callers may pass it in either
  // direction.
  if (start > end) std::swap(start, end);
  end = std::min(end, text.size());
  start = std::min(start, end);
  if (spans_lines(text, start, end)) {
    return edit_lines(text, selected_lines(text, start, end),
                      [](std::u16string_view line) { return u"    " + std::u16string(line); });
  }
  const std::size_t column = start - line_start(text, start);
  if (overwrite && start == end) {
    // Overwrite mode only moves the caret to the next stop. From column 5 the target is column 8;
    // there is no move when that lies past the line end.
    const std::size_t target = line_start(text, start) + (column / kIndent + 1) * kIndent;
    if (target > line_end(text, start)) return std::nullopt;
    return Change{start, start, {}, target, target};
  }
  // Inserts spaces up to the next stop, replacing any selection: column 5 gets 3 and column 4 gets
  // a full 4.
  const std::size_t n = kIndent - column % kIndent;
  return Change{start, end, std::u16string(n, u' '), start + n, start + n};
}

std::optional<Change> shift_tab(std::u16string_view text, std::size_t start, std::size_t end) {
  if (start > end) std::swap(start, end);
  end = std::min(end, text.size());
  start = std::min(start, end);
  if (!spans_lines(text, start, end)) {
    const std::size_t column = start - line_start(text, start);
    if (column == 0) return std::nullopt;
    // A single-line Shift+Tab moves the caret back to the previous stop and deletes nothing:
    // column 6 goes to 4 and column 8 goes to 4.
    const std::size_t back = column % kIndent == 0 ? kIndent : column % kIndent;
    return Change{start, start, {}, start - back, start - back};
  }
  const auto starts = selected_lines(text, start, end);
  std::size_t least = std::u16string_view::npos;
  for (std::size_t s : starts) {
    const auto line = text.substr(s, line_end(text, s) - s);
    // Any covered line shorter than 3 units cancels the whole unindent.
    if (line.size() < 3) return std::nullopt;
    // A line of only spaces counts its full length as its indent.
    const auto lead = std::min(line.find_first_not_of(u' '), line.size());
    least = std::min(least, lead);
  }
  if (least == 0) return std::nullopt;
  // Every line loses the same amount, the smallest indent capped at kIndent: lines indented 6 and
  // 2 each lose 2.
  const std::size_t cut = std::min<std::size_t>(least, kIndent);
  return edit_lines(text, starts,
                    [cut](std::u16string_view line) { return std::u16string(line.substr(cut)); });
}

std::optional<std::size_t> find(std::u16string_view text, std::u16string_view needle,
                                std::size_t from, const SearchOptions& options,
                                std::size_t limit) {
  // A match must end by `limit`, so a needle longer than the searched range finds nothing, and so
  // does an empty needle.
  limit = std::min(limit, text.size());
  if (needle.empty() || needle.size() > limit) return std::nullopt;
  for (std::size_t at = from; at + needle.size() <= limit; ++at) {
    bool same = true;
    for (std::size_t k = 0; k < needle.size() && same; ++k) {
      same = options.match_case ? text[at + k] == needle[k]
                                : fold(text[at + k]) == fold(needle[k]);
    }
    if (!same) continue;
    if (options.whole_word) {
      const std::size_t after = at + needle.size();
      // The whole-word test looks at neighbours in the full text, even past `limit`.
      if (at > 0 && is_word_char(text[at - 1])) continue;
      if (after < text.size() && is_word_char(text[after])) continue;
    }
    return at;
  }
  return std::nullopt;
}

ReplaceAll replace_all(std::u16string_view text, std::u16string_view needle,
                       std::u16string_view replacement, const SearchOptions& options,
                       std::size_t start, std::size_t end) {
  if (start > end) std::swap(start, end);
  end = std::min(end, text.size());
  start = std::min(start, end);
  ReplaceAll r;
  std::u16string block;
  std::size_t pos = start;
  // The search resumes after each match in the original text, so inserted text is never searched
  // again. In "aaa", "aa" matches once at 0, then the remaining "a" is copied.
  while (auto at = find(text, needle, pos, options, end)) {
    block.append(text.substr(pos, *at - pos));
    block.append(replacement);
    pos = *at + needle.size();
    ++r.count;
  }
  // Text after the last match is copied, so the block is the whole range with its replacements;
  // with no match it equals the old range and count stays 0.
  block.append(text.substr(pos, end - pos));
  const std::size_t caret = start + block.size();
  r.change = Change{start, end, std::move(block), start, caret};
  return r;
}

// ---- Printing ----------------------------------------------------------------------------

PageLayout layout_pages(std::u16string_view text, std::u16string_view file_name,
                        const PageMetrics& m) {
  // Character width and line height below 1 are raised to 1 so the divisions below cannot divide
  // by zero.
  const int c = std::max(1, m.char_width);
  const int lh = std::max(1, m.line_height);
  PageLayout layout;
  // A page narrower or shorter than the margins still takes one column and one row.
  layout.columns = std::max(1, (m.width - 12 * c) / c);
  layout.left = 6 * c;
  layout.right = std::max(layout.left, m.width - 6 * c);
  layout.header_top = 2 * lh;
  layout.top_rule = 4 * lh;
  layout.text_top = 5 * lh;
  layout.bottom_rule = m.height - 2 * lh;
  layout.footer_top = m.height - lh;
  // Rows fill from text_top down to three lines above the bottom: height 1320 with L 20 gives
  // (1320 - 60 - 100) / 20 = 58 rows.
  layout.rows_per_page = std::max(1, (m.height - 3 * lh - layout.text_top) / lh);

  const auto n = static_cast<std::size_t>(layout.columns);
  // A long file name keeps its last `columns` characters, the end of the path.
  const std::u16string header(
      file_name.size() > n ? file_name.substr(file_name.size() - n) : file_name);
  auto new_page = [&] {
    PrintedPage page;
    page.header = header;
    // A page's number is its position counted before it is added, so the first page is "Page 1".
    page.footer = to_u16("Page " + std::to_string(layout.pages.size() + 1));
    layout.pages.push_back(std::move(page));
  };
  new_page();

  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = line_end(text, pos);
    const std::u16string line = expand_tabs(text.substr(pos, end - pos), kPrintTabStop);
    // Stepping past the newline means a final '\n' adds no empty row at the end.
    pos = end + 1;
    std::vector<std::u16string> rows;
    // Each line is cut into rows of `columns` units after tabs are expanded to stops of 6; an
    // empty line still takes one row.
    for (std::size_t at = 0; at < line.size(); at += n) rows.push_back(line.substr(at, n));
    if (rows.empty()) rows.emplace_back();

    const auto room = static_cast<std::size_t>(layout.rows_per_page);
    auto* page = &layout.pages.back();
    // A line that does not fit begins the next page; one longer than a page runs on.
    if (!page->rows.empty() && page->rows.size() + rows.size() > room) {
      new_page();
      page = &layout.pages.back();
    }
    for (auto& row : rows) {
      if (page->rows.size() >= room) {
        new_page();
        page = &layout.pages.back();
      }
      page->rows.push_back(std::move(row));
    }
  }
  return layout;
}

}  // namespace murivel::editor
