/*
 * Maps a simulated unit's storage onto a host folder: "bootflash" holds the Bootflash, and "flash"
 * holds the flash root and its folders. `locate` turns a unit name into a host path, or into a
 * listing request when the name is "dir.txt"; TFTP reads and writes and the shell's delete all
 * resolve names through it. Bootflash space is modelled as capacity minus file sizes minus
 * `dirty_`, the bytes of deleted files. A squeeze started by a function-code request clears
 * `dirty_` when its time is up, and `settle_squeeze` applies this lazily on each query. `answer`
 * sends each function code to its binary reply builder.
 */
#include "transfer/unit_store.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "core/function_codes.h"
#include "core/text.h"
#include "platform/paths.h"
#include "transfer/bootflash.h"

namespace murivel::transfer {
namespace fs = std::filesystem;
namespace {

// In any location, this name reads a generated list of file names instead of a file.
constexpr std::string_view kListing = "dir.txt";
// The largest value three bytes hold; replies and `dirty_` are clamped to it.
constexpr std::uint32_t kU24Max = 0xFFFFFF;

// Characters a unit file name may hold; the slash separates folders.
bool valid_name(std::string_view name, std::size_t max) {
  if (name.empty() || name.size() > max || name == "." || name == "..") return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return c > 32 && c < 127 && std::strchr("<>\\:\"|*?/", c) == nullptr;
  });
}

// Writes three bytes, least significant first, clamped: 0x012345 gives 45 23 01, and 0x01234567
// gives FF FF FF.
void put_u24le(std::vector<std::uint8_t>& out, std::uint32_t v) {
  v = std::min(v, kU24Max);
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
}

// Text of a request: up to its terminating zero, or all of it.
std::string request_text(std::span<const std::uint8_t> request) {
  auto end = std::find(request.begin(), request.end(), std::uint8_t{0});
  return std::string(request.begin(), end);
}

StoreError store_error(std::uint16_t code, std::string text) {
  return {code, std::move(text)};
}

}  // namespace

UnitStore::UnitStore(StoreOptions options) : options_(std::move(options)) {}

// "sequence" and "etc" are created only when "flash" did not exist before, so they are never
// recreated in an existing store. Any failure in the chain ends it and is reported.
Status UnitStore::open() {
  std::error_code ec;
  bool fresh = !fs::exists(options_.folder / "flash", ec);
  fs::create_directories(options_.folder / "bootflash", ec);
  if (!ec) fs::create_directories(options_.folder / "flash", ec);
  if (!ec && fresh) {
    fs::create_directories(options_.folder / "flash" / "sequence", ec);
    if (!ec) fs::create_directories(options_.folder / "flash" / "etc", ec);
  }
  if (ec) return fail("Cannot create " + options_.folder.string() + ": " + ec.message());
  return {};
}

// "" means the Bootflash, "/" the flash root, and "/name" the flash folder name; any other
// location is expected to begin with '/'.
fs::path UnitStore::location_path(std::string_view location) const {
  if (location.empty()) return options_.folder / "bootflash";
  if (location == "/") return options_.folder / "flash";
  return options_.folder / "flash" / std::string(location.substr(1));
}

// Only regular files, sorted. A missing folder gives an empty list because the error-code
// overloads do not throw. Callers hold `mutex_`.
std::vector<std::string> UnitStore::list_locked(std::string_view location) const {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(location_path(location), ec)) {
    if (entry.is_regular_file(ec)) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> UnitStore::list(std::string_view location) {
  std::lock_guard lock(mutex_);
  return list_locked(location);
}

// Only directories with valid names count. Sorting comes before truncation to kFolderSlots, so
// folders past the slots are invisible to `locate` and to the file-system reply.
std::vector<std::string> UnitStore::folders() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(options_.folder / "flash", ec)) {
    std::string name = entry.path().filename().string();
    if (entry.is_directory(ec) && valid_name(name, kFolderNameMax)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  if (names.size() > kFolderSlots) names.resize(kFolderSlots);
  return names;
}

// An existing folder counts as success; a new one is refused once every slot is taken.
bool UnitStore::make_folder(std::string_view name) {
  if (!valid_name(name, kFolderNameMax)) return false;
  std::lock_guard lock(mutex_);
  auto existing = folders();
  if (std::find(existing.begin(), existing.end(), name) != existing.end()) return true;
  if (existing.size() >= kFolderSlots) return false;
  std::error_code ec;
  return fs::create_directory(options_.folder / "flash" / std::string(name), ec);
}

// The total is clamped to 32 bits.
std::uint32_t UnitStore::bootflash_used() const {
  std::uint64_t used = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(options_.folder / "bootflash", ec)) {
    if (entry.is_regular_file(ec)) used += entry.file_size(ec);
  }
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(used, UINT32_MAX));
}

// Once the squeeze's end time has passed, it ends and its dirty bytes are freed, with no timer
// needed.
void UnitStore::settle_squeeze() {
  if (squeeze_end_ && std::chrono::steady_clock::now() >= *squeeze_end_) {
    squeeze_end_.reset();
    dirty_ = 0;
  }
}

