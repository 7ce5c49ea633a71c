#pragma once
// The files of a simulated wall unit, kept in a folder on disk: the Bootflash (flat,
// short names, free and dirty space, a squeeze that takes a while) and the flash
// file system (the root and up to five folders). Also builds the unit's answers
// to the file queries and carries out its delete shell commands.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace murivel::transfer {

inline constexpr std::size_t kBootflashNameMax = 16;
inline constexpr std::size_t kFolderNameMax = 10;
inline constexpr std::size_t kFolderSlots = 5;
inline constexpr std::size_t kFlashNameMax = 80;

struct StoreOptions {
  std::filesystem::path folder;               // created when missing
  std::uint32_t server_address = 0x0100007F;  // 127.0.0.1, network order
  std::uint32_t bootflash_capacity = 4 * 1024 * 1024;
  std::chrono::milliseconds squeeze_time{3000};
};

// A TFTP error answer: code and text of the error packet.
struct StoreError {
  std::uint16_t code = 0;
  std::string text;
};

class UnitStore {
 public:
  explicit UnitStore(StoreOptions options);

  // Creates the folder layout (and "/sequence" and "/etc" on first use).
  Status open();
  const StoreOptions& options() const { return options_; }

  // What a TFTP read of `remote_name` gives ("dir.txt" and "<folder>/dir.txt"
  // are generated listings), or the error to answer.
  std::optional<std::vector<std::uint8_t>> read_file(std::string_view remote_name,
                                                     StoreError& error);
  // Whether a TFTP write of `remote_name` (of `size` bytes when known) may start.
  bool can_write(std::string_view remote_name, std::optional<std::size_t> size, StoreError& error);
  bool write_file(std::string_view remote_name, std::span<const std::uint8_t> data,
                  StoreError& error);

  // Answers (data bytes only) to the unit queries.
  std::vector<std::uint8_t> reply_tftp_server(std::span<const std::uint8_t> request);    // 16
  std::vector<std::uint8_t> reply_file_exists(std::span<const std::uint8_t> request);    // 35
  std::vector<std::uint8_t> reply_start_squeeze(std::span<const std::uint8_t> request);  // 36
  std::vector<std::uint8_t> reply_squeeze_state(std::span<const std::uint8_t> request);  // 37
  std::vector<std::uint8_t> reply_file_system(std::span<const std::uint8_t> request);    // 56
  // A shell command (code 1, text with or without its terminating zero). Only the
  // delete commands are known; answers whether something was deleted.
  bool run_shell_command(std::span<const std::uint8_t> request);
  bool run_shell_command(std::string_view text) {
    return run_shell_command(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }
  // One entry point for all of the above: none for a code the store does not
  // answer (code 1 is carried out and answers an empty reply).
  std::optional<std::vector<std::uint8_t>> answer(std::uint8_t function_code,
                                                  std::span<const std::uint8_t> request);

  // For setting up a unit: add a folder (at most five), set the Bootflash space.
  bool make_folder(std::string_view name);
  void set_bootflash_space(std::uint32_t capacity, std::uint32_t dirty);
  std::uint32_t bootflash_free();
  std::uint32_t bootflash_dirty();
  bool squeeze_running();
  std::vector<std::string> folders();
  // The file names of a location: "" for the Bootflash, "/" for the root, "/etc" ...
  std::vector<std::string> list(std::string_view location);

 private:
  struct Place {
    std::filesystem::path path;  // the file on disk
    bool bootflash = false;
    bool listing = false;  // a generated dir.txt
    std::string location;  // "" Bootflash, "/" root, "/sequence" ...
  };
  std::optional<Place> locate(std::string_view remote_name, StoreError& error);
  std::filesystem::path location_path(std::string_view location) const;
  std::uint32_t bootflash_used() const;
  void settle_squeeze();
  std::vector<std::string> list_locked(std::string_view location) const;

  StoreOptions options_;
  // Recursive: a write holds it across its checks and the write itself.
  std::recursive_mutex mutex_;
  std::uint32_t dirty_ = 0;
  std::optional<std::chrono::steady_clock::time_point> squeeze_end_;
};

}  // namespace murivel::transfer
