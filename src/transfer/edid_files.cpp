/*
 * Handles the EDID tables a unit keeps in /etc. It checks names, splits a directory listing into
 * table names, builds the delete shell command, and fetches a table over the TFTP upload to check
 * and decode it. EdidFiles holds the listing and an index into it. Every read_list clears that
 * selection, so the actions that depend on a selection must follow a fresh select. A delete is
 * confirmed only by reading the listing up to three times. EdidCapture reads the output settings
 * and then a channel mask before capture sends the chosen channel.
 */
#include "transfer/edid_files.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>

#include "core/function_codes.h"
#include "core/text.h"
#include "diagnostics/edid.h"
#include "diagnostics/state_records.h"

namespace murivel::transfer {
namespace {

constexpr std::string_view kEdidSuffix = ".edid";
constexpr int kLooks = 3;         // listings read after a delete
constexpr int kLookPauseMs = 200;  // between them

// "a.edid" becomes "/etc/a.edid".
std::string folder_path(std::string_view name) {
  return std::string(kEdidFolder) + "/" + std::string(name);
}

// The span views the string's own bytes, so the text must outlive it.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

bool is_edid_name(std::string_view line) {
  // Only the part from the last dot is compared, ignoring case. "x.tar.EDID" passes, while "edid"
  // has no dot and fails.
  const auto dot = line.rfind('.');
  return dot != std::string_view::npos && iequals(line.substr(dot), kEdidSuffix);
}

Status check_edid_name(std::string_view name) {
  // The checks run in order: empty, any slash, suffix, and then the flash rules on the full /etc
  // path.
  if (name.empty()) return fail("No filename entered");
  if (name.find('/') != std::string_view::npos)
    return fail(with_arg("%s - is a table in /etc: give its name without a folder", name));
  if (!is_edid_name(name)) return fail(with_arg("%s - is not an EDID file (*.edid)", name));
  // The flash rules also bound the frames: "delete /etc/" and 80 characters fit.
  return validate_remote_name(folder_path(name), NameKind::kFolderPath);
}

std::vector<std::string> parse_edid_listing(std::span<const std::uint8_t> data) {
  std::vector<std::string> names;
  std::size_t start = 0;
  // Lines end at each LF. Bytes after the last LF are dropped, so "a.edid\r\nb.txt\nc.edid" yields
  // only "a.edid".
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (data[i] != '\n') continue;
    std::string line(reinterpret_cast<const char*>(data.data() + start), i - start);
    start = i + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (check_edid_name(line)) names.push_back(std::move(line));
  }
  return names;
}

std::string edid_delete_command(std::string_view name) {
  return "delete " + folder_path(name);
}

FileFetch upload_fetch(UnitLink& link, Interaction& ui) {
  // The lambda holds link and ui by reference, so both must outlive every copy of the returned
  // FileFetch.
  return [&link, &ui](const std::string& remote) -> std::optional<std::vector<std::uint8_t>> {
    TransferContext ctx;
    const auto result = upload_file(link, ui, ctx, kUploadTitle, std::nullopt, remote);
    if (result != TftpResult::kOk) return std::nullopt;
    // The buffer is cut to the reported byte count, and a negative count clamps to zero. A
    // 512-byte buffer with a count of 256 keeps 256 bytes, while a count of -1 leaves it empty.
    ctx.buffer.resize(
        std::min(ctx.buffer.size(), static_cast<std::size_t>(std::max(0, ctx.byte_count))));
    return std::move(ctx.buffer);
  };
}

std::optional<EdidTable> fetch_edid(const FileFetch& fetch, Interaction& ui,
                                    std::string_view name) {
  auto data = fetch(folder_path(name));
  // A missing reply and an empty file both show the same upload failure.
  if (!data || data->empty()) {
    ui.show_error(diagnostics::kEdidErrorCaption, kUploadFailed);
    return std::nullopt;
  }
  auto check = diagnostics::check_edid(*data);
  if (!check.ok()) {
    ui.show_error(diagnostics::kEdidErrorCaption, check.error);
    return std::nullopt;
  }
  // The table keeps the bytes that check_edid returned, and the decoded listing lines are then
  // added to it.
  EdidTable table{std::string(name), std::move(check.bytes), {}};
  diagnostics::decode_edid(table.bytes, collect_lines(table.lines));
  return table;
}

// ---- Set EDID ----

EdidFiles::EdidFiles(UnitLink& link, Interaction& ui, EdidSort& sort, SelectUnit select_unit,
                     int unit)
    : link_(link),
      ui_(ui),
      sort_(sort),
      select_unit_(std::move(select_unit)),
      unit_(unit),
      opening_unit_(unit),
      fetch_(upload_fetch(link, ui)),
      pause_([](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }) {}

bool EdidFiles::read_list() {
  // The selection is cleared first, so an old index never points into a new list. A failed fetch
  // leaves the list empty.
  selected_.reset();
  names_.clear();
  auto data = fetch_(folder_path("dir.txt"));
  if (!data) return false;
  names_ = parse_edid_listing(*data);
  return true;
}

bool EdidFiles::select(int index) {
  if (index < 0 || index >= static_cast<int>(names_.size())) return false;
  selected_ = index;
  return true;
}

bool EdidFiles::select_name(std::string_view name) {
  auto it = std::find(names_.begin(), names_.end(), name);
  // With duplicate names, the first match is selected.
  return it != names_.end() && select(static_cast<int>(it - names_.begin()));
}

const std::string* EdidFiles::selected_name() const {
  return selected_ ? &names_[static_cast<std::size_t>(*selected_)] : nullptr;
}

bool EdidFiles::make_default_enabled() const {
  const std::string* name = selected_name();
  // The name is compared ignoring case, so "DVI.EDID" also disables Make Default.
  return name && !iequals(*name, kDefaultEdid);
}

bool EdidFiles::sort_by_name() {
  // With fewer than two names the direction is not turned.
  if (names_.size() < 2) return false;
  // The flip comes before sorting. From the initial false, the first click sorts descending.
  sort_.descending = !sort_.descending;
  const std::string* chosen = selected_name();
  // The name is copied because sorting moves the strings, and the pointer would then read a
  // different entry.
  const std::string keep = chosen ? *chosen : std::string();
  const auto less = [](const std::string& a, const std::string& b) {
    return std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(),
        [](unsigned char x, unsigned char y) { return std::tolower(x) < std::tolower(y); });
  };
  // stable_sort keeps names that differ only in case, such as "A.edid" and "a.edid", in their
  // current order.
  if (sort_.descending)
    std::stable_sort(names_.begin(), names_.end(), [&](auto& a, auto& b) { return less(b, a); });
  else
    std::stable_sort(names_.begin(), names_.end(), less);
  // The selection stays on its name, as a sorted list view keeps it.
  if (chosen) select_name(keep);
  return true;
}

