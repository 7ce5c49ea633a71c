/*
 * Reads and writes the settings record as key = value lines in Murivel.ini under the project
 * folder. One table of sixteen keys pairs each name with a value kind, a written flag and a typed
 * accessor, and both apply_settings_value and format_settings_value switch on the kind and reach
 * the field through that accessor, so reading and writing share one description of the file.
 * parse_settings_text cuts the text into pieces, and apply_line strips comments, splits tokens and
 * applies the first value after a known key. read_settings and save_settings wrap this with open
 * checks, and saving writes only the keys marked written, replacing the file atomically.
 * link_config copies the record into the link's configuration.
 */
#include "shell/settings.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "core/text.h"
#include "link/traffic_log.h"
#include "platform/paths.h"

namespace murivel::shell {
namespace fs = std::filesystem;

namespace {

// Example: a 100-character line with its newline becomes a 79-character piece and a 22-character
// piece, each applied as a separate line.
constexpr std::size_t kPieceLength = 79;  // the reader takes lines in pieces of this size
// Limits for parse_text, counted after the quotes are removed: BEZEL and WWWROOT take up to 260
// characters, Key up to 16.
constexpr std::size_t kPathTextMax = 260;
constexpr std::size_t kShortTextMax = 16;

// The order here is the order format_settings_text writes. WWWROOT, SERIAL_TIMEOUT and TCP_TIMEOUT
// are read but never written back. Each accessor's return type must match the type that field<T>
// asks for under its kind: kU8 and kOnOff use uint8_t, kU16 uint16_t, kInt and kSerialPort
// int32_t, kIpv4 uint32_t, and the two texts std::string. Otherwise std::get throws. The unary +
// turns each captureless lambda into the function pointer that the variant holds.
const std::array<KeyInfo, 16> kKeys{{
    {"IP", ValueKind::kOnOff, true, +[](Settings& s) -> std::uint8_t& { return s.ip; }},
    {"ComPort", ValueKind::kSerialPort, true,
     +[](Settings& s) -> std::int32_t& { return s.com_port; }},
    {"TCP", ValueKind::kU16, true, +[](Settings& s) -> std::uint16_t& { return s.tcp; }},
    {"Address", ValueKind::kIpv4, true,
     +[](Settings& s) -> std::uint32_t& { return s.address; }},
    {"Key", ValueKind::kShortText, true, +[](Settings& s) -> std::string& { return s.key; }},
    {"FieldRate", ValueKind::kInt, true,
     +[](Settings& s) -> std::int32_t& { return s.field_rate; }},
    {"Unit0", ValueKind::kU8, true, +[](Settings& s) -> std::uint8_t& { return s.unit[0]; }},
    {"Unit1", ValueKind::kU8, true, +[](Settings& s) -> std::uint8_t& { return s.unit[1]; }},
    {"Unit2", ValueKind::kU8, true, +[](Settings& s) -> std::uint8_t& { return s.unit[2]; }},
    {"Unit3", ValueKind::kU8, true, +[](Settings& s) -> std::uint8_t& { return s.unit[3]; }},
    {"Master", ValueKind::kU8, true, +[](Settings& s) -> std::uint8_t& { return s.master; }},
    {"ID", ValueKind::kInt, true, +[](Settings& s) -> std::int32_t& { return s.id; }},
    {"BEZEL", ValueKind::kPathText, true, +[](Settings& s) -> std::string& { return s.bezel; }},
    {"WWWROOT", ValueKind::kPathText, false,
     +[](Settings& s) -> std::string& { return s.wwwroot; }},
    {"SERIAL_TIMEOUT", ValueKind::kInt, false,
     +[](Settings& s) -> std::int32_t& { return s.serial_timeout; }},
    {"TCP_TIMEOUT", ValueKind::kInt, false,
     +[](Settings& s) -> std::int32_t& { return s.tcp_timeout; }},
}};

// Leading decimal digits of `text` as a value clamped to avoid overflow; `used`
// gets the number of digits (0 = no number).
long long leading_decimal(std::string_view text, std::size_t& used) {
  long long v = 0;
  used = 0;
  while (used < text.size() && std::isdigit(static_cast<unsigned char>(text[used]))) {
    // When v reaches 2^40, later digits are still counted but no longer added, so v stays far
    // inside long long. Such a value is still larger than every maximum checked later, so it is
    // rejected rather than wrapped.
    if (v < (1LL << 40)) v = v * 10 + (text[used] - '0');
    ++used;
  }
  return v;
}

// The whole token as an unsigned decimal number.
std::optional<long long> whole_decimal(std::string_view text) {
  std::size_t used = 0;
  long long v = leading_decimal(text, used);
  // Rejects an empty token and any trailing character: "12x" uses 2 of 3 characters and is
  // ignored. A leading sign is also rejected, because it is not a digit.
  if (used == 0 || used != text.size()) return std::nullopt;
  return v;
}

// For example, under kU8 (max 254) "255" is ignored and the field keeps its old value.
std::optional<long long> parse_unsigned(std::string_view t, long long max) {
  auto v = whole_decimal(t);
  if (!v || *v > max) return std::nullopt;
  return v;
}

std::optional<std::int32_t> parse_int(std::string_view t) {
  // Only one leading '-' is taken: "-0" gives 0, while "-" and "--5" give no value.
  bool negative = !t.empty() && t[0] == '-';
  auto v = whole_decimal(negative ? t.substr(1) : t);
  if (!v) return std::nullopt;
  long long value = negative ? -*v : *v;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

// No number form is accepted, so "1" or "0" leave the field unchanged.
std::optional<std::uint8_t> parse_on_off(std::string_view t) {
  for (auto w : {"OFF", "NO", "DISABLED", "FALSE"})
    if (iequals(t, w)) return 0;
  for (auto w : {"ON", "YES", "ENABLED", "TRUE"})
    if (iequals(t, w)) return 1;
  return std::nullopt;
}

std::optional<std::int32_t> parse_serial_port(std::string_view t) {
  if (iequals(t, "none")) return -1;
  // "COM3:" becomes "3:", and the ':' is ignored, so the result is 2. A plain "3" gives the same
  // result. "COM0" and "COM255" are out of range. This way the "COMn:" form that the writer
  // produces reads back as the same value.
  if (t.size() >= 3 && iequals(t.substr(0, 3), "COM")) t.remove_prefix(3);
  std::size_t used = 0;
  long long n = leading_decimal(t, used);  // anything after the number is ignored
  if (used == 0 || n < 1 || n > 254) return std::nullopt;
  return static_cast<std::int32_t>(n - 1);
}

std::optional<std::uint32_t> parse_ipv4(std::string_view t) {
  in_addr a{};
  // inet_pton needs a null-terminated string, hence the copy. It stores the address in network
  // byte order, which is the order Settings::address keeps.
  if (inet_pton(AF_INET, std::string(t).c_str(), &a) != 1) return std::nullopt;
  if (a.s_addr == INADDR_NONE) return std::nullopt;  // 255.255.255.255 is never a unit
  return a.s_addr;
}

// A quoted text value loses its opening quote and ends before the last quote.
std::optional<std::string> parse_text(std::string_view t, std::size_t max) {
  // Examples: "abc" gives abc, "abc with no closing quote gives abc, and "a"b" gives a"b. Only the
  // first and last quotes are dropped.
  if (!t.empty() && t[0] == '"') {
    t.remove_prefix(1);
    auto last = t.rfind('"');
    if (last != std::string_view::npos) t = t.substr(0, last);
  }
  // A line end cannot stand in the file's one-line value.
  if (t.size() > max || t.find_first_of("\r\n") != std::string_view::npos) return std::nullopt;
  return std::string(t);
}

// Because '=' separates, "Key=abc", "Key = abc" and "Key abc" all give the same two tokens.
bool is_separator(char c) { return c == ' ' || c == '\t' || c == '=' || c == '\r' || c == '\n'; }

// Splits a line at runs of separators; quoted stretches do not split and keep
// their quotes.
std::vector<std::string_view> tokenise(std::string_view line) {
  std::vector<std::string_view> tokens;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_separator(line[i])) ++i;
    if (i >= line.size()) break;
    std::size_t start = i;
    bool quoted = false;
    // Each '"' toggles quoting, so separators inside a quoted stretch stay in the token. An
    // unclosed quote runs to the end of the line.
    while (i < line.size() && (quoted || !is_separator(line[i]))) {
      if (line[i] == '"') quoted = !quoted;
      ++i;
    }
    tokens.push_back(line.substr(start, i - start));
  }
  return tokens;
}

// A line counts only if it has at least two tokens and its first token is a known key, matched by
// case. Tokens after the value are ignored. A value that does not parse is ignored, and so is an
// unknown key.
void apply_line(Settings& s, std::string_view line) {
  auto semicolon = line.find(';');  // a comment, even inside quotes
  if (semicolon != std::string_view::npos) line = line.substr(0, semicolon);
  // The line end always separates, also after an unclosed quote.
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  auto tokens = tokenise(line);
  if (tokens.size() < 2) return;
  if (const KeyInfo* key = find_settings_key(tokens[0])) apply_settings_value(s, *key, tokens[1]);
}

// std::get throws if the key's accessor is not of type T, so T must follow the kind-to-type
// pairing in kKeys.
template <class T>
T& field(Settings& s, const KeyInfo& key) {
  return std::get<T& (*)(Settings&)>(key.field)(s);
}

}  // namespace

