/*
 * Builds and edits the simulated unit's monitor tables in 128-byte blocks, and installs the two
 * model handlers that read and write them in the unit store's /etc. Every change to a block ends
 * with seal, which restores that block's checksum. Both handlers capture the store by reference,
 * so the store must outlive the model's handlers.
 */
#include "sim/edid_tables.h"

#include <algorithm>

#include "core/text.h"
#include "link/exchanges.h"

namespace murivel::sim {
namespace {

constexpr std::size_t kBlock = 128;
constexpr std::uint8_t kCeaTag = 2;
constexpr std::uint8_t kVendorBlockTag = 3;

// Sums the block's first 127 bytes and sets the last byte so the whole block sums to zero mod 256.
// A sum of 0x30 gives 0xD0, and a sum of 0 gives 0.
void seal(std::vector<std::uint8_t>& edid, std::size_t block) {
  std::uint8_t sum = 0;
  for (std::size_t i = block * kBlock; i < block * kBlock + kBlock - 1; ++i) sum += edid[i];
  edid[block * kBlock + kBlock - 1] = static_cast<std::uint8_t>(0x100 - sum);
}

}  // namespace

std::vector<std::uint8_t> default_edid() {
  std::vector<std::uint8_t> e = {
      0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00,  // header
      0x36, 0x56, 0x01, 0x00,                          // maker "MRV", product 0x0001
      0x01, 0x00, 0x00, 0x00,                          // serial 1
      0x01, 36,                                        // week 1 of 2026
      0x01, 0x03,                                      // version 1.3
      0x81, 52, 29, 120, 0x0A,  // digital DVI, 52 x 29 cm, gamma 2.2, RGB, preferred timing
      0xEE, 0x91, 0xA3, 0x54, 0x4C, 0x99, 0x26, 0x0F, 0x50, 0x54,  // chromaticity
      0x21, 0x08, 0x00,  // 640x480, 800x600, 1024x768 at 60 Hz
      0x81, 0x80, 0xD1, 0xC0, 0x01, 0x01, 0x01, 0x01,  // 1280x1024, 1920x1080 at 60 Hz
      0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
      // 1920x1080 at 60 Hz, 148.5 MHz, separate sync +/+
      0x02, 0x3A, 0x80, 0x18, 0x71, 0x38, 0x2D, 0x40, 0x58, 0x2C, 0x45, 0x00, 0x0F, 0x28, 0x21,
      0x00, 0x00, 0x1E,
      // range limits: 56-76 Hz, 30-83 kHz, 170 MHz
      0x00, 0x00, 0x00, 0xFD, 0x00, 0x38, 0x4C, 0x1E, 0x53, 0x11, 0x00, 0x0A, 0x20, 0x20, 0x20,
      0x20, 0x20, 0x20,
      // monitor name
      0x00, 0x00, 0x00, 0xFC, 0x00, 'M', 'u', 'r', 'i', 'v', 'e', 'l', ' ', 'D', 'V', 'I', 0x0A,
      0x20,
      // serial number text
      0x00, 0x00, 0x00, 0xFF, 0x00, 'M', 'R', 'V', '-', 'S', 'I', 'M', '-', '0', '0', '0', '1',
      0x0A,
      0x00, 0x00,  // no extension; checksum
  };
  // The trailing zero in the table is the checksum placeholder, filled in here.
  seal(e, 0);
  return e;
}

std::vector<std::uint8_t> without_vendor_blocks(std::vector<std::uint8_t> edid) {
  // Only a second block tagged as a CEA extension is edited. Shorter tables and other extensions
  // come back as they were.
  if (edid.size() < 2 * kBlock || edid[kBlock] != kCeaTag) return edid;
  auto* x = edid.data() + kBlock;
  std::size_t d = x[2];  // where the detailed timings start
  // Data blocks lie between byte 4 and offset d. An offset outside 4..127 leaves the table
  // untouched.
  if (d < 4 || d > kBlock - 1) return edid;
  std::size_t at = 4;
  while (at < d) {
    // The header byte holds the tag in its top three bits and the payload length in its low five,
    // so 0x65 is tag 3 with 6 bytes in all.
    const std::size_t length = (x[at] & 0x1F) + 1u;
    // A block that runs past d ends the scan. Removals already made are kept and sealed.
    if (at + length > d) break;
    if ((x[at] >> 5) == kVendorBlockTag) {
      // Shifts the rest of the block, up to the checksum, down over the removed block and zeroes
      // the freed tail. `at` stays put, so the block moved into place is checked next.
      std::copy(x + at + length, x + kBlock - 1, x + at);
      std::fill(x + kBlock - 1 - length, x + kBlock - 1, 0);
      d -= length;
    } else {
      at += length;
    }
  }
  x[2] = static_cast<std::uint8_t>(d);
  seal(edid, 1);
  return edid;
}

std::string captured_edid_name(int unit, int channel) {
  // Unit 2, channel 5 gives "unit2-ch05.edid".
  return format("unit%d-ch%02d.edid", unit, channel);
}

void stock_edid_folder(transfer::UnitStore& store) {
  transfer::StoreError error;
  (void)store.write_file("/etc/dvi.edid", default_edid(), error);
  for (const auto& file : sample_edid_files())
    (void)store.write_file("/etc/" + file.name, file.bytes, error);
}

void install_edid_handlers(WallModel& model, transfer::UnitStore& store) {
  model.set_handler(link::kFnEdidDefault, [&store](UnitState&, std::span<const std::uint8_t> data) {
    // The request data is the table's file name. The reply is always an empty Reply, whether or
    // not the copy happened.
    const std::string name(data.begin(), data.end());
    transfer::StoreError error;
    // The store's name rules keep the request inside /etc.
    auto table = store.read_file("/etc/" + name, error);
    // An empty name would point at /etc itself, so it never overwrites dvi.edid.
    if (table && !name.empty()) (void)store.write_file("/etc/dvi.edid", *table, error);
    return Reply();
  });
  model.set_handler(link::kFnEdidCapture,
                    [&store](UnitState& u, std::span<const std::uint8_t> data) {
                      // The first byte must be a channel from 1 to kChannels.
                      if (data.empty() || data[0] < 1 || data[0] > kChannels) return Reply();
                      const int channel = data[0];
                      // Needs the output mode's low two bits clear and the channel's monitor bit
                      // set. Channel 3 tests bit 2, which kDefaultMonitors sets.
                      if ((u.output_mode & 3) != 0 || ((u.monitors >> (channel - 1)) & 1) == 0)
                        return Reply();
                      auto table = monitor_edid(channel);
                      // A second byte of 1 asks for the table without vendor blocks. Any other
                      // value keeps it whole.
                      if (data.size() > 1 && data[1] == 1)
                        table = without_vendor_blocks(std::move(table));
                      transfer::StoreError error;
                      (void)store.write_file("/etc/" + captured_edid_name(u.id, channel), table,
                                             error);
                      return Reply();
                    });
}

}  // namespace murivel::sim