DeleteOutcome EdidFiles::delete_selected() {
  const std::string* chosen = selected_name();
  if (!chosen || !check_edid_name(*chosen)) return DeleteOutcome::kRefused;
  const std::string name = *chosen;
  // Only the default table asks first. Any other valid name is deleted without a question.
  if (iequals(name, kDefaultEdid) &&
      !ui_.ask_yes_no(kSetEdidTitle,
                      with_arg("%s is the table the unit presents on its DVI input by "
                               "default.\nDelete it?",
                               name)))
    return DeleteOutcome::kDeclined;
  send_shell_command(link_, edid_delete_command(name));
  // The unit answers nothing: only a fresh listing tells whether the file went.
  for (int look = 0; look < kLooks; ++look) {
    // There are three looks with a pause only between them, giving two pauses of 200 ms.
    if (look > 0) pause_(kLookPauseMs);
    // Each read clears the selection, so after the send no outcome leaves anything selected.
    if (!read_list()) return DeleteOutcome::kUnread;
    if (std::find(names_.begin(), names_.end(), name) == names_.end())
      return DeleteOutcome::kDeleted;
  }
  return DeleteOutcome::kStillListed;
}

std::optional<EdidTable> EdidFiles::view_selected() {
  const std::string* chosen = selected_name();
  if (!chosen) return std::nullopt;
  if (auto valid = check_edid_name(*chosen); !valid) {
    ui_.show_error(diagnostics::kEdidErrorCaption, valid.error);
    return std::nullopt;
  }
  return fetch_edid(fetch_, ui_, *chosen);
}

