#pragma once
// What the main window shows and offers, apart from drawing it: status texts,
// the unit selector rule, the menu table, the Version Information text.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace murivel::shell {

// Status bar part 0: " TCP/IP", " COM%u:" (1-based) or "   -".
std::string link_status_text(bool tcp, int com_port);
// Status bar part 1: " ID%u", or " ID*" for all units (-1).
std::string unit_status_text(int unit);

// The buttons 0, 1, 2, 3 and * (index 4) of a dialog's unit selector.
struct UnitSelector {
  bool group_enabled = false;
  std::array<bool, 5> enabled{};
  int checked = 0;  // button index, 4 for *, -1 for none (a unit beyond 3)
  int current = 0;  // the current unit after set-up (-1 = all)
};
UnitSelector setup_unit_selector(std::span<const std::uint8_t, 4> installed, int master,
                                 int current, bool allow_all);

// One unit's part of the Version Information text; `data` holds the data bytes
// of the version record, none when the unit did not answer.
std::string version_info_text(int unit, std::optional<std::span<const std::uint8_t>> data);

enum class Command {
  kSetup, kReset, kFileDownload, kFileUpload, kOptions, kConfig, kEdid, kHardwareInfo, kExit,
  kDisplay, kVideoIn, kVideoOut,
  kSequenceNew, kSequenceEdit, kSequenceRun, kSequenceCompile, kSequenceDownload,
  kSequenceDecode, kSequenceRemote,
  kButtons, kKeypad, kAlign, kHelp, kAbout,
  kVirtualWall,
};

struct MenuEntry {
  std::string_view menu;
  std::string_view item;  // empty: the menu itself is the command
  Command command;
  bool link_check;        // passes the link check first
};
std::span<const MenuEntry> main_menu();

// `caption` with "&" before its first letter or digit not yet in `used`
// (compared without case), which then joins `used`; a caption that already
// has a mnemonic, or whose letters are all taken, comes back unchanged.
std::string with_mnemonic(std::string_view caption, std::string& used);

// Dropped files that open a run window, in drop order (extension .seq, any case).
std::vector<std::string> dropped_sequence_files(const std::vector<std::string>& dropped);

}  // namespace murivel::shell

namespace murivel::shell {

// What the Browse log window shows: the whole file, or the message (titled
// " Show log") that replaces the window.
struct LogView {
  std::string text;
  std::string message;  // empty when the text is shown
};
LogView load_log_view(const std::string& path);

}  // namespace murivel::shell
