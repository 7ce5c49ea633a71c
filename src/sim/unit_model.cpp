/*
 * The WallModel's default behaviour: it builds one to four UnitStates with a default record,
 * channel layout and saved settings, and a map from function code to handler. handle finds the
 * handler for a code and runs it on the addressed unit, which either returns reply data or changes
 * state and returns nothing; handle_all runs it on every unit and drops the replies. Run, keypad,
 * stop, reset, shell and make-startup codes are lambdas that also call the hooks the simulator
 * sets. The keep codes copy live settings into `saved`, and the restore code and reset copy them
 * back.
 */
#include "sim/unit_model.h"

#include <algorithm>
#include <cstring>

#include "link/exchanges.h"

namespace murivel::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Data = std::span<const std::uint8_t>;
using namespace murivel::link;

// Low byte first: 1234 (0x04D2) is written as 0xD2, 0x04.
void put16(Bytes& b, std::size_t at, int v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// Zero-fills the field, then copies at most `width` bytes, so a text of `width` or more bytes has
// no terminating zero.
void put_text(std::uint8_t* out, std::size_t width, std::string_view text) {
  std::memset(out, 0, width);
  if (!text.empty()) std::memcpy(out, text.data(), std::min(width, text.size()));
}

void put_ip(std::uint8_t* out, std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  out[0] = a, out[1] = b, out[2] = c, out[3] = d;
}

// panel cycles menu_item through these five entries, and panel_line shows the current one; Enter
// acts only on item 3.
constexpr const char* kMenu[] = {"Input select", "Output mode", "Sequences", "Brightness",
                                 "Network"};
constexpr int kMenuItems = 5;

// Each save function copies one group of live settings into `saved`; the keep codes call them, and
// so does default_unit once, so a new unit's saved settings match its live ones.
void save_input(UnitState& u) {
  u.saved.input = u.input;
}

void save_outputs(UnitState& u) {
  u.saved.output_mode = u.output_mode;
  for (std::size_t ch = 0; ch < kChannels; ++ch) u.saved.outputs[ch] = u.channels[ch].output;
}

void save_map(UnitState& u) {
  for (std::size_t ch = 0; ch < kChannels; ++ch) {
    u.saved.locations[ch] = u.channels[ch].location;
    u.saved.placed[ch] = u.channels[ch].placed;
  }
}

void save_alignment(UnitState& u) {
  u.saved.split_x = u.split_x;
  u.saved.split_y = u.split_y;
  u.saved.rows = u.rows;
  u.saved.cols = u.cols;
}

// The restore code uses only this, while restart also brings back the input block and outputs.
void restore_map_and_alignment(UnitState& u) {
  for (std::size_t ch = 0; ch < kChannels; ++ch) {
    u.channels[ch].location = u.saved.locations[ch];
    u.channels[ch].placed = u.saved.placed[ch];
  }
  u.split_x = u.saved.split_x;
  u.split_y = u.saved.split_y;
  u.rows = u.saved.rows;
  u.cols = u.saved.cols;
}

// A unit starting up: what it keeps comes back, washes are gone, and its
// startup sequence runs.
void restart(UnitState& u) {
  restore_map_and_alignment(u);
  u.input = u.saved.input;
  u.output_mode = u.saved.output_mode;
  for (std::size_t ch = 0; ch < kChannels; ++ch) {
    u.channels[ch].output = u.saved.outputs[ch];
    // State 0 puts each channel back on video; brightness and the configuration record are left as
    // they were.
    u.channels[ch].state = 0;
    u.channels[ch].wash = {0, 0, 0};
  }
  u.menu_item = 0;
  // The startup file name, or empty when none was made; the FN_RESET lambda then passes it to the
  // play hook.
  u.running_sequence = u.startup_sequence;
}

UnitState default_unit(int id, std::string_view secret) {
  UnitState u;
  u.id = id;
  auto& c = u.config;
  // A locally administered MAC address, one per unit.
  const std::uint8_t mac[6] = {0x02, 0x4D, 0x56, 0x00, 0x00, static_cast<std::uint8_t>(id)};
  // The MAC address occupies bytes 0..5, its last byte the unit id.
  std::memcpy(&c[0], mac, 6);
  // Host, netmask and gateway at 7, 11 and 15, the offsets unit_config.cpp reads; DNS, SNTP and
  // the DHCP byte at 6 stay zero.
  put_ip(&c[7], 127, 0, 0, 1);
  put_ip(&c[11], 255, 0, 0, 0);
  put_ip(&c[15], 127, 0, 0, 1);
  put_text(&c[21], 16, "wall.xsvf");
  put_text(&c[38], 16, "system.bin");
  c[56] = static_cast<std::uint8_t>(id);
  c[57] = 60;  // front-panel timeout
  c[59] = 3;   // front-panel brightness
  // 0x3F has bits 4 and 5 set, the switch flags unit_config.cpp keeps through writes.
  c[65] = 0x3F;
  // The secret is cut to 16 bytes at offset 73.
  put_text(&c[73], 16, secret.substr(0, 16));
  u.input = {0, 1, 1, 0x80, 0x07, 0x38, 0x04, 60, 0};  // DVI, auto, locked, 1920x1080 at 60
  // For example, unit 1 channel 5 goes to row 1, column 5, location 21.
  for (int ch = 0; ch < kChannels; ++ch)
    u.channels[static_cast<std::size_t>(ch)].location = default_location(id, ch);
  // Saving here makes a reset before any keep code return to these defaults.
  save_input(u);
  save_outputs(u);
  save_map(u);
  save_alignment(u);
  return u;
}

// Like unit_config.cpp's reader but always reporting the configured addresses, never a lease.
Reply config_record(UnitState& u, Data data) {
  if (data.empty()) return Bytes(u.config.begin(), u.config.end());
  if (data[0] == 1) {
    Bytes r(40, 0);
    r[0] = 1;
    r[1] = 1;  // interface up
    put_text(&r[2], 17, "100Mb Full Duplex");
    // Addresses with the first dotted octet last.
    auto reversed = [&](std::size_t at, std::size_t from) {
      for (int i = 0; i < 4; ++i)
        r[at + static_cast<std::size_t>(i)] = u.config[from + 3 - static_cast<std::size_t>(i)];
    };
    reversed(20, 7);
    reversed(24, 11);
    reversed(28, 15);
    reversed(32, 94);
    reversed(36, 90);
    return r;
  }
  if (data[0] == 2) return Bytes{2, 0, 192, 192, 192, 192, 31, 36};  // power and temperatures
  return std::nullopt;
}

Reply version_record(UnitState& u, Data) {
  // 17 bytes with short_version, else 20; the name field at 12 (five wide) or 13 (seven wide) runs
  // to the last byte.
  Bytes r(u.short_version ? 17 : 20, 0);
  r[0] = 2, r[1] = 5;
  put16(r, 2, 1234);
  const std::uint32_t built = 1767225600;  // 1 Jan 2026
  // `built` is written low byte first over bytes 4..7.
  for (int i = 0; i < 4; ++i)
    r[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(built >> (8 * i));
  r[8] = 0x01;  // options
  r[9] = 0x03;  // CPLD
  if (u.short_version) {
    r[10] = 0x14;  // FPGA 1.04
    r[11] = 2;     // hardware
    put_text(&r[12], 5, "MWSIM");
  } else {
    r[10] = 0x12, r[11] = 0x34;  // FPGA 1.234
    r[12] = 1;                   // hardware 2
    put_text(&r[13], 7, "MWSIM");
  }
  return r;
}

// A first byte of 2 reads the panel, answering 41 bytes: the brightness and two 20-character lines
// at 1 and 21. A first byte of 1 with a key byte presses that key and answers nothing.
Reply panel(UnitState& u, Data data) {
  if (data.empty()) return std::nullopt;
  if (data[0] == 2) {
    Bytes r(41, ' ');
    r[0] = u.brightness;
    std::string l1 = WallModel::panel_line(u, 1), l2 = WallModel::panel_line(u, 2);
    std::copy(l1.begin(), l1.end(), r.begin() + 1);
    std::copy(l2.begin(), l2.end(), r.begin() + 21);
    return r;
  }
  if (data[0] == 1 && data.size() >= 2) {
    switch (data[1]) {
      case '-':
        // Adding kMenuItems - 1 keeps the value non-negative: from item 0, '-' gives (0 + 4) % 5 =
        // 4, the last item.
        u.menu_item = (u.menu_item + kMenuItems - 1) % kMenuItems;
        break;
      case '+':
        u.menu_item = (u.menu_item + 1) % kMenuItems;
        break;
      case 13:
        // `& 3` wraps the brightness from 3 back to 0.
        if (u.menu_item == 3) u.brightness = static_cast<std::uint8_t>((u.brightness + 1) & 3);
        break;
      case 8:
      case 9:
        u.menu_item = 0;
        break;
      default:
        break;
    }
  }
  return std::nullopt;
}

Reply set_input(UnitState& u, Data data) {
  // At most nine bytes are copied; a shorter request changes only the leading bytes and leaves the
  // rest.
  std::copy_n(data.begin(), std::min(data.size(), u.input.size()), u.input.begin());
  return std::nullopt;
}

// Byte 2 reports the sync of the selected input: low three bits of input[0] zero mean DVI,
// anything else component. With no data the reply has 9 or 14 bytes, a first byte of 1 gets the
// 42-byte form, and any other first byte gets no reply.
Reply input_state(UnitState& u, Data data) {
  const bool dvi = (u.input[0] & 7) == 0;
  Bytes r(u.input.begin(), u.input.end());
  r[2] = (dvi ? u.dvi_sync : u.component_sync) ? 1 : 0;
  if (data.empty()) {
    if (u.short_input) return r;
    r.resize(14);
    r[9] = u.input_status;
    put16(r, 10, u.pixel_clock);
    put16(r, 12, u.clock_limit);
    return r;
  }
  if (data[0] != 1) return std::nullopt;
  r.resize(42, 0);
  r[9] = u.input_status;
  const bool locked = r[2] != 0;
  put16(r, 10, locked ? u.pixel_clock : 0);
  // Bytes 12..15 repeat the 16-bit values held at bytes 3-4 and 5-6 of the input block.
  put16(r, 12, r[3] | (r[4] << 8));
  put16(r, 14, r[5] | (r[6] << 8));
  // These timing fields are fixed; only the pixel clock, byte 32, bytes 33-34 and byte 41 follow
  // the lock.
  put16(r, 16, 44), put16(r, 18, 2156);  // horizontal sync and rest of the line
  put16(r, 20, 5), put16(r, 22, 1120);
  r[24] = u.input[8] & 1;
  put16(r, 25, 1719), r[27] = 5;
  put16(r, 28, 1125), put16(r, 30, 31228);
  r[32] = locked ? 1 : 0;
  put16(r, 33, locked ? 1 : 0);
  r[41] = locked ? 0x30 : 0x00;  // enabled, active, hot plug
  return r;
}

Reply set_output(UnitState& u, Data data) {
  if (data.empty()) return std::nullopt;
  // Mode 0 switches with the DVI-off bit, any other mode with the analogue-off bit; the other off
  // bit is left alone.
  u.output_mode = data[0] & 3;
  const std::uint8_t off_bit = u.output_mode == 0 ? 0x04 : 0x08;
  // Mask bit `ch` set clears the channel's off bit, clear sets it: mode 0 with mask 0x0001 turns
  // DVI on for channel 0 and off for 1..15. Without two mask bytes every channel is switched on.
  const unsigned mask = data.size() >= 3 ? static_cast<unsigned>(data[1] | (data[2] << 8)) : 0xFFFF;
  for (int ch = 0; ch < kChannels; ++ch) {
    auto& out = u.channels[static_cast<std::size_t>(ch)].output;
    out = (mask >> ch) & 1 ? (out & ~off_bit) : (out | off_bit);
  }
  return std::nullopt;
}

Reply output_state(UnitState& u, Data) {
  Bytes r(17);
  r[0] = u.output_mode;
  for (int ch = 0; ch < kChannels; ++ch)
    r[1 + static_cast<std::size_t>(ch)] = u.channels[static_cast<std::size_t>(ch)].output;
  return r;
}

// A channel byte of 0xFF selects every channel; only bits 0-1 are replaced, so the off bits
// survive.
Reply set_filter(UnitState& u, Data data) {
  if (data.size() < 2) return std::nullopt;
  for (int ch = 0; ch < kChannels; ++ch) {
    if (data[0] != 0xFF && data[0] != ch) continue;
    auto& out = u.channels[static_cast<std::size_t>(ch)].output;
    out = static_cast<std::uint8_t>((out & ~3) | (data[1] & 3));
  }
  return std::nullopt;
}

Reply set_location(UnitState& u, Data data) {
  if (data.size() < 3 || data[0] >= kChannels) return std::nullopt;
  auto& c = u.channels[data[0]];
  // The low four bits of data[1] give the column and of data[2] the row: column 3, row 2 gives 2 *
  // 16 + 3 = 35.
  c.location = static_cast<std::uint8_t>((data[2] & 0x0F) * 16 + (data[1] & 0x0F));
  c.placed = true;
  return std::nullopt;
}

// Exactly one data byte: 255 gives two bytes per channel, 32 in all, and a channel number gives
// five bytes with its wash. An unplaced channel reports kNotPlaced as its state.
Reply monitor_state(UnitState& u, Data data) {
  if (data.size() != 1) return std::nullopt;
  if (data[0] == 255) {
    Bytes r;
    for (const auto& c : u.channels) {
      r.push_back(c.placed ? c.state : kNotPlaced);
      r.push_back(c.location);
    }
    return r;
  }
  if (data[0] >= kChannels) return std::nullopt;
  const auto& c = u.channels[data[0]];
  return Bytes{c.placed ? c.state : kNotPlaced, c.location, c.wash[0], c.wash[1], c.wash[2]};
}

Reply set_wash(UnitState& u, Data data) {
  if (data.size() < 4) return std::nullopt;
  for (int ch = 0; ch < kChannels; ++ch) {
    // Here channel 16 means every channel, unlike set_filter's 0xFF.
    if (data[0] == 16 || data[0] == ch)
      std::copy_n(data.begin() + 1, 3, u.channels[static_cast<std::size_t>(ch)].wash.begin());
  }
  return std::nullopt;
}

Reply display_mode(UnitState& u, Data data) {
  if (data.size() < 2) return std::nullopt;
  for (int ch = 0; ch < kChannels; ++ch) {
    if (data[0] == 16 || data[0] == ch)
      // 0 video, 2 the test pattern (colour bars), any other mode the colour wash.
      u.channels[static_cast<std::size_t>(ch)].state = data[1] == 2 ? 3 : data[1] ? 2 : 0;
  }
  return std::nullopt;
}

Reply set_split(UnitState& u, Data data) {
  // Both values must lie in 1..10; they index the 11-entry row and column tables, so entry 0 is
  // never chosen by these codes.
  if (data.size() < 2 || data[0] < 1 || data[0] > 10 || data[1] < 1 || data[1] > 10)
    return std::nullopt;
  u.split_x = data[0];
  u.split_y = data[1];
  return std::nullopt;
}

Reply align(std::array<std::int16_t, 16>& table, Data data) {
  if (data.size() < 3 || data[0] >= 16) return std::nullopt;
  // Low byte first into a signed entry: 0xFF, 0xFF stores -1.
  table[data[0]] = static_cast<std::int16_t>(data[1] | (data[2] << 8));
  return std::nullopt;
}

Reply align_column(UnitState& u, Data data) {
  // Each split value keeps its own table, so offsets written under one split are kept when the
  // split changes.
  return align(u.cols[u.split_x], data);
}
Reply align_row(UnitState& u, Data data) {
  return align(u.rows[u.split_y], data);
}

Reply reset_alignment(UnitState& u, Data) {
  // Only the tables of the current split values are cleared.
  u.cols[u.split_x].fill(0);
  u.rows[u.split_y].fill(0);
  return std::nullopt;
}

Reply alignment(UnitState& u, Data) {
  // Split values, then sixteen row offsets from byte 2 and sixteen column offsets from byte 34,
  // each low byte first as two's complement.
  Bytes r(66);
  r[0] = u.split_x;
  r[1] = u.split_y;
  for (std::size_t i = 0; i < 16; ++i) {
    put16(r, 2 + 2 * i, u.rows[u.split_y][i]);
    put16(r, 34 + 2 * i, u.cols[u.split_x][i]);
  }
  return r;
}

Reply set_id(UnitState& u, Data data) {
  // The new id shows in the configuration record; the simulation keeps
  // addressing its units by their place behind the first.
  if (!data.empty()) u.config[56] = data[0];
  return std::nullopt;
}

Reply write_config(UnitState& u, Data data) {
  // The whole record is replaced only at exactly 98 bytes, with no bits kept back.
  if (data.size() == u.config.size()) std::copy(data.begin(), data.end(), u.config.begin());
  return std::nullopt;
}

std::string text_of(Data data) {
  // The text ends at the first zero byte, or at the end of the data when there is none.
  std::string s(data.begin(), data.end());
  if (auto nul = s.find('\0'); nul != std::string::npos) s.resize(nul);
  return s;
}

Reply stop_sequence(UnitState& u, Data) {
  u.running_sequence.clear();
  return std::nullopt;
}

Reply read_sequence(UnitState& u, Data) {
  // The name followed by a zero byte, or a single zero while nothing runs.
  if (u.running_sequence.empty()) return Bytes{0};
  Bytes r(u.running_sequence.begin(), u.running_sequence.end());
  r.push_back(0);
  return r;
}

Reply sync_state(UnitState& u, Data) {
  return Bytes{static_cast<std::uint8_t>(u.dvi_sync), static_cast<std::uint8_t>(u.component_sync),
               0};
}

Reply capturable(UnitState& u, Data) {
  // The monitor bits go at bytes 4 and 5, low byte first.
  return Bytes{0, 0, 0, 0, static_cast<std::uint8_t>(u.monitors & 0xFF),
               static_cast<std::uint8_t>(u.monitors >> 8)};
}

// A unit without simulated files; the simulator's file store answers these instead.
Reply tftp_server(UnitState&, Data) {
  return Bytes{1, 127, 0, 0, 1, 0, 0, 0x20, 0, 0, 0};
}
Reply one_zero(UnitState&, Data) {
  return Bytes{0};
}
Reply file_system(UnitState&, Data) {
  Bytes r(56, 0);
  r[0] = 1;
  put_text(&r[1], 11, "sequence");
  put_text(&r[12], 11, "etc");
  for (std::size_t at : {23u, 34u, 45u}) r[at] = 0xFF;
  return r;
}

Reply nothing(UnitState&, Data) {
  return std::nullopt;
}

Reply reset(UnitState& u, Data) {
  // The FN_RESET lambda in the constructor wraps this to tell the play hook as well.
  restart(u);
  return std::nullopt;
}
Reply keep_input(UnitState& u, Data) {
  save_input(u);
  return std::nullopt;
}
Reply keep_outputs(UnitState& u, Data) {
  save_outputs(u);
  return std::nullopt;
}
Reply keep_map(UnitState& u, Data) {
  save_map(u);
  return std::nullopt;
}
Reply keep_alignment(UnitState& u, Data) {
  save_alignment(u);
  return std::nullopt;
}
Reply restore_settings(UnitState& u, Data) {
  restore_map_and_alignment(u);
  return std::nullopt;
}

struct Entry {
  std::uint8_t code;
  Reply (*handler)(UnitState&, Data);
};

// The constructor copies these into the handler map; it then replaces the FN_STOPSEQ and FN_RESET
// entries with versions that call the play hook.
constexpr Entry kHandlers[] = {
    {FN_RESET, reset},
    {FN_SETDEF, restore_settings},
    {FN_GETCFG, config_record},
    {FN_GETRLS, version_record},
    {FN_CLRQ, nothing},
    {FN_SETID, set_id},
    {kFnTftpServer, tftp_server},
    {FN_VFDMSG, panel},
    {FN_SETIN, set_input},
    {FN_GETIN, input_state},
    {kFnKeepInput, keep_input},
    {FN_SETOUT, set_output},
    {FN_READOUT, output_state},
    {FN_SAVEOUT, keep_outputs},
    {FN_SETLOC, set_location},
    {FN_RDMONST, monitor_state},
    {FN_FILTER, set_filter},
    {FN_SAVEMAP, keep_map},
    {FN_ALGNCOL, align_column},
    {FN_ALGNROW, align_row},
    {FN_ALGNSAVE, keep_alignment},
    {FN_RSTALGN, reset_alignment},
    {FN_RDASYM, alignment},
    {kFnFileExists, one_zero},
    {kFnSqueezeStart, one_zero},
    {kFnSqueezeState, one_zero},
    {kFnWriteConfig, write_config},
    {FN_SPLIT, set_split},
    {FN_SETWASH, set_wash},
    {FN_DSPMODE, display_mode},
    {FN_READSEQ, read_sequence},
    {FN_STOPSEQ, stop_sequence},
    {kFnSyncState, sync_state},
    {kFnFileSystem, file_system},
    {kFnEdidDefault, nothing},
    {kFnEdidCapture, nothing},
    {kFnCapturable, capturable},
};

}  // namespace

std::uint8_t default_location(int unit, int ch) {
  // Unit 3 channel 15 gives row 4 + 3 = 7, column 4 + 3 = 7, location 119.
  const int row = (unit / 2) * 4 + ch / 4;
  const int column = (unit % 2) * 4 + ch % 4;
  return static_cast<std::uint8_t>(row * 16 + column);
}

WallModel::WallModel(int units, std::string_view secret) {
  // Zero or fewer units become 1, more than 4 become 4.
  units = std::clamp(units, 1, 4);
  for (int id = 0; id < units; ++id) units_.push_back(default_unit(id, secret));
  for (const Entry& e : kHandlers) handlers_[e.code] = e.handler;
  handlers_[FN_SHELLCMD] = [this](UnitState& u, Data data) -> Reply {
    if (shell_hook_) shell_hook_(u.id, text_of(data));
    return std::nullopt;
  };
  // Running a sequence: the name is reported here; the play hook plays it.
  handlers_[FN_RUNSEQ] = [this](UnitState& u, Data data) -> Reply {
    const std::string name = text_of(data);
    // A sequence runs only with a non-empty name and, when a stored hook is set, its approval;
    // otherwise running_sequence and the play hook are left alone.
    if (!name.empty() && (!stored_hook_ || stored_hook_(u.id, name))) {
      u.running_sequence = name;
      played(u);
    }
    return std::nullopt;
  };
  handlers_[FN_SEQIRN] = [this](UnitState& u, Data data) -> Reply {
    // Nothing plays without a keypad hook, for an unmapped key, or when the stored hook refuses
    // the name.
    if (data.empty() || !keypad_hook_) return std::nullopt;
    if (auto name = keypad_hook_(u.id, data[0])) {
      if (!stored_hook_ || stored_hook_(u.id, *name)) {
        u.running_sequence = *name;
        played(u);
      }
    }
    return std::nullopt;
  };
  handlers_[FN_STOPSEQ] = [this](UnitState& u, Data data) -> Reply {
    stop_sequence(u, data);
    // Called after clearing, so the play hook gets an empty name.
    played(u);
    return std::nullopt;
  };
  handlers_[FN_RESET] = [this](UnitState& u, Data data) -> Reply {
    reset(u, data);
    played(u);
    return std::nullopt;
  };
  handlers_[kFnMakeStartup] = [this](UnitState& u, Data data) -> Reply {
    const std::string name = text_of(data);
    // The hook gets the requested name, but the unit records the fixed startup file name; without
    // a hook any non-empty name is accepted.
    if (!name.empty() && (!startup_hook_ || startup_hook_(u.id, name)))
      u.startup_sequence = "startup.sfb";
    return std::nullopt;
  };
}

Reply WallModel::handle(int id, std::uint8_t fn, std::span<const std::uint8_t> data) {
  // An unknown unit id or a code with no handler gets no reply.
  if (!has_unit(id)) return std::nullopt;
  auto it = handlers_.find(fn);
  if (it == handlers_.end()) return std::nullopt;
  return it->second(unit(id), data);
}

void WallModel::handle_all(std::uint8_t fn, std::span<const std::uint8_t> data) {
  // The replies are dropped.
  for (int id = 0; id < unit_count(); ++id) handle(id, fn, data);
}

void WallModel::set_handler(std::uint8_t fn, Handler handler) {
  // Replaces any handler already held for the code.
  handlers_[fn] = std::move(handler);
}

void WallModel::set_startup_hook(std::function<bool(int, std::string_view)> hook) {
  startup_hook_ = std::move(hook);
}

void WallModel::set_stored_hook(std::function<bool(int, std::string_view)> hook) {
  stored_hook_ = std::move(hook);
}

void WallModel::set_keypad_hook(
    std::function<std::optional<std::string>(int, std::uint8_t)> hook) {
  keypad_hook_ = std::move(hook);
}

void WallModel::set_play_hook(std::function<void(int, std::string_view)> hook) {
  play_hook_ = std::move(hook);
}

void WallModel::played(const UnitState& unit) {
  // Passes the unit's current sequence name, empty after a stop or a reset without a startup
  // sequence.
  if (play_hook_) play_hook_(unit.id, unit.running_sequence);
}

void WallModel::set_shell_hook(std::function<void(int, std::string_view)> hook) {
  shell_hook_ = std::move(hook);
}

std::string WallModel::panel_line(const UnitState& unit, int line) {
  std::string s = line == 1 ? "Murivel Unit " + std::to_string(unit.id)
                            : std::string(kMenu[unit.menu_item % kMenuItems]);
  // Each line is padded or cut to 20 characters, the width panel copies.
  s.resize(20, ' ');
  return s;
}

}  // namespace murivel::sim
