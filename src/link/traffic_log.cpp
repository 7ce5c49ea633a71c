/*
 * Writes the traffic log as lines headed by a direction prefix and a local timestamp with
 * milliseconds. Every operation that changes the file or its path closes it first and reopens it
 * afterwards if it was open, so entries keep going to the current file.
 */
#include "link/traffic_log.h"

#include <chrono>
#include <ctime>
#include <system_error>

namespace murivel::link {
namespace {

// Every prefix is eight characters, notes eight spaces, so the timestamps line up.
const char* prefix(LogKind kind) {
  switch (kind) {
    case LogKind::kNote:
      break;
    case LogKind::kSerialTx:
      return "Ser Tx> ";
    case LogKind::kSerialRx:
      return "<Rx Ser ";
    case LogKind::kTcpTx:
      return "TCP Tx> ";
    case LogKind::kTcpRx:
      return "<Rx TCP ";
  }
  return "        ";
}
constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

// For example "Ser Tx> Mon Jan 05 12:34:56.789 "; %-3u pads the milliseconds on the right, so 7 ms
// prints as "7  ".
std::string log_head(LogKind kind, std::int64_t unix_ms) {
  std::time_t seconds = static_cast<std::time_t>(unix_ms / 1000);
  std::tm tm{};
  localtime_r(&seconds, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s%s %s %02d %02d:%02d:%02d.%-3u ", prefix(kind),
                kWeekdays[tm.tm_wday % 7], kMonths[tm.tm_mon % 12], tm.tm_mday, tm.tm_hour,
                tm.tm_min, tm.tm_sec, static_cast<unsigned>(unix_ms % 1000));
  return buf;
}

TrafficLog::~TrafficLog() {
  log_open(false);
}

void TrafficLog::set_path(std::filesystem::path path) {
  bool was_open = log_open(false);
  path_ = std::move(path);
  if (was_open) log_open(true);
}

// Opening creates missing parent folders and appends to an existing file; if fopen fails, file_
// stays null and entries are dropped.
bool TrafficLog::log_open(bool on) {
  bool was_open = file_ != nullptr;
  if (on && !file_ && !path_.empty()) {
    std::error_code ec;
    if (path_.has_parent_path()) std::filesystem::create_directories(path_.parent_path(), ec);
    file_ = std::fopen(path_.c_str(), "a");
  } else if (!on && file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
  return was_open;
}

// The file is deleted, and a reopen in append mode starts a new empty one.
void TrafficLog::log_clear() {
  bool was_open = log_open(false);
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove(path_, ec);
  if (was_open) log_open(true);
}

// Flushes after each entry so the file is complete even if the program stops.
void TrafficLog::log_entry(LogKind kind, std::string_view text) {
  if (!file_) return;
  auto now = std::chrono::system_clock::now().time_since_epoch();
  std::string line =
      log_head(kind, std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
  line += text;
  std::fwrite(line.data(), 1, line.size(), file_);
  std::fflush(file_);
}

// Writes text without a head, continuing the previous entry.
void TrafficLog::append(std::string_view text) {
  if (!file_) return;
  std::fwrite(text.data(), 1, text.size(), file_);
  std::fflush(file_);
}

}  // namespace murivel::link
