#pragma once
// The sequence editor's text rules, without a window: loading and saving files,
// indentation, search and replace, and the printed page layout. Text is held as
// UTF-16 so positions are those of the window's text control.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace murivel::editor {

inline constexpr std::size_t kMaxFileBytes = 31999;
inline constexpr std::size_t kMaxMemoryText = 32767;  // in-memory callers get at most this
inline constexpr std::size_t kMaxSearchText = 79;
inline constexpr int kLoadTabStop = 8;
inline constexpr int kIndent = 4;
inline constexpr int kPrintTabStop = 6;

// The editor's own texts.
inline constexpr std::string_view kTitle = " Sequence Edit";
inline constexpr std::string_view kAskCreate = "Can't find file %s, create one?";
inline constexpr std::string_view kUnableToCreate = "Unable to create file %s";
inline constexpr std::string_view kErrorCreating = "Error creating file %s";
inline constexpr std::string_view kTooBig = "File %s is too big to edit";
inline constexpr std::string_view kCantOpen = "Can't open file %s";
inline constexpr std::string_view kReadError = "Error reading file";
inline constexpr std::string_view kAskSave = "Save changes to file: \n%s";
inline constexpr std::string_view kUnableToSave = "Unable to save file %s";
inline constexpr std::string_view kTooLongForCaller =
    "The text has %d characters, more than the %d that can be handed back; it was not returned";
inline constexpr std::string_view kFindTitle = " Find";
inline constexpr std::string_view kNotFound = "Can't find %s\n";
inline constexpr std::string_view kEmptySearch = "Nothing to find: the Find text is empty";
inline constexpr std::string_view kPrintTitle = " Print";
inline constexpr std::string_view kPrintStartDoc = "Print error at start of document";
inline constexpr std::string_view kPrintStartPage = "Print error at start of page %d";
inline constexpr std::string_view kPrintEndPage = "Print error at end of page %d";
inline constexpr std::string_view kBadNameTitle = " Edit";
inline constexpr std::string_view kBadName = "Error in filename: %s";

// ---- Files -------------------------------------------------------------------

// How a file's bytes became the shown text, so a save gives the same bytes back.
struct FileFormat {
  bool crlf = false;    // every line end was CR LF: shown as a plain line end
  bool latin1 = false;  // not valid UTF-8: one character per byte
};

// Carriage returns that are not part of a CR LF line end are shown as this sign.
inline constexpr char16_t kShownCarriageReturn = u'\u240D';

struct Loaded {
  std::u16string text;
  FileFormat format;
};

enum class LoadProblem { kNone, kMissing, kBadName, kTooBig, kCantOpen, kReadError };
struct LoadResult {
  LoadProblem problem = LoadProblem::kNone;
  std::string message;  // the box text for every problem but kMissing
  Loaded loaded;
};

// Reads a file for editing: the size limit, then decode_file.
LoadResult load_file(const std::filesystem::path& path);
// Answer to "create one?": an empty file.
Status create_file(const std::filesystem::path& path);
// Bytes -> shown text: tabs expanded to stops of 8 (a carriage return counts as
// a column), CR LF line ends and stray carriage returns kept recoverable.
Loaded decode_file(std::string_view bytes);
// Shown text -> bytes, the inverse of decode_file.
std::string encode_file(std::u16string_view text, const FileFormat& format);

// Where the previous version goes: the full name plus ".bak", so show.seq and
// show.inc keep separate backups; none for a file that is itself a ".bak".
std::optional<std::filesystem::path> backup_path(const std::filesystem::path& path);
// Writes `bytes` to a temporary file beside `path` first; only when that worked
// is the previous version moved to its backup and the new one put in place.
// On failure the file and its backup are as they were.
Status save_file(const std::filesystem::path& path, std::string_view bytes);

// In-memory mode: the text handed back to the caller, or the refusal.
Result<std::u16string> text_for_caller(std::u16string text);

// ---- Editing -------------------------------------------------------------------

// One edit of the text: replace [from, to) with `insert`, then select
// [anchor, caret). An edit with from == to and no insert only moves the caret.
struct Change {
  std::size_t from = 0;
  std::size_t to = 0;
  std::u16string insert;
  std::size_t anchor = 0;
  std::size_t caret = 0;
};
void apply_change(std::u16string& text, const Change& change);

// Tab and Shift+Tab with the selection [start, end) (start == end: the caret).
// None: nothing happens.
std::optional<Change> tab(std::u16string_view text, std::size_t start, std::size_t end,
                          bool overwrite);
std::optional<Change> shift_tab(std::u16string_view text, std::size_t start, std::size_t end);

struct SearchOptions {
  bool match_case = false;
  bool whole_word = false;
};
// The first match at or after `from` that ends by `limit`; none when there is none.
std::optional<std::size_t> find(std::u16string_view text, std::u16string_view needle,
                                std::size_t from, const SearchOptions& options,
                                std::size_t limit = std::u16string_view::npos);
// Replaces every match in [start, end), each search continuing after the
// inserted text. The change selects the replaced range; `count` says how many.
struct ReplaceAll {
  Change change;
  int count = 0;
};
ReplaceAll replace_all(std::u16string_view text, std::u16string_view needle,
                       std::u16string_view replacement, const SearchOptions& options,
                       std::size_t start, std::size_t end);

// ---- Printing --------------------------------------------------------------------

// Page and font measures in the printer's units.
struct PageMetrics {
  int width = 0;
  int height = 0;
  int char_width = 1;   // c: the width of "A"
  int line_height = 1;  // L
};
struct PrintedPage {
  std::u16string header;
  std::vector<std::u16string> rows;
  std::u16string footer;  // "Page N"
};
struct PageLayout {
  int columns = 1;        // N, never below 1
  int rows_per_page = 1;  // never below 1, so every line ends up on some page
  std::vector<PrintedPage> pages;
  // Where things go (left edge of the header, rules and text; tops of lines).
  int left = 0, right = 0, header_top = 0, top_rule = 0, text_top = 0, bottom_rule = 0,
      footer_top = 0;
};
PageLayout layout_pages(std::u16string_view text, std::u16string_view file_name,
                        const PageMetrics& metrics);

// UTF-8 <-> UTF-16 for names and messages.
std::u16string to_u16(std::string_view utf8);
std::string to_utf8(std::u16string_view text);

}  // namespace murivel::editor
