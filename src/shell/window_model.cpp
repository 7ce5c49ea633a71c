/*
 * Builds what the main window shows and offers, apart from drawing it: status bar texts, the unit
 * selector state, the menu table, one unit's Version Information text, menu mnemonics, the dropped
 * files to run and the Browse log contents. The functions share no state. The one exception is
 * with_mnemonic, where the caller keeps one `used` string across all captions of a menu, so no two
 * get the same key.
 */
#include "shell/window_model.h"

#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "core/byte_reader.h"
#include "core/text.h"
#include "diagnostics/render.h"

namespace murivel::shell {

namespace {

// Text of `n` bytes cut at the first NUL.
std::string record_text(std::span<const std::uint8_t> bytes) {
  // Copies bytes up to the first zero. With no zero, all bytes are taken, so {'A','B'} gives "AB"
  // and {'A',0,'C'} gives "A".
  std::string s;
  for (std::uint8_t b : bytes) {
    if (b == 0) break;
    s += static_cast<char>(b);
  }
  return s;
}

// Entries of one menu sit next to each other. An empty item means the menu title itself runs the
// command, and the last field marks commands that pass the link check first.
constexpr MenuEntry kMenu[] = {
    {"File", "Setup", Command::kSetup, false},
    {"File", "Reset", Command::kReset, false},
    {"File", "Download", Command::kFileDownload, true},
    {"File", "Upload", Command::kFileUpload, true},
    {"File", "Options", Command::kOptions, false},
    {"File", "Config", Command::kConfig, true},
    {"File", "Edid", Command::kEdid, true},
    {"File", "Hardware Info", Command::kHardwareInfo, false},
    {"File", "Exit", Command::kExit, false},
    {"Display", "Panel", Command::kDisplay, true},
    {"Display", "Virtual wall", Command::kVirtualWall, false},
    {"Video In", "", Command::kVideoIn, true},
    {"Video Out", "", Command::kVideoOut, true},
    {"Sequence", "New", Command::kSequenceNew, false},
    {"Sequence", "Edit", Command::kSequenceEdit, false},
    {"Sequence", "Run", Command::kSequenceRun, false},
    {"Sequence", "Compile", Command::kSequenceCompile, false},
    {"Sequence", "Download", Command::kSequenceDownload, true},
    {"Sequence", "Decode", Command::kSequenceDecode, false},
    {"Sequence", "Remote", Command::kSequenceRemote, true},
    {"Buttons", "", Command::kButtons, false},
    {"Keypad", "", Command::kKeypad, true},
    {"Align", "", Command::kAlign, true},
    {"Help", "Help", Command::kHelp, false},
    {"Help", "About ...", Command::kAbout, false},
};

}  // namespace

// The first pass looks for a mnemonic the caption already has. A lone "&" before a character
// records that character, lowercased, and returns the caption as it is, so "E&xit" adds 'x'. A "&"
// in the last position is never looked at.
std::string with_mnemonic(std::string_view caption, std::string& used) {
  std::string text(caption);
  for (std::size_t i = 0; i + 1 < text.size(); ++i)
    if (text[i] == '&') {
      if (text[i + 1] != '&') {
        used += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i + 1])));
        return text;
      }
      ++i;  // "&&" shows one "&"
    }
  // Word initials first ("Video &Out"), then any letter ("E&xit").
  for (bool initials : {true, false}) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (!std::isalnum(c)) continue;
      // In the initials pass, a letter or digit counts only at the start or after a character that
      // is neither.
      if (initials && i > 0 && std::isalnum(static_cast<unsigned char>(text[i - 1]))) continue;
      const char key = static_cast<char>(std::tolower(c));
      if (used.find(key) != std::string::npos) continue;
      used += key;
      text.insert(i, 1, '&');
      return text;
    }
  }
  // Every letter and digit is taken, so both the caption and `used` stay as they were.
  return text;
}

std::string link_status_text(bool tcp, int com_port) {
  if (tcp) return " TCP/IP";
  if (com_port < 0) return "   -";
  // The port number is 0-based and shown 1-based: port 0 gives " COM1:".
  return format(" COM%u:", static_cast<unsigned>(com_port + 1));
}

std::string unit_status_text(int unit) {
  return unit < 0 ? " ID*" : format(" ID%u", static_cast<unsigned>(unit));
}