Status EdidFiles::make_default_selected() {
  const std::string* chosen = selected_name();
  if (!chosen) return fail("No file selected");
  // The checks run in order: no selection, already the default, then an invalid name.
  if (!make_default_enabled()) return fail(with_arg("%s is the default already", *chosen));
  if (auto valid = check_edid_name(*chosen); !valid) return valid;
  link_.send_command(kFnEdidDefault, bytes_of(*chosen));
  // The fresh listing's success does not change the result. Success means the command was sent.
  read_list();
  return {};
}

void EdidFiles::capture_closed(bool captured) {
  if (captured) read_list();
}

void EdidFiles::choose_unit(int unit) {
  // Choosing the current unit again neither switches units nor rereads the list.
  if (unit == unit_) return;
  unit_ = unit;
  if (select_unit_) select_unit_(unit);
  // The list shown must be this unit's before Delete or Make Default act on it.
  read_list();
}

// ---- Capture EDID ----

EdidCapture::EdidCapture(UnitLink& link, Interaction& ui, EdidFiles::SelectUnit select_unit,
                         int unit)
    : link_(link),
      ui_(ui),
      select_unit_(std::move(select_unit)),
      unit_(unit),
      opening_unit_(unit) {}

CaptureOpening EdidCapture::open() {
  return read_unit(true);
}

CaptureOpening EdidCapture::read_unit(bool show_box) {
  // The mask and message are cleared first, so any early return leaves every channel disabled.
  mask_ = 0;
  message_.clear();
  auto settings = link_.get_data(FN_READOUT, {});
  // If the reply is missing, reply_data rejects it, or decode_output fails, the result is
  // kNoSettings.
  auto data = settings ? reply_data(*settings, FN_READOUT, 17) : std::nullopt;
  auto output = data ? diagnostics::decode_output(*data) : std::nullopt;
  if (!output) return CaptureOpening::kNoSettings;
  if (output->mode != 0) {
    // Only open() shows the box. On a unit change the text stays in message_line.
    if (show_box) ui_.show_error(kCaptureCaption, kNeedsDvi);
    message_ = std::string(kNeedsDvi);
    return CaptureOpening::kNotDvi;
  }
  auto record = link_.get_data(kFnCapturable, {});
  auto capturable = record ? reply_data(*record, kFnCapturable, 6) : std::nullopt;
  if (!capturable) return CaptureOpening::kNoMask;
  // The mask is bytes 4 and 5 with the low byte first. 0x05, 0x00 enables channels 1 and 3.
  mask_ = static_cast<std::uint16_t>((*capturable)[4] | ((*capturable)[5] << 8));
  return CaptureOpening::kReady;
}

bool EdidCapture::channel_enabled(int channel) const {
  // Channel n maps to bit n - 1. Anything outside 1..16 is disabled.
  return channel >= 1 && channel <= kCaptureChannels && ((mask_ >> (channel - 1)) & 1) != 0;
}

bool EdidCapture::capture(int channel) {
  if (!channel_enabled(channel)) return false;
  std::vector<std::uint8_t> data{static_cast<std::uint8_t>(channel)};
  // The payload is the channel byte, with a second byte of 1 when the vendor block is suppressed.
  if (suppress_vendor_block) data.push_back(1);
  link_.send_command(kFnEdidCapture, data);
  // captured_ is never reset here, and capture_closed(true) on the Set EDID side then rereads its
  // list.
  captured_ = true;
  return true;
}

CaptureOpening EdidCapture::choose_unit(int unit) {
  // Unlike EdidFiles::choose_unit, the unit is selected and read even when it is already current.
  unit_ = unit;
  if (select_unit_) select_unit_(unit);
  return read_unit(false);
}

}  // namespace murivel::transfer
