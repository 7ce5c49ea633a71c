/*
 * Builds the Setup dialog's port list from the serial devices found. Each device gets a
 * COM-numbered label, and a device that cannot be offered is dropped unless it is the current
 * port. The current port is inserted in index order when no device carries it, and a final "None"
 * entry closes the list.
 */
#include "setup/serial_ports.h"

#include <algorithm>

#include "core/text.h"
#include "platform/io.h"

namespace murivel::setup {

std::string port_label(const platform::SerialDevice& d) {
  std::string label = format("COM%d: %s", d.index + 1, d.path.c_str());
  if (!d.description.empty()) label += " - " + d.description;
  if (!d.stable_name.empty()) label += " (" + d.stable_name + ")";
  return label;
}

std::vector<PortEntry> port_list(const std::vector<platform::SerialDevice>& devices, int current) {
  std::vector<PortEntry> list;
  bool current_listed = current < 0;
  for (const auto& d : devices) {
    const bool is_current = d.index == current;
    // COM1..COM8 are shown as the numbers users know; USB and ACM adapters
    // whenever they are present.
    if (d.index >= 8 && d.index < 32 && !is_current) continue;
    if (d.access == platform::PortAccess::kAbsent && !is_current) continue;
    if (d.access == platform::PortAccess::kBusy && !is_current) continue;
    PortEntry e;
    e.index = d.index;
    e.device = d.path;
    e.label = port_label(d);
    if (d.access == platform::PortAccess::kNoPermission) {
      e.problem = std::string(kPermissionHint);
      e.usable = is_current;  // the current port stays selectable to keep it
      e.label += " - " + e.problem;
    }
    current_listed = current_listed || is_current;
    list.push_back(std::move(e));
  }
  // A current below zero counts as listed. Example: current 2 with devices 0 and 4 puts a COM3
  // entry before the first entry whose index exceeds 2, between the two devices.
  if (!current_listed) {
    // The current port is always listed, present or not.
    PortEntry e;
    e.index = current;
    e.device = platform::com_device(current);
    e.label = format("COM%d: %s", current + 1, e.device.c_str());
    list.insert(std::find_if(list.begin(), list.end(),
                             [&](const PortEntry& x) { return x.index > current; }),
                std::move(e));
  }
  // "None" is always last; SetupModel inserts typed devices before the final entry and defaults
  // its selection to the last one.
  PortEntry none;
  none.label = "None";
  list.push_back(std::move(none));
  return list;
}

std::vector<PortEntry> port_list(int current) {
  return port_list(platform::list_serial_devices(), current);
}

}  // namespace murivel::setup
