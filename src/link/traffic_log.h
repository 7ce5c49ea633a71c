#pragma once
// The traffic log: every frame sent and received, as text, flushed per entry.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace murivel::link {

enum class LogKind { kNote, kSerialTx, kSerialRx, kTcpTx, kTcpRx };

inline constexpr const char* kTrafficLogName = "verurodov.log";

// "Ser Tx> Sun Dec 06 04:31:20.5   ": the 8-character prefix of the kind, the
// local date and time and the milliseconds left-justified in 3.
std::string log_head(LogKind kind, std::int64_t unix_ms);

class TrafficLog {
 public:
  TrafficLog() = default;
  explicit TrafficLog(std::filesystem::path path) : path_(std::move(path)) {}
  ~TrafficLog();
  TrafficLog(const TrafficLog&) = delete;
  TrafficLog& operator=(const TrafficLog&) = delete;

  void set_path(std::filesystem::path path);
  const std::filesystem::path& path() const { return path_; }

  // Opens for appending (creating the folder) or closes; answers the previous state.
  bool log_open(bool on);
  // Closes, deletes the file, reopens when it was open.
  void log_clear();
  // One entry: the head of `kind` and `text` (which carries its own line end).
  void log_entry(LogKind kind, std::string_view text);
  // Text that continues the current entry.
  void append(std::string_view text);
  bool is_open() const { return file_ != nullptr; }

 private:
  std::filesystem::path path_;
  std::FILE* file_ = nullptr;
};

}  // namespace murivel::link
