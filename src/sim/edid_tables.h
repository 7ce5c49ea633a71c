#pragma once
// The monitor tables of the simulated unit: its own default table, real
// monitors' tables for a fresh /etc and for the monitors on its output
// channels, and what a capture stores.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/unit_model.h"
#include "transfer/unit_store.h"

namespace murivel::sim {

inline constexpr std::uint16_t kDefaultMonitors = 0x000F;  // channels 1-4

struct EdidFile {
  std::string name;
  std::vector<std::uint8_t> bytes;
};

// dvi.edid as this unit builds it: its own identification, 1920x1080 at 60 Hz.
std::vector<std::uint8_t> default_edid();
// Tables a fresh /etc holds besides dvi.edid (one of them as HEX text).
std::vector<EdidFile> sample_edid_files();
// The table of the monitor on output channel 1..16.
std::vector<std::uint8_t> monitor_edid(int channel);
// The table without its vendor-specific data blocks: the extension's detailed
// timings move up, its offset and checksum follow. Other tables are unchanged.
std::vector<std::uint8_t> without_vendor_blocks(std::vector<std::uint8_t> edid);
// The file a capture of `channel` on `unit` writes into /etc.
std::string captured_edid_name(int unit, int channel);

// A fresh store's /etc: dvi.edid and the sample tables.
void stock_edid_folder(transfer::UnitStore& store);
// Code 70 copies the named table over dvi.edid; code 71 stores the table of a
// channel's monitor while the output mode is DVI (with the byte 1, without its
// vendor blocks).
void install_edid_handlers(WallModel& model, transfer::UnitStore& store);

}  // namespace murivel::sim