std::span<const KeyInfo> settings_keys() { return kKeys; }

// Linear search with an exact byte comparison, so "ip" does not find "IP".
const KeyInfo* find_settings_key(std::string_view key) {
  for (const auto& k : kKeys)
    if (k.key == key) return &k;
  return nullptr;
}

// Each case stores the value and answers true only when the value parsed within its range. The
// narrowing assignments cannot lose data because the maximums fit the field types.
bool apply_settings_value(Settings& s, const KeyInfo& key, std::string_view token) {
  switch (key.kind) {
    case ValueKind::kU16:
      if (auto v = parse_unsigned(token, 65534)) return field<std::uint16_t>(s, key) = *v, true;
      return false;
    case ValueKind::kU8:
      if (auto v = parse_unsigned(token, 254)) return field<std::uint8_t>(s, key) = *v, true;
      return false;
    case ValueKind::kInt:
      if (auto v = parse_int(token)) return field<std::int32_t>(s, key) = *v, true;
      return false;
    case ValueKind::kOnOff:
      if (auto v = parse_on_off(token)) return field<std::uint8_t>(s, key) = *v, true;
      return false;
    case ValueKind::kSerialPort:
      if (auto v = parse_serial_port(token)) return field<std::int32_t>(s, key) = *v, true;
      return false;
    case ValueKind::kIpv4:
      if (auto v = parse_ipv4(token)) return field<std::uint32_t>(s, key) = *v, true;
      return false;
    case ValueKind::kPathText:
    case ValueKind::kShortText:
      if (auto v = parse_text(token, key.kind == ValueKind::kPathText ? kPathTextMax
                                                                      : kShortTextMax))
        return field<std::string>(s, key) = std::move(*v), true;
      return false;
  }
  return false;
}