UnitSelector setup_unit_selector(std::span<const std::uint8_t, 4> installed, int master,
                                 int current, bool allow_all) {
  UnitSelector s;
  int count = 0;
  // The current unit counts even when it is not marked installed. A current of -1 (all) or above 3
  // matches no index.
  for (int i = 0; i < 4; ++i)
    if (installed[i] != 0 || i == current) ++count;
  if (count >= 2) {
    // When * is not offered, "all" falls back to the master. With fewer than two units, -1 stays
    // and * is checked.
    if (!allow_all && current < 0) current = master;
    s.group_enabled = true;
    for (int i = 0; i < 4; ++i) s.enabled[i] = installed[i] != 0 || i == current;
    s.enabled[4] = allow_all;
  }
  s.current = current;
  // Example: installed {1,1,0,0}, master 0, current -1, allow_all false. The count is 2, so
  // current becomes 0, enabled is {1,1,0,0,0} and checked is 0.
  s.checked = current < 0 ? 4 : current <= 3 ? current : -1;
  return s;
}

std::string version_info_text(int unit, std::optional<std::span<const std::uint8_t>> data) {
  if (!data) return format("    Unit: %d - No response\r\n\r\n", unit);
  const auto d = *data;
  const std::size_t n = d.size();
  // A record of 16 bytes or fewer gives only the blank separator lines.
  if (n <= 16) return "\r\n\r\n";
  ByteReader r(d);
  // Layout: byte 0 major, 1 minor, 2-3 build (little-endian), 4-7 build time (little-endian), 8
  // options, 9 CPLD. Bytes 10-11 are read directly as the FPGA version.
  const int major = r.u8();
  const int minor = r.u8();
  const int build = r.u16le();
  const std::uint32_t built = r.u32le();
  const int options = r.u8();
  const int cpld = r.u8();
  const int fpga_hi = d[10];
  const int fpga_lo = d[11];

  std::string out = format("    Unit: %d\r\n", unit);
  // A 17-byte record holds the firmware text in bytes 12-16. Longer records hold it in bytes
  // 13-16, because byte 12 is the hardware number there.
  out += "Firmware: " + record_text(n == 17 ? d.subspan(12, 5) : d.subspan(13, 4)) + "\r\n";
  out += format(" Version: %d.%02d.%04d\r\n", major, minor, build);
  // A build time of zero or all ones is left out.
  if (built != 0 && built != 0xFFFFFFFFu)
    out += "    Date: " + diagnostics::ctime_text(built) + "\r\n";
  // If the low seven bits are all set, there is no CPLD. Otherwise only the low four bits are
  // shown.
  out += (cpld & 0x7F) == 0x7F ? std::string("    CPLD: Not available\r\n")
                               : format("    CPLD: %d\r\n", cpld & 0x0F);
  if (fpga_hi == 0xFF) {
    out += "    FPGA: Not available\r\nHardware: Not available\r\n";
  } else if (n == 17) {
    // The nibbles of byte 10 give major.minor, so 0x23 shows as "2.03".
    out += format("    FPGA: %d.%02d\r\n", fpga_hi >> 4, fpga_hi & 0x0F);
    out += format("Hardware: %d\r\n", fpga_lo + 1);
  } else {
    // The four nibbles of bytes 10-11 are shown as digits, so 0x12, 0x34 shows as "1.234".
    out += format("    FPGA: %c.%c%c%c\r\n", '0' + (fpga_hi >> 4), '0' + (fpga_hi & 0x0F),
                  '0' + (fpga_lo >> 4), '0' + (fpga_lo & 0x0F));
    out += format("Hardware: %d\r\n", d[12] + 1);
  }
  out += format(" Options: %02X", options);
  out += "\r\n\r\n";
  return out;
}

std::span<const MenuEntry> main_menu() { return kMenu; }

std::vector<std::string> dropped_sequence_files(const std::vector<std::string>& dropped) {
  std::vector<std::string> out;
  for (const auto& f : dropped) {
    // extension() keeps the dot, so "a.SEQ" is kept but a file named just "seq" is not.
    if (iequals(std::filesystem::path(f).extension().string(), ".seq")) out.push_back(f);
  }
  return out;
}

}  // namespace murivel::shell

#include <fstream>
#include <sstream>

namespace murivel::shell {

LogView load_log_view(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Open, read and empty-file failures each give a message with empty text. Only a successful,
  // non-empty read gives text with an empty message.
  if (!in) return {{}, "A log file has not been created yet"};
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return {{}, "Error reading log file"};
  std::string text = ss.str();
  if (text.empty()) return {{}, "Log file has no entries"};
  return {std::move(text), {}};
}

}  // namespace murivel::shell