void UnitStore::set_bootflash_space(std::uint32_t capacity, std::uint32_t dirty) {
  std::lock_guard lock(mutex_);
  options_.bootflash_capacity = capacity;
  dirty_ = dirty;
}

// Example: capacity 1000, 700 bytes of files and 200 dirty give 100 free; with 900 bytes of files,
// the answer is 0 instead of wrapping.
std::uint32_t UnitStore::bootflash_free() {
  std::lock_guard lock(mutex_);
  settle_squeeze();
  std::uint64_t taken = std::uint64_t{bootflash_used()} + dirty_;
  return taken >= options_.bootflash_capacity
             ? 0
             : static_cast<std::uint32_t>(options_.bootflash_capacity - taken);
}

std::uint32_t UnitStore::bootflash_dirty() {
  std::lock_guard lock(mutex_);
  settle_squeeze();
  return dirty_;
}

bool UnitStore::squeeze_running() {
  std::lock_guard lock(mutex_);
  settle_squeeze();
  return squeeze_end_.has_value();
}

// A name without a leading '/' is a Bootflash file, which has no folders. "/x" is in the flash
// root, and "/f/x" needs f among `folders()`. A second slash fails `valid_name`, so only one
// folder level exists. Errors use TFTP codes: 1 for an unknown folder, 2 for a bad name.
std::optional<UnitStore::Place> UnitStore::locate(std::string_view name, StoreError& error) {
  Place place;
  if (name.empty() || name[0] != '/') {
    place.bootflash = true;
    if (name == kListing) {
      place.listing = true;
      return place;
    }
    if (!valid_name(name, kBootflashNameMax)) {
      error = store_error(2, "Invalid Bootflash file name");
      return std::nullopt;
    }
    place.path = options_.folder / "bootflash" / std::string(name);
    return place;
  }
  std::string_view rest = name.substr(1);
  std::size_t slash = rest.find('/');
  std::string_view file = rest;
  place.location = "/";
  if (slash != std::string_view::npos) {
    std::string_view folder = rest.substr(0, slash);
    file = rest.substr(slash + 1);
    auto known = folders();
    if (!valid_name(folder, kFolderNameMax) ||
        std::find(known.begin(), known.end(), folder) == known.end()) {
      error = store_error(1, "Directory not found");
      return std::nullopt;
    }
    place.location = "/" + std::string(folder);
  }
  if (file == kListing) {
    place.listing = true;
    return place;
  }
  if (!valid_name(file, kFlashNameMax)) {
    error = store_error(2, "Invalid file name");
    return std::nullopt;
  }
  place.path = location_path(place.location) / std::string(file);
  return place;
}

std::optional<std::vector<std::uint8_t>> UnitStore::read_file(std::string_view remote_name,
                                                              StoreError& error) {
  auto place = locate(remote_name, error);
  if (!place) return std::nullopt;
  std::lock_guard lock(mutex_);
  // Each name is followed by '\n'; an empty location gives empty data.
  if (place->listing) {
    std::vector<std::uint8_t> text;
    for (const auto& n : list_locked(place->location)) {
      text.insert(text.end(), n.begin(), n.end());
      text.push_back('\n');
    }
    return text;
  }
  std::ifstream in(place->path, std::ios::binary);
  std::error_code ec;
  // A directory with the requested name also answers "File not found".
  if (!in || !fs::is_regular_file(place->path, ec)) {
    error = store_error(1, "File not found");
    return std::nullopt;
  }
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Flash writes are never checked for space and may overwrite. A Bootflash write is refused during
// a squeeze (code 0 with a text), for an existing file (6), or when a known size exceeds the free
// space (3). With no size, the space check is skipped.
bool UnitStore::can_write(std::string_view remote_name, std::optional<std::size_t> size,
                          StoreError& error) {
  auto place = locate(remote_name, error);
  if (!place) return false;
  if (place->listing) {
    error = store_error(2, "Access violation");
    return false;
  }
  if (!place->bootflash) return true;
  std::lock_guard lock(mutex_);
  settle_squeeze();
  std::error_code ec;
  if (squeeze_end_) {
    error = store_error(0, "Bootflash: squeeze in progress");
    return false;
  }
  // The Bootflash never overwrites: the old file must be deleted first.
  if (fs::exists(place->path, ec)) {
    error = store_error(6, "File already exists");
    return false;
  }
  std::uint64_t taken = std::uint64_t{bootflash_used()} + dirty_;
  std::uint64_t free =
      taken >= options_.bootflash_capacity ? 0 : options_.bootflash_capacity - taken;
  if (size && *size > free) {
    error = store_error(3, "Disk full");
    return false;
  }
  return true;
}

bool UnitStore::write_file(std::string_view remote_name, std::span<const std::uint8_t> data,
                           StoreError& error) {
  std::lock_guard lock(mutex_);
  // Checked again with the real size, since the file or the free space may have changed since the
  // request.
  if (!can_write(remote_name, data.size(), error)) return false;
  auto place = locate(remote_name, error);
  if (!place) return false;
  std::string_view content(reinterpret_cast<const char*>(data.data()), data.size());
  // The atomic write follows links; a unit's file replaces one instead, so a
  // write never leaves the store's folder.
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(place->path, ec))) fs::remove(place->path, ec);
  // Any failure of the atomic write is reported as "Disk full".
  if (!platform::write_file_atomic(place->path, content, 0644)) {
    error = store_error(3, "Disk full");
    return false;
  }
  return true;
}