std::string format_settings_value(const Settings& record, const KeyInfo& key) {
  Settings s = record;  // the accessors take a mutable record; a copy is cheap
  switch (key.kind) {
    case ValueKind::kU16:
      return std::to_string(field<std::uint16_t>(s, key));
    case ValueKind::kU8:
      return std::to_string(field<std::uint8_t>(s, key));
    case ValueKind::kInt:
      return std::to_string(field<std::int32_t>(s, key));
    case ValueKind::kOnOff:
      // Any nonzero value is written as ON.
      return field<std::uint8_t>(s, key) ? "ON" : "OFF";
    case ValueKind::kSerialPort: {
      std::int32_t port = field<std::int32_t>(s, key);
      // -1 is written as "NONE" and index 2 as "COM3:". Both forms read back through
      // parse_serial_port to the same value.
      return port < 0 ? "NONE" : "COM" + std::to_string(port + 1) + ":";
    }
    case ValueKind::kIpv4: {
      in_addr a{};
      a.s_addr = field<std::uint32_t>(s, key);
      char buf[INET_ADDRSTRLEN] = {};
      // inet_ntop takes the network-order value, so the address is written as dotted text in its
      // own octet order.
      inet_ntop(AF_INET, &a, buf, sizeof buf);
      return buf;
    }
    case ValueKind::kPathText:
    case ValueKind::kShortText:
      // The quotes let a path with spaces survive tokenise, and parse_text strips them again on
      // reading.
      return "\"" + field<std::string>(s, key) + "\"";
  }
  return {};
}

void parse_settings_text(Settings& s, std::string_view text) {
  // Lines are taken in pieces of at most 79 characters; the rest of a longer
  // line is read as a line of its own.
  while (!text.empty()) {
    std::size_t n = 0;
    while (n < text.size() && n < kPieceLength) {
      // The newline belongs to the piece it ends. A line of exactly 79 characters therefore leaves
      // its "\n" as the next piece, which has no tokens and is ignored.
      if (text[n++] == '\n') break;
    }
    apply_line(s, text.substr(0, n));
    text.remove_prefix(n);
  }
}

std::string format_settings_text(const Settings& s) {
  std::string out;
  for (const auto& k : kKeys) {
    if (!k.written) continue;
    // Example line: "ComPort = COM3:".
    out += std::string(k.key) + " = " + format_settings_value(s, k) + "\n";
  }
  return out;
}

std::optional<fs::path> project_folder() {
  auto docs = platform::documents_folder();
  if (!docs) return std::nullopt;
  // Has no value when the platform reports no documents folder, and so neither do the settings
  // path nor the log path.
  return *docs / "Dezadoruvuzuvov";
}

std::optional<fs::path> settings_file_path() {
  auto dir = project_folder();
  if (!dir) return std::nullopt;
  return *dir / "Murivel.ini";
}

namespace {

// Why an existing file cannot be opened with `flags`; empty when it can or
// when there is no file.
std::string open_problem(const fs::path& path, int flags) {
  // O_NONBLOCK keeps the check from hanging on a FIFO, and O_CLOEXEC keeps the descriptor out of
  // any child process. A read-only open of a directory can succeed, so fstat is needed to report
  // it as EISDIR.
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK);
  if (fd >= 0) {
    struct stat st {};
    const bool directory = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    ::close(fd);
    return directory ? std::strerror(EISDIR) : "";
  }
  // A missing file is no problem here: reading then keeps the current values, and saving creates
  // the file.
  if (errno == ENOENT) return "";
  return std::strerror(errno);
}

}  // namespace

// The file is applied over the values already in `s`, so keys absent from the file, or given bad
// values, keep what the caller set.
Status read_settings(Settings& s) {
  auto path = settings_file_path();
  if (!path) return {};
  if (const auto problem = open_problem(*path, O_RDONLY); !problem.empty())
    return fail("Unable to read the settings from \"" + path->string() + "\": " + problem);
  auto text = platform::read_file(*path);
  if (!text) return {};  // gone since
  parse_settings_text(s, *text);
  return {};
}

Status save_settings(const Settings& s) {
  auto dir = project_folder();
  // Each call works out the path again, so the message names the file even when it fails before
  // `target` exists.
  const auto failed = [&](const std::string& reason = {}) {
    const auto path = settings_file_path();
    return fail("Unable to save the settings to \"" + (path ? path->string() : "") + "\"" +
                (reason.empty() ? "" : ": " + reason));
  };
  if (!dir) return failed();
  std::error_code ec;
  // Errors from creating the folder are ignored; the is_directory check below decides.
  fs::create_directories(*dir, ec);
  if (!fs::is_directory(*dir, ec)) return failed();
  // A file the user cannot read was never read, so writing would replace
  // settings nobody has seen; one the user cannot write is meant to stay.
  const fs::path target = platform::link_target(*dir / "Murivel.ini");
  // Both checks run before anything is written, so a refused file is never touched. A missing
  // target passes both checks and is created by the write.
  if (auto problem = open_problem(target, O_RDONLY); !problem.empty()) return failed(problem);
  if (auto problem = open_problem(target, O_WRONLY); !problem.empty()) return failed(problem);
  if (auto written = platform::write_file_atomic(target, format_settings_text(s)); !written)
    return failed(written.error);
  return {};
}

link::LinkConfig link_config(const Settings& s) {
  link::LinkConfig c;
  // Any nonzero IP value selects TCP mode. The four per-unit channel counts become the installed
  // list, so 0 marks a unit as absent.
  c.tcp_mode = s.ip != 0;
  c.com_port = s.com_port;
  c.address = s.address;
  c.port = s.tcp;
  c.key = s.key;
  c.current_unit = s.id;
  std::copy(std::begin(s.unit), std::end(s.unit), c.installed.begin());
  c.master = s.master;
  c.serial_timeout_ms = s.serial_timeout;
  c.tcp_timeout_ms = s.tcp_timeout;
  // Without a project folder the log path stays at its default.
  if (auto folder = project_folder()) c.log_path = *folder / link::kTrafficLogName;
  return c;
}

}  // namespace murivel::shell