// 11 bytes: 1, the four address bytes, then free space and dirty bytes as three-byte values.
std::vector<std::uint8_t> UnitStore::reply_tftp_server(std::span<const std::uint8_t>) {
  std::vector<std::uint8_t> out(5, 0);
  out[0] = 1;
  std::memcpy(out.data() + 1, &options_.server_address, 4);  // already network order
  put_u24le(out, bootflash_free());
  put_u24le(out, bootflash_dirty());
  return out;
}

// One byte: 1 when the Bootflash holds a regular file of that name, 0 otherwise or for an invalid
// name.
std::vector<std::uint8_t> UnitStore::reply_file_exists(std::span<const std::uint8_t> request) {
  std::string name = request_text(request);
  if (!valid_name(name, kBootflashNameMax)) return {0};
  std::lock_guard lock(mutex_);
  std::error_code ec;
  return {static_cast<std::uint8_t>(fs::is_regular_file(options_.folder / "bootflash" / name, ec))};
}

// Starting while a squeeze runs keeps its original end time; the reply is always 0.
std::vector<std::uint8_t> UnitStore::reply_start_squeeze(std::span<const std::uint8_t>) {
  std::lock_guard lock(mutex_);
  settle_squeeze();
  if (!squeeze_end_) squeeze_end_ = std::chrono::steady_clock::now() + options_.squeeze_time;
  return {0};
}

std::vector<std::uint8_t> UnitStore::reply_squeeze_state(std::span<const std::uint8_t>) {
  return {static_cast<std::uint8_t>(squeeze_running() ? 1 : 0)};
}

// A leading 1, then folder i's name copied from offset 1 + 11·i into the zeroed 56 bytes.
std::vector<std::uint8_t> UnitStore::reply_file_system(std::span<const std::uint8_t>) {
  std::vector<std::uint8_t> out(56, 0);
  out[0] = 1;
  auto names = folders();
  for (std::size_t i = 0; i < names.size(); ++i)
    std::copy(names[i].begin(), names[i].end(),
              out.begin() + 1 + static_cast<std::ptrdiff_t>(i * 11));
  return out;
}

// Understands only "delete <target>". A "bf:" prefix (any case) selects the Bootflash, and the
// rest must not start with '/'; otherwise the target must start with '/'. Example: "delete
// bf:app.bin" removes a Bootflash file, and "delete /seq/a.txt" removes a file in the flash folder
// seq. Gives false for anything it does not delete.
bool UnitStore::run_shell_command(std::span<const std::uint8_t> request) {
  std::string text = request_text(request);
  constexpr std::string_view kDelete = "delete ";
  if (text.size() <= kDelete.size() || text.compare(0, kDelete.size(), kDelete) != 0) return false;
  std::string target = text.substr(kDelete.size());
  // Requiring more than 3 characters leaves a non-empty name after "bf:" is erased, so `target[0]`
  // exists.
  bool bootflash = target.size() > 3 && iequals(std::string_view(target).substr(0, 3), "bf:");
  if (bootflash) {
    target.erase(0, 3);
    if (target[0] == '/') return false;
  } else if (target.empty() || target[0] != '/') {
    return false;
  }
  StoreError error;
  auto place = locate(target, error);
  if (!place || place->listing) return false;
  std::lock_guard lock(mutex_);
  std::error_code ec;
  // Only files: "delete /sequence" must not take the folder away.
  if (!fs::is_regular_file(place->path, ec)) return false;
  auto size = fs::file_size(place->path, ec);
  if (ec || !fs::remove(place->path, ec)) return false;
  // A deleted Bootflash file keeps its space until the next squeeze.
  if (place->bootflash)
    dirty_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(dirty_ + size, kU24Max));
  return true;
}

std::optional<std::vector<std::uint8_t>> UnitStore::answer(std::uint8_t function_code,
                                                           std::span<const std::uint8_t> request) {
  // A shell command is answered with an empty payload whether or not it succeeded; unknown codes
  // get no answer.
  switch (function_code) {
    case FN_SHELLCMD:
      run_shell_command(request);
      return std::vector<std::uint8_t>{};
    case kFnTftpServer:
      return reply_tftp_server(request);
    case kFnFileExists:
      return reply_file_exists(request);
    case kFnSqueezeStart:
      return reply_start_squeeze(request);
    case kFnSqueezeState:
      return reply_squeeze_state(request);
    case kFnFileSystem:
      return reply_file_system(request);
    default:
      return std::nullopt;
  }
}

}  // namespace murivel::transfer
